#include "MainWindowFixture.h"
#include "MediaTools.h"
#include "app/RecordProgress.h"
#include "capture/CaptureRunState.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "config/TimerDlg.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/ToneSource.h"
#include "platform/avifile/File.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Ffv1Compressor.h"
#include "platform/codec/H264Compressor.h"
#include "platform/codec/HuffyuvCompressor.h"
#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/codec/Registry.h"
#include "platform/fs/DriveMap.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ui::automation::Kind;
using ui::automation::Window;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t FrameBytes = 320 * 240 * 3; // the test pattern's start-up format, RGB24

struct Box {
    std::string caption, text;
    int icon { 0 };
    bool operator==(const Box&) const = default;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first bytes of an AVI file, enough to count as one.
const std::string AviHead("RIFF\x04\0\0\0AVI ", 12);

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "{\"" << b.caption << "\", \"" << b.text << "\", " << b.icon << "}";
}

// What our reader says of a finished file.
struct Streams {
    uint32_t videoFrames { 0 };
    uint32_t audioBlocks { 0 };
    uint32_t textChunks { 0 };
    int count { 0 };
};

Streams readStreams(const fs::path& path)
{
    auto opened = avifile::File::open(path, avifile::Mode::Read);
    EXPECT_TRUE(opened) << path << ": " << opened.error();
    Streams s;
    if (!opened)
        return s;
    s.count = opened.value()->streamCount();
    if (auto v = opened.value()->getStream(records::streamtypeVIDEO, 0))
        s.videoFrames = v.info().dwLength;
    if (auto a = opened.value()->getStream(records::streamtypeAUDIO, 0))
        s.audioBlocks = a.info().dwLength;
    if (auto t = opened.value()->getStream(records::streamtypeTEXT, 0))
        s.textChunks = t.info().dwLength;
    return s;
}

// The SubRip text of the file's stamp stream: each '01tx' chunk is one cue in the GAB2 layout, in file order.
std::string stampDocument(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string subRip;
    for (size_t at = bytes.find("01tx", 2048); at != std::string::npos; at = bytes.find("01tx", at + 4)) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        // Index entries name the chunk id too: the chunk itself starts with the GAB2 magic.
        if (at + 8 + size > bytes.size() || bytes.compare(at + 8, 5, std::string("GAB2\0", 5)) != 0)
            continue;
        uint32_t nameBytes = 0, fileBytes = 0;
        std::memcpy(&nameBytes, bytes.data() + at + 8 + 7, 4);
        std::memcpy(&fileBytes, bytes.data() + at + 8 + 13 + nameBytes, 4);
        subRip += bytes.substr(at + 8 + 17 + nameBytes, fileBytes);
    }
    return subRip;
}

// The texts of a SubRip document's cues, in order.
std::vector<std::string> cueTexts(const std::string& subRip)
{
    std::vector<std::string> texts;
    std::istringstream in(subRip);
    for (std::string number, times, text, blank;
         std::getline(in, number) && std::getline(in, times) && std::getline(in, text) && std::getline(in, blank);)
        texts.push_back(text);
    return texts;
}

class CaptureRunTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(m_videos.isValid());
        files::DriveMap map;
        map.set(files::DriveD, m_videos.path().toStdString());
        m_drives = std::make_shared<files::Drives>(
            map, m_videos.path().toStdString(), [this](const fs::path& dir) -> std::optional<uint64_t> {
                if (m_freeBytes)
                    return m_freeBytes;
                return files::statvfsFreeBytes(dir);
            });
        config::programDrives = m_drives;
        m_environment.drives = m_drives;
        m_environment.clock = &m_clock;
        m_environment.waveInput = [](timing::Clock& clock) { return std::make_unique<audio::ToneSource>(clock); };
        capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern() } }));
    }

    void TearDown() override
    {
        config::programDrives = nullptr;
        MainWindowTest::TearDown();
    }

    fs::path file(const std::string& name) const { return fs::path(m_videos.path().toStdString()) / name; }
    // How the summary names a file on D:, with the file it is on this machine.
    std::string shown(const std::string& name) const
    {
        return "D:\\" + name + " (" + (m_drives->map().directory(files::DriveD) / name).string() + ")";
    }

    // Session 0 with `limits` (one file per entry) named D:\cap<n>.avi.
    static void setSession(int32_t flags, double frameRate, std::vector<int32_t> limits, int32_t maxMinutes = 0)
    {
        config::SessionInfo& s = config::sessionTable[0];
        s.flags = flags | config::SessionEnabled;
        s.frameRate = frameRate;
        s.fileCount = int32_t(limits.size());
        s.maxSessionMinutes = maxMinutes;
        for (size_t i = 0; i < limits.size(); ++i) {
            const std::string name = "D:\\cap" + std::to_string(i) + ".avi";
            s.fileNames[i] = {};
            std::memcpy(s.fileNames[i].data(), name.c_str(), name.size());
            s.fileLimits[i] = limits[i];
        }
    }

    // Runs the main window, lets `configure` set the session and options, runs `command`, then `after`.
    void run(int command, std::function<void()> configure, std::function<void(app::CCaptureDlg&)> after = {})
    {
        runMainWindow(
            [&](app::CCaptureDlg& dlg) {
                dlg.WaitForConnectWorkers();
                ASSERT_EQ(dlg.m_DriverCaps.fCaptureInitialized, 1);
                configure();
                dlg.SendCommand(command);
                if (after)
                    after(dlg);
            },
            [&](Window& w) {
                if (w.kind() == Kind::MessageBox)
                    boxes.push_back({ w.caption(), w.messageText(), w.messageIcon() });
                if (answer)
                    answer(w);
                if (w.isOpen())
                    w.click(w.kind() == Kind::MessageBox ? (w.caption() == "Warning" ? ui::IDYES : ui::IDOK)
                                                         : ui::IDCANCEL);
            });
    }

    std::vector<std::string> boxTexts(const std::string& caption) const
    {
        std::vector<std::string> texts;
        for (const Box& b : boxes)
            if (b.caption == caption)
                texts.push_back(b.text);
        return texts;
    }

    QTemporaryDir m_videos;
    timing::VirtualClock m_clock { timing::LocalTime { 1999, 1, 1, 5, 13, 2, 3 } };
    std::shared_ptr<files::Drives> m_drives;
    std::optional<uint64_t> m_freeBytes;
    std::vector<Box> boxes;
    std::function<void(Window&)> answer;
};

TEST_F(CaptureRunTest, VideoOnlySizeLimitedSessionFillsEachFileAndSumsThemUp)
{
    // 1 MByte less the 512 KB reserve holds 524,288 bytes: the third frame of 230,400 bytes fills a file.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1, 1 }); });

    for (int i = 0; i < 3; ++i) {
        Streams s = readStreams(file("cap" + std::to_string(i) + ".avi"));
        EXPECT_EQ(s.count, 1) << i;
        EXPECT_EQ(s.videoFrames, 3u) << i;
    }
    EXPECT_EQ(boxTexts("Ready"), std::vector<std::string> { "Press OK to begin capture." });
    // Every file lasts as many frame periods as it holds frames: 3 / 15 s, at the true 15 frames a second.
    EXPECT_EQ(boxTexts("Status Summary"),
        std::vector<std::string> { shown("cap0.avi") + ":  3 Frames captured (0 dropped) in 0.20 seconds (15.00 FPS)\n"
            + shown("cap1.avi") + ":  3 Frames captured (0 dropped) in 0.20 seconds (15.00 FPS)\n" + shown("cap2.avi")
            + ":  3 Frames captured (0 dropped) in 0.20 seconds (15.00 FPS)\n" });

    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    for (int i = 0; i < 3; ++i) {
        const fs::path f = file("cap" + std::to_string(i) + ".avi");
        QJsonArray streams = mediatools::probeStreams(f);
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), "video");
        EXPECT_EQ(streams[0].toObject()["nb_read_packets"].toString(), "3");
        EXPECT_EQ(mediatools::decodeErrors(f), "");
    }
}

TEST_F(CaptureRunTest, TimeLimitedSessionSwitchesFilesByFrameTime)
{
    // 2 s per file at 15 fps: frames 0..30 in the first file (frame 30 is at 2.0 s), 31..61 in the second.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(config::SessionTimeLimit, 15.0, { 2, 2 }); });
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 31u);
    EXPECT_EQ(readStreams(file("cap1.avi")).videoFrames, 31u);
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].substr(0, summary[0].find('\n')),
        shown("cap0.avi") + ":  31 Frames captured (0 dropped) in 2.07 seconds (15.00 FPS)");
}

TEST_F(CaptureRunTest, InterleavedSessionWritesAudioBesideVideoAndSwitchesAtAudioBuffers)
{
    run(res::ID_CAPTURE_INTERLEAVE, [] { setSession(config::SessionTimeLimit, 15.0, { 3, 3 }); });
    // A time-limited file with audio is left one second early (2 s), at the first half-second audio buffer
    // after a frame two seconds into the file: 2.5 s of audio.
    for (int i = 0; i < 2; ++i) {
        const fs::path f = file("cap" + std::to_string(i) + ".avi");
        Streams s = readStreams(f);
        EXPECT_EQ(s.count, 2) << i;
        EXPECT_GT(s.videoFrames, 25u) << i;
        EXPECT_LT(s.videoFrames, 40u) << i;
        // 22,050 samples a second, half-second buffers: whole buffers of about two seconds.
        EXPECT_EQ(s.audioBlocks % 11025, 0u) << i;
        EXPECT_EQ(s.audioBlocks, 55125u) << i;
    }
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_NE(summary[0].find(shown("cap1.avi") + ":  "), std::string::npos) << summary[0];
    EXPECT_NE(summary[0].find("in 2.50 seconds"), std::string::npos) << summary[0];
    // The sound's input is named after the file lines, and the tone is said to be no device.
    const std::string tail = "FPS)\nSound input: tone (a synthetic tone, not sound from a device)\n";
    EXPECT_EQ(summary[0].substr(summary[0].size() - std::min(summary[0].size(), tail.size())), tail) << summary[0];

    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    QJsonArray streams = mediatools::probeStreams(file("cap0.avi"));
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), "video");
    EXPECT_EQ(streams[1].toObject()["codec_type"].toString(), "audio");
    EXPECT_EQ(streams[1].toObject()["nb_frames"].toString(), "55125");
    EXPECT_EQ(streams[1].toObject()["sample_rate"].toString(), "22050");
    EXPECT_EQ(mediatools::decodeErrors(file("cap0.avi")), "");
}

TEST_F(CaptureRunTest, TimeLapseRecordsEveryNthFrameWithStamps)
{
    // Two seconds per frame: the driver is asked for one frame a second and every second one is kept; the file
    // is left at the first kept frame 10 s of capture time after it began.
    run(res::ID_CAPTURE_INTERLEAVE,
        [] { setSession(config::SessionSecsPerFrame | config::SessionTimeLimit, 2.0, { 10 }); });
    Streams s = readStreams(file("cap0.avi"));
    EXPECT_EQ(s.count, 2) << "no audio, a text stream";
    EXPECT_EQ(s.videoFrames, 6u);
    EXPECT_EQ(s.textChunks, 6u) << "a stamp a frame";
    const auto texts = cueTexts(stampDocument(file("cap0.avi")));
    ASSERT_EQ(texts.size(), 6u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string suffix = ", #" + std::to_string(i);
        ASSERT_GE(texts[i].size(), suffix.size());
        EXPECT_EQ(texts[i].substr(texts[i].size() - suffix.size()), suffix);
        EXPECT_EQ(texts[i].substr(0, 18), "Fri, Jan 01, 1999 ") << texts[i];
    }
    // The recording begins at once on the clock that began at 1:02:03 PM: a time lapse's sample records no
    // frames (it would have taken five seconds). Kept frames are two seconds apart.
    EXPECT_EQ(texts[0].substr(18, 10), "01:02:03PM");
    EXPECT_EQ(texts[5].substr(18, 10), "01:02:13PM");
}

TEST_F(CaptureRunTest, TimeLapseSidecarsCarryEachFramesStampAtItsPlayTimeAndGoWithTheirFiles)
{
    // Three slots of 40 s, the session ends after a minute: in the second file. A subtitle file left by an earlier
    // recording beside the third must not outlive it.
    std::ofstream(file("cap2.srt")) << "1\n00:00:00,000 --> 00:00:01,000\nan earlier recording\n\n";
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(config::SessionSecsPerFrame | config::SessionTimeLimit, 2.0, { 40, 40, 40 }, 1);
    });
    for (const char* name : { "cap0", "cap1" }) {
        SCOPED_TRACE(name);
        const std::string inFile = stampDocument(file(std::string(name) + ".avi"));
        const std::vector<std::string> stamps = cueTexts(inFile);
        std::ifstream in(file(std::string(name) + ".srt"));
        ASSERT_TRUE(in) << "no sidecar";
        std::string expected;
        for (size_t i = 0; i < stamps.size(); ++i) {
            // Frame n plays from n seconds (the sample's one frame a second) to n + 1.
            char times[128];
            std::snprintf(times, sizeof times, "00:00:%02zu,000 --> 00:00:%02zu,000", i, i + 1);
            expected += std::to_string(i + 1) + "\n" + times + "\n" + stamps[i] + "\n\n";
        }
        const std::string sidecar((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(int(stamps.size()), readStreams(file(std::string(name) + ".avi")).videoFrames) << "a stamp a frame";
        EXPECT_GE(stamps.size(), 2u);
        EXPECT_EQ(inFile, expected);
        EXPECT_EQ(sidecar, expected) << "the subtitle file beside the AVI holds the same cues";
    }
    EXPECT_FALSE(fs::exists(file("cap2.avi")));
    EXPECT_FALSE(fs::exists(file("cap2.srt")));
}

TEST_F(CaptureRunTest, ExistingFilesAnsweredNoAreKeptAndCancelledPromptDeletesEverything)
{
    std::ofstream(file("cap1.avi")) << AviHead << "an earlier recording";
    answer = [](Window& w) {
        if (w.caption() == "Warning")
            w.click(ui::IDNO);
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    EXPECT_EQ(boxes,
        (std::vector<Box> { { "Warning",
            "Files exist! Data will be erased.  Proceed?\n\nD:\\cap1.avi (" + file("cap1.avi").string() + ")",
            int(ui::MsgIcon::Exclamation) } }));
    EXPECT_TRUE(fs::exists(file("cap1.avi")));
    EXPECT_FALSE(fs::exists(file("cap0.avi")));

    boxes.clear();
    answer = [](Window& w) {
        if (w.caption() == "Ready")
            w.click(ui::IDCANCEL);
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    EXPECT_EQ(boxTexts("Warning").size(), 1u);
    EXPECT_TRUE(boxTexts("Status Summary").empty());
    EXPECT_FALSE(fs::exists(file("cap0.avi")));
    EXPECT_FALSE(fs::exists(file("cap1.avi")));
}

} // namespace

namespace {

TEST_F(CaptureRunTest, AFileThatIsNoVideoIsErasedOnlyWhenTheUserSaysSoWhateverTheOptions)
{
    std::ofstream(file("cap1.avi")) << "my notes";
    std::ofstream(file("cap0.srt")) << "my own subtitles";
    answer = [](Window& w) {
        if (w.caption() == "Not a Video")
            w.click(ui::IDNO);
    };
    // Without the overwrite warning too: that option is about earlier recordings, not other files.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(0, 15.0, { 1, 1 });
        config::CaptureOptions.optionFlags &= ~config::OptWarnOverwrite;
    });
    EXPECT_EQ(boxes,
        (std::vector<Box> { { "Not a Video",
            "D:\\cap0.srt is not the subtitle file of a recording, and recording into D:\\cap0.avi erases it.  "
            "Erase it?",
            int(ui::MsgIcon::Exclamation) } }));
    EXPECT_EQ(readAll(file("cap1.avi")), "my notes");
    EXPECT_EQ(readAll(file("cap0.srt")), "my own subtitles");

    boxes.clear();
    answer = [](Window& w) {
        if (w.caption() == "Not a Video")
            w.click(ui::IDYES);
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    const std::vector<std::string> asked = boxTexts("Not a Video");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(
        asked[1], "D:\\cap1.avi is not a video (it has no AVI header), and recording into it erases it.  Erase it?");
    EXPECT_FALSE(fs::exists(file("cap0.srt")));
    EXPECT_EQ(readAll(file("cap1.avi")).substr(0, 4), "RIFF");
}

TEST_F(CaptureRunTest, AFileAnotherRecorderHoldsIsRefusedBeforeAnythingIsDeleted)
{
    std::ofstream(file("cap0.avi")) << AviHead << "being recorded";
    // Another process holds the lock, as a second vidolan would: a child that takes it and waits.
    const std::string lockFile = file(".cap0.avi.lock").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only system calls here: the parent has threads.
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock range { };
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &range) != 0)
            _exit(1);
        [[maybe_unused]] ssize_t n = write(ready[1], "k", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(boxes,
        (std::vector<Box> { { "Error",
            "D:\\cap0.avi is being recorded by another Vidolan (process " + std::to_string(holder)
                + "). Nothing was deleted; this session is not recorded.",
            int(ui::MsgIcon::Error) } }));
    EXPECT_EQ(readAll(file("cap0.avi")), AviHead + "being recorded");

    // The holder gone, its lock file holds no lock: the next recording takes it, and removes it at the end.
    boxes.clear();
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    EXPECT_EQ(boxTexts("Error").size(), 0u);
    EXPECT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(CaptureRunTest, ADeviceErrorEndsTheRunInItsSampleOrTheRecordingKeepsWhatCameBefore)
{
    // The device fails after three frames of the sample's five (with sound the sample records frames): its
    // error is shown, and nothing asks "Ready".
    capwin::TestPatternOptions failing;
    failing.errorAfter = 3;
    capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern(failing) } }));
    run(res::ID_CAPTURE_INTERLEAVE, [] { setSession(0, 10.0, { 1 }); });
    ASSERT_EQ(boxes.size(), 1u) << boxes.size();
    EXPECT_EQ(boxes[0].caption.rfind("Error #", 0), 0u) << boxes[0];
    EXPECT_TRUE(boxTexts("Ready").empty());
    EXPECT_TRUE(boxTexts("Status Summary").empty());

    // Video only, the sample has nothing to measure in frames and records none: the error comes in the
    // recording, which keeps the frames before it.
    boxes.clear();
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 10.0, { 3 }); });
    EXPECT_EQ(boxTexts("Ready").size(), 1u);
    EXPECT_EQ(boxTexts("Error #402"),
        std::vector<std::string> { "The test pattern failed after 3 frames (a simulated device error)." });
    ASSERT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_NE(boxTexts("Status Summary")[0].find(":  3 Frames captured (0 dropped)"), std::string::npos)
        << boxTexts("Status Summary")[0];
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 3u);
}

TEST_F(CaptureRunTest, AFileCutShortByTheFreeSpaceAtTheStartIsSaidInTheSummary)
{
    // 3 MB free: a 10 MB file is capped to what is free, and a 60 s time-limited one at its byte cap.
    m_freeBytes = 3 * 1048576;
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 10 }); });
    ASSERT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_TRUE(QString::fromStdString(boxTexts("Status Summary")[0])
                    .contains(QRegularExpression(R"(\nD:\\cap0.avi ended at 2\.[56]\d MB, before its limit: that was )"
                                                 R"(the space drive D: had free for it when the recording began\.\n)")))
        << boxTexts("Status Summary")[0];

    boxes.clear();
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(config::SessionTimeLimit, 15.0, { 60 }); });
    ASSERT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_NE(boxTexts("Status Summary")[0].find(", before its limit: that was the space drive D: had free"),
        std::string::npos)
        << boxTexts("Status Summary")[0];

    // A file that reaches its own limit says nothing of the kind.
    boxes.clear();
    m_freeBytes.reset();
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1 }); });
    ASSERT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_EQ(boxTexts("Status Summary")[0].find("before its limit"), std::string::npos);
}

TEST_F(CaptureRunTest, EachCycleWaitsForTheTimerAndACancelSkipsOnlyThatCycle)
{
    int waits = 0;
    answer = [&](Window& w) {
        if (w.templateId() != res::IDD_TIMER)
            return;
        // The first wait is cancelled; the second reaches its start time (the clock's minute and second).
        if (++waits == 1)
            w.click(ui::IDCANCEL);
        else
            w.fireTimer(config::CTimerDlg::TickTimerId);
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(config::SessionTimerEnabled, 15.0, { 1 });
        config::SessionInfo& s = config::sessionTable[0];
        s.timerMonth = s.timerDate = s.timerWeekday = 0;
        s.timerHour = 24;
        s.timerMinute = 2;
        s.timerSecond = 3;
        config::CaptureOptions.cycleCount = 2;
    });
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(boxTexts("Status Summary").size(), 1u);
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 3u);
}

} // namespace

namespace {

TEST_F(CaptureRunTest, SoftwareCompressionWritesKeyFramesOfTheChosenCompressor)
{
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(0, 15.0, { 1, 1 });
        app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
        app::compVars.fccHandler = codec::FOURCC_MJPG;
        app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
    });
    // The status window kept the last report: the second file's counters, and its title is back.
    EXPECT_EQ(capture::statusDlg.m_strCurrentFile, shown("cap1.avi"));
    EXPECT_EQ(capture::statusDlg.GetWindowText(), "Capture Status");
    const int frames = std::stoi(capture::statusDlg.m_strFrames);
    EXPECT_GT(frames, 3) << "compressed frames are far smaller than 230,400 bytes";

    for (int i = 0; i < 2; ++i) {
        const fs::path f = file("cap" + std::to_string(i) + ".avi");
        auto opened = avifile::File::open(f, avifile::Mode::Read);
        ASSERT_TRUE(opened) << opened.error();
        auto video = opened.value()->getStream(records::streamtypeVIDEO, 0);
        EXPECT_EQ(video.info().fccHandler, codec::FOURCC_MJPG);
        EXPECT_GT(video.info().dwLength, 3u);
    }
    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    const fs::path f = file("cap0.avi");
    QJsonArray streams = mediatools::probeStreams(f);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "mjpeg");
    EXPECT_EQ(mediatools::decodeErrors(f), "");
    auto packets = mediatools::run(
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + mediatools::quoted(f));
    ASSERT_EQ(packets.exitCode, 0);
    // One line of flags per packet; 'K' first marks a key frame.
    int lines = 0;
    for (size_t at = 0; at < packets.output.size(); at = packets.output.find('\n', at) + 1, ++lines) {
        EXPECT_EQ(packets.output[at], 'K') << "packet " << lines;
        if (packets.output.find('\n', at) == std::string::npos)
            break;
    }
    EXPECT_GT(lines, 3);
}

} // namespace

namespace {

// ffprobe's key flags of the video packets and the decoded frames' "key,type" ("1,I", "0,P"), in order.
void probeKeysAndTypes(const fs::path& f, std::vector<bool>& keys, std::vector<std::string>& types)
{
    auto packets = mediatools::run(
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + mediatools::quoted(f));
    ASSERT_EQ(packets.exitCode, 0) << packets.output;
    std::istringstream p(packets.output);
    for (std::string line; std::getline(p, line);)
        keys.push_back(!line.empty() && line[0] == 'K');
    auto frames
        = mediatools::run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame,pict_type -of csv=p=0 "
            + mediatools::quoted(f));
    ASSERT_EQ(frames.exitCode, 0) << frames.output;
    std::istringstream t(frames.output);
    for (std::string line; std::getline(t, line);)
        if (line.size() >= 3 && line[1] == ',') // side data comes on lines of its own
            types.push_back(line.substr(0, 3));
}

TEST_F(CaptureRunTest, H264RecordingFlagsItsIdrFramesAndStartsEveryFileWithOne)
{
    // Two 2-second files at 15 fps with an IDR frame every 10 frames: 31 frames each. The second file begins
    // mid-interval, so its first frame is a key frame only because the writer asks for one.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(config::SessionTimeLimit, 15.0, { 2, 2 });
        app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, codec::FOURCC_H264);
        app::compVars.fccHandler = codec::FOURCC_H264;
        app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
        app::compVars.lKey = 10;
    });
    codec::ICCompressorFree(&app::compVars);
    app::compVars.lKey = 0;
    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const fs::path f = file("cap" + std::to_string(i) + ".avi");
        QJsonArray streams = mediatools::probeStreams(f);
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "h264");
        EXPECT_EQ(streams[0].toObject()["codec_tag_string"].toString(), "H264");
        EXPECT_EQ(mediatools::decodeErrors(f), "");
        std::vector<bool> keys;
        std::vector<std::string> types;
        probeKeysAndTypes(f, keys, types);
        ASSERT_EQ(keys.size(), 31u) << "one chunk per frame, none empty";
        ASSERT_EQ(types.size(), keys.size()) << "every frame decodes";
        EXPECT_TRUE(keys[0]) << "the file plays from its first frame";
        int keyCount = 0;
        for (size_t n = 0; n < keys.size(); ++n) {
            keyCount += keys[n];
            EXPECT_EQ(types[n] == "1,I", bool(keys[n])) << "frame " << n << " is " << types[n];
            EXPECT_NE(types[n][2], 'B');
        }
        EXPECT_LE(keyCount, 6) << "the others code differences";
    }
}

// A lossless compressor with a tap on the frames it is given: their md5s, rows top-down, as ffmpeg's framemd5 gives a
// bgr24 frame.
class TappedLossless final : public codec::Compressor {
public:
    explicit TappedLossless(std::shared_ptr<const codec::Compressor> real)
        : m_real(std::move(real))
    {
    }
    const codec::CompressorInfo& info() const override { return m_real->info(); }
    std::unique_ptr<codec::CompressorInstance> open() const override
    {
        return std::make_unique<Instance>(m_real->open(), const_cast<std::vector<std::string>&>(md5s));
    }
    bool selfTest() const override { return m_real->selfTest(); }
    std::vector<std::string> md5s;

private:
    class Instance final : public codec::CompressorInstance {
    public:
        Instance(std::unique_ptr<codec::CompressorInstance> real, std::vector<std::string>& md5s)
            : m_real(std::move(real))
            , m_md5s(md5s)
        {
        }
        int32_t formatSize(const records::BITMAPINFOHEADER& in) override { return m_real->formatSize(in); }
        int32_t format(const records::BITMAPINFOHEADER& in, records::BITMAPINFO& out) override
        {
            return m_real->format(in, out);
        }
        bool begin(const records::BITMAPINFOHEADER& in, const codec::Settings& s) override
        {
            // Only the last sequence's frames are the recording's: the compressor's speed is measured on the
            // sample's frames first, in a sequence of its own.
            m_md5s.clear();
            m_in = in;
            return m_real->begin(in, s);
        }
        const uint8_t* compress(codec::Frame& frame) override
        {
            const int w = m_in.biWidth, h = m_in.biHeight, stride = (w * 3 + 3) / 4 * 4;
            QCryptographicHash hash(QCryptographicHash::Md5);
            for (int row = h - 1; row >= 0; --row)
                hash.addData(QByteArrayView(static_cast<const char*>(frame.bits) + size_t(row) * stride, w * 3));
            m_md5s.push_back(hash.result().toHex().toStdString());
            return m_real->compress(frame);
        }
        void end() override { m_real->end(); }

    private:
        std::unique_ptr<codec::CompressorInstance> m_real;
        std::vector<std::string>& m_md5s;
        records::BITMAPINFOHEADER m_in;
    };
    std::shared_ptr<const codec::Compressor> m_real;
};

// Records a session with the installed compressor `handler`, tapped, and checks the file decodes to exactly the
// frames the driver gave, each a key frame.
class LosslessCaptureRunTest : public CaptureRunTest {
protected:
    void recordsExactly(records::FOURCC handler)
    {
        auto& registry = codec::Registry::installed();
        auto real = registry.find(codec::ICTYPE_VIDEO, handler);
        ASSERT_TRUE(real);
        auto tapped = std::make_shared<TappedLossless>(real);
        registry.remove(codec::ICTYPE_VIDEO, handler);
        registry.add(tapped);
        run(res::ID_CAPTURE_VIDEO_ONLY, [handler] {
            setSession(config::SessionTimeLimit, 15.0, { 2 });
            app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, handler);
            app::compVars.fccHandler = handler;
            app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
        });
        codec::ICCompressorFree(&app::compVars);
        registry.remove(codec::ICTYPE_VIDEO, handler);
        registry.add(real);

        ASSERT_EQ(tapped->md5s.size(), 31u);
        if (!mediatools::haveTool("ffmpeg"))
            GTEST_SKIP() << "no ffmpeg";
        const fs::path f = file("cap0.avi");
        EXPECT_EQ(mediatools::decodeErrors(f), "");
        auto hashes
            = mediatools::run("ffmpeg -v error -i " + mediatools::quoted(f) + " -map 0:v -pix_fmt bgr24 -f framemd5 -");
        ASSERT_EQ(hashes.exitCode, 0) << hashes.output;
        std::vector<std::string> decoded;
        std::istringstream lines(hashes.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                decoded.push_back(line.substr(line.rfind(',') + 2));
        EXPECT_EQ(decoded, tapped->md5s);
        std::vector<bool> keys;
        std::vector<std::string> types;
        probeKeysAndTypes(f, keys, types);
        EXPECT_EQ(keys, std::vector<bool>(31, true)) << "every lossless frame stands alone";
    }
};

TEST_F(LosslessCaptureRunTest, Ffv1RecordingDecodesToExactlyTheFramesTheDriverGave)
{
    recordsExactly(codec::FOURCC_FFV1);
}

TEST_F(LosslessCaptureRunTest, HuffyuvRecordingDecodesToExactlyTheFramesTheDriverGave)
{
    recordsExactly(codec::FOURCC_HFYU);
}

namespace {

// MJPEG made slow: every frame takes at least 12 ms, as a compressor too heavy for the machine would.
class SlowMjpeg final : public codec::Compressor {
public:
    explicit SlowMjpeg(std::shared_ptr<const codec::Compressor> real)
        : m_real(std::move(real))
    {
    }
    const codec::CompressorInfo& info() const override { return m_real->info(); }
    std::unique_ptr<codec::CompressorInstance> open() const override
    {
        return std::make_unique<Instance>(m_real->open());
    }
    bool selfTest() const override { return m_real->selfTest(); }

private:
    class Instance final : public codec::CompressorInstance {
    public:
        explicit Instance(std::unique_ptr<codec::CompressorInstance> real)
            : m_real(std::move(real))
        {
        }
        int32_t formatSize(const records::BITMAPINFOHEADER& in) override { return m_real->formatSize(in); }
        int32_t format(const records::BITMAPINFOHEADER& in, records::BITMAPINFO& out) override
        {
            return m_real->format(in, out);
        }
        bool begin(const records::BITMAPINFOHEADER& in, const codec::Settings& s) override
        {
            return m_real->begin(in, s);
        }
        const uint8_t* compress(codec::Frame& frame) override
        {
            ::usleep(12000);
            return m_real->compress(frame);
        }
        void end() override { m_real->end(); }

    private:
        std::unique_ptr<codec::CompressorInstance> m_real;
    };
    std::shared_ptr<const codec::Compressor> m_real;
};

} // namespace

// A compressor that cannot keep the session's rate on this machine is named before the recording, with the
// rate it reached on the sample's frames; the recording still goes ahead.
TEST_F(CaptureRunTest, ACompressorTooSlowForTheSessionsRateIsToldBeforeTheRecording)
{
    auto& registry = codec::Registry::installed();
    auto real = registry.find(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
    ASSERT_TRUE(real);
    registry.remove(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
    registry.add(std::make_shared<SlowMjpeg>(real));
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(config::SessionTimeLimit, 100.0, { 1 });
        app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
        app::compVars.fccHandler = codec::FOURCC_MJPG;
        app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
    });
    codec::ICCompressorFree(&app::compVars);
    registry.remove(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
    registry.add(real);

    const auto told = boxTexts("Compressor Too Slow");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("The MJPEG compressor reached "), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("but the session records 100.0 frames a second"), std::string::npos) << told[0];
    double reached = 0;
    std::sscanf(told[0].c_str() + told[0].find("reached ") + 8, "%lf", &reached);
    EXPECT_GT(reached, 5.0);
    EXPECT_LT(reached, 84.0); // at most 1000 / 12 a second
    // Told before the "Ready" question, and the recording was made.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.caption == "Compressor Too Slow"; })
            < std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.caption == "Ready"; }),
        true);
    EXPECT_GT(readStreams(file("cap0.avi")).videoFrames, 50u);
}

} // namespace

namespace {

TEST_F(CaptureRunTest, ASessionEndedByItsTimeLimitInTheSecondFileDeletesTheThird)
{
    // One frame a second for a minute: 44 frames fill the first 10 MB file, the rest go to the second.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 1.0, { 10, 20, 20 }, 1); });
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 44u);
    EXPECT_EQ(readStreams(file("cap1.avi")).videoFrames, 16u);
    EXPECT_FALSE(fs::exists(file("cap2.avi")));
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(std::count(summary[0].begin(), summary[0].end(), '\n'), 2) << summary[0];
    EXPECT_NE(summary[0].find(shown("cap1.avi") + ":  16 Frames captured (0 dropped) in 16.00 seconds (1.00 FPS)"),
        std::string::npos)
        << summary[0];
}

} // namespace

TEST_F(CaptureRunTest, RecordsInRealTimeOnTheSystemClock)
{
    // Every other test runs on a virtual clock; this one keeps the real-time path honest (a short recording).
    m_environment.clock = nullptr;
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(config::SessionTimeLimit, 15.0, { 1 }); });
    Streams s = readStreams(file("cap0.avi"));
    EXPECT_EQ(s.count, 1);
    EXPECT_GE(s.videoFrames, 10u) << "about 1 s at 15 fps";
    EXPECT_LE(s.videoFrames, 20u);
    EXPECT_EQ(boxTexts("Status Summary").size(), 1u);
    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    EXPECT_EQ(mediatools::decodeErrors(file("cap0.avi")), "");
}

namespace {

// A compressor that describes its output but refuses every sequence, as one that cannot take the format would.
class RefusingCompressor final : public codec::Compressor {
public:
    const codec::CompressorInfo& info() const override { return m_info; }
    std::unique_ptr<codec::CompressorInstance> open() const override { return std::make_unique<Instance>(); }
    bool selfTest() const override { return true; }

private:
    class Instance final : public codec::CompressorInstance {
    public:
        int32_t formatSize(const records::BITMAPINFOHEADER&) override { return sizeof(records::BITMAPINFOHEADER); }
        int32_t format(const records::BITMAPINFOHEADER& in, records::BITMAPINFO& out) override
        {
            out.bmiHeader = in;
            out.bmiHeader.biCompression = records::makeFourCC("NOPE");
            return 0;
        }
        bool begin(const records::BITMAPINFOHEADER&, const codec::Settings&) override { return false; }
        const uint8_t* compress(codec::Frame&) override { return nullptr; }
        void end() override { }
    };
    codec::CompressorInfo m_info { codec::ICTYPE_VIDEO, records::makeFourCC("NOPE"), "Refuser", "Refuses", 0 };
};

} // namespace

TEST_F(CaptureRunTest, ACompressorThatRefusesTheFormatRecordsNothingAndSaysSo)
{
    auto refuser = std::make_shared<RefusingCompressor>();
    ASSERT_TRUE(codec::Registry::installed().add(refuser));
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(0, 15.0, { 1 });
        app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, records::makeFourCC("NOPE"));
        app::compVars.fccHandler = records::makeFourCC("NOPE");
        app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
    });
    codec::ICCompressorFree(&app::compVars);
    codec::Registry::installed().remove(codec::ICTYPE_VIDEO, records::makeFourCC("NOPE"));

    EXPECT_EQ(
        boxTexts("Error"), std::vector<std::string> { "Cannot start the software compressor for this video format." });
    EXPECT_TRUE(boxTexts("Ready").empty()) << "nothing is offered for recording";
    EXPECT_FALSE(fs::exists(file("cap0.avi"))) << "no empty file is left behind";
}

TEST_F(CaptureRunTest, TheDefaultSessionOnceEnabledRecordsCapture0IntoDriveD)
{
    // What the README tells a newcomer to do: enable the start-up session and capture video only.
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        config::SetSessionDefaults();
        config::sessionTable[0].flags |= config::SessionEnabled;
    });
    Streams s = readStreams(file("Capture0.avi"));
    EXPECT_EQ(s.count, 1);
    // 30 MBytes of 230,400-byte frames, less the writer's reserve: about 130 frames.
    EXPECT_GT(s.videoFrames, 120u);
    EXPECT_LT(s.videoFrames, 140u);
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].rfind(shown("Capture0.avi") + ":  ", 0), 0u) << summary[0];
}

namespace {

// Presses a menu item as a screen reader does: through its accessible "press" action, which triggers the item
// directly instead of passing the window's input as mouse and keyboard do.
bool pressMenuItemAccessibly(int command)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QMenu* menu : top->findChildren<QMenu*>()) {
            const auto actions = menu->actions();
            for (int i = 0; i < actions.size(); ++i) {
                if (actions[i]->menu() || actions[i]->data().toInt() != command)
                    continue;
                QAccessibleInterface* item = QAccessible::queryAccessibleInterface(menu)->child(i);
                if (!item || !item->actionInterface())
                    return false;
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return true;
            }
        }
    return false;
}

TEST_F(CaptureRunTest, ACaptureCommandByTheAccessibilityRouteIsRefusedDuringARecordingAndUnderAModalDialog)
{
    // Pressed while the recording runs: it must neither ask to overwrite the file being written nor delete it.
    bool pressed = false;
    QTimer duringRecording;
    duringRecording.setInterval(0);
    QObject::connect(&duringRecording, &QTimer::timeout, [&] {
        app::CCaptureDlg* dlg = app::theApp.m_pMainWnd;
        if (dlg && dlg->m_hWndCap && dlg->m_hWndCap->isCapturing() && !pressed) {
            pressed = pressMenuItemAccessibly(res::ID_CAPTURE_VIDEO_ONLY);
            duringRecording.stop();
        }
    });
    answer = [&](Window& w) {
        if (w.caption() == "Ready")
            duringRecording.start();
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 20 }); });
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(boxTexts("Warning").empty());
    EXPECT_EQ(boxTexts("Ready").size(), 1u);
    EXPECT_EQ(boxTexts("Error"), std::vector<std::string> {});
    ASSERT_TRUE(fs::exists(file("cap0.avi")));
    // 20 MBytes less the reserve hold 89 frames of 230,400 bytes; the summary counts what the file holds.
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 89u);
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].rfind(shown("cap0.avi") + ":  89 Frames captured", 0), 0u) << summary[0];

    // Pressed while the modal Capture Options dialog is open: nothing starts.
    boxes.clear();
    pressed = false;
    answer = [&](Window& w) {
        if (w.templateId() == res::IDD_OPTIONS)
            pressed = pressMenuItemAccessibly(res::ID_CAPTURE_VIDEO_ONLY);
    };
    fs::remove(file("cap0.avi"));
    run(res::ID_CAPTURE_OPTIONS, [] { setSession(0, 15.0, { 1 }); });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(boxes, std::vector<Box> {});
    EXPECT_FALSE(fs::exists(file("cap0.avi")));
}

} // namespace

namespace {

// The frame rate a file's header gives its video stream.
double headerRate(const fs::path& path)
{
    auto opened = avifile::File::open(path, avifile::Mode::Read);
    EXPECT_TRUE(opened) << path;
    if (!opened)
        return 0;
    const records::AVISTREAMINFO info = opened.value()->getStream(records::streamtypeVIDEO, 0).info();
    return info.dwScale ? double(info.dwRate) / info.dwScale : 0;
}

// The "(r FPS)" of a summary line.
// The rate of the summary's last file line (a line naming the sound input may follow it).
double summaryRate(const std::string& summary)
{
    const size_t end = summary.rfind(" FPS)");
    const size_t at = end == std::string::npos ? end : summary.rfind('(', end);
    return at == std::string::npos ? 0 : std::stod(summary.substr(at + 1));
}

TEST_F(CaptureRunTest, AOneFrameLastFileIsWrittenAndThePreviousFileKeepsItsResults)
{
    // The second file gets 100 KB of room: its first frame fills it and ends the session.
    m_freeBytes = 10 * 1048576 + 2 * 524288 + 102400;
    run(res::ID_CAPTURE_VIDEO_ONLY, [] {
        setSession(0, 15.0, { 10, 1 });
        config::CaptureOptions.optionFlags |= config::OptSetCapturedRate;
    });
    EXPECT_EQ(readStreams(file("cap0.avi")).videoFrames, 44u);
    ASSERT_TRUE(fs::exists(file("cap1.avi"))) << "a file that received a frame is a written file";
    EXPECT_EQ(readStreams(file("cap1.avi")).videoFrames, 1u);
    EXPECT_EQ(boxTexts("Status Summary"),
        std::vector<std::string> { shown("cap0.avi") + ":  44 Frames captured (0 dropped) in 2.93 seconds (15.00 FPS)\n"
            + shown("cap1.avi") + ":  1 Frames captured (0 dropped) in 0.07 seconds (15.00 FPS)\n"
            + "D:\\cap1.avi ended at 0.22 MB, before its limit: that was the space drive D: "
              "had free for it when the recording began.\n" });
    // Within 0.1 % of the true rate (N frames last N periods, not N - 1).
    EXPECT_NEAR(headerRate(file("cap0.avi")), 15.0, 0.015);
}

// The summary's rate is what the device delivered per real second; the file keeps the slots of its time, so
// "Set frame rate to captured frame rate" writes the rate its slots really had.
TEST_F(CaptureRunTest, TheSummarysRateIsTheFramesTheDeviceDeliveredPerSecond)
{
    struct Case {
        const char* what;
        capwin::TestPatternOptions driver;
        double rate;
    };
    const Case cases[] = {
        { "a device at half the rate", { .ownMicrosPerFrame = 66667 }, 14.985 },
        { "a device error after 40 frames", { .errorAfter = 40 }, 29.97 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern(c.driver) } }));
        run(res::ID_CAPTURE_VIDEO_ONLY, [] {
            setSession(config::SessionTimeLimit, 29.97, { 2 });
            config::CaptureOptions.optionFlags |= config::OptSetCapturedRate;
        });
        const auto summary = boxTexts("Status Summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_NEAR(summaryRate(summary[0]), c.rate, 0.5) << summary[0];
        EXPECT_NEAR(headerRate(file("cap0.avi")), 29.97, 0.25); // half a slot in 61
    }
}

// "Sync Video to Audio (frame rate may change)": sound that a device delivers slower than it says (ALSA's rate
// conversion gives 22,031 samples a second under a 22,050 header through `default`, 22,040 through plughw) keeps its
// pace, and the video's rate follows it, so the picture lasts as long as the sound to the file's end. Without the
// option the sound is held to the clock. plughw's minute drifts 27 ms, less than half a frame, and still counts.
TEST_F(CaptureRunTest, WithSyncVideoToAudioTheVideosRateFollowsTheSound)
{
    struct Case {
        double trueRate;
        int seconds;
    };
    for (const Case c : { Case { 22031, 120 }, Case { 22040, 60 } }) {
        m_environment.waveInput = [c](timing::Clock& clock) {
            return std::make_unique<audio::ToneSource>(clock, audio::ToneSource::Options { .trueRate = c.trueRate });
        };
        for (bool sync : { true, false }) {
            SCOPED_TRACE(std::to_string(c.trueRate) + (sync ? " sync" : " no sync"));
            boxes.clear();
            run(res::ID_CAPTURE_INTERLEAVE, [sync, c] {
                setSession(config::SessionTimeLimit, 15.0, { c.seconds });
                if (!sync)
                    config::CaptureOptions.optionFlags &= ~config::OptSyncVideoToAudio;
            });
            const Streams st = readStreams(file("cap0.avi"));
            const double rate = headerRate(file("cap0.avi"));
            const double video = st.videoFrames / rate, audio = st.audioBlocks / 22050.0;
            EXPECT_NEAR(video, audio, 1 / 15.0) << "video " << video << " s, audio " << audio << " s";
            EXPECT_NEAR(rate, sync ? 15.0 * 22050 / c.trueRate : 15.0, 0.0005);
        }
    }
}

TEST_F(CaptureRunTest, AtEveryStopTheLastFileKeepsItsSoundToTheEndOfItsPicture)
{
    struct Stop {
        const char* how;
        double frameRate;
        int32_t maxMinutes;
        std::function<void(capwin::CaptureWindow&)> press; // empty: the session's time limit ends it
    };
    const std::vector<Stop> stops {
        { "Esc", 15.0, 0,
            [](capwin::CaptureWindow& cap) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&cap, &key);
            } },
        { "right mouse button", 29.97, 0,
            [](capwin::CaptureWindow& cap) {
                QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
                QApplication::sendEvent(&cap, &click);
            } },
        { "time limit", 1.0, 1, {} },
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.how);
        boxes.clear();
        QTimer during;
        during.setInterval(0);
        QObject::connect(&during, &QTimer::timeout, [&] {
            app::CCaptureDlg* dlg = app::theApp.m_pMainWnd;
            capwin::CAPSTATUS status;
            // 41 frames and a little more: the stop falls inside an audio buffer and between two frames.
            if (dlg && dlg->m_hWndCap && dlg->m_hWndCap->isCapturing() && dlg->m_hWndCap->getStatus(status)
                && status.dwCurrentVideoFrame >= 40) {
                during.stop();
                stop.press(*dlg->m_hWndCap);
            }
        });
        answer = [&](Window& w) {
            if (w.caption() == "Ready" && stop.press)
                during.start();
        };
        run(res::ID_CAPTURE_INTERLEAVE, [&] {
            setSession(0, stop.frameRate, { 30 }, stop.maxMinutes);
            config::CaptureOptions.optionFlags |= config::OptSetCapturedRate;
        });
        const Streams s = readStreams(file("cap0.avi"));
        ASSERT_GT(s.videoFrames, 10u);
        const double video = s.videoFrames / stop.frameRate, audio = s.audioBlocks / 22050.0;
        EXPECT_LT(std::abs(audio - video), 1 / stop.frameRate) << video << " s of video, " << audio << " s of audio";
        const auto summary = boxTexts("Status Summary");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_NEAR(summaryRate(summary[0]), stop.frameRate, stop.frameRate * 0.001) << summary[0];
        EXPECT_NEAR(headerRate(file("cap0.avi")), stop.frameRate, stop.frameRate * 0.001);
    }
}

TEST_F(CaptureRunTest, DefaultAudioInterleaveMeasuresTheSoundBuffersSoSizeLimitsHoldWithAudio)
{
    // The sample at 29.97 fps counts 14 frames (0.47 s), less than the sound input's first half-second buffer.
    // The sound buffers the recording asked for are the half-second ones the sample measured.
    uint32_t audioBuffer = 0;
    run(
        res::ID_CAPTURE_INTERLEAVE,
        [] {
            setSession(0, 29.97, { 5, 5 });
        },
        [&](app::CCaptureDlg& dlg) { audioBuffer = dlg.m_CaptureParms.dwAudioBufferSize; });
    EXPECT_EQ(audioBuffer, 11025u);
    // A file keeps its limit within one frame plus the reserve.
    const auto size = fs::file_size(file("cap0.avi"));
    EXPECT_LE(size, 5u * 1048576 + FrameBytes) << size;
    EXPECT_GE(size, 5u * 1048576 - 524288 - 2 * 1048576) << size;
    EXPECT_GT(readStreams(file("cap1.avi")).videoFrames, 0u);
}

} // namespace

namespace {

// A disk that fills while a recording runs. As root the test mounts a small file system of its own and fills
// it from outside the recording; where mounting is not allowed, a limit on the size of every file the process
// writes (RLIMIT_FSIZE: writes beyond it fail with EFBIG, as beyond the end of a full disk) stands in for it.
class FillingDisk {
public:
    explicit FillingDisk(const fs::path& dir)
        : m_dir(dir)
    {
        fs::create_directories(dir);
        // VIDOLAN_TEST_NO_MOUNT takes the stand-in even as root, to check it.
        m_mounted = ::geteuid() == 0 && !std::getenv("VIDOLAN_TEST_NO_MOUNT")
            && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16m") == 0;
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
    }
    ~FillingDisk()
    {
        release();
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

    // Another program takes the rest of the disk; or, without a file system of our own, `file` can grow no more.
    void fill(const fs::path& file)
    {
        if (m_mounted) {
            std::ofstream filler(m_dir / "filler", std::ios::binary);
            const std::vector<char> block(65536, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())))
                ;
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_limit;
        limit.rlim_cur = fs::file_size(file) + 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes before anything else is written (ffprobe, the temporary files).
    void release() { ::setrlimit(RLIMIT_FSIZE, &m_limit); }

private:
    fs::path m_dir;
    bool m_mounted { false };
    rlimit m_limit {};
};

TEST_F(CaptureRunTest, ADiskThatFillsDuringARecordingIsToldAndTheFileKeepsWhatItHolds)
{
    FillingDisk disk(file("small"));
    std::cout << (disk.mounted() ? "a 16 MB tmpfs filled by another file" : "RLIMIT_FSIZE in place of a full disk")
              << std::endl;
    files::DriveMap map;
    map.set(files::DriveD, file("small").string());
    m_drives = std::make_shared<files::Drives>(map, file("small").string(),
        [](const fs::path& dir) -> std::optional<uint64_t> { return files::statvfsFreeBytes(dir); });
    config::programDrives = m_drives;
    m_environment.drives = m_drives;

    // Two seconds in (frame 30 at 15 fps) the disk fills.
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        app::CCaptureDlg* dlg = app::theApp.m_pMainWnd;
        capwin::CAPSTATUS status;
        if (dlg && dlg->m_hWndCap && dlg->m_hWndCap->isCapturing() && dlg->m_hWndCap->getStatus(status)
            && status.dwCurrentVideoFrame >= 30) {
            during.stop();
            disk.fill(file("small") / "cap0.avi");
        }
    });
    answer = [&](Window& w) {
        if (w.caption() == "Ready")
            during.start();
    };
    run(res::ID_CAPTURE_INTERLEAVE, [] { setSession(config::SessionTimeLimit, 15.0, { 60, 60 }); });
    disk.release();

    const fs::path f = file("small") / "cap0.avi";
    const Streams kept = readStreams(f);
    EXPECT_GE(kept.videoFrames, 20u);
    EXPECT_LE(kept.videoFrames, 31u);
    const auto told = boxTexts("Disk Full");
    ASSERT_EQ(told.size(), 1u);
    const std::string start = "Drive D: is full. D:\\cap0.avi kept " + std::to_string(kept.videoFrames) + " frames (";
    EXPECT_EQ(told[0].rfind(start, 0), 0u) << told[0];
    EXPECT_NE(told[0].find("could not be stored."), std::string::npos) << told[0];
    EXPECT_FALSE(fs::exists(file("small") / "cap1.avi")) << "the second file would be on the same full disk";
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(
        summary[0].rfind(shown("cap0.avi") + ":  " + std::to_string(kept.videoFrames) + " Frames captured", 0), 0u)
        << "frames that reached no file are not counted as captured: " << summary[0];
    EXPECT_NE(summary[0].find(told[0]), std::string::npos) << summary[0];
    // Sound and picture kept alike, give or take the last buffer.
    EXPECT_NEAR(kept.audioBlocks / 22050.0, kept.videoFrames / 15.0, 0.6);

    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    QJsonArray streams = mediatools::probeStreams(f);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_packets"].toString().toUInt(), kept.videoFrames)
        << "no empty chunks stand for frames that were not stored";
    EXPECT_EQ(mediatools::decodeErrors(f), "");
}

// With the summary off nobody is there to answer a box: a disk that fills is told on the status line (and
// standard error), and the next cycle starts on its own.
TEST_F(CaptureRunTest, ADiskFullWithTheSummaryOffDoesNotStopTheNextCycle)
{
    FillingDisk disk(file("small"));
    files::DriveMap map;
    map.set(files::DriveD, file("small").string());
    m_drives = std::make_shared<files::Drives>(map, file("small").string(),
        [](const fs::path& dir) -> std::optional<uint64_t> { return files::statvfsFreeBytes(dir); });
    config::programDrives = m_drives;
    m_environment.drives = m_drives;

    bool filled = false;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        app::CCaptureDlg* dlg = app::theApp.m_pMainWnd;
        capwin::CAPSTATUS status;
        if (!filled && dlg && dlg->m_hWndCap && dlg->m_hWndCap->isCapturing() && dlg->m_hWndCap->getStatus(status)
            && status.dwCurrentVideoFrame >= 30) {
            filled = true;
            disk.fill(file("small") / "cap0.avi");
        }
    });
    during.start();
    std::vector<app::SessionOutcome> outcomes;
    std::string statusLine;
    run(res::ID_CAPTURE_VIDEO_ONLY, [&] {
        setSession(config::SessionTimeLimit, 15.0, { 4 });
        config::CaptureOptions.optionFlags &= ~(config::OptCaptureSummary | config::OptPromptBeforeCapture);
        config::CaptureOptions.cycleCount = 2;
        app::theApp.m_pMainWnd->m_onSessionEnd = [&](const app::SessionOutcome& outcome) {
            outcomes.push_back(outcome);
            if (outcomes.size() == 1) {
                statusLine = Window(capture::statusDlg).text(res::IDC_CURRENT_FILE);
                // The user (or another program) makes room before the next cycle.
                disk.release();
                fs::remove(file("small") / "filler");
            }
        };
    });
    disk.release();
    ASSERT_TRUE(filled);
    EXPECT_TRUE(boxTexts("Disk Full").empty()) << boxTexts("Disk Full").front();
    ASSERT_EQ(outcomes.size(), 2u) << "the second cycle ran";
    EXPECT_TRUE(outcomes[0].diskFull);
    EXPECT_EQ(statusLine.rfind("Drive D: is full. D:\\cap0.avi kept ", 0), 0u) << statusLine;
    EXPECT_NE(outcomes[0].summary.find(statusLine), std::string::npos) << outcomes[0].summary;
    EXPECT_FALSE(outcomes[1].diskFull);
    EXPECT_TRUE(outcomes[1].recorded);
    EXPECT_GE(readStreams(file("small") / "cap0.avi").videoFrames, 60u) << "the second cycle recorded in full";
}

// A translation as careless as can be: every message takes its values in the opposite order and ends in printf
// conversions of its own. The program must put each value where the translation says and show the rest as written.
class ReversingTranslation final : public QTranslator {
public:
    static constexpr const char* Tail = " %s%n%d%.2f%llu%%";

    QString translate(const char* context, const char* text, const char*, int) const override
    {
        const std::string source = text;
        // Boxes look their captions up again as they show them; a real translation has no entry for its own texts.
        if (std::strcmp(context, "Vidolan") != 0 || source.ends_with(Tail))
            return {};
        char places = '0';
        for (size_t i = 0; i + 1 < source.size(); ++i)
            if (source[i] == '%' && source[i + 1] >= '1' && source[i + 1] <= '9')
                places = std::max(places, source[i + 1]);
        std::string out;
        for (size_t i = 0; i < source.size(); ++i) {
            out += source[i];
            if (source[i] == '%' && i + 1 < source.size() && source[i + 1] >= '1' && source[i + 1] <= places)
                out += char('1' + places - source[++i]);
        }
        return QString::fromStdString(out + Tail);
    }
    bool isEmpty() const override { return false; }
};

TEST_F(CaptureRunTest, ATranslationThatReordersAndChangesEveryPlaceholderStillGetsEachValueInItsPlace)
{
    // The driver loses every fifth frame, so the capture also reports too many dropped frames.
    capwin::TestPatternOptions dropping;
    dropping.dropEvery = 5;
    capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern(dropping) } }));
    ReversingTranslation reversing;
    QCoreApplication::installTranslator(&reversing);
    std::string progress;
    QTimer during;
    during.setInterval(0);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (progress.empty())
            progress = app::RecordProgressLine();
    });
    answer = [&](Window& w) {
        if (w.caption().rfind("Ready", 0) == 0)
            during.start();
    };
    run(res::ID_CAPTURE_VIDEO_ONLY, [] { setSession(0, 15.0, { 1, 1 }); });
    QCoreApplication::removeTranslator(&reversing);

    const std::string tail = ReversingTranslation::Tail;
    std::vector<Box> shown;
    for (const Box& b : boxes)
        if (b.caption != "Ready" + tail)
            shown.push_back(b);
    // In English: "1 of 7 frames (14.3%) were dropped." and "D:\cap0.avi:  3 Frames captured (0 dropped) in
    // 0.20 seconds (15.00 FPS)" (the sample's own drops are measured, not reported; a rate is of the frames
    // delivered: 3 in 0.27 seconds).
    const int error = int(ui::MsgIcon::Error);
    EXPECT_EQ(shown,
        (std::vector<Box> { { "Error #405" + tail, "14.3 of 7 frames (1%) were dropped." + tail, error },
            { "Status Summary" + tail,
                "15.00:  0.20 Frames captured (0 dropped) in 3 seconds (" + this->shown("cap0.avi") + " FPS)\n" + tail
                    + "11.28:  0.27 Frames captured (1 dropped) in 4 seconds (" + this->shown("cap1.avi") + " FPS)\n"
                    + tail,
                0 } }));
    // The command line's progress: file, frames, dropped, seconds, megabytes, free megabytes, in reverse.
    EXPECT_EQ(progress.substr(progress.find(':')),
        ": 0.22 frames, 0.00 dropped, 0 s, 1 MB, " + this->shown("cap0.avi") + " MB free" + tail)
        << progress;
}

} // namespace

namespace {

// What ffprobe says of a stream, as one line: "mjpeg 640x480" or "pcm_s16le 44100 2".
std::vector<std::string> probedFormats(const fs::path& file)
{
    const QJsonArray streams
        = mediatools::ffprobeJson("-show_entries stream=codec_name,width,height,sample_rate,channels "
                                  "-of json "
            + mediatools::quoted(file))
              .value("streams")
              .toArray();
    std::vector<std::string> out;
    for (const QJsonValue& v : streams) {
        const QJsonObject s = v.toObject();
        std::string line = s.value("codec_name").toString().toStdString();
        if (s.contains("width"))
            line += " " + std::to_string(s.value("width").toInt()) + "x" + std::to_string(s.value("height").toInt());
        else
            line += " " + s.value("sample_rate").toString().toStdString() + " "
                + std::to_string(s.value("channels").toInt());
        out.push_back(line);
    }
    return out;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// Everything a recording is made with is a setting: a file written by hand is loaded, written again by File >
// Save Settings, the window is put back to its start-up state, the saved file is loaded by File > Load
// Settings, and the recording is what the file said, as ffprobe reads it.
TEST_F(CaptureRunTest, SetupSettingsRoundTripThroughSaveLoadAndARecording)
{
    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    struct Case {
        std::string settings;
        std::vector<std::string> saved; // lines File > Save Settings writes
        std::vector<std::string> probed;
    };
    const std::vector<Case> cases {
        { "video.format = 640x480 RGB24\ncompressor = MJPG\ncompressor.quality = 80\ncompressor.tables = standard\n"
          "sound.input = tone\nsound.format = 44100 Hz, 16 bit, stereo\n",
            { "driver.name = Vidolan Test Pattern", "video.format = 640x480 RGB24", "compressor = MJPG",
                "compressor.quality = 80", "compressor.huffman = optimised", "compressor.tables = standard",
                "compressor.strips = auto", "sound.input = tone", "sound.format = 44100 Hz, 16 bit, stereo" },
            { "mjpeg 640x480", "pcm_s16le 44100 2" } },
        { "video.format = 352x288 RGB24\ncompressor = FFV1\ncompressor.slices = 4\ncompressor.coder = range\n"
          "sound.format = 22050 Hz, 8 bit, mono\n",
            { "compressor = FFV1", "compressor.slices = 4", "compressor.context = small", "compressor.coder = range",
                "sound.format = 22050 Hz, 8 bit, mono" },
            { "ffv1 352x288", "pcm_u8 22050 1" } },
        { "video.format = 320x240 RGB24\ncompressor = HFYU\ncompressor.prediction = plane\n",
            { "compressor = HFYU", "compressor.prediction = plane" }, { "huffyuv 320x240", "pcm_u8 22050 1" } },
        { "video.format = 320x240 RGB24\ncompressor = H264\ncompressor.quality = 60\ncompressor.keyFrameEvery = 10\n"
          "compressor.preset = ultrafast\n",
            { "compressor = H264", "compressor.quality = 60", "compressor.keyFrameEvery = 10",
                "compressor.preset = ultrafast" },
            { "h264 320x240", "pcm_u8 22050 1" } },
        // Frames the driver delivers compressed, or in YUV, are recorded as they come.
        { "video.format = 1280x720 MJPG\ncompressor = none\n", { "video.format = 1280x720 MJPG", "compressor = none" },
            { "mjpeg 1280x720", "pcm_u8 22050 1" } },
        { "video.format = 320x240 YUY2\n", { "video.format = 320x240 YUY2" },
            { "rawvideo 320x240", "pcm_u8 22050 1" } },
    };
    const fs::path saved = m_home.filePath("config/vidolan/settings").toStdString();
    answer = [](Window& w) {
        if (w.caption() == "Save Settings")
            w.click(ui::IDNO);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const fs::path mine = m_home.filePath("mine.settings").toStdString();
        std::ofstream(mine) << c.settings;
        std::string savedText;
        boxes.clear();
        run(res::ID_CAPTURE_INTERLEAVE, [&] {
            app::CCaptureDlg& dlg = *app::theApp.m_pMainWnd;
            ASSERT_TRUE(dlg.LoadSettingsFile(mine));
            dlg.SendCommand(res::ID_FILE_SAVE_SETTINGS);
            savedText = fileText(saved);
            // Back to how the window starts: its defaults, no compressor, the driver's first format.
            config::SetSessionDefaults();
            codec::ICCompressorFree(&app::compVars);
            app::compVars = codec::COMPVARS {};
            app::compVars.cbSize = sizeof app::compVars;
            records::BITMAPINFOHEADER small;
            small.biWidth = 160;
            small.biHeight = 120;
            small.biBitCount = 24;
            small.biSizeImage = 160 * 120 * 3;
            ASSERT_TRUE(dlg.m_hWndCap->setVideoFormat(&small, sizeof small));
            const records::WAVEFORMATEX start = audio::makePcmFormat(22050, 8, 1);
            app::capSetAudioFormat(dlg.m_hWndCap, &start, sizeof start);
            dlg.SendCommand(res::ID_FILE_LOAD_SETTINGS);
            setSession(config::SessionTimeLimit, 15.0, { 2 });
        });
        for (const std::string& line : c.saved)
            EXPECT_NE(savedText.find("\n" + line + "\n"), std::string::npos) << line << " is not in\n" << savedText;
        EXPECT_TRUE(boxTexts("Error").empty()) << boxTexts("Error").front();
        EXPECT_EQ(probedFormats(file("cap0.avi")), c.probed);
        EXPECT_EQ(mediatools::decodeErrors(file("cap0.avi")), "");
    }
}

TEST_F(CaptureRunTest, TheStatusLineSaysWhyNothingRecordsThenKeepsWhereARecordingWent)
{
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            // The defaults enable no session: the command records nothing, without a box, and the line says why.
            dlg.SendCommand(res::ID_CAPTURE_VIDEO_ONLY);
            EXPECT_EQ(dlg.StatusLineText(),
                "No session is enabled (Setup > Video Sessions):\nFile > Capture records nothing.");
            EXPECT_TRUE(boxes.empty());

            setSession(0, 15.0, { 1, 1 });
            dlg.SendCommand(res::ID_CAPTURE_VIDEO_ONLY);
            // After the recording: which files, where they are, and the last figures.
            const std::string text = dlg.StatusLineText();
            EXPECT_EQ(text.substr(0, text.find('\n')),
                "Recorded D:\\cap0.avi (" + file("cap0.avi").string() + ") to D:\\cap1.avi")
                << text;
            // Seconds since the start, the last file's size, its drive's room, the frames dropped.
            EXPECT_TRUE(std::regex_match(text.substr(text.find('\n') + 1),
                std::regex(R"(\d+\.\d s, \d+\.\d\d MB, \d+(\.\d)? (GB|MB) free, 0 dropped)")))
                << text;
        },
        [&](Window& w) {
            boxes.push_back({ w.caption(), w.messageText(), w.messageIcon() });
            w.click(ui::IDOK);
        });
    EXPECT_EQ(boxTexts("Status Summary").size(), 1u);
}

TEST_F(CaptureRunTest, ASilentInputIsWarnedOfInTheSummaryAndTheStatusLine)
{
    m_environment.waveInput = [](timing::Clock& clock) {
        return std::make_unique<audio::ToneSource>(clock, audio::ToneSource::Options { { 440.0, 660.0 }, 0.0 });
    };
    std::string statusLine;
    run(
        res::ID_CAPTURE_INTERLEAVE,
        [] {
            setSession(config::SessionTimeLimit, 15.0, { 30 });
            config::CaptureOptions.warnAfterSeconds = 5;
        },
        [&](app::CCaptureDlg& dlg) { statusLine = dlg.StatusLineText(); });
    const auto summary = boxTexts("Status Summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_NE(summary[0].find("\nWarning: the sound was silent for 5 s or more, 1 time(s), first at 0.0 s"),
        std::string::npos)
        << summary[0];
    EXPECT_EQ(summary[0].find("picture"), std::string::npos) << "the moving test pattern is no fault: " << summary[0];
    // The status line keeps the warning after the recording, above its figures.
    EXPECT_EQ(statusLine.rfind("Warning: the sound was silent for 5 s or more, 1 time(s), first at 0.0 s", 0), 0u)
        << statusLine;
}

TEST_F(CaptureRunTest, SaveStillWritesThePictureShownAsNumberedPngsBesideTheSessionsFirstFile)
{
    std::vector<std::string> saved;
    QImage shown;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            ASSERT_TRUE(waitUntil([&] { return !dlg.m_hWndCap->previewImage().isNull(); }));
            setSession(0, 15.0, { 1 });
            for (int i = 0; i < 2; ++i) {
                shown = dlg.m_hWndCap->previewImage();
                dlg.SendCommand(res::ID_FILE_SAVE_STILL);
                saved.push_back(dlg.StatusLineText());
            }
            // Without a driver there is no picture: a box says so and nothing is written.
            dlg.SendCommand(res::ID_DISCONNECT_DRIVER);
            EXPECT_EQ(dlg.SaveStill(file("none.png").string()), "");
        },
        [&](Window& w) {
            boxes.push_back({ w.caption(), w.messageText(), w.messageIcon() });
            w.click(ui::IDOK);
        });
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], "Still saved (320 by 240 pixels):\n" + file("cap0-still1.png").string());
    EXPECT_EQ(saved[1], "Still saved (320 by 240 pixels):\n" + file("cap0-still2.png").string());
    const QImage png(QString::fromStdString(file("cap0-still2.png").string()), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(fs::exists(file("none.png")));
    EXPECT_EQ(boxes,
        (std::vector<Box> { { "Error", "No picture to save: connect a driver (Setup > Capture Drivers) first.",
            int(ui::MsgIcon::Error) } }));
}
