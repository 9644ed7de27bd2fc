#include "stream/StreamWriter.h"

#include "capture/CaptureRunState.h"
#include "config/SessionTable.h"
#include "platform/avifile/File.h"

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using capture::CaptureRunState;

namespace {

// The writers on files made here, with the capture window's status set by the test: no capture runs.
class StreamWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CaptureRunState = {};
        config::SetSessionDefaults();
        config::currentSession = 0;
        stream::writerContext = {};
    }

    void TearDown() override
    {
        for (auto& f : CaptureRunState.files)
            f.avi.reset();
        CaptureRunState = {};
    }

    std::filesystem::path path(int i) const
    {
        return std::filesystem::path(m_dir.path().toStdString()) / ("f" + std::to_string(i) + ".avi");
    }

    // `count` files with a video stream and, with `audio`, an 8-bit mono 8 kHz stream; limit per file.
    void makeFiles(int count, int32_t flags, int64_t limit, bool audio = false, avifile::WriterOptions options = {})
    {
        config::SessionInfo& s = config::sessionTable[0];
        s.fileCount = count;
        s.flags = flags | config::SessionEnabled;
        auto& st = CaptureRunState;
        st.sampleFps = 10.0;
        st.audioBlockAlign = 1;
        for (int i = 0; i < count; ++i) {
            const std::string name = "F" + std::to_string(i);
            std::memcpy(s.fileNames[i].data(), name.c_str(), name.size() + 1);
            auto opened = avifile::File::open(path(i), avifile::Mode::Create, options);
            ASSERT_TRUE(opened) << opened.error();
            st.files[i].avi = std::move(opened.value());
            records::AVISTREAMINFO vi {};
            vi.fccType = records::streamtypeVIDEO;
            vi.dwScale = 1;
            vi.dwRate = 10;
            auto v = st.files[i].avi->createStream(vi);
            records::BITMAPINFOHEADER bih {};
            bih.biSize = sizeof bih;
            bih.biWidth = 10;
            bih.biHeight = 10;
            bih.biPlanes = 1;
            bih.biBitCount = 8;
            ASSERT_EQ(v->setFormat(0, &bih, sizeof bih), platform::Code::Ok);
            st.files[i].video = *v;
            if (audio) {
                records::AVISTREAMINFO ai {};
                ai.fccType = records::streamtypeAUDIO;
                ai.dwScale = 1;
                ai.dwRate = 8000;
                ai.dwSampleSize = 1;
                auto a = st.files[i].avi->createStream(ai);
                records::WAVEFORMATEX wf { 1, 1, 8000, 8000, 1, 8, 0 };
                ASSERT_EQ(a->setFormat(0, &wf, sizeof wf), platform::Code::Ok);
                st.files[i].audio = *a;
            }
            st.files[i].limit = limit;
            st.files[i].drive = 3;
        }
        st.driveFreeBytes[3] = int64_t(1) << 40;
    }

    // Delivers a frame of `bytes` at capture frame `index` to `writer`.
    void frame(bool (*writer)(capwin::CaptureWindow*, capwin::VIDEOHDR*), uint32_t index, uint32_t bytes = 1000,
        uint32_t dropped = 0)
    {
        CaptureRunState.captureStatus.dwCurrentVideoFrame = index;
        CaptureRunState.captureStatus.dwCurrentVideoFramesDropped = dropped;
        CaptureRunState.captureStatus.dwCurrentTimeElapsedMS = index * 100;
        m_data.assign(bytes, uint8_t(index));
        capwin::VIDEOHDR hdr;
        hdr.lpData = m_data.data();
        hdr.dwBufferLength = hdr.dwBytesUsed = bytes;
        EXPECT_TRUE(writer(nullptr, &hdr));
    }

    void wave(bool (*writer)(capwin::CaptureWindow*, capwin::WAVEHDR*), uint32_t bytes)
    {
        std::vector<char> data(bytes, char(0x80));
        capwin::WAVEHDR hdr;
        hdr.lpData = data.data();
        hdr.dwBufferLength = hdr.dwBytesRecorded = bytes;
        EXPECT_TRUE(writer(nullptr, &hdr));
    }

    // Completes the files and reads each one's video length (frame slots) and audio length (samples).
    std::vector<std::pair<uint32_t, uint32_t>> finish()
    {
        for (auto& f : CaptureRunState.files)
            if (f.avi)
                (void)f.avi->release();
        std::vector<std::pair<uint32_t, uint32_t>> lengths;
        for (int i = 0; i < config::sessionTable[0].fileCount; ++i) {
            auto opened = avifile::File::open(path(i), avifile::Mode::Read);
            EXPECT_TRUE(opened) << opened.error();
            auto v = opened.value()->getStream(records::streamtypeVIDEO, 0);
            auto a = opened.value()->getStream(records::streamtypeAUDIO, 0);
            lengths.emplace_back(v.info().dwLength, a ? a.info().dwLength : 0);
        }
        return lengths;
    }

    QTemporaryDir m_dir;
    std::vector<uint8_t> m_data;
};

TEST_F(StreamWriterTest, SizeLimitKeepsTheFillingFrameAndStartsTheNextFileAtPositionZero)
{
    makeFiles(2, 0, 2500);
    auto& s = CaptureRunState;
    for (uint32_t i = 0; i < 3; ++i)
        frame(stream::VideoSizeLimitCallback, i);
    EXPECT_EQ(s.currentFile, 1) << "the third frame brought the file to 3000 bytes";
    EXPECT_EQ(s.files[0].result.frames, 3);
    EXPECT_DOUBLE_EQ(s.files[0].result.seconds, 0.3) << "three frame periods at 10 fps";
    EXPECT_EQ(s.fileStartFrame, 3u);

    frame(stream::VideoSizeLimitCallback, 3);
    // A jump of three frame indexes leaves two empty slots, counted in fileFrames.
    frame(stream::VideoSizeLimitCallback, 6, 1000, 2);
    EXPECT_EQ(s.fileFrames, 4);
    // The last file full: it stays current and later chunks still go into it.
    frame(stream::VideoSizeLimitCallback, 7, 1000, 2);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_EQ(s.files[1].result.dropped, 2);
    frame(stream::VideoSizeLimitCallback, 8, 1000, 2);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_EQ(s.files[1].bytes, 4000);

    auto lengths = finish();
    EXPECT_EQ(lengths[0].first, 3u);
    EXPECT_EQ(lengths[1].first, 6u) << "positions 0..5: frames 3, 6, 7, 8 and two empty slots";
}

TEST_F(StreamWriterTest, ALimitOfZeroOrLessLeavesEachFileAfterItsFirstChunk)
{
    for (int64_t limit : { int64_t(0), int64_t(-524288) }) {
        TearDown();
        SetUp();
        makeFiles(3, 0, limit);
        for (uint32_t i = 0; i < 3; ++i)
            frame(stream::VideoSizeLimitCallback, i);
        EXPECT_EQ(CaptureRunState.currentFile, 2) << limit;
        auto lengths = finish();
        EXPECT_EQ(lengths, (std::vector<std::pair<uint32_t, uint32_t>> { { 1, 0 }, { 1, 0 }, { 1, 0 } })) << limit;
    }
}

TEST_F(StreamWriterTest, AFileWhoseIndexIsFullIsLeftForTheNextOneInsteadOfLosingFrames)
{
    // Tiny RIFFs use up the header's index room after a few hundred frames; the size limit is never reached.
    avifile::WriterOptions small;
    small.firstRiffLimit = 8192;
    small.extensionRiffLimit = 8192;
    makeFiles(2, 0, int64_t(1) << 40, false, small);
    auto& s = CaptureRunState;
    uint32_t index = 0;
    while (s.currentFile == 0 && index < 5000)
        frame(stream::VideoSizeLimitCallback, index++, 3000);
    ASSERT_EQ(s.currentFile, 1) << "the refused write moved the recording on";
    const uint32_t stored = uint32_t(s.files[0].bytes / 3000);
    frame(stream::VideoSizeLimitCallback, index, 3000);
    EXPECT_EQ(s.files[1].bytes, 3000);
    auto lengths = finish();
    EXPECT_EQ(lengths[0].first, stored) << "the file holds every frame it accepted and completes cleanly";
    EXPECT_EQ(lengths[1].first, 1u);
}

TEST_F(StreamWriterTest, WithAudioFilesChangeOnlyAtAudioBuffers)
{
    makeFiles(2, 0, 5000, true);
    auto& s = CaptureRunState;
    for (uint32_t i = 0; i < 8; ++i)
        frame(stream::VideoWithAudioCallback, i);
    EXPECT_EQ(s.currentFile, 0) << "the video writer never switches";
    EXPECT_EQ(s.files[0].bytes, 8000);
    wave(stream::WaveSizeLimitCallback, 800);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_EQ(s.files[0].audioSamples, 800u);
    EXPECT_EQ(s.fileStartFrame, 8u);
    frame(stream::VideoWithAudioCallback, 8);
    wave(stream::WaveSizeLimitCallback, 800);
    auto lengths = finish();
    EXPECT_EQ(lengths[0], std::make_pair(8u, 800u));
    EXPECT_EQ(lengths[1], std::make_pair(1u, 800u)) << "frame 8 took position 0 of the new file";
}

TEST_F(StreamWriterTest, TimeLimitedFilesAreCappedByFreeSpaceThatEachClosedFileLowers)
{
    makeFiles(3, config::SessionTimeLimit, 60);
    auto& s = CaptureRunState;
    s.driveFreeBytes[3] = 2500;
    for (uint32_t i = 0; i < 3; ++i)
        frame(stream::VideoTimeLimitCallback, i);
    ASSERT_EQ(s.currentFile, 1) << "3000 bytes reached the drive's 2500 free bytes";
    EXPECT_EQ(s.driveFreeBytes[3], -500);
    frame(stream::VideoTimeLimitCallback, 3);
    EXPECT_EQ(s.currentFile, 2) << "nothing is left: the next file is left after its first frame";
}

TEST_F(StreamWriterTest, TimeLimitIsFrameTimeInTheFile)
{
    makeFiles(2, config::SessionTimeLimit, 2);
    auto& s = CaptureRunState;
    for (uint32_t i = 0; i < 20; ++i)
        frame(stream::VideoTimeLimitCallback, i);
    EXPECT_EQ(s.currentFile, 0) << "frame 19 is at 1.9 s";
    frame(stream::VideoTimeLimitCallback, 20);
    EXPECT_EQ(s.currentFile, 1);
    EXPECT_DOUBLE_EQ(s.fileStartTime, 2.1);
    EXPECT_DOUBLE_EQ(s.files[0].result.seconds, 2.1) << "21 frames last 21 periods, 2.1 s at 10 fps";
}

TEST_F(StreamWriterTest, TimeLapseKeepsEveryNthFrameWithItsStamp)
{
    makeFiles(1, 0, int64_t(1) << 40);
    auto& s = CaptureRunState;
    records::AVISTREAMINFO ti {};
    ti.fccType = records::streamtypeTEXT;
    ti.dwScale = 1;
    ti.dwRate = 10;
    auto t = s.files[0].avi->createStream(ti);
    const uint8_t four[4] = { 4, 0, 0, 0 };
    ASSERT_EQ(t->setFormat(0, four, 4), platform::Code::Ok);
    s.files[0].audio = *t;
    s.frameRateInt = 5;
    for (uint32_t i = 0; i <= 10; ++i)
        frame(stream::TimeLapseCallback, i);
    EXPECT_EQ(s.fileFrames, 3) << "frames 0, 5 and 10";
    EXPECT_EQ(s.files[0].bytes, 3000) << "stamps are not counted";
    s.frameRateInt = 0; // under a second per frame: every frame, no division by zero
    frame(stream::TimeLapseCallback, 11);
    EXPECT_EQ(s.fileFrames, 4);
    auto lengths = finish();
    EXPECT_EQ(lengths[0].first, 4u);
}

TEST(TimeLapseStampTest, FormatsTheLocalTimeAndTheFrameNumber)
{
    struct Case {
        timing::LocalTime when;
        int frame;
        const char* stamp;
    };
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
