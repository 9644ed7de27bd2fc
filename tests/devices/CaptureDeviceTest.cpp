// Whole recordings through the capture window: vivid's frames and the loopback card's sound into AVI files
// that ffprobe reads.

#include "DeviceSupport.h"
#include "MediaTools.h"
#include "platform/audio/AlsaWaveInput.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/capwin/drivers/V4l2Driver.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Drives.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace capwin;

namespace {

// Gives each test a connected CaptureWindow on vivid at 640x360 YUYV, with drive C: mapped to an
// emptied temporary directory. Errors are collected in `errors` for the tests to check, and
// record() runs one whole capture.
class VividCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Input first, size second: changing the input can change the format, so the other order
        // could lose the 640x360.
        devices::v4l2ctl("-i 0");
        devices::v4l2ctl("-v width=640,height=360,pixelformat=YUYV");
        m_dir = std::filesystem::temp_directory_path() / "vivid-capture";
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        files::DriveMap map;
        map.set(files::DriveC, m_dir);
        CaptureEnvironment env;
        env.drivers = std::make_shared<DriverList>(DriverList::parse("v4l2 /dev/video0\n", "drivers").list);
        env.waveInput = [](timing::Clock& c) -> std::unique_ptr<audio::WaveInput> {
            return std::make_unique<audio::AlsaWaveInput>(c, "default");
        };
        env.drives = std::make_shared<files::Drives>(map, m_dir);
        window = std::make_unique<CaptureWindow>(&parent, env);
        window->setCallbackOnError([this](CaptureWindow*, int id, const char* text) {
            errors.emplace_back(id, text);
            return true;
        });
        ASSERT_TRUE(window->driverConnect(0)) << window->lastErrorText();
    }

    void TearDown() override
    {
        window.reset();
        std::filesystem::remove_all(m_dir);
    }

    // Records `seconds` at `micros` per frame into C:\<name>.avi; returns the seconds it took.
    double record(const std::string& name, uint32_t micros, uint32_t seconds, bool audio)
    {
        CAPTUREPARMS p;
        p.dwRequestMicroSecPerFrame = micros;
        p.fLimitEnabled = 1;
        p.wTimeLimit = seconds;
        p.wNumVideoRequested = 8;
        p.fCaptureAudio = audio;
        // Half a second of sound: 11025 bytes at the 22050 bytes a second set below.
        p.dwAudioBufferSize = 11025;
        p.wPercentDropForError = 10;
        // EXPECT throughout, since gtest's ASSERT macros return without a value and cannot be used
        // in a function that returns double.
        EXPECT_TRUE(window->captureSetSetup(p));
        // 8-bit mono PCM: 22050 samples a second of 1 byte each. 18 is the structure's size up to
        // and including cbSize, without padding.
        records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
        EXPECT_TRUE(window->setAudioFormat(&w, 18));
        EXPECT_TRUE(window->fileSetCaptureFile("C:\\" + name + ".avi"));
        // A recording that never ends is stopped, so the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { window->captureStop(); });
        // 18000 ms for a 3-second recording. The timer needs captureSequence to run the event
        // loop, and as a local it cannot outlive this call and stop a later recording.
        guard.start(int(seconds) * 1000 + 15000);
        QElapsedTimer took;
        took.start();
        // Returns only when the recording has ended, so the elapsed time measures all of it and
        // callers can open the file at once.
        EXPECT_TRUE(window->captureSequence());
        return took.elapsed() / 1000.0;
    }

    CAPSTATUS status()
    {
        CAPSTATUS s;
        EXPECT_TRUE(window->getStatus(s));
        return s;
    }

    // Declared before `window`, so it is destroyed after it; the window is built with a pointer to
    // it.
    QWidget parent;
    std::unique_ptr<CaptureWindow> window;
    std::vector<std::pair<int, std::string>> errors;
    std::filesystem::path m_dir;
};

TEST_F(VividCapture, TheDevicesStartUpIsNoDrop)
{
    record("start", 66667, 3, false);
    // gtest evaluates the streamed message only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front().second;
    CAPSTATUS s = status();
    EXPECT_EQ(s.dwCurrentVideoFramesDropped, 0u) << "of " << s.dwCurrentVideoFrame;
    // 3 s at 66667 microseconds a frame is about 45 frames; 40 leaves some room.
    EXPECT_GE(s.dwCurrentVideoFrame, 40u);

    // The file's first chunk holds a frame, of time 0.
    std::string first = mediatools::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts,size "
                                        "-read_intervals %+#1 -of csv=p=0 "
        + mediatools::quoted(m_dir / "start.avi"))
                            .output;
    // YUYV takes 2 bytes a pixel, so the line is "0,460800"; an empty chunk in the first place
    // would show another size.
    EXPECT_EQ(first, "0," + std::to_string(640 * 360 * 2) + "\n");
}

TEST_F(VividCapture, RecordsEachFormatWithAndWithoutSound)
{
    struct Case {
        const char* v4l2; // v4l2-ctl's pixel format
        bool audio;
        const char* probe; // ffprobe's codec_type,codec_name of the streams
    };
    const Case cases[] = {
        { "YUYV", true, "video,rawvideo\naudio,pcm_u8" },
        { "BGR3", false, "video,rawvideo" },
        { "NV12", true, "video,rawvideo\naudio,pcm_u8" },
        { "RGBP", false, "video,rawvideo" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v4l2);
        errors.clear();
        ASSERT_TRUE(window->driverDisconnect());
        devices::v4l2ctl(std::string("-v width=640,height=360,pixelformat=") + c.v4l2);
        ASSERT_TRUE(window->driverConnect(0)) << window->lastErrorText();
        double took = record(c.v4l2, 66667, 3, c.audio);
        EXPECT_LT(took, 8.0); // the time limit ends it, sound or not
        for (auto& e : errors)
            ADD_FAILURE() << e.second;
        auto path = m_dir / (std::string(c.v4l2) + ".avi");
        std::string probe = mediatools::run("ffprobe -v error -show_entries stream=codec_type,codec_name "
                                            "-of csv=p=0 "
            + mediatools::quoted(path))
                                .output;
        // ffprobe prints codec_name first.
        std::string expected;
        for (std::string line, rest = c.probe; !rest.empty();) {
            auto nl = rest.find('\n');
            line = rest.substr(0, nl);
            rest = nl == std::string::npos ? "" : rest.substr(nl + 1);
            auto comma = line.find(',');
            expected += line.substr(comma + 1) + "," + line.substr(0, comma) + "\n";
        }
        EXPECT_EQ(probe, expected);
        EXPECT_EQ(mediatools::decodeErrors(path), "");
        if (c.audio) {
            auto opened = avifile::File::open(path, avifile::Mode::Read);
            ASSERT_TRUE(opened) << opened.error();
            auto sound = opened.value()->getStream(records::streamtypeAUDIO, 0);
            ASSERT_TRUE(sound);
            EXPECT_GE(sound.info().dwLength, 2u * 22050); // most of three seconds
        }
    }
}

} // namespace

namespace {

// Runs the event loop until `done` or `seconds` pass.
bool waitUntil(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before events are handled, so one that already holds returns at
    // once. With no event pending processEvents does not wait, and the loop spins until the time
    // is up.
    while (!done() && t.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last round still counts.
    return done();
}

// Last of all (the runner orders it so): the camera goes during the preview and comes back.
TEST_F(VividCapture, UnpluggedDeviceShowsGoneAndReconnectsWhenPluggedBack)
{
    std::vector<bool> presence;
    window->setCallbackOnDriverPresence([&](CaptureWindow*, bool present) { presence.push_back(present); });
    ASSERT_TRUE(window->previewRate(66));
    ASSERT_TRUE(window->preview(true));
    ASSERT_TRUE(waitUntil([&] { return !window->previewImage().isNull(); }, 5));

    ASSERT_TRUE(devices::unplugVivid());
    ASSERT_TRUE(waitUntil([&] { return !presence.empty(); }, 5)) << "the unplug went unnoticed";
    EXPECT_EQ(presence, std::vector<bool> { false });
    EXPECT_TRUE(window->driverGone());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().second.find("was unplugged"), std::string::npos) << errors.back().second;
    // Its dialogs say why they do not open.
    EXPECT_FALSE(window->dlgVideoFormat());
    EXPECT_NE(errors.back().second.find("is unplugged: its Video Format settings"), std::string::npos)
        << errors.back().second;

    ASSERT_TRUE(devices::replugVivid());
    ASSERT_TRUE(waitUntil([&] { return presence.size() == 2; }, 10)) << "not reconnected";
    EXPECT_TRUE(presence.back());
    EXPECT_FALSE(window->driverGone());
    // It records again, in the format it had.
    records::BITMAPINFOHEADER f;
    ASSERT_EQ(window->getVideoFormat(&f, sizeof f), sizeof f);
    EXPECT_EQ(f.biWidth, 640);
    errors.clear();
    record("again", 66667, 1, false);
    EXPECT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_GE(status().dwCurrentVideoFrame, 10u);

    // Unplugged during a recording: the recording ends with the reason, its file complete, and the device
    // comes back again. The limit is far off, so the unplug ends the recording however long the kernel takes
    // over it on a busy machine (the recording ending first is the next test's).
    errors.clear();
    QTimer::singleShot(1500, [] { devices::unplugVivid(); });
    record("unplugged", 66667, 60, false);
    std::string said;
    for (const auto& e : errors)
        said += "\n  " + e.second;
    ASSERT_GE(errors.size(), 2u) << "the errors reported:" << said;
    EXPECT_NE(errors[0].second.find("stopped delivering frames"), std::string::npos) << errors[0].second;
    EXPECT_NE(errors[1].second.find("was unplugged"), std::string::npos) << errors[1].second;
    EXPECT_EQ(presence.size(), 3u);
    EXPECT_EQ(mediatools::decodeErrors(m_dir / "unplugged.avi"), "");
    EXPECT_GE(status().dwCurrentVideoFrame, 10u);
    ASSERT_TRUE(devices::replugVivid());
    ASSERT_TRUE(waitUntil([&] { return presence.size() == 4; }, 10)) << "not reconnected after the recording";
    EXPECT_FALSE(window->driverGone());
}

// Unplugged just as a recording ends (at its limit, before it asks for another frame, as on a machine too busy
// to get back to it in time): the recording is complete and not cut short, and the window still finds out that
// the camera went, says so, and takes it back when it returns.
TEST_F(VividCapture, UnpluggedAsARecordingEndsIsNoticedAfterIt)
{
    // Whatever fails, the tests after this one find vivid on /dev/video0 (a node still held open keeps its
    // number from coming back).
    struct Replug {
        std::unique_ptr<CaptureWindow>& window;
        ~Replug()
        {
            if (std::filesystem::exists(devices::vividNode()))
                return;
            window.reset();
            devices::unbindVivid();
            devices::replugVivid();
        }
    } replug { window };
    std::vector<bool> presence;
    window->setCallbackOnDriverPresence([&](CaptureWindow*, bool present) { presence.push_back(present); });
    ASSERT_TRUE(window->previewRate(66));
    ASSERT_TRUE(window->preview(true));
    QTimer::singleShot(1500, [] {
        devices::unplugVivid();
        std::this_thread::sleep_for(std::chrono::milliseconds(3500)); // past the 3 s limit, wherever in it this runs
    });
    record("late", 66667, 3, false);
    std::string said;
    for (const auto& e : errors)
        said += "\n  " + e.second;
    ASSERT_FALSE(errors.empty()) << "the unplug went unnoticed";
    EXPECT_NE(errors.back().second.find("was unplugged"), std::string::npos) << said;
    EXPECT_EQ(said.find("stopped delivering frames"), std::string::npos) << said;
    EXPECT_TRUE(window->driverGone());
    EXPECT_EQ(presence, std::vector<bool> { false });
    EXPECT_EQ(mediatools::decodeErrors(m_dir / "late.avi"), "");
    EXPECT_GE(status().dwCurrentVideoFrame, 10u);
    ASSERT_TRUE(devices::replugVivid());
    ASSERT_TRUE(waitUntil([&] { return presence.size() == 2; }, 10)) << "not reconnected";
    EXPECT_FALSE(window->driverGone());
    EXPECT_TRUE(waitUntil([&] { return !window->previewImage().isNull(); }, 5)) << "no picture after it came back";
}

// A camera plugged in while the program runs joins the program's driver list, after the drivers it had.
TEST(VividPlugged, UnpluggedCameraPluggedInWhileRunningJoinsTheDriverList)
{
    // Unplugged before defaults() builds the list, otherwise vivid could be in it from the start.
    ASSERT_TRUE(devices::unplugVivid());
    DriverList::install(std::make_shared<DriverList>(DriverList::defaults()));
    QWidget parent;
    auto window = std::make_unique<CaptureWindow>(&parent); // on the program's own list
    std::string name, version;
    ASSERT_TRUE(CaptureWindow::getDriverDescription(0, name, version));
    EXPECT_EQ(name, TestPatternDriver::Name);
    EXPECT_FALSE(CaptureWindow::getDriverDescription(1, name, version));

    ASSERT_TRUE(devices::replugVivid());
    // Each call both asks and fills `name` and `version`, so after success they hold the new
    // entry's.
    EXPECT_TRUE(waitUntil([&] { return CaptureWindow::getDriverDescription(1, name, version); }, 5))
        << "the camera plugged in did not join the list";
    EXPECT_EQ(name, "vivid");
    EXPECT_TRUE(window->driverConnect(1)) << window->lastErrorText();
    // Its nodes' events come in several batches: still one entry for it.
    waitUntil([] { return false; }, 1);
    // The condition above never holds, so events were handled for a whole second, in which a
    // duplicate entry could have appeared at index 2.
    EXPECT_FALSE(CaptureWindow::getDriverDescription(2, name, version)) << name;
    window.reset();
    DriverList::install(nullptr);
}

// Unplugged, and back under another node number (the old one is still held open, so the kernel cannot give it
// again), the camera is followed there.
TEST_F(VividCapture, UnpluggedCameraBackUnderAnotherNodeIsFollowedThere)
{
    std::vector<bool> presence;
    std::vector<std::string> statuses;
    window->setCallbackOnDriverPresence([&](CaptureWindow*, bool present) { presence.push_back(present); });
    window->setCallbackOnStatus([&](CaptureWindow*, int, const char* text) {
        statuses.emplace_back(text);
        return true;
    });
    ASSERT_TRUE(window->previewRate(66));
    ASSERT_TRUE(window->preview(true));
    ASSERT_TRUE(waitUntil([&] { return !window->previewImage().isNull(); }, 5));

    const int held = ::open(devices::vividNode().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(devices::unbindVivid());
    ASSERT_TRUE(waitUntil([&] { return !presence.empty(); }, 5)) << "the unplug went unnoticed";
    ASSERT_TRUE(devices::bindVivid());
    // EXPECT and not ASSERT, so that a failure still reaches the close; the open descriptor keeps
    // the old number taken.
    EXPECT_TRUE(waitUntil([&] { return presence.size() == 2; }, 10)) << "not followed to its new node";
    ::close(held);
    EXPECT_EQ(presence, (std::vector<bool> { false, true }));
    EXPECT_FALSE(window->driverGone());
    ASSERT_FALSE(statuses.empty());
    std::printf("%s\n", statuses.back().c_str());
    EXPECT_NE(statuses.back().find("The video device vivid (/dev/video"), std::string::npos) << statuses.back();
    // The unclosed "(/dev/video" above matches any number, and this line rules out 0: a text with
    // "(/dev/video2)" passes both.
    EXPECT_EQ(statuses.back().find("(/dev/video0)"), std::string::npos) << "not another node: " << statuses.back();
    EXPECT_NE(statuses.back().find("is back."), std::string::npos) << statuses.back();
    EXPECT_TRUE(waitUntil([&] { return !window->previewImage().isNull(); }, 5)) << "no picture after the move";

    // Leave vivid on /dev/video0 for whatever runs next.
    window.reset();
    // unplugVivid would not do: it watches /dev/video0, while vivid sits on another number now, so
    // it could return before vivid's nodes are gone.
    ASSERT_TRUE(devices::unbindVivid());
    EXPECT_TRUE(waitUntil([] { return findV4l2Devices().empty(); }, 5));
    EXPECT_TRUE(devices::replugVivid());
}

} // namespace

namespace {

TEST_F(VividCapture, TheFormatDialogSaysWhichRateTheDeviceDelivers)
{
    // The rates are 1000000 / micros with three decimals: 33333 gives 30.000 and 70000 gives
    // 14.286, for which the device's nearest is 15.000.
    struct Case {
        uint32_t micros;
        const char* says;
    };
    // vivid at 640x360 offers 30 and 15 frames a second, and none between.
    for (const auto& c : { Case { 33333, "delivers the 30.000 frames a second asked for" },
             Case { 70000, "14.286 frames a second asked for; at this size the device delivers 15.000" } }) {
        CAPTUREPARMS p;
        p.dwRequestMicroSecPerFrame = c.micros;
        ASSERT_TRUE(window->captureSetSetup(p));
        std::string note;
        // Installed before the call that opens the dialog, since that call returns only after the
        // dialog closes. The text is read before the click that closes it.
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            note = w.text(999);
            w.click(ui::IDCANCEL);
        });
        // True although cancelled; with the device unplugged, where the dialog does not open, the
        // result is false.
        EXPECT_TRUE(window->dlgVideoFormat());
        EXPECT_NE(note.find(c.says), std::string::npos) << note;
    }
}

TEST_F(VividCapture, VideoSourceDialogWithAllOfVividsControlsFitsTheScreen)
{
    int settings = 0;
    // An ASSERT failing inside the script leaves only the lambda, so this flag tells the test that
    // the script ran to its end.
    bool checked = false;
    ui::automation::ScopedScript script([&](ui::automation::Window& w) {
        ui::Dialog* dialog = w.dialog();
        ASSERT_NE(dialog, nullptr);
        // The settings' ids run up from 1000 and the first missing id ends the count: 40 settings
        // take 1000 to 1039.
        while (w.exists(1000 + settings))
            ++settings;
        const QRect screen = dialog->window()->screen()->availableGeometry();
        const QRect frame = dialog->window()->frameGeometry();
        EXPECT_LE(frame.height(), screen.height());
        EXPECT_LE(frame.width(), screen.width());
        // QScrollArea keeps its content inside a viewport widget, so the area is two parents up
        // from the content.
        auto* area = qobject_cast<QScrollArea*>(dialog->clientArea()->parentWidget()->parentWidget());
        ASSERT_NE(area, nullptr) << "taller than the screen, yet not scrolled";
        // A keyboard user tabbing on from the last setting reaches OK, and sees it.
        dialog->GetDlgItem(1000 + settings - 1).SetFocus();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(dialog->GetDlgItem(1000 + settings - 1).widget(), &tab);
        QWidget* ok = dialog->GetDlgItem(ui::IDOK).widget();
        EXPECT_EQ(dialog->window()->focusWidget(), ok);
        // OK's rectangle, mapped into viewport coordinates, must lie wholly inside: focus alone is
        // not enough, the area must also have scrolled to it.
        EXPECT_TRUE(area->viewport()->rect().contains(QRect(ok->mapTo(area->viewport(), QPoint(0, 0)), ok->size())));
        checked = true;
        w.click(ui::IDCANCEL);
    });
    EXPECT_TRUE(window->dlgVideoSource());
    EXPECT_TRUE(checked);
    std::printf("vivid's Video Source dialog: %d settings\n", settings);
    EXPECT_GE(settings, 40);
}

} // namespace
