// The header rewrite on files written by our AVI services, read back by ffprobe and ffmpeg.

#include "Fixtures.h"
#include "avi/HeaderRewrite.h"
#include "platform/avifile/Layout.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

using namespace avitests;
using avi::HeaderSize;
using avi::Rewrite;

namespace {

class RewriteRealFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveFfmpeg())
            FAIL() << "ffprobe and ffmpeg are needed (Debian package ffmpeg; scripts/install-deps installs it)";
    }

    // The capture window's sample of the session: a few frames at its own rate, read as the run does.
    avi::HeaderBuffer recordSample(Second second, int width = 64, int height = 48)
    {
        writeCaptureFile(drive.host("sample.avi"), width, height, 33333, 5, second);
        avi::HeaderBuffer header {};
        EXPECT_EQ(avi::ReadSampleHeader(drive.drives(), ScratchDrive::path("sample.avi"), nullptr, header),
            size_t(HeaderSize));
        return header;
    }

    ScratchDrive drive;
};

// The super-index entries of each stream: count in use and the entries themselves.
std::vector<std::vector<uint8_t>> superIndexes(const std::vector<uint8_t>& header)
{
    std::vector<std::vector<uint8_t>> out;
    auto layout = avifile::readLayout(header);
    EXPECT_TRUE(layout);
    if (!layout)
        return out;
    for (const auto& s : layout->streams) {
        if (s.indx < 0) {
            out.emplace_back();
            continue;
        }
        uint32_t inUse = get32(header, size_t(s.indx) + 12);
        out.emplace_back(header.begin() + s.indx + 12, header.begin() + s.indx + 32 + 16 * std::ptrdiff_t(inUse));
    }
    return out;
}

} // namespace

// Both options in order: the file takes the sample's header with its own values, then the measured rate, and
// ffprobe reads every frame and audio sample after each step.
TEST_F(RewriteRealFiles, ConvertedThenRatePatchedFilePlaysEveryFrame)
{
    avi::HeaderBuffer saved = avi::sampleHeader;
    writeCaptureFile(drive.host("sample.avi"), 64, 48, 33333, 5, Second::Audio);
    ASSERT_EQ(avi::ReadSampleHeader(drive.drives(), ScratchDrive::path("sample.avi"), nullptr), size_t(HeaderSize));

    WrittenFile w = writeCaptureFile(drive.host("Capture0.avi"), 64, 48, 40000, 150, Second::Audio);
    const std::vector<uint8_t> before = readFile(drive.host("Capture0.avi"));
    ASSERT_EQ(avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("Capture0.avi"), true), Rewrite::Written);
    std::vector<uint8_t> after = readFile(drive.host("Capture0.avi"));
    avi::sampleHeader = saved;

    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + HeaderSize, after.end(), before.begin() + HeaderSize));
    EXPECT_EQ(superIndexes(after), superIndexes(before));
    auto streams = probe(drive.host("Capture0.avi"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(probeInt(streams[0], "nb_read_packets"), int(w.frames));
    EXPECT_EQ(probeInt(streams[0], "nb_frames"), int(w.frames));
    EXPECT_EQ(streams[0].value("r_frame_rate").toString(), "25/1"); // the file's own timing
    EXPECT_EQ(probeInt(streams[1], "nb_frames"), int(w.audioBlocks));
    EXPECT_EQ(probeInt(streams[1], "nb_read_packets"), int(w.frames)); // one audio chunk per frame
    EXPECT_EQ(decodeErrors(drive.host("Capture0.avi")), "");

    // 14.5 frames a second measured: dwMicroSecPerFrame and dwScale 68,966 on the converted header.
    ASSERT_EQ(avi::SetCapturedFrameRate(drive.drives(), ScratchDrive::path("Capture0.avi"), 14.5), Rewrite::Written);
    std::vector<uint8_t> patched = readFile(drive.host("Capture0.avi"), 2048);
    auto layout = avifile::readLayout(patched);
    ASSERT_TRUE(layout);
    EXPECT_EQ(get32(patched, size_t(layout->avih) + 8), 68966u);
    EXPECT_EQ(get32(patched, size_t(layout->streams[0].strh) + 28), 68966u);
    streams = probe(drive.host("Capture0.avi"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].value("r_frame_rate").toString(), "500000/34483"); // 1,000,000 / 68,966
    EXPECT_EQ(probeInt(streams[0], "nb_read_packets"), int(w.frames));
    EXPECT_EQ(probeInt(streams[1], "nb_frames"), int(w.audioBlocks));
    EXPECT_EQ(probeInt(streams[1], "nb_read_packets"), int(w.frames)); // one audio chunk per frame
    EXPECT_EQ(decodeErrors(drive.host("Capture0.avi")), "");
}

// A seconds-per-frame session records video and stamps; the sample had video only. The new header describes the
// video alone, which keeps every frame.
TEST_F(RewriteRealFiles, TextStreamIsLetGo)
{
    avi::HeaderBuffer sample = recordSample(Second::None);
    WrittenFile w = writeCaptureFile(drive.host("lapse.avi"), 64, 48, 1000000, 40, Second::Text);
    ASSERT_EQ(probe(drive.host("lapse.avi")).size(), 2u);
    ASSERT_EQ(
        avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("lapse.avi"), false, sample), Rewrite::Written);
    auto streams = probe(drive.host("lapse.avi"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(probeInt(streams[0], "nb_read_packets"), int(w.frames));
    EXPECT_EQ(streams[0].value("r_frame_rate").toString(), "1/1");
    EXPECT_EQ(decodeErrors(drive.host("lapse.avi")), "");
}

// No sample could ever be read: the conversion finds no "avih" and the file stays as it was written. So does a
// file whose frames are not the sample's size.
TEST_F(RewriteRealFiles, FilesTheSampleCannotDescribeStayAsWritten)
{
    writeCaptureFile(drive.host("Capture0.avi"), 64, 48, 40000, 30, Second::Audio);
    const std::vector<uint8_t> before = readFile(drive.host("Capture0.avi"));
    EXPECT_EQ(
        avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("Capture0.avi"), true, avi::HeaderBuffer {}),
        Rewrite::TagMissing);
    EXPECT_EQ(readFile(drive.host("Capture0.avi")), before);

    avi::HeaderBuffer larger = recordSample(Second::Audio, 128, 96);
    EXPECT_EQ(avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("Capture0.avi"), true, larger),
        Rewrite::LayoutMismatch);
    EXPECT_EQ(readFile(drive.host("Capture0.avi")), before);
}

// A file past the AVI 1.0 size goes on in 'AVIX' RIFFs that only the super indexes in the header region reach:
// both rewrites keep them, and ffprobe still finds every frame. The frames are holes, so the file takes little disk.
TEST_F(RewriteRealFiles, FilePastTheAvi10SizeKeepsEveryFrame)
{
    struct statvfs fs { };
    ASSERT_EQ(statvfs(drive.host("").c_str(), &fs), 0);
    if (uint64_t(fs.f_bavail) * fs.f_frsize < (3ull << 30))
        GTEST_SKIP() << "less than 3 GiB free for a sparse 1.2 GiB file";

    avi::HeaderBuffer sample = recordSample(Second::Audio, 640, 480);
    avifile::WriterOptions options;
    options.extensionRiffLimit = 64ull << 20; // several extension RIFFs, each with its own 'ix##'
    WrittenFile w = writeCaptureFile(drive.host("big.avi"), 640, 480, 33367, 2000, Second::Audio, true, options);
    ASSERT_EQ(w.frames, 2000u);
    ASSERT_GT(std::filesystem::file_size(drive.host("big.avi")), 1ull << 30);
    const std::vector<uint8_t> before = readFile(drive.host("big.avi"), 2048);
    auto indexes = superIndexes(before);
    ASSERT_EQ(indexes.size(), 2u);
    ASSERT_GE(get32(indexes[0], 0), 4u); // entries in use: the first RIFF and at least three 'AVIX'

    ASSERT_EQ(
        avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("big.avi"), true, sample), Rewrite::Written);
    ASSERT_EQ(avi::SetCapturedFrameRate(drive.drives(), ScratchDrive::path("big.avi"), 29.97), Rewrite::Written);
    std::vector<uint8_t> after = readFile(drive.host("big.avi"), 2048);
    EXPECT_EQ(superIndexes(after), indexes);
    auto layout = avifile::readLayout(after);
    ASSERT_TRUE(layout);
    EXPECT_EQ(get32(after, size_t(layout->avih) + 8), 33367u);
    EXPECT_EQ(get32(after, size_t(layout->dmlh) + 8), w.frames);

    auto streams = probe(drive.host("big.avi"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(probeInt(streams[0], "nb_read_packets"), int(w.frames));
    EXPECT_EQ(probeInt(streams[0], "nb_frames"), int(w.frames));
    EXPECT_EQ(streams[0].value("r_frame_rate").toString(), "1000000/33367");
    EXPECT_EQ(probeInt(streams[1], "nb_frames"), int(w.audioBlocks));
    EXPECT_EQ(probeInt(streams[1], "nb_read_packets"), int(w.frames)); // one audio chunk per frame
    EXPECT_EQ(decodeErrors(drive.host("big.avi")), "");
}

// A slot that received nothing is converted too (the run deletes it afterwards): its empty indexes are kept.
TEST_F(RewriteRealFiles, EmptyFileConverts)
{
    avi::HeaderBuffer sample = recordSample(Second::Audio);
    writeCaptureFile(drive.host("Capture1.avi"), 64, 48, 40000, 0, Second::Audio);
    const std::vector<uint8_t> before = readFile(drive.host("Capture1.avi"));
    ASSERT_EQ(
        avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("Capture1.avi"), true, sample), Rewrite::Written);
    std::vector<uint8_t> after = readFile(drive.host("Capture1.avi"));
    EXPECT_EQ(superIndexes(after), superIndexes(before));
    EXPECT_NE(superIndexes(std::vector<uint8_t>(sample.begin(), sample.end())),
        superIndexes(before)); // the sample's own entries are gone
    // ffprobe sees the same empty streams as in the file as written.
    writeFile(drive.host("written.avi"), before);
    auto streams = probe(drive.host("Capture1.avi"));
    EXPECT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams, probe(drive.host("written.avi")));
    EXPECT_EQ(decodeErrors(drive.host("Capture1.avi")), "");
}
