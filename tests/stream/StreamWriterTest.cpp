/*
 * Drives the stream writer callbacks by hand, without a capture window, and checks how they spread
 * frames and sound over a session's files. A test creates the files, then feeds numbered frames
 * and sound buffers to a chosen writer. The writer reads the capture status from the run's record
 * and keeps its counters there, so the test can inspect them between calls. Finishing a run
 * completes the files and reopens them, which lets the lengths on disk be compared with those
 * counters. The order is therefore create, deliver, inspect, finish. The last test checks the text
 * of the time-lapse stamp alone.
 */
#include "stream/StreamWriter.h"

#include "capture/CaptureRunState.h"
#include "config/SessionTable.h"
#include "platform/avifile/File.h"

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One run of the writers on files of its own in `folder`, with the capture window's status set by the test: no
// capture runs. Each run has its own record, session and writer context, as the program's runs have.
struct WriterRun {
    explicit WriterRun(std::filesystem::path where)
        : folder(std::move(where))
    {
        // The directory has to exist before makeFiles() creates files in it; an existing one is
        // accepted.
        std::filesystem::create_directories(folder);
    }
    ~WriterRun()
    {
        // Drops the file handles still held by the record, also when a test stopped at a failed
        // assertion before finish().
        for (auto& f : state.files)
            f.avi.reset();
    }

    std::filesystem::path path(int i) const { return folder / ("f" + std::to_string(i) + ".avi"); }

    // `count` files with a video stream and, with `audio`, an 8-bit mono 8 kHz stream; limit per file.
    void makeFiles(int count, int32_t flags, int64_t limit, bool audio = false, avifile::WriterOptions options = {})
    {
        // The ASSERT macros below return from this helper only: after a failure the test itself
        // carries on with the files set up so far.
        session.fileCount = count;
        session.flags = flags | config::SessionEnabled;
        // Matches the stream rate of 10/1 set below and the 100 ms per frame index in frame(), so
        // frame n is at n / 10 seconds by each measure.
        state.sampleFps = 10.0;
        state.audioBlockAlign = 1;
        for (int i = 0; i < count; ++i) {
            const std::string name = "F" + std::to_string(i);
            // The extra byte copies the terminating null.
            std::memcpy(session.fileNames[i].data(), name.c_str(), name.size() + 1);
            auto opened = avifile::File::open(path(i), avifile::Mode::Create, options);
            ASSERT_TRUE(opened) << opened.error();
            state.files[i].avi = std::move(opened.value());
            records::AVISTREAMINFO vi {};
            vi.fccType = records::streamtypeVIDEO;
            vi.dwScale = 1;
            vi.dwRate = 10;
            auto v = state.files[i].avi->createStream(vi);
            records::BITMAPINFOHEADER bih {};
            bih.biSize = sizeof bih;
            bih.biWidth = 10;
            bih.biHeight = 10;
            bih.biPlanes = 1;
            // The format describes a tiny 8-bit picture, but the tests deliver 700, 1000 or 3000
            // bytes a frame: the payload size is chosen for easy sums, not derived from the
            // format.
            bih.biBitCount = 8;
            ASSERT_EQ(v->setFormat(0, &bih, sizeof bih), platform::Code::Ok);
            state.files[i].video = *v;
            if (audio) {
                records::AVISTREAMINFO ai {};
                ai.fccType = records::streamtypeAUDIO;
                ai.dwScale = 1;
                ai.dwRate = 8000;
                ai.dwSampleSize = 1;
                auto a = state.files[i].avi->createStream(ai);
                // PCM, mono, 8000 samples and 8000 bytes a second, one byte a sample. Byte counts
                // and sample counts of the sound are therefore equal in the tests.
                records::WAVEFORMATEX wf { 1, 1, 8000, 8000, 1, 8, 0 };
                ASSERT_EQ(a->setFormat(0, &wf, sizeof wf), platform::Code::Ok);
                state.files[i].audio = *a;
            }
            // The unit follows the flags: seconds with SessionTimeLimit, bytes without it.
            state.files[i].limit = limit;
            state.files[i].drive = 3;
        }
        // The files share one drive, given 1 TiB free so that free space does not end a file
        // unless a test lowers it afterwards.
        state.driveFreeBytes[3] = int64_t(1) << 40;
    }

    using VideoWriter = bool (*)(stream::WriterContext&, capwin::CaptureWindow*, capwin::VIDEOHDR*);
    using WaveWriter = bool (*)(stream::WriterContext&, capwin::CaptureWindow*, capwin::WAVEHDR*);

    // Delivers a frame of `bytes` at capture frame `index` to `writer`; its bytes all hold the index's low byte.
    void frame(VideoWriter writer, uint32_t index, uint32_t bytes = 1000, uint32_t dropped = 0)
    {
        // The writers get a null window, so the frame's number, drop count and time reach them
        // through this record, which must be filled in before the call. The drop count is a
        // running total: tests repeat the same value for later frames when nothing more is lost.
        state.captureStatus.dwCurrentVideoFrame = index;
        state.captureStatus.dwCurrentVideoFramesDropped = dropped;
        state.captureStatus.dwCurrentTimeElapsedMS = index * 100;
        data.assign(bytes, uint8_t(index));
        capwin::VIDEOHDR hdr;
        hdr.lpData = data.data();
        hdr.dwBufferLength = hdr.dwBytesUsed = bytes;
        // True is expected for each delivery, including the one that makes a writer change files.
        EXPECT_TRUE(writer(writers, nullptr, &hdr));
    }

    void wave(WaveWriter writer, uint32_t bytes)
    {
        // 0x80 is the zero level of unsigned 8-bit sound, so the buffer is silence.
        std::vector<char> samples(bytes, char(0x80));
        capwin::WAVEHDR hdr;
        hdr.lpData = samples.data();
        hdr.dwBufferLength = hdr.dwBytesRecorded = bytes;
        EXPECT_TRUE(writer(writers, nullptr, &hdr));
    }

    // Completes the files and reads each one's video length (frame slots) and audio length (samples).
    std::vector<std::pair<uint32_t, uint32_t>> finish()
    {
        // Files must be completed before they are opened again for reading, as the lengths come
        // from what is stored on disk.
        for (auto& f : state.files)
            if (f.avi)
                (void)f.avi->release();
        std::vector<std::pair<uint32_t, uint32_t>> lengths;
        for (int i = 0; i < session.fileCount; ++i) {
            auto opened = avifile::File::open(path(i), avifile::Mode::Read);
            EXPECT_TRUE(opened) << opened.error();
            auto v = opened.value()->getStream(records::streamtypeVIDEO, 0);
            auto a = opened.value()->getStream(records::streamtypeAUDIO, 0);
            // The video length includes empty slots left by dropped frames, so it can exceed the
            // number of frames delivered. A file without an audio stream reports 0.
            lengths.emplace_back(v.info().dwLength, a ? a.info().dwLength : 0);
        }
        return lengths;
    }

    const std::filesystem::path folder;
    capture::CaptureRunStateRecord state;
    config::SessionInfo session;
    // Works on the two members above, so it is declared after them; what a test changes in them
    // later is what the writers see.
    stream::WriterContext writers { state, session };
    std::vector<uint8_t> data;
};

class StreamWriterTest : public ::testing::Test {
protected:
    std::filesystem::path folder(const std::string& name) const
    {
        return std::filesystem::path(m_dir.path().toStdString()) / name;
    }

    // Declared before `run`, whose initializer calls folder() and needs this directory.
    // Destruction goes the other way, so the run drops its files before the directory is removed.
    QTemporaryDir m_dir;
    WriterRun run { folder("run") };
};

TEST_F(StreamWriterTest, SizeLimitKeepsTheFillingFrameAndStartsTheNextFileAtPositionZero)
{
    // Two frames make 2000 bytes, below the limit; the third makes 3000 and closes the file with
    // that frame in it.
    run.makeFiles(2, 0, 2500);
    auto& s = run.state;
    for (uint32_t i = 0; i < 3; ++i)
        run.frame(stream::VideoSizeLimitCallback, i);
    EXPECT_EQ(s.currentFile, 1) << "the third frame brought the file to 3000 bytes";
    EXPECT_EQ(s.files[0].result.frames, 3);
    EXPECT_DOUBLE_EQ(s.files[0].result.seconds, 0.3) << "three frame periods at 10 fps";
    EXPECT_EQ(s.fileStartFrame, 3u);

    run.frame(stream::VideoSizeLimitCallback, 3);
    // A jump of three frame indexes leaves two empty slots, counted in fileFrames.
    run.frame(stream::VideoSizeLimitCallback, 6, 1000, 2);
    // Slots count from fileStartFrame: frame 6 goes to slot 6 - 3 = 3, so four slots are in use
    // though only two frames were written.
    EXPECT_EQ(s.fileFrames, 4);
    // The last file full: it stays current and later chunks still go into it.
    run.frame(stream::VideoSizeLimitCallback, 7, 1000, 2);
    EXPECT_EQ(s.currentFile, 1);
    // Frame 7 brought this file to 3000 bytes. Its result is filled in at that point even though
    // there is no next file to move to.
    EXPECT_EQ(s.files[1].result.dropped, 2);
    run.frame(stream::VideoSizeLimitCallback, 8, 1000, 2);
    EXPECT_EQ(s.currentFile, 1);
    // Four frames of 1000 bytes; the two empty slots add nothing to the size.
    EXPECT_EQ(s.files[1].bytes, 4000);

    auto lengths = run.finish();
    EXPECT_EQ(lengths[0].first, 3u);
    EXPECT_EQ(lengths[1].first, 6u) << "positions 0..5: frames 3, 6, 7, 8 and two empty slots";
}

TEST_F(StreamWriterTest, ALimitOfZeroOrLessLeavesEachFileAfterItsFirstChunk)
{
    for (int64_t limit : { int64_t(0), int64_t(-524288) }) {
        WriterRun own(folder("limit" + std::to_string(limit)));
        own.makeFiles(3, 0, limit);
        for (uint32_t i = 0; i < 3; ++i)
            own.frame(stream::VideoSizeLimitCallback, i);
        // Three frames cause two moves; the third frame also fills its file, but the last file
        // stays current.
        EXPECT_EQ(own.state.currentFile, 2) << limit;
        auto lengths = own.finish();
        EXPECT_EQ(lengths, (std::vector<std::pair<uint32_t, uint32_t>> { { 1, 0 }, { 1, 0 }, { 1, 0 } })) << limit;
    }
}

TEST_F(StreamWriterTest, TwoRunsInOneProcessKeepTheirOwnFilesAndCounters)
{
    // Frames of two runs interleaved, each through writers bound to its own context: one moves to its second file
    // at its size limit while the other, time-limited, stays in its first; neither's frames reach the other's files.
    WriterRun other(folder("other"));
    run.makeFiles(2, 0, 2500);
    // This limit is 60 seconds; the frames below reach only 10.3 s, so neither the video nor the
    // sound buffer ends the file.
    other.makeFiles(2, config::SessionTimeLimit, 60, true);
    for (uint32_t i = 0; i < 4; ++i) {
        run.frame(stream::VideoSizeLimitCallback, i, 1000);
        // Indexes from 100 give the second run byte values that the first run's frames, 0 to 3,
        // never have, so the contents can be told apart below.
        other.frame(stream::VideoWithAudioCallback, 100 + i, 700, 1);
    }
    other.wave(stream::WaveTimeLimitCallback, 800);
    EXPECT_EQ(run.state.currentFile, 1);
    EXPECT_EQ(run.state.files[0].result.frames, 3);
    EXPECT_EQ(run.state.fileFrames, 1) << "frame 3 is the second file's first";
    EXPECT_EQ(run.state.files[1].bytes, 1000);
    EXPECT_EQ(other.state.currentFile, 0);
    EXPECT_EQ(other.state.fileFrames, 104) << "frame 103 at slot 103 of the first file";
    // Video and sound both count towards the file's size: 2800 + 800 = 3600 bytes.
    EXPECT_EQ(other.state.files[0].bytes, 4 * 700 + 800);
    EXPECT_EQ(other.state.files[0].audioSamples, 800u);
    EXPECT_EQ(other.state.files[1].bytes, 0);

    EXPECT_EQ(run.finish(), (std::vector<std::pair<uint32_t, uint32_t>> { { 3, 0 }, { 1, 0 } }));
    EXPECT_EQ(other.finish(), (std::vector<std::pair<uint32_t, uint32_t>> { { 104, 800 }, { 0, 0 } }));
    // Each file holds its own run's frames: the first run's are 1000 bytes of their index, the other's 700.
    const auto bytes = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Read after finish(), when the files are complete.
    const std::string first = bytes(run.path(0)), second = bytes(run.path(1)), others = bytes(other.path(0));
    // A frame is found as a long run of its index's byte. Frame 0 is not searched for, since a run
    // of zero bytes need not come from a frame.
    EXPECT_NE(first.find(std::string(1000, '\x02')), std::string::npos);
    EXPECT_NE(second.find(std::string(1000, '\x03')), std::string::npos);
    EXPECT_NE(others.find(std::string(700, char(103))), std::string::npos);
    for (char c : { char(100), char(101), char(102), char(103) }) {
        EXPECT_EQ(first.find(std::string(700, c)), std::string::npos);
        EXPECT_EQ(second.find(std::string(700, c)), std::string::npos);
    }
    EXPECT_EQ(others.find(std::string(1000, '\x01')), std::string::npos);
}

TEST_F(StreamWriterTest, AFileWhoseIndexIsFullIsLeftForTheNextOneInsteadOfLosingFrames)
{
    // Tiny RIFFs use up the header's index room after a few hundred frames; the size limit is never reached.
    avifile::WriterOptions small;
    small.firstRiffLimit = 8192;
    small.extensionRiffLimit = 8192;
    run.makeFiles(2, 0, int64_t(1) << 40, false, small);
    auto& s = run.state;
    uint32_t index = 0;
    // The bound ends the loop if the file never fills: 5000 frames are 15 MB, far below the size
    // limit, so only a refused write can change the file.
    while (s.currentFile == 0 && index < 5000)
        run.frame(stream::VideoSizeLimitCallback, index++, 3000);
    ASSERT_EQ(s.currentFile, 1) << "the refused write moved the recording on";
    // The division is exact because each accepted frame adds 3000 bytes. It is compared with the
    // length on disk after the file is completed.
    const uint32_t stored = uint32_t(s.files[0].bytes / 3000);
    run.frame(stream::VideoSizeLimitCallback, index, 3000);
    EXPECT_EQ(s.files[1].bytes, 3000);
    auto lengths = run.finish();
    EXPECT_EQ(lengths[0].first, stored) << "the file holds every frame it accepted and completes cleanly";
    // The new file counts from the frame delivered after the move, which takes position 0, so no
    // empty slots precede it.
    EXPECT_EQ(lengths[1].first, 1u);
}

TEST_F(StreamWriterTest, WithAudioFilesChangeOnlyAtAudioBuffers)
{
    run.makeFiles(2, 0, 5000, true);
    auto& s = run.state;
    for (uint32_t i = 0; i < 8; ++i)
        run.frame(stream::VideoWithAudioCallback, i);
    EXPECT_EQ(s.currentFile, 0) << "the video writer never switches";
    EXPECT_EQ(s.files[0].bytes, 8000);
    // The total is now 8800 bytes, over the 5000 limit that the video alone had already passed.
    // The check is made here, after the sound is stored, so the buffer stays with the frames of
    // the old file.
    run.wave(stream::WaveSizeLimitCallback, 800);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_EQ(s.files[0].audioSamples, 800u);
    // One past frame 7, the last one in the old file.
    EXPECT_EQ(s.fileStartFrame, 8u);
    run.frame(stream::VideoWithAudioCallback, 8);
    run.wave(stream::WaveSizeLimitCallback, 800);
    auto lengths = run.finish();
    EXPECT_EQ(lengths[0], std::make_pair(8u, 800u));
    EXPECT_EQ(lengths[1], std::make_pair(1u, 800u)) << "frame 8 took position 0 of the new file";
}

TEST_F(StreamWriterTest, TimeLimitedFilesAreCappedByFreeSpaceThatEachClosedFileLowers)
{
    run.makeFiles(3, config::SessionTimeLimit, 60);
    auto& s = run.state;
    // Has to follow makeFiles(), which sets the free space itself. At 0.3 s the three frames are
    // far from the 60 s limit, so only the space can end the file.
    s.driveFreeBytes[3] = 2500;
    for (uint32_t i = 0; i < 3; ++i)
        run.frame(stream::VideoTimeLimitCallback, i);
    ASSERT_EQ(s.currentFile, 1) << "3000 bytes reached the drive's 2500 free bytes";
    // The closed file's 3000 bytes are taken off: 2500 - 3000 = -500. A negative remainder acts
    // like a size limit below zero.
    EXPECT_EQ(s.driveFreeBytes[3], -500);
    run.frame(stream::VideoTimeLimitCallback, 3);
    EXPECT_EQ(s.currentFile, 2) << "nothing is left: the next file is left after its first frame";
}

TEST_F(StreamWriterTest, TimeLimitIsFrameTimeInTheFile)
{
    run.makeFiles(2, config::SessionTimeLimit, 2);
    auto& s = run.state;
    for (uint32_t i = 0; i < 20; ++i)
        run.frame(stream::VideoTimeLimitCallback, i);
    // A frame's start is compared with the limit, not its end: the twenty frames already last 2.0
    // s here, yet the file stays open until frame 20 starts at 2.0 s.
    EXPECT_EQ(s.currentFile, 0) << "frame 19 is at 1.9 s";
    run.frame(stream::VideoTimeLimitCallback, 20);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_DOUBLE_EQ(s.fileStartTime, 2.1);
    EXPECT_DOUBLE_EQ(s.files[0].result.seconds, 2.1) << "21 frames last 21 periods, 2.1 s at 10 fps";
}

TEST_F(StreamWriterTest, TimeLapseKeepsEveryNthFrameWithItsStamp)
{
    run.makeFiles(1, 0, int64_t(1) << 40);
    auto& s = run.state;
    records::AVISTREAMINFO ti {};
    ti.fccType = records::streamtypeTEXT;
    ti.dwScale = 1;
    ti.dwRate = 10;
    auto t = s.files[0].avi->createStream(ti);
    const uint8_t four[4] = { 4, 0, 0, 0 };
    ASSERT_EQ(t->setFormat(0, four, 4), platform::Code::Ok);
    // The time-lapse writer puts its stamps in the stream held in the audio member, so the text
    // stream takes that place.
    s.files[0].audio = *t;
    // The interval in frames: an index is kept when it is a multiple of 5.
    s.frameRateInt = 5;
    for (uint32_t i = 0; i <= 10; ++i)
        run.frame(stream::TimeLapseCallback, i);
    EXPECT_EQ(s.fileFrames, 3) << "frames 0, 5 and 10";
    EXPECT_EQ(s.files[0].bytes, 3000) << "stamps are not counted";
    s.frameRateInt = 0; // under a second per frame: every frame, no division by zero
    run.frame(stream::TimeLapseCallback, 11);
    EXPECT_EQ(s.fileFrames, 4);
    auto lengths = run.finish();
    // Kept frames are packed into consecutive positions, so index 11 sits at position 3 and the
    // skipped frames leave no empty slots.
    EXPECT_EQ(lengths[0].first, 4u);
}

TEST(TimeLapseStampTest, FormatsTheLocalTimeAndTheFrameNumber)
{
    struct Case {
        // In order: year, month, day, day of the week from Sunday as 0, hour, minute, second.
        timing::LocalTime when;
        int frame;
        const char* stamp;
    };
    // The hours cover the 12-hour clock's edges: 13 becomes 01 PM, 0 becomes 12 AM and 12 stays 12
    // PM. Month 13 empties only the time's text; the separator and frame number remain.
    const Case cases[] = {
        { { 1999, 1, 1, 5, 13, 2, 3 }, 0, "Fri, Jan 01, 1999 01:02:03PM, #0" },
        { { 2024, 12, 31, 2, 0, 0, 0 }, 41, "Tue, Dec 31, 2024 12:00:00AM, #41" },
        { { 2024, 6, 9, 0, 12, 30, 59 }, 7, "Sun, Jun 09, 2024 12:30:59PM, #7" },
        { { 2024, 13, 9, 0, 12, 30, 59 }, 1, ", #1" }, // a time that cannot be formatted gives an empty text
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream::TimeLapseStamp(c.when, c.frame), c.stamp);
}

} // namespace
