/*
 * Runs the capture session helpers on temporary folders mapped as drives D and E, with no capture
 * hardware. The fixture installs the drive map, a free-space figure and a script that answers
 * message boxes, all program-wide state, so TearDown has to undo them. Most tests fill a run
 * record and the sample's formats, call one helper, then check the record, the files on disk or
 * the recorded boxes. Files that PrepareCaptureFiles opens stay with the run until
 * ReleaseCaptureFiles, which therefore comes before a test reads them back.
 */
#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "capture/SampleCapture.h"
#include "capture/SessionRun.h"
#include "capture/StatusCallbacks.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "platform/avifile/File.h"
#include "platform/fs/DriveMap.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t MB = 1048576;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT here ends SetUp and skips the test body, so no test runs without a folder to
        // write in.
        ASSERT_TRUE(m_dir.isValid());
        res::RegisterResources();
        files::DriveMap map;
        map.set(files::DriveD, m_dir.path().toStdString());
        map.set(4, (fs::path(m_dir.path().toStdString()) / "e").string());
        fs::create_directories(fs::path(m_dir.path().toStdString()) / "e");
        // The free-space callback reads m_free at each call, so a test can change the figure after
        // SetUp. It ignores the path, so D and E report the same amount.
        config::programDrives = std::make_shared<files::Drives>(
            map, m_dir.path().toStdString(), [this](const fs::path&) -> std::optional<uint64_t> { return m_free; });
        // Tests change these global options, so each one starts again from the defaults.
        config::SetSessionDefaults();
        config::SetCaptureOptionDefaults();
        // Each box is recorded as caption and text, then closed with the current value of answer.
        // Both members are read when the box appears, so a test may change the answer between
        // calls.
        ui::automation::setScript([this](ui::automation::Window& w) {
            boxes.push_back(w.caption() + ": " + w.messageText());
            w.click(answer);
        });
    }

    void TearDown() override
    {
        // The script and the drives' callback both capture this fixture, so they are dropped
        // before it is destroyed. The run's files are released while the drives are still
        // installed and the temporary folder still exists.
        ui::automation::setScript({});
        capture::ReleaseCaptureFiles(m_run);
        config::programDrives = nullptr;
    }

    const files::Drives& drives() const { return config::CurrentDrives(); }

    // Builds an enabled session from parallel lists; limits needs at least as many entries as
    // names. Limits are megabytes unless flags holds SessionTimeLimit, which makes them seconds.
    static config::SessionInfo session(std::vector<std::string> names, std::vector<int32_t> limits, int32_t flags = 0)
    {
        config::SessionInfo s;
        s.flags = flags | config::SessionEnabled;
        s.fileCount = int32_t(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            // The extra byte copies the terminating NUL; the name and that byte have to fit the
            // fixed-size array.
            std::memcpy(s.fileNames[i].data(), names[i].c_str(), names[i].size() + 1);
            s.fileLimits[i] = limits[i];
        }
        return s;
    }

    // Formats of an uncompressed 160 x 120, 24-bit picture at 15 frames a second, with 8-bit mono
    // PCM at 22,050 Hz. One sample is one byte, so samples and bytes a second are the same number.
    static capture::SampleFormats sample()
    {
        capture::SampleFormats f;
        f.sampleVideoInfo.fccType = records::streamtypeVIDEO;
        f.sampleVideoInfo.dwScale = 1;
        f.sampleVideoInfo.dwRate = 15;
        f.sampleVideoInfo.rcFrame = { 0, 0, 160, 120 };
        records::BITMAPINFOHEADER bih {};
        bih.biSize = sizeof bih;
        bih.biWidth = 160;
        bih.biHeight = 120;
        bih.biPlanes = 1;
        bih.biBitCount = 24;
        f.sampleVideoFormat.resize(sizeof bih);
        std::memcpy(f.sampleVideoFormat.data(), &bih, sizeof bih);
        f.sampleAudioInfo.fccType = records::streamtypeAUDIO;
        f.sampleAudioInfo.dwScale = 1;
        f.sampleAudioInfo.dwRate = 22050;
        f.sampleAudioInfo.dwSampleSize = 1;
        records::WAVEFORMATEX wf { 1, 1, 22050, 22050, 1, 8, 0 };
        f.sampleAudioFormat.resize(sizeof wf);
        std::memcpy(f.sampleAudioFormat.data(), &wf, sizeof wf);
        f.sampleAudioFormatSize = int32_t(sizeof wf);
        return f;
    }

    // Gives the real path behind a drive-letter name, or an empty path when the name cannot be
    // mapped.
    fs::path host(const std::string& name) const
    {
        const platform::Result<files::HostPath> h = drives().hostPath(name);
        return h.ok() ? h->path : fs::path();
    }

    QTemporaryDir m_dir;
    capture::CaptureRunStateRecord m_run; // the run these tests act on, fresh for each
    // 1 TiB, far above any limit used here, so free space matters only where a test lowers it.
    uint64_t m_free { uint64_t(1) << 40 };
    std::vector<std::string> boxes;
    int answer { ui::IDOK };
};

TEST_F(CaptureTest, SizeLimitsKeepAReserveAndShareEachDrivesFreeSpace)
{
    struct Case {
        const char* name;
        uint64_t free;
        bool audio;
        std::vector<int32_t> limits;
        std::vector<int64_t> expected;
    };
    // 30 MB is 31,457,280 bytes; less a reserve of 524,288 that is 30,932,992. With 40 MB free the
    // first file claims its 30 MB, and the second ends at 9 MB instead of its own 29.5. With
    // nothing free only the reserve is left, so the limit goes negative and is not clamped to 0.
    const Case cases[] = {
        { "plenty of room", uint64_t(1) << 40, false, { 30, 30 }, { 30932992, 30932992 } },
        { "40 MB for two 30 MB files", 40 * MB, false, { 30, 30 }, { 30932992, 9437184 } },
        { "no room left", 0, false, { 30 }, { -524288 } },
        // dataRateMBps 2.0 and 0.5 s of interleave: one more MB off each file.
        { "with audio", uint64_t(1) << 40, true, { 30 }, { 30932992 - MB } },
    };
    for (const Case& c : cases) {
        m_free = c.free;
        // A fresh record for each case, so no limit or open file carries over. The data rate has
        // to be set before the files are prepared, since the audio reserve depends on it.
        capture::CaptureRunStateRecord run;
        run.dataRateMBps = 2.0;
        config::CaptureOptions.audioInterleaveSeconds = 0.5;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.limits.size(); ++i)
            names.push_back("D:\\s" + std::to_string(i) + ".avi");
        ASSERT_TRUE(capture::PrepareCaptureFiles(run, drives(), {}, session(names, c.limits), c.audio, sample()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(run.files[i].limit, c.expected[i]) << c.name << " file " << i;
        // Closes the files before the next case prepares the same names again.
        capture::ReleaseCaptureFiles(run);
    }
}

TEST_F(CaptureTest, FilesAreCreatedWithTheSampleStreamsAndTimeLimitsStayInSeconds)
{
    auto s = session({ "D:\\a.avi", "E:\\b.avi" }, { 60, 60 }, config::SessionTimeLimit);
    ASSERT_TRUE(capture::PrepareCaptureFiles(m_run, drives(), {}, s, true, sample()));
    EXPECT_EQ(m_run.files[0].limit, 59) << "a second off for the interleave";
    // Drive numbers count from A as 0, so D is 3 and E is 4, as in the map made by SetUp.
    EXPECT_EQ(m_run.files[0].drive, 3);
    EXPECT_EQ(m_run.files[1].drive, 4);
    // The files are closed first, so what is read back below is what a finished file holds.
    capture::ReleaseCaptureFiles(m_run);
    for (const char* name : { "D:\\a.avi", "E:\\b.avi" }) {
        auto opened = avifile::File::open(host(name), avifile::Mode::Read);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened.value()->streamCount(), 2);
        EXPECT_EQ(opened.value()->getStream(records::streamtypeVIDEO, 0).info().dwRate, 15u);
        EXPECT_EQ(opened.value()->getStream(records::streamtypeAUDIO, 0).info().dwRate, 22050u);
    }
}

TEST_F(CaptureTest, OneQuestionNamesEveryExistingFileAndNoKeepsEverything)
{
    auto s = session({ "D:\\a.avi", "D:\\b.avi", "D:\\c.avi" }, { 1, 1, 1 });
    EXPECT_TRUE(capture::ConfirmOverwrite(drives(), s)) << "nothing exists yet";
    EXPECT_TRUE(boxes.empty());
    // Earlier recordings: a file that is no video would be asked about by name first.
    for (const char* name : { "D:\\b.avi", "D:\\c.avi" })
        std::ofstream(host(name)) << std::string("RIFF\x04\0\0\0AVI x", 13);
    // One No has to cover both existing files; a question for each file would leave more than one
    // entry in boxes.
    answer = ui::IDNO;
    EXPECT_FALSE(capture::ConfirmOverwrite(drives(), s));
    // The question keeps its words and lists the files it would erase, where they are; a.avi does not exist.
    EXPECT_EQ(boxes,
        std::vector<std::string> { "Warning: Files exist! Data will be erased.  Proceed?\n\nD:\\b.avi ("
            + host("D:\\b.avi").string() + ")\nD:\\c.avi (" + host("D:\\c.avi").string() + ")" });
    // The scripted answer is still No, so a true result here can only mean that no question was
    // put.
    config::CaptureOptions.optionFlags &= ~config::OptWarnOverwrite;
    EXPECT_TRUE(capture::ConfirmOverwrite(drives(), s));
    // a.avi was never created, so this also shows that a missing file is not an error.
    capture::DeleteSessionFiles(drives(), s);
    EXPECT_FALSE(fs::exists(host("D:\\b.avi")));
    EXPECT_FALSE(fs::exists(host("D:\\c.avi")));
    EXPECT_EQ(boxes.size(), 1u) << "without the option nobody is asked";
}

TEST_F(CaptureTest, AFileThatCannotBeDeletedEndsTheCommand)
{
    // A directory under the session's file name is something the file deletion fails on.
    fs::create_directories(host("D:\\dir.avi"));
    auto s = session({ "D:\\dir.avi" }, { 1 });
    EXPECT_THROW(capture::DeleteSessionFiles(drives(), s), capture::FileError);
}

TEST_F(CaptureTest, TheSampleFileGivesRatesFormatsAndTheAudioBufferSize)
{
    // A sample as the capture window writes it: 15 frames a second, 22,050 bytes of audio a second.
    const std::string name = "D:\\sample.avi";
    {
        // Preparing and releasing a session of one file leaves a closed AVI with the sample's
        // stream headers and no frames. The sizes that frames would have given are set by hand
        // below.
        auto s = session({ name }, { 1 });
        ASSERT_TRUE(capture::PrepareCaptureFiles(m_run, drives(), {}, s, true, sample()));
        capture::ReleaseCaptureFiles(m_run);
    }
    auto& st = m_run;
    st.sampleAvgFrameBytes = 40944;
    st.sampleWaveBufferBytes = 11025;
    capwin::CAPTUREPARMS parms;
    capture::SampleFormats formats;
    ASSERT_TRUE(capture::MeasureSample(m_run, drives(), name, true, parms, nullptr, formats));
    EXPECT_DOUBLE_EQ(st.sampleFps, 15.0);
    // (40,944 + 16) * 15 = 614,400 bytes a second, and over 1,048,576 that is 0.5859375: each
    // frame counts 16 bytes beyond its data.
    EXPECT_DOUBLE_EQ(st.videoMBps, 0.5859375);
    EXPECT_DOUBLE_EQ(config::CaptureOptions.audioInterleaveSeconds, 0.5);
    EXPECT_EQ(parms.dwAudioBufferSize, 11025u);
    // 22,082 is the 22,050 bytes of sound in a second plus 32, which is 16 for each of two
    // half-second buffers.
    EXPECT_DOUBLE_EQ(st.audioMBps, 22082.0 / 1048576.0);
    EXPECT_DOUBLE_EQ(st.dataRateMBps, st.videoMBps + st.audioMBps);
    EXPECT_EQ(st.audioBlockAlign, 1);
    EXPECT_EQ(formats.sampleVideoFormat.size(), sizeof(records::BITMAPINFOHEADER));
    EXPECT_EQ(formats.sampleAudioFormatSize, int32_t(sizeof(records::WAVEFORMATEX)));

    // Without the default interleave, a quarter second at 44,100 bytes a second.
    config::CaptureOptions.optionFlags &= ~config::OptDefaultInterleave;
    // 0.25 * 22,050 = 5,512.5 bytes, which comes out as 5,513 and not cut down to 5,512.
    config::CaptureOptions.audioInterleaveSeconds = 0.25;
    EXPECT_TRUE(capture::MeasureSample(m_run, drives(), name, true, parms, nullptr, formats));
    EXPECT_EQ(parms.dwAudioBufferSize, 5513u) << "22,050 bytes a second here";

    // A sample that cannot be opened gives false and one message box; the two measurements before
    // it showed none.
    EXPECT_FALSE(capture::MeasureSample(m_run, drives(), "D:\\missing.avi", false, parms, nullptr, formats));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(CaptureTest, SampleCountsItsFramesAndStopsAfterThem)
{
    // Half a second of frames, rounded down, but at least 5: 29.97 / 2 = 14.985 gives 14, and 5 /
    // 2 would give 2, so 5 is used.
    EXPECT_EQ(capture::SampleFrameCount(29.97), 14u);
    EXPECT_EQ(capture::SampleFrameCount(15), 7u);
    EXPECT_EQ(capture::SampleFrameCount(5), 5u);
    EXPECT_EQ(capture::SampleFrameCount(0), 5u);
    auto& st = m_run;
    st.sampleFrameCount = 14;
    capwin::VIDEOHDR hdr;
    for (uint32_t i = 1; i <= 14; ++i) {
        hdr.dwBytesUsed = i * 100;
        capture::SampleVideoCallback(m_run, nullptr, &hdr);
    }
    EXPECT_EQ(st.sampleAvgFrameBytes, 0u) << "no average before the 15th frame";
    // The 15th frame only triggers the average. The first 14 add up to 100 * (1 + ... + 14) =
    // 10,500 bytes, so the result is 750; counting this large frame would push it far higher. The
    // counters then return to zero, ready for another sample.
    hdr.dwBytesUsed = 1000000;
    capture::SampleVideoCallback(m_run, nullptr, &hdr);
    EXPECT_EQ(st.sampleAvgFrameBytes, 10500u / 14);
    EXPECT_EQ(st.sampleFramesSeen, 0u);
    EXPECT_EQ(st.sampleBytesSum, 0u);
}

TEST_F(CaptureTest, RequestedFramePeriod)
{
    // The period is 1,000,000 / rate to the nearest microsecond: 66,666.67 becomes 66,667.
    EXPECT_EQ(capture::RateToMicroSecPerFrame(15.0), 66667u);
    EXPECT_EQ(capture::RateToMicroSecPerFrame(29.97), 33367u);
    EXPECT_EQ(capture::RateToMicroSecPerFrame(1.0), 1000000u);
    // This period would be about 11,100,000,000 microseconds, more than 32 bits hold, so the
    // result is 0, as it is for a negative rate.
    EXPECT_EQ(capture::RateToMicroSecPerFrame(0.00009), 0u);
    EXPECT_EQ(capture::RateToMicroSecPerFrame(-5), 0u);
}

TEST_F(CaptureTest, StatusWindowShowsTheCurrentFilesCountersAndErrorsGetABox)
{
    ASSERT_TRUE(capture::statusDlg.Create());
    capture::statusDlg.ResetTexts("D:\\b.avi");
    ui::automation::Window w(capture::statusDlg);
    EXPECT_EQ(w.text(res::IDC_FRAMES), "0000");
    auto& st = m_run;
    // Index 1 with b.avi as the current name: the size has to come from files[1]. Elapsed time is
    // 75 frames / 15 a second - 2.0 s = 3.00, and dropped frames are 6 - 4 = 2, both counted from
    // the start of this file and not of the run.
    st.currentFile = 1;
    st.files[1].bytes = 3 * MB / 2;
    st.fileFrames = 31;
    st.sampleFps = 15.0;
    st.fileStartTime = 2.0;
    st.fileStartDropped = 4;
    st.captureStatus.dwCurrentVideoFrame = 75;
    st.captureStatus.dwCurrentVideoFramesDropped = 6;
    capture::StatusWindowCallback(m_run, capture::statusDlg, nullptr, 0, nullptr);
    EXPECT_EQ(w.text(res::IDC_FRAMES), "31");
    EXPECT_EQ(w.text(res::IDC_ELAPSED), "3.00");
    EXPECT_EQ(w.text(res::IDC_DROPPED), "2");
    EXPECT_EQ(w.text(res::IDC_FILE_SIZE), "1.50");
    EXPECT_EQ(w.text(res::IDC_CURRENT_FILE), "D:\\b.avi");

    // The title joins the current file's name, kept from ResetTexts, and the message.
    capture::StatusTitleCallback(capture::statusDlg, capture::statusDlg, nullptr, 511, "Captured 5 frames");
    EXPECT_EQ(capture::statusDlg.GetWindowText(), "D:\\b.avi, Captured 5 frames");
    capture::statusDlg.DestroyWindow();

    // An error number of 0 means that the error was cleared, so no box appears even though text
    // came with it.
    capture::ErrorCallback(nullptr, 0, "cleared");
    EXPECT_TRUE(boxes.empty());
    capture::ErrorCallback(nullptr, 408, "The disk is full.");
    EXPECT_EQ(boxes, std::vector<std::string> { "Error #408: The disk is full." });
}

} // namespace

namespace {

TEST_F(CaptureTest, ASampleOfManyLargeFramesAveragesWithoutOverflow)
{
    // The 500 frames add up to 4,147,200,000 bytes, more than a signed 32-bit sum can hold.
    auto& st = m_run;
    st.sampleFrameCount = 500; // 1,000 frames a second asked for
    capwin::VIDEOHDR hdr;
    hdr.dwBytesUsed = 8294400; // 1920 x 1080 x 4
    // 501 calls: 500 frames to add up and one more to trigger the average.
    for (int i = 0; i <= 500; ++i)
        capture::SampleVideoCallback(m_run, nullptr, &hdr);
    EXPECT_EQ(st.sampleAvgFrameBytes, 8294400u);
}

} // namespace
