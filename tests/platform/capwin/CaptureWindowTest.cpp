#include "platform/capwin/CaptureWindow.h"

#include "MediaTools.h"
#include "TextFit.h"
#include "platform/audio/ToneSource.h"
#include "platform/avifile/File.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Drives.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

using namespace capwin;

namespace {

// The tone source's 8-bit mono sample n at its defaults (440 Hz, half of full scale).
uint8_t toneSample(uint64_t n, uint32_t rate)
{
    const double cycles = std::fmod(double(n) * 440.0, rate) / rate;
    return uint8_t(128 + std::lround(0.5 * std::sin(2.0 * std::numbers::pi * cycles) * 127.0));
}

// How many samples the file's sound lies ahead of the tone's own time (the tone's sample n + shift at the file's
// sample n), where one shift of at most 20 samples explains every sample after the first 20; none otherwise.
std::optional<int> toneShift(const std::vector<uint8_t>& sound, uint32_t rate)
{
    for (int k = -20; k <= 20; ++k) {
        bool all = true;
        for (size_t i = 20; i < sound.size() && all; ++i)
            all = sound[i] == toneSample(uint64_t(int64_t(i) + k), rate);
        if (all)
            return k;
    }
    return std::nullopt;
}

struct Seen {
    std::vector<uint32_t> frames; // dwCurrentVideoFrame at each video callback
    std::vector<uint32_t> dropped;
    std::vector<uint32_t> elapsedMs;
    std::vector<uint32_t> waveBytes;
    std::vector<uint8_t> sound; // the samples delivered, in order
    std::vector<std::pair<int, std::string>> errors;
    std::vector<int> statusIds;
    bool allOnCallingThread { true };
    bool allWhileCapturing { true };
};

// A wave input that opens but refuses to start, as a device taken by another program can.
class RefusingWaveInput final : public audio::WaveInput {
public:
    std::string name() const override { return "refusing"; }
    std::vector<records::WAVEFORMATEX> supportedFormats() override { return {}; }
    platform::Status open(const records::WAVEFORMATEX& f, uint32_t, uint32_t) override
    {
        m_format = f;
        return {};
    }
    platform::Status start() override { return platform::Status(platform::Code::Busy, lastError()); }
    audio::ReadResult read(std::span<std::byte>) override { return {}; }
    bool bufferReady() override { return false; }
    void stop() override { }
    void close() override { }
    records::WAVEFORMATEX format() const override { return m_format; }
    uint32_t bufferBytes() const override { return 1024; }
    uint32_t bufferCount() const override { return 1; }
    uint64_t overruns() const override { return 0; }
    std::string lastError() const override { return "The audio input is busy."; }

private:
    records::WAVEFORMATEX m_format;
};

// A wave input that starts but never delivers a sample, as a device whose sound stopped.
class SilentWaveInput final : public audio::WaveInput {
public:
    std::string name() const override { return "silent"; }
    std::vector<records::WAVEFORMATEX> supportedFormats() override { return {}; }
    platform::Status open(const records::WAVEFORMATEX& f, uint32_t, uint32_t) override
    {
        m_format = f;
        return {};
    }
    platform::Status start() override { return {}; }
    audio::ReadResult read(std::span<std::byte>) override { return {}; }
    bool bufferReady() override { return false; }
    void stop() override { }
    void close() override { }
    records::WAVEFORMATEX format() const override { return m_format; }
    uint32_t bufferBytes() const override { return 11025; }
    uint32_t bufferCount() const override { return 1; }
    uint64_t overruns() const override { return 0; }
    std::string lastError() const override { return {}; }

private:
    records::WAVEFORMATEX m_format;
};

class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        m_dir = std::filesystem::temp_directory_path()
            / ("capwin-test-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left this folder behind, and some tests check that it is
        // empty.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // Index 1 is left unset on purpose: it is the gap that a connect must refuse.
        DriverList list;
        list.set(0, DriverList::testPattern());
        list.set(2, DriverList::testPattern({ .refuseConnect = true }));
        list.set(3, DriverList::testPattern({ .overlay = true }));
        list.set(4, DriverList::testPattern({ .dropEvery = 5 }));
        list.set(5, DriverList::testPattern({ .errorAfter = 25 }));
        list.set(6, DriverList::testPattern({ .startLatencyMicros = 66667 })); // a camera's first frame comes late
        make(std::move(list));
    }

    void TearDown() override
    {
        // The window goes first, so that it is gone before the folder it uses as drive C is
        // deleted.
        window.reset();
        std::filesystem::remove_all(m_dir);
    }

    void make(DriverList list)
    {
        window.reset();
        files::DriveMap map;
        map.set(files::DriveC, m_dir);
        CaptureEnvironment env;
        env.drivers = std::make_shared<DriverList>(std::move(list));
        env.clock = &clock;
        env.waveInput = [this](timing::Clock& c) -> std::unique_ptr<audio::WaveInput> {
            if (refuseAudio)
                return std::make_unique<RefusingWaveInput>();
            if (silentAudio)
                return std::make_unique<SilentWaveInput>();
            audio::ToneSource::Options tone { .trueRate = toneTrueRate };
            tone.lossAtMicros = toneLossAt;
            tone.lossMicros = toneLossMicros;
            tone.lossMarked = toneLossMarked;
            tone.lateAfterLossForMicros = toneLateAfterLossFor;
            tone.lateAfterLossMicros = toneLateAfterLoss;
            tone.strayMicros = toneStray;
            return std::make_unique<audio::ToneSource>(c, tone);
        };
        env.drives = std::make_shared<files::Drives>(map, m_dir);
        window = std::make_unique<CaptureWindow>(&parent, env);
    }

    // Parameters for `fps` frames per second and a time limit, as the capture run sets them.
    void setup(uint32_t microSecPerFrame, uint32_t limitSeconds, uint32_t buffers = 32)
    {
        CAPTUREPARMS p;
        p.dwRequestMicroSecPerFrame = microSecPerFrame;
        // A limit of 0 seconds means no limit: the test must then end the capture itself, or
        // `captureSequence` does not return.
        p.fLimitEnabled = limitSeconds != 0;
        p.wTimeLimit = limitSeconds;
        p.wNumVideoRequested = buffers;
        p.fAbortRightMouse = 1;
        p.vKeyAbort = VK_ESCAPE;
        parms = p;
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(window->captureSetSetup(p));
    }

    // Installs callbacks that record what they see into `seen`; `onFrame` runs inside the video callback.
    void watch(std::function<void(uint32_t frame)> onFrame = {})
    {
        auto thread = std::this_thread::get_id();
        auto check = [this, thread] {
            seen.allOnCallingThread = seen.allOnCallingThread && std::this_thread::get_id() == thread;
        };
        window->setCallbackOnVideoStream([this, check, onFrame](CaptureWindow* w, VIDEOHDR* hdr) {
            check();
            seen.allWhileCapturing = seen.allWhileCapturing && w->isCapturing() && hdr->dwBytesUsed > 0;
            CAPSTATUS s;
            EXPECT_TRUE(w->getStatus(s));
            seen.frames.push_back(s.dwCurrentVideoFrame);
            seen.dropped.push_back(s.dwCurrentVideoFramesDropped);
            seen.elapsedMs.push_back(s.dwCurrentTimeElapsedMS);
            if (onFrame)
                onFrame(s.dwCurrentVideoFrame);
            return true;
        });
        window->setCallbackOnWaveStream([this, check](CaptureWindow*, WAVEHDR* hdr) {
            check();
            seen.waveBytes.push_back(hdr->dwBytesRecorded);
            const auto* p = reinterpret_cast<const uint8_t*>(hdr->lpData);
            seen.sound.insert(seen.sound.end(), p, p + hdr->dwBytesRecorded);
            return true;
        });
        window->setCallbackOnError([this, check](CaptureWindow*, int id, const char* text) {
            check();
            seen.errors.emplace_back(id, text);
            return true;
        });
        window->setCallbackOnStatus([this, check](CaptureWindow*, int id, const char*) {
            check();
            seen.statusIds.push_back(id);
            return true;
        });
    }

    // For use while a driver is connected: without one `getStatus` fails, and so does the test.
    CAPSTATUS status()
    {
        CAPSTATUS s;
        EXPECT_TRUE(window->getStatus(s));
        return s;
    }

    timing::VirtualClock clock;
    QWidget parent;
    std::unique_ptr<CaptureWindow> window;
    CAPTUREPARMS parms;
    Seen seen;
    bool refuseAudio { false };
    bool silentAudio { false };
    double toneTrueRate { 0 }; // the tone's samples per clock second (0: its nominal rate)
    int64_t toneLossAt { -1 }, toneLossMicros { 0 }; // an overrun of the tone's
    bool toneLossMarked { true }; // false: a loss only the tone's times show
    int64_t toneLateAfterLossFor { 0 }, toneLateAfterLoss { 0 }; // its times later still for a while after it
    int64_t toneStray { 0 }; // its buffer times later and earlier by this much by turns
    std::filesystem::path m_dir;
};

} // namespace

// A failed connect must leave the window as it was: unconnected, without a status and with no
// size.
TEST_F(CaptureWindowTest, WithoutADriverEveryDriverOperationFails)
{
    CAPSTATUS s;
    CAPDRIVERCAPS caps;
    EXPECT_FALSE(window->getStatus(s));
    EXPECT_FALSE(window->driverGetCaps(caps));
    EXPECT_FALSE(window->driverDisconnect());
    EXPECT_FALSE(window->preview(true));
    EXPECT_FALSE(window->overlay(true));
    EXPECT_FALSE(window->previewRate(66));
    EXPECT_FALSE(window->dlgVideoSource());
    EXPECT_EQ(window->getVideoFormatSize(), 0u);
    EXPECT_FALSE(window->captureSequence());
    EXPECT_FALSE(window->captureStop());
    EXPECT_FALSE(window->driverConnect(1)); // a gap in the list
    EXPECT_FALSE(window->driverConnect(2)); // a driver that refuses
    // The last call decides the text: this is the reason given by driver 2, not the one for the
    // gap.
    EXPECT_EQ(window->lastErrorText(), "The test pattern refused to connect.");
    EXPECT_FALSE(window->getStatus(s));
    EXPECT_EQ(window->size(), QSize(0, 0));
}

TEST_F(CaptureWindowTest, ConnectReportsCapsAndStatusUntilDisconnect)
{
    ASSERT_TRUE(window->driverConnect(0));
    CAPDRIVERCAPS caps;
    ASSERT_TRUE(window->driverGetCaps(caps));
    EXPECT_EQ(caps.wDeviceIndex, 0u);
    EXPECT_EQ(caps.fHasOverlay, 0);
    EXPECT_EQ(caps.fHasDlgVideoSource, 1);
    EXPECT_EQ(caps.fHasDlgVideoFormat, 1);
    EXPECT_EQ(caps.fHasDlgVideoDisplay, 1);
    EXPECT_EQ(caps.fCaptureInitialized, 1);
    CAPSTATUS s = status();
    EXPECT_EQ(s.uiImageWidth, 320u);
    EXPECT_EQ(s.uiImageHeight, 240u);
    EXPECT_EQ(s.fLiveWindow, 0);

    EXPECT_FALSE(window->overlay(true)); // no overlay capability
    EXPECT_TRUE(window->previewRate(66));
    EXPECT_TRUE(window->preview(true));
    EXPECT_EQ(status().fLiveWindow, 1);
    EXPECT_EQ(status().fOverlayWindow, 0);

    // The live picture reaches the window, converted on a worker, painted here.
    QElapsedTimer timer;
    timer.start();
    // The wait runs on real time because a worker makes the picture. Events must be processed
    // meanwhile, or the finished picture would not get to the window.
    while (window->previewImage().isNull() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(window->previewImage().size(), QSize(320, 240));

    ASSERT_TRUE(window->driverDisconnect());
    CAPSTATUS none;
    EXPECT_FALSE(window->getStatus(none));
    EXPECT_FALSE(window->driverGetCaps(caps));
    EXPECT_TRUE(window->previewImage().isNull());
}

// The picture appears as soon as the device has a frame, not a preview period later: at one picture every two
// seconds, the first is there well within one.
TEST_F(CaptureWindowTest, ThePreviewShowsTheFirstFrameWithoutWaitingAPreviewPeriod)
{
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_TRUE(window->previewRate(2000));
    ASSERT_TRUE(window->preview(true));
    QElapsedTimer timer;
    timer.start();
    while (window->previewImage().isNull() && timer.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(window->previewImage().isNull()) << "no picture after " << timer.elapsed() << " ms";
}

// Overlay and preview exclude each other: switching one on clears the other's flag, and a newly
// connected driver starts with no live picture.
TEST_F(CaptureWindowTest, OverlayDriverRunsOverlayAndPreviewReplacesIt)
{
    ASSERT_TRUE(window->driverConnect(3));
    CAPDRIVERCAPS caps;
    ASSERT_TRUE(window->driverGetCaps(caps));
    EXPECT_EQ(caps.fHasOverlay, 1);
    EXPECT_EQ(caps.wDeviceIndex, 3u);
    ASSERT_TRUE(window->overlay(true));
    EXPECT_EQ(status().fOverlayWindow, 1);
    EXPECT_EQ(status().fLiveWindow, 0);
    ASSERT_TRUE(window->preview(true));
    EXPECT_EQ(status().fOverlayWindow, 0);
    EXPECT_EQ(status().fLiveWindow, 1);
    // Connecting another driver replaces this one.
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_TRUE(window->driverGetCaps(caps));
    EXPECT_EQ(caps.fHasOverlay, 0);
    EXPECT_EQ(status().fLiveWindow, 0);
}

TEST_F(CaptureWindowTest, VideoAndAudioFormatsGetAndSet)
{
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_EQ(window->getVideoFormatSize(), 40u);
    records::BITMAPINFOHEADER f;
    ASSERT_EQ(window->getVideoFormat(&f, sizeof f), 40u);
    EXPECT_EQ(f.biWidth, 320);
    EXPECT_EQ(f.biCompression, records::BI_RGB);
    EXPECT_EQ(f.biBitCount, 24);

    f.biWidth = 640;
    f.biHeight = 480;
    f.biCompression = records::makeFourCC("YUY2");
    f.biBitCount = 16;
    // `biSizeImage` still has the value read for 320 x 240. The check below expects 640 x 480 x 2
    // = 614,400 bytes, so the size has to be worked out from the new format, not taken from the
    // caller.
    ASSERT_TRUE(window->setVideoFormat(&f, sizeof f));
    EXPECT_EQ(status().uiImageWidth, 640u);
    EXPECT_EQ(status().uiImageHeight, 480u);
    records::BITMAPINFOHEADER back;
    ASSERT_EQ(window->getVideoFormat(&back, sizeof back), 40u);
    EXPECT_EQ(back.biSizeImage, 640u * 480 * 2);
    // A refused format must change nothing: the width is still 640 after both failures.
    f.biWidth = 99;
    EXPECT_FALSE(window->setVideoFormat(&f, sizeof f));
    EXPECT_FALSE(window->setVideoFormat(&f, 20)); // too short to be a format
    EXPECT_EQ(status().uiImageWidth, 640u);

    // With no buffer the call just returns the size needed, 18 bytes for a WAVEFORMATEX.
    EXPECT_EQ(window->getAudioFormat(nullptr, 0), 18u);
    // PCM has to agree with itself: 2 channels of 16 bits make a block of 4 bytes, and 44,100
    // blocks a second make 176,400 bytes.
    records::WAVEFORMATEX w { 1, 2, 44100, 176400, 4, 16, 0 };
    ASSERT_TRUE(window->setAudioFormat(&w, 18));
    records::WAVEFORMATEX got {};
    ASSERT_EQ(window->getAudioFormat(&got, 18), 18u);
    EXPECT_EQ(got.nSamplesPerSec, 44100u);
    EXPECT_EQ(got.nChannels, 2);
    records::WAVEFORMATEX bad = w;
    // 2 channels of 16 bits need a block of 4, so 3 contradicts the other fields.
    bad.nBlockAlign = 3;
    EXPECT_FALSE(window->setAudioFormat(&bad, 18));
    bad = w;
    // Here the numbers agree and just the format tag is not PCM. The format set before must
    // survive both refusals.
    bad.wFormatTag = 2;
    EXPECT_FALSE(window->setAudioFormat(&bad, 18));
    EXPECT_EQ(window->getAudioFormat(&got, 18), 18u);
    EXPECT_EQ(got.nSamplesPerSec, 44100u);
}

TEST_F(CaptureWindowTest, TheTestPatternsDialogsHoldTheirTexts)
{
    // The driver's own dialogs are made from its settings at run time; their texts fit as a template's do
    // (ctest also runs this at scale factors 1.5 and 2).
    ASSERT_TRUE(window->driverConnect(0));
    const std::pair<const char*, bool (CaptureWindow::*)()> dialogs[] = {
        { "Video Source", &CaptureWindow::dlgVideoSource },
        { "Video Format", &CaptureWindow::dlgVideoFormat },
        { "Video Display", &CaptureWindow::dlgVideoDisplay },
    };
    for (const auto& [caption, open] : dialogs) {
        // Stays in place if the script does not run, so a dialog that never opened fails the
        // comparison with the empty string.
        std::string clips = "never measured";
        // The script has to be in place before the dialog opens, because the call that opens it
        // returns only after the click below has closed it.
        ui::automation::ScopedScript script([&, caption = caption](ui::automation::Window& w) {
            EXPECT_EQ(w.caption(), caption);
            clips = uitest::describeClips(w.dialog()->clientArea(), caption);
            w.click(ui::IDCANCEL);
        });
        // A cancelled dialog still counts as success: the result says that the dialog was shown,
        // not that something was changed.
        ASSERT_TRUE((window.get()->*open)()) << caption;
        EXPECT_EQ(clips, "");
    }
}

TEST_F(CaptureWindowTest, DriverDialogsChangeTheDriverAsTheUserChooses)
{
    ASSERT_TRUE(window->driverConnect(0));
    {
        ui::automation::ScopedScript script([](ui::automation::Window& w) {
            EXPECT_EQ(w.caption(), "Video Format");
            auto sizes = w.comboItems(1000);
            EXPECT_EQ(w.comboSelection(1000), 2); // 320 x 240
            auto at = std::find(sizes.begin(), sizes.end(), "640 x 480");
            ASSERT_NE(at, sizes.end());
            // The size is looked up by its text, so its place in the list may change. The
            // compression is picked by index, which the check of the full list just before makes
            // certain.
            w.selectComboItem(1000, int(at - sizes.begin()));
            EXPECT_EQ(w.comboItems(1001), (std::vector<std::string> { "RGB 24", "YUY2", "MJPG" }));
            w.selectComboItem(1001, 2);
            w.click(ui::IDOK);
        });
        ASSERT_TRUE(window->dlgVideoFormat());
    }
    EXPECT_EQ(status().uiImageWidth, 640u);
    records::BITMAPINFOHEADER f;
    window->getVideoFormat(&f, sizeof f);
    EXPECT_EQ(f.biCompression, records::makeFourCC("MJPG"));
    {
        ui::automation::ScopedScript script([](ui::automation::Window& w) {
            // A changed choice followed by Cancel, so that the check after it shows the choice was
            // dropped and not merely never made.
            w.selectComboItem(1000, 0);
            w.click(ui::IDCANCEL);
        });
        ASSERT_TRUE(window->dlgVideoFormat());
    }
    EXPECT_EQ(status().uiImageWidth, 640u); // cancelled: unchanged
    {
        // The source dialog: a brightness typed past its range is held to it.
        ui::automation::ScopedScript script([](ui::automation::Window& w) {
            EXPECT_EQ(w.caption(), "Video Source");
            EXPECT_EQ(w.text(1001), "50");
            w.selectComboItem(1000, 1);
            w.type(1001, "250");
            w.click(ui::IDOK);
        });
        ASSERT_TRUE(window->dlgVideoSource());
    }
    // Setting the format between the two visits to the source dialog shows that it does not reset
    // the source settings.
    window->setVideoFormat(&f, sizeof f);
    std::string source;
    {
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            source = std::to_string(w.comboSelection(1000)) + " " + w.text(1001);
            w.click(ui::IDCANCEL);
        });
        window->dlgVideoSource();
    }
    // The second source is still chosen, and the 250 typed as brightness has become 100.
    EXPECT_EQ(source, "1 100");
}

// Frame i is due at i x 66,667 us. Frame 149 comes at 9,933,383 us, within the ten seconds, and
// frame 150 would come at 10,000,050 us, just past them: 150 frames in all.
TEST_F(CaptureWindowTest, TimeLimitGivesExactCountsInVirtualTime)
{
    ASSERT_TRUE(window->driverConnect(0));
    setup(66667, 10); // 15 frames per second for 10 seconds
    watch();
    ASSERT_TRUE(window->captureSequence());
    ASSERT_EQ(seen.frames.size(), 150u);
    for (uint32_t i = 0; i < 150; ++i)
        ASSERT_EQ(seen.frames[i], i);
    EXPECT_EQ(seen.dropped.back(), 0u);
    EXPECT_EQ(seen.elapsedMs.back(), 149u * 66667 / 1000);
    EXPECT_TRUE(seen.allOnCallingThread);
    EXPECT_TRUE(seen.allWhileCapturing);
    EXPECT_TRUE(seen.errors.empty());
    ASSERT_GE(seen.statusIds.size(), 2u);
    // The message that a capture begins is the second one; what comes before it is left open.
    EXPECT_EQ(seen.statusIds[1], IDS_CAP_BEGIN);
    EXPECT_EQ(seen.statusIds.back(), IDS_CAP_END);
    CAPSTATUS s = status();
    EXPECT_EQ(s.dwCurrentVideoFrame, 150u);
    EXPECT_EQ(s.dwCurrentVideoFramesDropped, 0u);
    EXPECT_EQ(s.dwCurrentTimeElapsedMS, 10000u);
    EXPECT_EQ(s.fCapturingNow, 0);
    // The virtual clock stops exactly on the limit, not on the next frame's time.
    EXPECT_EQ(clock.nowMicros(), 10000000);
    EXPECT_FALSE(window->isCapturing());
}

// Slots are counted from the first frame that arrives, so a late first frame shifts the count
// instead of leaving a gap. The thirtieth frame would come at 30 x 66,667 = 2,000,010 us, past the
// limit, which leaves 29.
TEST_F(CaptureWindowTest, ADevicesStartUpLatencyIsNoDroppedFrame)
{
    ASSERT_TRUE(window->driverConnect(6));
    setup(66667, 2);
    watch();
    ASSERT_TRUE(window->captureSequence());
    // Frames come at 1..29 periods after the start; they fill slots 0..28, none empty.
    ASSERT_EQ(seen.frames.size(), 29u);
    EXPECT_EQ(seen.frames.front(), 0u);
    EXPECT_EQ(seen.frames.back(), 28u);
    CAPSTATUS s = status();
    EXPECT_EQ(s.dwCurrentVideoFrame, 29u);
    EXPECT_EQ(s.dwCurrentVideoFramesDropped, 0u);
    EXPECT_TRUE(seen.errors.empty());
}

// There is no limit, so the stop at frame 9 has to end this capture. It comes just if frames are
// numbered from the start of the capture, and not from the clock's zero five seconds earlier.
TEST_F(CaptureWindowTest, WithoutATimeLimitACaptureStartedLateStillGetsItsFrames)
{
    ASSERT_TRUE(window->driverConnect(0));
    setup(66667, 0);
    clock.advanceMicros(5000000); // the program has run for a while: the capture does not start at time 0
    watch([this](uint32_t frame) {
        if (frame == 9)
            window->captureStop();
    });
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames.size(), 10u);
}

TEST_F(CaptureWindowTest, CaptureEndsOnStopAbortKeyRightMouseAndDriverError)
{
    QLineEdit bystander; // input meant for the rest of the program must not reach it
    struct Case {
        const char* name;
        int driver;
        bool abortRightMouse;
        std::function<void(CaptureWindow*)> atFrame4; // what happens inside the callback of frame 4
        // Frames are numbered from 0, so a capture that ends in the callback of frame 4 has
        // delivered 5.
        size_t frames;
        int errorId;
    };
    const Case cases[] = {
        { "stop from a callback", 0, true, [](CaptureWindow* w) { w->captureStop(); }, 5, 0 },
        { "Esc", 0, true,
            [&](CaptureWindow*) {
                // An ordinary key goes ahead of Esc in the queue: the capture must swallow it and
                // still find the abort key behind it. Qt deletes posted events itself, so they
                // have to be made with `new`.
                QCoreApplication::postEvent(
                    &bystander, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
                // Posted to the other widget and not to the capture window, so the abort key has
                // to work wherever the focus is.
                QCoreApplication::postEvent(
                    &bystander, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            },
            5, 0 },
        { "right mouse", 0, true,
            [&](CaptureWindow* w) {
                QCoreApplication::postEvent(w,
                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                        Qt::RightButton, Qt::NoModifier));
            },
            5, 0 },
        { "right mouse not armed", 0, false,
            [&](CaptureWindow* w) {
                // The same click as in the case before. With the parameter off it is ignored, and
                // the time limit ends the capture after 3 s at 10 frames per second, which is 30
                // frames.
                QCoreApplication::postEvent(w,
                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                        Qt::RightButton, Qt::NoModifier));
            },
            30, 0 },
        { "driver error", 5, true, {}, 25, IDS_CAP_DRIVER_ERROR },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames and errors of the case before would otherwise be counted again.
        seen = {};
        // Connecting anew for each case means that every run starts with a fresh driver.
        ASSERT_TRUE(window->driverConnect(c.driver));
        setup(100000, 3); // 10 frames per second, at most 3 seconds
        parms.fAbortRightMouse = c.abortRightMouse;
        window->captureSetSetup(parms);
        CaptureWindow* w = window.get();
        watch([&, w](uint32_t frame) {
            // The driver error case has an empty function, and calling that would throw.
            if (frame == 4 && c.atFrame4)
                c.atFrame4(w);
        });
        // Also true when the driver fails halfway: the capture did run, and the failure is
        // reported through the error callback.
        ASSERT_TRUE(window->captureSequence());
        EXPECT_EQ(seen.frames.size(), c.frames);
        EXPECT_EQ(status().dwCurrentVideoFrame, c.frames);
        if (c.errorId) {
            ASSERT_EQ(seen.errors.size(), 1u);
            EXPECT_EQ(seen.errors[0].first, c.errorId);
            EXPECT_EQ(seen.errors[0].second, "The test pattern failed after 25 frames (a simulated device error).");
        } else {
            EXPECT_TRUE(seen.errors.empty());
        }
    }
    // Events still in the queue are delivered now. A key that had merely been held back during the
    // capture would show up in the line edit here.
    QCoreApplication::processEvents();
    EXPECT_EQ(bystander.text(), "");
}

// A gap is counted when the next frame arrives. Slot 19 is lost too, but no frame follows it, so
// the total is 19 frames with 3 dropped and not 20 with 4.
TEST_F(CaptureWindowTest, DroppedFramesAreCountedBySlot)
{
    // The driver loses every fifth frame: slots 4, 9, 14, 19 get none.
    ASSERT_TRUE(window->driverConnect(4));
    setup(100000, 2);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames, (std::vector<uint32_t> { 0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18 }));
    // Index 4 is the frame in slot 5, the first one after a gap.
    EXPECT_EQ(seen.dropped[4], 1u);
    EXPECT_EQ(seen.dropped.back(), 3u);
    CAPSTATUS s = status();
    EXPECT_EQ(s.dwCurrentVideoFrame, 19u);
    EXPECT_EQ(s.dwCurrentVideoFramesDropped, 3u);
    // 3 of 19 is more than the 10 % allowed.
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, IDS_CAP_TOO_MANY_DROPPED);
    // 3 / 19 = 0.1579, shown with one decimal.
    EXPECT_EQ(seen.errors[0].second, "3 of 19 frames (15.8%) were dropped.");
}

// Picture and sound on one time line, whatever the driver counts or the devices' rates: the file's video lasts
// as long as the recording, and its sound as long as the sound device took to the picture's end, to within one
// frame.
TEST_F(CaptureWindowTest, FramesAndSoundArePlacedByTheirTimes)
{
    struct Case {
        const char* what;
        TestPatternOptions driver;
        double toneRate;
        bool audioMaster;
        uint32_t seconds;
    };
    const Case cases[] = {
        // A loopback camera's first buffer carries an old sequence: the next one claims thousands lost.
        { "stale sequence", { .staleSequenceGap = 4690 }, 0, true, 20 },
        // PAL at 25 fps in a 15 fps session.
        { "25 fps device, sync", { .ownMicrosPerFrame = 40000 }, 0, true, 6 },
        { "25 fps device, no sync", { .ownMicrosPerFrame = 40000 }, 0, false, 6 },
        // ALSA's rate conversion gives 22,031 samples per real second under a 22,050 header.
        { "slow sound, sync", {}, 22031, true, 300 },
        { "slow sound, no sync", {}, 22031, false, 300 },
        { "fast sound, no sync", {}, 22090, false, 300 },
        // A camera that takes half a second to its first frame: the sound before it is not the file's.
        { "camera start-up", { .startLatencyMicros = 500000 }, 0, true, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverList list;
        list.set(0, DriverList::testPattern(c.driver));
        toneTrueRate = c.toneRate;
        make(std::move(list));
        ASSERT_TRUE(window->driverConnect(0));
        records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
        ASSERT_TRUE(window->setAudioFormat(&w, 18));
        seen = {};
        setup(66667, c.seconds);
        parms.fCaptureAudio = 1;
        parms.dwAudioBufferSize = 11025;
        parms.AVStreamMaster = c.audioMaster ? AVSTREAMMASTER_AUDIO : AVSTREAMMASTER_NONE;
        window->captureSetSetup(parms);
        watch();
        const int64_t begun = clock.nowMicros();
        ASSERT_TRUE(window->captureSequence());
        const CAPSTATUS s = status();
        const double video = s.dwCurrentVideoFrame * 0.066667, audio = s.dwCurrentWaveSamples / 22050.0;
        const double recorded = double(clock.nowMicros() - begun - c.driver.startLatencyMicros) / 1e6;
        // The picture keeps the clock's time. The sound is held to it, but with audio as master it stays as
        // captured: the run then gives the video the sound's length by its rate.
        const double soundTime = c.audioMaster && c.toneRate ? recorded * c.toneRate / 22050 : recorded;
        EXPECT_NEAR(video, recorded, 0.0667) << "video " << video << " s, recorded " << recorded << " s";
        EXPECT_NEAR(audio, soundTime, 0.0667) << "audio " << audio << " s, its time " << soundTime << " s";
        EXPECT_EQ(s.dwCurrentVideoFramesDropped, 0u);
        EXPECT_TRUE(seen.errors.empty());
        // Slots follow one another; a faster device's surplus frames are left out, not counted as slots.
        size_t gap = 0;
        for (size_t i = 1; i < seen.frames.size() && !gap; ++i)
            gap = seen.frames[i] == seen.frames[i - 1] + 1 ? 0 : i;
        EXPECT_EQ(gap, 0u) << "slots jump at frame " << gap;
    }
}

// A loopback camera's first buffer is stamped when streaming starts, between two of its frames: the sound is
// placed by the grid of the frames after it, so the tone's sample n (taken at the grid's time n / rate) lies at
// the file's sample n. Before, the sound began at the first buffer's time, 40 % of a frame late.
TEST_F(CaptureWindowTest, AFirstFrameOffTheGridDoesNotMoveTheSound)
{
    make([] {
        DriverList list;
        list.set(0, DriverList::testPattern({ .staleFirstMicros = 26667 }));
        return list;
    }());
    ASSERT_TRUE(window->driverConnect(0));
    records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
    ASSERT_TRUE(window->setAudioFormat(&w, 18));
    setup(66667, 3);
    parms.fCaptureAudio = 1;
    parms.dwAudioBufferSize = 11025;
    window->captureSetSetup(parms);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(status().dwCurrentVideoFramesDropped, 0u);
    ASSERT_GE(seen.sound.size(), 2 * 22050u);
    int placed = 0;
    for (uint32_t i = 0; i < seen.sound.size(); ++i)
        placed += seen.sound[i] == toneSample(i, 22050);
    EXPECT_EQ(placed, int(seen.sound.size()));
}

// Wherever the first buffer is stamped between two frames (a loopback camera's is its writer's last frame), and
// with the frames after it a millisecond early and late by turns: every frame takes its own slot from the first
// on, none is left out as surplus, no slot is empty, and the sound lies on the frames' grid (the tone's sample n,
// taken at n / rate from the device's start, at the file's sample n, give or take the jitter's share). Before, a first
// frame half a slot or more off the grid lost the next frames as surplus and put the first frames a slot off the sound.
TEST_F(CaptureWindowTest, EveryFrameKeepsItsSlotWhereverTheFirstOneIsStamped)
{
    const uint32_t period = 66667;
    struct Case {
        uint32_t stale; // 0: the first frame is on the grid too, as a camera's that starts streaming with us
        uint32_t starved; // the frames of slots 1 and 2 come together, late
    };
    const Case cases[]
        = { { 0, 0 }, { period / 2, 0 }, { period * 3 / 5, 0 }, { period * 9 / 10, 0 }, { period * 3 / 5, 130000 } };
    for (const Case& c : cases)
        for (bool sound : { true, false }) {
            SCOPED_TRACE(std::to_string(c.stale) + " us, starved " + std::to_string(c.starved)
                + (sound ? " us, sound" : " us, video only"));
            make([c] {
                DriverList list;
                list.set(0,
                    DriverList::testPattern(
                        { .staleFirstMicros = c.stale, .jitterMicros = 1000, .starvedMicros = c.starved }));
                return list;
            }());
            ASSERT_TRUE(window->driverConnect(0));
            records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
            ASSERT_TRUE(window->setAudioFormat(&w, 18));
            seen = {};
            setup(period, 3);
            parms.fCaptureAudio = sound;
            parms.dwAudioBufferSize = 11025;
            window->captureSetSetup(parms);
            watch();
            ASSERT_TRUE(window->captureSequence());
            EXPECT_TRUE(seen.errors.empty());
            // The driver's 45 frames (slot 45's comes late, after the limit), each in its own slot.
            std::vector<uint32_t> each(45);
            std::iota(each.begin(), each.end(), 0u);
            EXPECT_EQ(seen.frames, each);
            EXPECT_EQ(status().dwCurrentVideoFrame, 45u);
            EXPECT_EQ(status().dwCurrentVideoFramesDropped, 0u);
            if (!sound)
                continue;
            // The grid is the mean of frame times that stray by a millisecond or more: within half a millisecond
            // (a slot off would be 1,470 samples).
            ASSERT_GE(seen.sound.size(), 2 * 22050u);
            const std::optional<int> shift = toneShift(seen.sound, 22050);
            ASSERT_TRUE(shift) << "the sound is not the tone at any one place";
            EXPECT_LE(std::abs(*shift), 11);
        }
}

// An overrun loses a quarter second of sound three seconds in: silence takes its place, so what follows keeps its
// time (the tone's sample n lies at sample n of the file), with audio as master and without. A sound server
// loses whole quanta without an overrun: only its times say so, and the silence goes where they say; while it
// catches up its times lie later still for a moment, which is no more loss. Where its times stray (a millisecond
// each way, buffers of a tenth of a second), the silence is as long as the loss to a quarter of a millisecond:
// a loss filled short by a stray moves everything after it.
TEST_F(CaptureWindowTest, SoundLostInAnOverrunIsSilenceInItsPlace)
{
    struct Case {
        bool audioMaster, marked;
        uint32_t lostFromMs, lostMs;
        int64_t lateAfterMicros = 0;
        int64_t strayMicros = 0;
    };
    const uint32_t rate = 22050;
    auto tone = [&](uint64_t n) { return toneSample(n, rate); };
    for (const Case c : { Case { true, true, 3000, 250 }, Case { false, true, 3000, 250 },
             Case { true, false, 3100, 85 }, Case { false, false, 3100, 85 }, Case { true, false, 3500, 43 },
             Case { true, false, 3100, 43, 30000 }, Case { true, false, 3100, 43, 0, 1000 } }) {
        SCOPED_TRACE(std::string(c.audioMaster ? "audio master" : "no sync") + (c.marked ? ", overrun" : ", unmarked")
            + " at " + std::to_string(c.lostFromMs) + (c.strayMicros ? ", straying times" : ""));
        const uint32_t lostFrom = c.lostFromMs * rate / 1000, lost = c.lostMs * rate / 1000;
        toneLossAt = int64_t(c.lostFromMs) * 1000;
        toneLossMicros = int64_t(c.lostMs) * 1000;
        toneLossMarked = c.marked;
        toneLateAfterLoss = c.lateAfterMicros;
        toneLateAfterLossFor = c.lateAfterMicros ? 1000000 : 0; // the two buffers after the loss's
        toneStray = c.strayMicros;
        make([] {
            DriverList list;
            list.set(0, DriverList::testPattern());
            return list;
        }());
        ASSERT_TRUE(window->driverConnect(0));
        records::WAVEFORMATEX w { 1, 1, rate, rate, 1, 8, 0 };
        ASSERT_TRUE(window->setAudioFormat(&w, 18));
        seen = {};
        setup(66667, 6);
        parms.fCaptureAudio = 1;
        parms.dwAudioBufferSize = c.strayMicros ? 2205 : 11025;
        parms.AVStreamMaster = c.audioMaster ? AVSTREAMMASTER_AUDIO : AVSTREAMMASTER_NONE;
        window->captureSetSetup(parms);
        watch();
        ASSERT_TRUE(window->captureSequence());
        EXPECT_TRUE(seen.errors.empty());
        ASSERT_NEAR(double(seen.sound.size()), 6.0 * rate, rate / 15.0);
        if (c.strayMicros) {
            // Where the tone after the loss lies in the file: its shift against its own time, in samples.
            const uint32_t from = lostFrom + lost + rate / 10;
            int shift = 1000;
            for (int d = -100; d <= 100 && shift == 1000; ++d) {
                bool all = true;
                for (uint32_t i = from; i < from + 2000 && all; ++i)
                    all = seen.sound[i] == tone(uint64_t(int64_t(i) - d));
                if (all)
                    shift = d;
            }
            EXPECT_LE(std::abs(shift), 5) << "filled " << shift << " samples short of or beyond the loss";
            continue;
        }
        int quiet = 0, placed = 0;
        for (uint32_t i = lostFrom; i < lostFrom + lost; ++i)
            quiet += seen.sound[i] == 0x80;
        for (uint32_t i = lostFrom + lost; i < seen.sound.size(); ++i)
            placed += seen.sound[i] == tone(i);
        EXPECT_EQ(quiet, int(lost));
        EXPECT_EQ(placed, int(seen.sound.size() - lostFrom - lost));
        for (uint32_t i = 0; i < lostFrom; ++i)
            ASSERT_EQ(seen.sound[i], tone(i)) << "sample " << i;
    }
}

// A frame whose time is late by less than a period fills its own slot: jitter is no drop, and no error.
TEST_F(CaptureWindowTest, LateFramesAreNoDrops)
{
    DriverList list;
    list.set(0, DriverList::testPattern({ .lateEvery = 4, .lateMicros = 60000 }));
    make(std::move(list));
    ASSERT_TRUE(window->driverConnect(0));
    setup(100000, 2);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames.size(), 20u);
    EXPECT_EQ(status().dwCurrentVideoFramesDropped, 0u);
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(CaptureWindowTest, SlowCallbacksDropFramesOnlyWhenTheBuffersAreFull)
{
    ASSERT_TRUE(window->driverConnect(0));
    for (uint32_t buffers : { 1u, 32u }) {
        SCOPED_TRACE(buffers);
        seen = {};
        setup(100000, 4, buffers);
        watch([this](uint32_t) { clock.advanceMicros(300000); }); // each frame takes three frame periods
        ASSERT_TRUE(window->captureSequence());
        // The frames after the first in the first half second are held until their grid is known, then called
        // back one after another.
        if (buffers == 1) {
            // One asked for, five given (half a second at 10 fps): the held frames' callbacks end at 2.0 s, which
            // leaves the newest five (slots 16 to 20); then each frame finds the two slots before the newest five
            // gone.
            EXPECT_EQ(seen.frames, (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 16, 19, 22, 25, 28, 31, 34 }));
            EXPECT_EQ(seen.dropped.back(), 22u);
        } else {
            // The buffers hold the backlog; frames keep their own slots.
            EXPECT_EQ(seen.frames, (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
            EXPECT_EQ(seen.dropped.back(), 0u);
        }
        EXPECT_EQ(status().dwCurrentTimeElapsedMS, 4000u);
    }
}

TEST_F(CaptureWindowTest, AudioBuffersArriveAtTheirTimeBesideTheFrames)
{
    ASSERT_TRUE(window->driverConnect(0));
    // 8-bit mono has one byte per sample, so byte counts and sample counts can be compared
    // directly: 22,050 of either make a second.
    records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
    ASSERT_TRUE(window->setAudioFormat(&w, 18));
    setup(66667, 10);
    parms.fCaptureAudio = 1;
    parms.dwAudioBufferSize = 11025; // half a second
    parms.wNumAudioRequested = 6;
    // `setup` has already sent the parameters without audio; these changes take effect just by
    // sending them again.
    window->captureSetSetup(parms);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames.size(), 150u);
    // 20 whole buffers; the sound then ends with the last frame's period, 150 x 66,667 us: one sample more.
    ASSERT_EQ(seen.waveBytes.size(), 21u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(seen.waveBytes[i], 11025u);
    EXPECT_EQ(seen.waveBytes.back(), 1u);
    EXPECT_EQ(status().dwCurrentWaveSamples, 220501u);
    EXPECT_TRUE(seen.allOnCallingThread);
}

TEST_F(CaptureWindowTest, AtAStopTheSoundCapturedSoFarIsDeliveredUpToTheEndOfTheLastFrame)
{
    ASSERT_TRUE(window->driverConnect(0));
    records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
    ASSERT_TRUE(window->setAudioFormat(&w, 18));
    // Stopped by a callback at frame 100 (as Esc, the right mouse button or the last file's writer stop it).
    setup(66667, 0);
    parms.fCaptureAudio = 1;
    parms.dwAudioBufferSize = 11025;
    window->captureSetSetup(parms);
    watch([&](uint32_t frame) {
        if (frame == 100)
            window->captureStop();
    });
    ASSERT_TRUE(window->captureSequence());
    ASSERT_EQ(seen.frames.size(), 101u);
    uint64_t bytes = 0;
    for (auto b : seen.waveBytes)
        bytes += b;
    // The picture lasts 101 periods of 66,667 us; the sound as long, to the sample: 13 whole buffers and a part.
    EXPECT_EQ(bytes, 101ull * 66667 * 22050 / 1000000);
    // 101 x 66,667 us at 22,050 bytes a second is 148,470 bytes. Thirteen full buffers hold
    // 143,325 of them, and the last one gets the remaining 5,145.
    ASSERT_EQ(seen.waveBytes.size(), 14u);
    EXPECT_LT(seen.waveBytes.back(), 11025u);
    EXPECT_EQ(status().dwCurrentWaveSamples, bytes);
}

// The end of a capture waits for the sound to catch up with the picture. With an input that never
// delivers, the limit must end it all the same, with all 30 frames and no wave callback.
TEST_F(CaptureWindowTest, ATimeLimitEndsACaptureWhoseSoundNeverArrives)
{
    silentAudio = true;
    // The flag is set first and the window then made again, here with driver 0 alone.
    make([] {
        DriverList list;
        list.set(0, DriverList::testPattern());
        return list;
    }());
    ASSERT_TRUE(window->driverConnect(0));
    setup(66667, 2);
    parms.fCaptureAudio = 1;
    window->captureSetSetup(parms);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames.size(), 30u);
    EXPECT_TRUE(seen.waveBytes.empty());
    EXPECT_EQ(status().dwCurrentTimeElapsedMS, 2000u);
}

// A capture that can't start must give the live picture back. The flag alone is enough, since the
// input is asked for at the start of the capture and not when the window is made.
TEST_F(CaptureWindowTest, LivePictureGoesOnWhenTheAudioInputRefusesToStart)
{
    refuseAudio = true;
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_TRUE(window->preview(true));
    // A new picture within a few seconds, other than `before`.
    auto waitForPicture = [this](qint64 before) {
        QElapsedTimer timer;
        timer.start();
        // Each new picture has another cache key, so a changed key proves that a picture was drawn
        // after `before` was noted. Passing 0 accepts the first picture of all.
        while ((window->previewImage().isNull() || window->previewImage().cacheKey() == before)
            && timer.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !window->previewImage().isNull() && window->previewImage().cacheKey() != before;
    };
    ASSERT_TRUE(waitForPicture(0));
    const qint64 shown = window->previewImage().cacheKey();

    setup(66667, 1);
    parms.fCaptureAudio = 1;
    window->captureSetSetup(parms);
    watch();
    // Unlike a driver that fails halfway, an input that refuses to start makes the call itself
    // fail, and the input's own text reaches the error callback.
    EXPECT_FALSE(window->captureSequence());
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0], (std::pair<int, std::string>(IDS_CAP_NO_AUDIO, "The audio input is busy.")));
    EXPECT_EQ(status().fLiveWindow, 1);
    EXPECT_TRUE(waitForPicture(shown)) << "the live picture stopped";
}

// Checks both sides: the picture must change several times while recording, and yet not once per
// frame, which would waste the time that the capture needs.
TEST_F(CaptureWindowTest, TheLivePictureGoesOnDuringACaptureAtTheScreensRate)
{
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_TRUE(window->preview(true));
    // 1000 frames a second for 0.4 s, each taking a millisecond of real time: far above any screen's rate.
    setup(1000, 0);
    window->captureSetSetup(parms);
    std::set<qint64> pictures;
    QElapsedTimer timer;
    watch([&](uint32_t frame) {
        // Started with the first frame, so the time taken to get the capture going does not loosen
        // the upper bound.
        if (frame == 0)
            timer.start();
        if (!window->previewImage().isNull())
            pictures.insert(window->previewImage().cacheKey());
        // The capture's clock is virtual and would pass 400 frames in no time. The real pause
        // gives the pictures real time to be drawn in.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (frame == 399)
            window->captureStop();
    });
    ASSERT_TRUE(window->captureSequence());
    ASSERT_EQ(seen.frames.size(), 400u);
    const double screenHz = window->screen() ? window->screen()->refreshRate() : 60.0;
    EXPECT_GE(pictures.size(), 3u) << "the picture froze while recording";
    // At 60 Hz, 400 ms allow 24 pictures, and 2 more for those that fall on either end. A slower
    // run has a larger bound, as the time is measured.
    EXPECT_LE(double(pictures.size()), timer.elapsed() * screenHz / 1000.0 + 2) << "drawn more often than shown";
}

TEST_F(CaptureWindowTest, BuffersCoverHalfASecondAtAnyRateWithinTheirMemory)
{
    // 1080p YUY2 (4 MB a frame) at 120 frames a second: 32 buffers last 0.27 s, so a callback held up for 0.45 s
    // (a file switch on a busy disk) lost frames; now 61 buffers ride it out. At 2000 frames a second half a
    // second would take 4 GB: the buffers stop at 256 MiB. So do the 32 asked for at 3840x2160 RGB24 (25 MB a
    // frame, 800 MB).
    ASSERT_TRUE(window->driverConnect(0));
    struct Case {
        int width, height;
        const char* fourcc;
        uint32_t period;
        int64_t stall;
        uint32_t buffers;
    };
    // Half a second at 8,333 us needs 61 buffers, and the stall of 450,000 us spans just 54
    // frames. A 1080p YUY2 frame has 4,147,200 bytes, so 64 fit in 256 MiB; a 3840 x 2160 RGB
    // frame has 24,883,200, so 10 fit.
    for (const Case& c : { Case { 1920, 1080, "YUY2", 8333, 450000, 61 }, Case { 1920, 1080, "YUY2", 500, 0, 64 },
             Case { 3840, 2160, nullptr, 33333, 0, 10 } }) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.period));
        records::BITMAPINFOHEADER f;
        window->getVideoFormat(&f, sizeof f);
        f.biWidth = c.width;
        f.biHeight = c.height;
        f.biCompression = c.fourcc ? records::makeFourCC(c.fourcc) : records::BI_RGB;
        f.biBitCount = c.fourcc ? 16 : 24;
        // The product is formed in `int`: the largest case gives 199,065,600 bits, well within its
        // range. A much larger frame would overflow before the division by 8.
        f.biSizeImage = uint32_t(c.width * c.height * f.biBitCount / 8);
        ASSERT_TRUE(window->setVideoFormat(&f, sizeof f));
        seen = {};
        setup(c.period, 1, 32);
        CAPSTATUS during {};
        watch([&](uint32_t frame) {
            // The number of buffers is read while the capture runs, when they are in use, and the
            // stall comes after it so that the reading is not affected.
            if (frame == 10) {
                window->getStatus(during);
                clock.advanceMicros(c.stall);
            }
        });
        ASSERT_TRUE(window->captureSequence());
        EXPECT_EQ(during.wNumVideoAllocated, c.buffers);
        EXPECT_EQ(status().dwCurrentVideoFramesDropped, 0u);
    }
}

TEST_F(CaptureWindowTest, ADriverThatFailsDuringCaptureIsReportedOnce)
{
    ASSERT_TRUE(window->driverConnect(5)); // fails after 25 frames, as an unplugged camera does
    ASSERT_TRUE(window->preview(true));
    setup(100000, 10);
    watch();
    ASSERT_TRUE(window->captureSequence());
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, IDS_CAP_DRIVER_ERROR);
    // The failed device is not asked for a live picture again, so no second report follows.
    EXPECT_EQ(status().fLiveWindow, 0);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        // A live picture that was still running would need both the clock to advance and events to
        // be handled before it asked the driver again. The loop does both for 300 ms of real time.
        clock.advanceMicros(100000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(seen.errors.size(), 1u);
}

TEST_F(CaptureWindowTest, CaptureFileIsAnAviOthersRead)
{
    ASSERT_TRUE(window->driverConnect(4)); // drops every fifth frame: the file keeps the gaps
    records::BITMAPINFOHEADER f;
    window->getVideoFormat(&f, sizeof f);
    f.biCompression = records::makeFourCC("MJPG");
    ASSERT_TRUE(window->setVideoFormat(&f, sizeof f));
    records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
    ASSERT_TRUE(window->setAudioFormat(&w, 18));
    ASSERT_TRUE(window->fileSetCaptureFile("C:\\sample.avi"));
    setup(66667, 2);
    parms.fCaptureAudio = 1;
    parms.dwAudioBufferSize = 11025;
    window->captureSetSetup(parms);
    watch();
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(status().fCapFileExists, 1);
    auto path = m_dir / "sample.avi";
    ASSERT_TRUE(std::filesystem::exists(path));

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    auto video = opened.value()->getStream(records::streamtypeVIDEO, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video.info().dwLength, 29u); // slots 0..28: 24 frames and 5 gaps
    // 66,667 us a frame is 15 frames a second asked for: stated exactly, on a time base of at least 1 MHz.
    EXPECT_EQ(video.info().dwScale, 200000u);
    EXPECT_EQ(video.info().dwRate, 3000000u);
    EXPECT_EQ(video.info().fccHandler, records::makeFourCC("MJPG"));
    auto audio = opened.value()->getStream(records::streamtypeAUDIO, 0);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio.info().dwLength, 44100u);
    opened.value().reset();

    // The header region ends where the movi list begins.
    std::ifstream in(path, std::ios::binary);
    char tag[12];
    in.seekg(2036);
    in.read(tag, 12);
    EXPECT_EQ(std::string(tag, 4), "LIST");
    EXPECT_EQ(std::string(tag + 8, 4), "movi");

    std::string probe = mediatools::run("ffprobe -v error -count_packets -show_entries "
                                        "stream=codec_type,codec_name,nb_read_packets -of csv=p=0 "
        + mediatools::quoted(path))
                            .output;
    EXPECT_NE(probe.find("mjpeg,video,24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pcm_u8,audio,4"), std::string::npos) << probe;
    EXPECT_EQ(mediatools::decodeErrors(path), "");
}

// The header alone, for a sample that needs nothing else: the stream header and format a capture gives the
// file, without starting the driver; refused where the sound's header needs the opened input.
TEST_F(CaptureWindowTest, CaptureFileHeaderIsTheCapturesWithoutFrames)
{
    ASSERT_TRUE(window->driverConnect(0));
    records::BITMAPINFOHEADER f;
    window->getVideoFormat(&f, sizeof f);
    ASSERT_TRUE(window->fileSetCaptureFile("C:\\header.avi"));
    setup(33367, 0); // 29.97 frames a second
    watch();
    ASSERT_TRUE(window->captureFileHeader());
    EXPECT_TRUE(seen.frames.empty());
    auto opened = avifile::File::open(m_dir / "header.avi", avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    auto video = opened.value()->getStream(records::streamtypeVIDEO, 0);
    ASSERT_TRUE(video);
    const records::AVISTREAMINFO header = video.info();
    EXPECT_EQ(header.dwLength, 0u);
    EXPECT_EQ(header.fccHandler, records::makeFourCC("DIB "));
    records::BITMAPINFOHEADER stored {};
    int32_t size = sizeof stored;
    ASSERT_EQ(video.readFormat(0, &stored, &size), platform::Code::Ok);
    EXPECT_EQ(std::memcmp(&stored, &f, sizeof f), 0);
    EXPECT_FALSE(opened.value()->getStream(records::streamtypeAUDIO, 0));
    opened.value().reset();

    // A capture of the same parameters gives its file the same stream header, its length aside.
    ASSERT_TRUE(window->fileSetCaptureFile("C:\\captured.avi"));
    setup(33367, 1);
    ASSERT_TRUE(window->captureSequence());
    auto captured = avifile::File::open(m_dir / "captured.avi", avifile::Mode::Read);
    ASSERT_TRUE(captured) << captured.error();
    records::AVISTREAMINFO capturedHeader = captured.value()->getStream(records::streamtypeVIDEO, 0).info();
    EXPECT_GT(capturedHeader.dwLength, 0u);
    EXPECT_EQ(capturedHeader.dwRate, header.dwRate);
    EXPECT_EQ(capturedHeader.dwScale, header.dwScale);
    EXPECT_EQ(capturedHeader.rcFrame.right, header.rcFrame.right);
    EXPECT_EQ(capturedHeader.rcFrame.bottom, header.rcFrame.bottom);
    EXPECT_EQ(capturedHeader.dwSuggestedBufferSize, header.dwSuggestedBufferSize);

    parms.fCaptureAudio = 1;
    window->captureSetSetup(parms);
    EXPECT_FALSE(window->captureFileHeader());
    window->driverDisconnect();
    EXPECT_FALSE(window->captureFileHeader());
}

// No callbacks are installed here, so this also shows that a capture runs without them.
TEST_F(CaptureWindowTest, NullCaptureFileWritesNothing)
{
    ASSERT_TRUE(window->driverConnect(0));
    ASSERT_TRUE(window->fileSetCaptureFile("nul"));
    setup(66667, 1);
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(status().fCapFileExists, 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

TEST_F(CaptureWindowTest, FileAllocSetsSpaceAsideOrFailsClearly)
{
    // No driver is connected: setting space aside concerns just the file.
    watch();
    ASSERT_TRUE(window->fileSetCaptureFile("C:\\big.avi"));
    ASSERT_TRUE(window->fileAlloc(1 << 20));
    EXPECT_EQ(std::filesystem::file_size(m_dir / "big.avi"), 1u << 20);

    // The name is accepted although its folder does not exist. The failure comes when the file has
    // to be made, and the message gives the path as the user knows it, not the folder behind drive
    // C.
    ASSERT_TRUE(window->fileSetCaptureFile("C:\\missing\\big.avi"));
    EXPECT_FALSE(window->fileAlloc(1 << 20));
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, IDS_CAP_FILE_ALLOC);
    EXPECT_EQ(
        seen.errors[0].second, "Cannot set aside 1048576 bytes for C:\\missing\\big.avi: No such file or directory.");

    ASSERT_TRUE(window->fileSetCaptureFile("nul"));
    EXPECT_FALSE(window->fileAlloc(1 << 20));
    // A drive that is not mapped is refused at once, and the name set before stays.
    EXPECT_FALSE(window->fileSetCaptureFile("Q:\\unmapped.avi"));
    EXPECT_EQ(window->fileGetCaptureFile(), "nul");
}

TEST_F(CaptureWindowTest, AbortKeyIsTheRegisteredHotKey)
{
    EXPECT_TRUE(window->registerHotKey(0, 0, VK_ESCAPE));
    EXPECT_TRUE(window->unregisterHotKey(0));
    // The id is free again after the first call, so a second one has nothing to remove.
    EXPECT_FALSE(window->unregisterHotKey(0));
    EXPECT_FALSE(window->registerHotKey(1, 0, 0xff)); // no such key

    // With Ctrl+Q as the abort key registered as a hot key, Ctrl+Q ends the capture.
    ASSERT_TRUE(window->registerHotKey(0, 2, 'Q'));
    ASSERT_TRUE(window->driverConnect(0));
    setup(100000, 3);
    // Holds the key alone. Ctrl is not part of this parameter, it was given when the hot key was
    // registered.
    parms.vKeyAbort = 'Q';
    window->captureSetSetup(parms);
    CaptureWindow* w = window.get();
    watch([w](uint32_t frame) {
        if (frame == 2)
            QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q"));
    });
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(seen.frames.size(), 3u);
}

// While capturing, the window swallows input meant for other widgets, as the abort key test shows.
// A modal box opened by a callback must be exempt, or nobody could answer it.
TEST_F(CaptureWindowTest, ABoxOpenedByACallbackStillTakesInput)
{
    ASSERT_TRUE(window->driverConnect(0));
    setup(100000, 1);
    std::string typed;
    watch([&](uint32_t frame) {
        // One box is enough; without this each of the ten frames would open its own.
        if (frame != 2)
            return;
        // As an error report would: a modal box inside the capture, answered by the user.
        QDialog box(window.get());
        auto* edit = new QLineEdit(&box);
        // A timer of 0 ms fires as soon as `exec` runs its event loop, so the answer comes while
        // the box is open. The captured locals are still alive then, because `exec` returns only
        // after `accept`.
        QTimer::singleShot(0, [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
            QCoreApplication::sendEvent(edit, &key);
            box.accept();
        });
        box.exec();
        typed = edit->text().toStdString();
    });
    ASSERT_TRUE(window->captureSequence());
    EXPECT_EQ(typed, "x");
    // 1 s at 10 frames per second. The box took real time, but the clock is virtual, so no frame
    // was lost to it.
    EXPECT_EQ(seen.frames.size(), 10u); // the capture went on to its time limit
}

// Each of these calls would change something the running capture depends on, so each must be
// refused, and with the same reason.
TEST_F(CaptureWindowTest, CallsRefusedDuringACaptureSayWhy)
{
    ASSERT_TRUE(window->driverConnect(0));
    setup(66667, 1);
    const records::BITMAPINFOHEADER format {};
    const records::WAVEFORMATEX wave { 1, 1, 22050, 22050, 1, 8, 0 };
    const std::vector<std::pair<const char*, std::function<bool()>>> calls {
        { "fileSetCaptureFile", [&] { return window->fileSetCaptureFile("C:\\other.avi"); } },
        { "captureSetSetup", [&] { return window->captureSetSetup(parms); } },
        { "captureSequence", [&] { return window->captureSequence(); } },
        { "fileAlloc", [&] { return window->fileAlloc(1000); } },
        { "driverConnect", [&] { return window->driverConnect(0); } },
        { "driverDisconnect", [&] { return window->driverDisconnect(); } },
        { "setVideoFormat", [&] { return window->setVideoFormat(&format, sizeof format); } },
        { "setAudioFormat", [&] { return window->setAudioFormat(&wave, 18); } },
        { "dlgVideoFormat", [&] { return window->dlgVideoFormat(); } },
    };
    bool tried = false;
    watch([&](uint32_t) {
        // The calls are tried at the first frame; the capture then runs on to its limit, which
        // shows that the refused calls did it no harm.
        if (tried)
            return;
        tried = true;
        for (const auto& [name, call] : calls) {
            EXPECT_FALSE(call()) << name;
            // Checked after every call, because a call that failed for a reason of its own would
            // leave another text here.
            EXPECT_EQ(window->lastErrorText(), "A capture is running.") << name;
        }
    });
    ASSERT_TRUE(window->captureSequence());
    // Had no frame arrived, none of the calls would have been tried and the test would pass
    // without checking anything.
    EXPECT_TRUE(tried);
    EXPECT_FALSE(window->captureStop());
    EXPECT_EQ(window->lastErrorText(), "No capture is running.");
}
