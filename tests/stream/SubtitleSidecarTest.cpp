#include "stream/SubtitleSidecar.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

std::string cueAt(uint32_t scale, uint32_t rate, int32_t position)
{
    QTemporaryDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "cap.srt";
    {
        stream::SubtitleSidecar sidecar;
        sidecar.begin(scale, rate);
        EXPECT_EQ(sidecar.create(path), "");
        const std::string cue = sidecar.addCue(position, "stamp");
        EXPECT_EQ(cue.size(), std::filesystem::file_size(path)) << "the AVI gets the same cue";
    }
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SubtitleSidecar, CueTimesFollowTheVideoStreamsRate)
{
    // A cue lasts one frame, from position * scale / rate seconds to the same for position + 1:
    // frame 1 at 1001/30000 runs from 33.37 ms to 66.73 ms, written as 033 and 067.
    struct Case {
        uint32_t scale, rate;
        int32_t position;
        const char* times;
    } cases[] = {
        { 1, 1, 0, "00:00:00,000 --> 00:00:01,000" }, { 1, 1, 3725, "01:02:05,000 --> 01:02:06,000" },
        { 1, 1, 360000, "100:00:00,000 --> 100:00:01,000" }, // hours do not wrap
        { 1001, 30000, 1, "00:00:00,033 --> 00:00:00,067" }, // rounded to the nearest millisecond
        // A week of 29.97 fps frames, computed without drift.
        { 1001, 30000, 18126000, "168:00:04,200 --> 168:00:04,233" },
        { 0, 0, 2, "00:00:02,000 --> 00:00:03,000" }, // no rate: a frame a second
    };
    for (const Case& c : cases)
        EXPECT_EQ(cueAt(c.scale, c.rate, c.position), std::string("1\n") + c.times + "\nstamp\n\n") << c.times;
}

TEST(SubtitleSidecar, AFileThatCannotBeMadeSaysWhyAndTheCuesAreStillMade)
{
    stream::SubtitleSidecar sidecar;
    sidecar.begin(1, 1);
    EXPECT_EQ(sidecar.create("/nonexistent-folder/cap.srt"), "No such file or directory");
    EXPECT_FALSE(sidecar.isOpen());
    EXPECT_EQ(sidecar.addCue(0, "stamp"), "1\n00:00:00,000 --> 00:00:01,000\nstamp\n\n") << "for the AVI";
    EXPECT_EQ(sidecar.addCue(1, "stamp"), "2\n00:00:01,000 --> 00:00:02,000\nstamp\n\n");
    sidecar.begin(1, 1);
    EXPECT_EQ(sidecar.addCue(5, "stamp"), "1\n00:00:05,000 --> 00:00:06,000\nstamp\n\n") << "numbered anew";
}

// The layout GStreamer's avisubtitle, ffmpeg's AVI reader and VLC take: the magic, a zero byte, the name record
// (2) in UTF-16LE, the file record (4), every count little-endian.
TEST(SubtitleSidecar, Gab2ChunkLayout)
{
    const std::vector<uint8_t> chunk = stream::Gab2Chunk("Ab", "1\n");
    const std::vector<uint8_t> expected
        = { 'G', 'A', 'B', '2', 0, 2, 0, 6, 0, 0, 0, 'A', 0, 'b', 0, 0, 0, 4, 0, 2, 0, 0, 0, '1', '\n' };
    EXPECT_EQ(chunk, expected);
}
