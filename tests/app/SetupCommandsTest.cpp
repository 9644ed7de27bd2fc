/*
 * Runs the main window's setup commands for video source, format, display, compression and audio
 * format, and checks which windows they open and what state they leave. The fixture's run()
 * installs a driver list, starts the main window, waits for its connection and hands it to the
 * test's callback, which sends the commands. Windows opened meanwhile are recorded in `windows`,
 * offered to `answer` and closed if still open. Tests therefore set `answer` and the environment
 * before run(), and compare the recorded list, in order, after it returns.
 */
#include "MainWindowFixture.h"
#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "platform/audio/FormatChooser.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/ToneSource.h"
#include "platform/codec/Chooser.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <QDialog>
#include <QMenuBar>
#include <QTranslator>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using ui::automation::Kind;
using ui::automation::Window;

namespace {

// What the user saw of one window the main window opened.
struct Seen {
    Kind kind;
    std::string caption, text;
    int icon { 0 };
    // Compares all four fields, which lets a whole vector of windows be checked with one
    // EXPECT_EQ.
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable values when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << int(s.kind) << ", \"" << s.caption << "\", \"" << s.text << "\", " << s.icon << "}";
}

// Text and icon are read only from message boxes. Other windows get an empty text and icon 0, the
// same values dialog() fills in, so the two compare equal.
Seen seen(const Window& w)
{
    if (w.kind() == Kind::MessageBox)
        return { w.kind(), w.caption(), w.messageText(), w.messageIcon() };
    return { w.kind(), w.caption(), {}, 0 };
}

Seen box(const std::string& text, const std::string& caption = "Vidolan", ui::MsgIcon icon = ui::MsgIcon::None)
{
    return { Kind::MessageBox, caption, text, int(icon) };
}

Seen dialog(const std::string& caption)
{
    return { Kind::Dialog, caption, {}, 0 };
}

// The test pattern's driver dialogs: settings from id 1000 on.
constexpr int ImageSize = 1000, PixelFormat = 1001;
// Positions in the combo boxes above, as selectComboItem takes them, not pixel counts or format
// codes.
constexpr int Size640x480 = 4, PixelMjpg = 2;

// The tone source, offering only some formats, as a sound card would.
class ThreeFormatInput final : public audio::WaveInput {
public:
    // Static, so a test can get the list without a device. The order matters: item 0 is 11025 Hz
    // 8-bit mono, item 1 is 22050 Hz 8-bit mono and item 2 is 44100 Hz 16-bit stereo, and the
    // audio test refers to them by these positions.
    static std::vector<records::WAVEFORMATEX> formats()
    {
        return { audio::makePcmFormat(11025, 8, 1), audio::makePcmFormat(22050, 8, 1),
            audio::makePcmFormat(44100, 16, 2) };
    }
    explicit ThreeFormatInput(timing::Clock& clock)
        : m_tone(clock)
    {
    }
    std::string name() const override { return "three formats"; }
    std::vector<records::WAVEFORMATEX> supportedFormats() override { return formats(); }
    platform::Status open(const records::WAVEFORMATEX& f, uint32_t bytes, uint32_t count) override
    {
        return m_tone.open(f, bytes, count);
    }
    platform::Status start() override { return m_tone.start(); }
    audio::ReadResult read(std::span<std::byte> out) override { return m_tone.read(out); }
    bool bufferReady() override { return m_tone.bufferReady(); }
    void stop() override { m_tone.stop(); }
    void close() override { m_tone.close(); }
    records::WAVEFORMATEX format() const override { return m_tone.format(); }
    uint32_t bufferBytes() const override { return m_tone.bufferBytes(); }
    uint32_t bufferCount() const override { return m_tone.bufferCount(); }
    uint64_t overruns() const override { return 0; }
    std::string lastError() const override { return m_tone.lastError(); }

private:
    audio::ToneSource m_tone;
};

records::WAVEFORMATEX captureAudioFormat(app::CCaptureDlg& dlg)
{
    records::WAVEFORMATEX f;
    // The call reports how many bytes it filled in, so anything but the full structure size means
    // the format is not usable.
    EXPECT_EQ(app::capGetAudioFormat(dlg.m_hWndCap, &f, sizeof f), sizeof f);
    return f;
}

QSize clientSize(app::CCaptureDlg& dlg)
{
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    records::RECT rc = dlg.GetClientRect();
    return QSize(rc.right, rc.bottom);
}

// The client area fitted to a video: the video's size, wider only where the window's title needs the room.
QSize fitted(app::CCaptureDlg& dlg, int cx, int cy)
{
    // With a minimum width of 400, a 320x240 video gives 400x240 and a 640x480 video gives
    // 640x480. The height is not widened in this way. Without a window the minimum counts as 0.
    return QSize(std::max(cx, dlg.window() ? dlg.window()->minimumWidth() : 0), cy);
}

class SetupCommandsTest : public MainWindowTest {
protected:
    // Runs the main window on driver 0 (the test pattern, when `withDriver`); every other window is recorded
    // in `windows` and answered by `answer`, or closed with Cancel or OK.
    void run(bool withDriver, std::function<void(app::CCaptureDlg&)> onMain)
    {
        // The list has to be in place before the main window starts, since the window connects to
        // a driver from it on its own.
        if (withDriver)
            capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern() } }));
        else
            capwin::DriverList::install(drivers({}));
        runMainWindow(
            [&](app::CCaptureDlg& dlg) {
                const std::string title
                    = withDriver ? "Vidolan - Vidolan Test Pattern Version: 3.0.0" : "Vidolan - No Capture Driver";
                // The connect worker's last step fits the window: the commands run on what it left.
                dlg.WaitForConnectWorkers();
                // A failed ASSERT leaves only this lambda: onMain is skipped, but the test body
                // still continues after run() and compares what was recorded.
                ASSERT_EQ(dlg.GetWindowText(), title);
                if (withDriver) {
                    ASSERT_EQ(dlg.m_DriverCaps.fCaptureInitialized, 1);
                    // Polled rather than compared once, because the new size may take effect only
                    // after further events are processed. Tests that resize the window need this
                    // settled starting size.
                    ASSERT_TRUE(waitUntil([&] { return clientSize(dlg) == fitted(dlg, 320, 240); }));
                }
                onMain(dlg);
            },
            [&](Window& w) {
                // Recorded before `answer` runs, as the answer may close the window and its texts
                // are read from the open one.
                windows.push_back(seen(w));
                if (answer)
                    answer(w);
                // An answer may have clicked a button already, hence the check. A modal window
                // left open would hold up the command that opened it, so the callback could not go
                // on.
                if (w.isOpen())
                    w.click(w.kind() == Kind::MessageBox ? ui::IDOK : ui::IDCANCEL);
            });
    }

    // Collects windows over the whole run, including any opened before onMain is called; a test
    // that wants only later ones clears it.
    std::vector<Seen> windows;
    // Called during run(), so locals it captures by reference must live until run() returns.
    std::function<void(Window&)> answer;
};

// A few texts in another language, as an installed vidolan_de.qm would give them.
class GermanTexts final : public QTranslator {
public:
    QString translate(const char* context, const char* text, const char*, int) const override
    {
        static const std::map<std::string, std::string> texts {
            { "&File", "&Datei" },
            { "No Video Source Setup available for this driver", "Dieser Treiber hat keine Videoquellen-Einstellung" },
            { "Audio Format Setup", "Tonformat" },
            { "Cancel", "Abbrechen" },
            { "There is no capture driver %1.", "Einen Aufnahmetreiber %1 gibt es nicht." },
            { "Drive %1: is full. %2 kept %3 frames (%4 seconds); %5 %6 could not be stored.",
                "Laufwerk %1: ist voll. %2 behielt %3 Bilder (%4 Sekunden); %5 %6 blieben ungespeichert." },
            { "frames", "Bilder" },
            { "Cannot create %1: %2", "%2: %1 kann nicht angelegt werden" },
        };
        // Only texts in the "Vidolan" context are looked up; Qt's own texts arrive under other
        // contexts and are left alone.
        auto found = std::strcmp(context, "Vidolan") == 0 ? texts.find(text) : texts.end();
        // A null QString tells Qt that this translator has no entry, and the source text is used
        // instead.
        return found == texts.end() ? QString() : QString::fromStdString(found->second);
    }
    // The base class judges by loaded translation data, and none is loaded here. Qt would take the
    // translator for empty and not announce a language change on installation.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST_F(SetupCommandsTest, AnInstalledTranslationReachesBoxesDialogsMenusAndCaptureMessages)
{
    GermanTexts german;
    // Installed before run(), so that the menus built with the main window are already translated.
    QCoreApplication::installTranslator(&german);
    std::string menu, cancel, noDriver;
    answer = [&](Window& w) {
        // The caption of the button is read while the dialog is open. Nothing is clicked here, so
        // run() closes it with Cancel.
        if (w.kind() == Kind::Dialog)
            cancel = w.text(ui::IDCANCEL);
    };
    run(false, [&](app::CCaptureDlg& dlg) {
        QMenuBar* bar = dlg.window()->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        menu = bar->actions().front()->text().toStdString();
        dlg.SendCommand(res::ID_VIDEO_SOURCE);
        dlg.SendCommand(res::ID_AUDIO_FORMAT);
        // The driver list is empty, so connecting to number 7 must fail, and the 7 then appears in
        // the error text in place of %1.
        EXPECT_FALSE(dlg.m_hWndCap->driverConnect(7));
        noDriver = dlg.m_hWndCap->lastErrorText();
    });
    // What a capture run reports at its end: the translation places the numbers, printed as the program prints them.
    config::SessionInfo session;
    std::strcpy(session.fileNames[0].data(), "D:\\Rec0.avi");
    capture::CaptureRunStateRecord ended;
    // Drive 3 counts from A as 0 and is printed as D. The 59 stored frames, 1.97 seconds and 2
    // lost frames fill the other places, and the word "frames" is translated on its own before it
    // goes in.
    ended.files[0].drive = 3;
    ended.files[0].result.frames = 59;
    ended.files[0].result.seconds = 1.97;
    ended.files[0].framesLost = 2;
    const std::string diskFull = capture::DiskFullText(ended, session, 0);
    // Pieces put in where the translation has them, in its order, and a piece holding "%2" left as it is.
    const std::string reordered
        = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), "D:\\100%2.avi", "full");
    // Removed before the checks below, some of which expect the untranslated text.
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(
        windows, (std::vector<Seen> { box("Dieser Treiber hat keine Videoquellen-Einstellung"), dialog("Tonformat") }));
    EXPECT_EQ(menu, "&Datei");
    EXPECT_EQ(cancel, "Abbrechen");
    EXPECT_EQ(noDriver, "Einen Aufnahmetreiber 7 gibt es nicht.");
    EXPECT_EQ(diskFull,
        "Laufwerk D: ist voll. D:\\Rec0.avi behielt 59 Bilder (1.97 Sekunden); 2 Bilder blieben ungespeichert.");
    EXPECT_EQ(reordered, "full: D:\\100%2.avi kann nicht angelegt werden");
    // Without the translation every text is as written, byte for byte (names need not be UTF-8).
    EXPECT_EQ(ui::localized("D:\\caf\xe9.avi"), "D:\\caf\xe9.avi");
    // The byte \xe9 followed by a dot is not valid UTF-8, so a round trip through QString would
    // replace it. The piece has to be put in as raw bytes.
    EXPECT_EQ(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), "D:\\caf\xe9.avi", "full"),
        "Cannot create D:\\caf\xe9.avi: full");
    EXPECT_EQ(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), "a", "b"), "Cannot create a: b");
    // A default record has drive 0, which prints as A. Only the first 15 characters are compared,
    // which leaves the file name and counts out of the check.
    EXPECT_EQ(capture::DiskFullText({}, session, 0).substr(0, 15), "Drive A: is ful");
}

TEST_F(SetupCommandsTest, BeforeAnyConnectionTheVideoCommandsSayNoSetupAndAudioFormatStillOpens)
{
    run(false, [&](app::CCaptureDlg& dlg) {
        // With this flag at 0 the four video commands show their "not available" boxes; the audio
        // format command does not depend on it.
        EXPECT_EQ(dlg.m_DriverCaps.fCaptureInitialized, 0);
        for (int command : { res::ID_VIDEO_SOURCE, res::ID_VIDEO_FORMAT, res::ID_VIDEO_DISPLAY,
                 res::ID_VIDEO_COMPRESSION, res::ID_AUDIO_FORMAT })
            dlg.SendCommand(command);
    });
    EXPECT_EQ(windows,
        (std::vector<Seen> { box("No Video Source Setup available for this driver"),
            box("No Video Format Setup available for this driver"),
            box("No Video Display Setup available for this driver"),
            box("No Video Compression Setup available for this driver"), dialog("Audio Format Setup") }));
}

TEST_F(SetupCommandsTest, AfterDisconnectTheLastCapabilitiesStillApplyAndTheMessagesFindNoDriver)
{
    run(true, [&](app::CCaptureDlg& dlg) {
        dlg.SendCommand(res::ID_DISCONNECT_DRIVER);
        ASSERT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");
        // The capabilities outlive the connection, so the video commands get past their
        // availability check and send their messages to a capture window without a driver.
        EXPECT_EQ(dlg.m_DriverCaps.fCaptureInitialized, 1);
        // -1 stands for a format that could not be fetched; 0 would mean uncompressed RGB.
        EXPECT_EQ(dlg.GetVideoFormatCompression(), -1);
        // Drops whatever was recorded up to the disconnect, so the list shows just the four
        // commands below.
        windows.clear();
        for (int command :
            { res::ID_VIDEO_SOURCE, res::ID_VIDEO_FORMAT, res::ID_VIDEO_DISPLAY, res::ID_VIDEO_COMPRESSION })
            dlg.SendCommand(command);
    });
    // No "not available" box, no driver dialog: only the compression command's failed format fetch speaks.
    EXPECT_EQ(windows, (std::vector<Seen> { box("Cannot Get Video Format", "Error", ui::MsgIcon::Exclamation) }));
}

TEST_F(SetupCommandsTest, ConnectedDriverOpensItsSourceAndDisplayDialogs)
{
    run(true, [&](app::CCaptureDlg& dlg) {
        dlg.SendCommand(res::ID_VIDEO_SOURCE);
        dlg.SendCommand(res::ID_VIDEO_DISPLAY);
    });
    // No answer is set, so run() cancels each dialog, and the second command is reached only after
    // the first dialog has closed.
    EXPECT_EQ(windows, (std::vector<Seen> { dialog("Video Source"), dialog("Video Display") }));
}

TEST_F(SetupCommandsTest, RgbGetsTheSoftwareChooserAndMjpgTheCaptureWindowsCompressionDialog)
{
    QWidget* captureFrame = nullptr; // the top-level window of the capture window
    QWidget* chooserOwner = nullptr;
    answer = [&](Window& w) {
        if (w.caption() == "Software Compression") {
            // Taken while the chooser is open; the pointer is later used only for comparison, so
            // it does not matter whether the widget still exists then.
            chooserOwner = w.dialog()->window()->parentWidget();
            auto items = w.comboItems(codec::IDC_COMPRESSOR);
            // Looked up by name, because the position depends on which compressors the chooser
            // lists. If it is missing, the ASSERT leaves this lambda and run() cancels the dialog.
            auto mjpeg = std::find(items.begin(), items.end(), "Motion JPEG (libjpeg-turbo)");
            ASSERT_NE(mjpeg, items.end());
            w.selectComboItem(codec::IDC_COMPRESSOR, int(mjpeg - items.begin()));
            w.click(ui::IDOK);
        } else if (w.caption() == "Video Format") {
            w.selectComboItem(PixelFormat, PixelMjpg);
            w.click(ui::IDOK);
        }
    };
    run(true, [&](app::CCaptureDlg& dlg) {
        captureFrame = dlg.m_hWndCap->window();
        // Compression 0 is uncompressed RGB, the case in which the compression command opens the
        // software chooser.
        ASSERT_EQ(dlg.GetVideoFormatCompression(), 0);
        dlg.SendCommand(res::ID_VIDEO_COMPRESSION);
        EXPECT_NE(app::compVars.hic, 0u);
        EXPECT_EQ(app::compVars.fccHandler, codec::FOURCC_MJPG);
        // Kept to show that the later command, which opens a different dialog, does not replace
        // this handle.
        const codec::HIC chosen = app::compVars.hic;

        dlg.SendCommand(res::ID_VIDEO_FORMAT);
        EXPECT_EQ(dlg.GetVideoFormatCompression(), int32_t(records::makeFourCC("MJPG")));
        // The same command as before, but the format is now MJPG, so the capture window's own
        // dialog opens. `answer` has no branch for it, and run() cancels it.
        dlg.SendCommand(res::ID_VIDEO_COMPRESSION);
        EXPECT_EQ(app::compVars.hic, chosen) << "the software choice stays for later uncompressed formats";
    });
    // Checked first, since two null pointers would pass the comparison below.
    ASSERT_NE(chooserOwner, nullptr);
    EXPECT_EQ(chooserOwner, captureFrame) << "the chooser belongs to the capture window's frame";
    EXPECT_EQ(windows,
        (std::vector<Seen> { dialog("Software Compression"), dialog("Video Format"), dialog("Video Compression") }));
}

TEST_F(SetupCommandsTest, ANewImageSizeResizesTheMainWindowAtOnce)
{
    answer = [&](Window& w) {
        if (w.caption() == "Video Format") {
            w.selectComboItem(ImageSize, Size640x480);
            w.click(ui::IDOK);
        }
    };
    run(true, [&](app::CCaptureDlg& dlg) {
        dlg.SendCommand(res::ID_VIDEO_FORMAT);
        // The capture window must have its new size as soon as the command returns, while the main
        // window around it is given time to follow.
        EXPECT_EQ(dlg.m_hWndCap->size(), QSize(640, 480));
        EXPECT_TRUE(waitUntil([&] { return clientSize(dlg) == fitted(dlg, 640, 480); }, 1000));
        // The video still starts at the top left corner, so the resize has left no offset.
        EXPECT_EQ(dlg.m_hWndCap->pos(), QPoint(0, 0));
    });
    EXPECT_EQ(windows, (std::vector<Seen> { dialog("Video Format") }));
}

TEST_F(SetupCommandsTest, TheChosenAudioFormatReachesTheCaptureWindowAndCancelChangesNothing)
{
    // Set before run(), so that the capture window gets this input when the main window is built.
    m_environment.waveInput = [](timing::Clock& clock) { return std::make_unique<ThreeFormatInput>(clock); };
    const auto offered = ThreeFormatInput::formats();
    std::vector<std::string> items;
    std::vector<int> selections;
    bool choose = true;
    answer = [&](Window& w) {
        ASSERT_EQ(w.caption(), "Audio Format Setup");
        items = w.comboItems(audio::IDC_ATTRIBUTES);
        selections.push_back(w.comboSelection(audio::IDC_ATTRIBUTES));
        // The first time item 2 is accepted with OK, the second time item 0 is picked and
        // cancelled. Picking a different item before Cancel matters: with item 2 again, a Cancel
        // that wrongly applied the choice would go unnoticed.
        w.selectComboItem(audio::IDC_ATTRIBUTES, choose ? 2 : 0);
        w.click(choose ? ui::IDOK : ui::IDCANCEL);
    };
    run(false, [&](app::CCaptureDlg& dlg) {
        // The starting format is 22050 Hz 8-bit mono, item 1. The first entry expected in
        // `selections` rests on this.
        ASSERT_TRUE(audio::sameFormat(captureAudioFormat(dlg), offered[1]));
        dlg.SendCommand(res::ID_AUDIO_FORMAT);
        EXPECT_TRUE(audio::sameFormat(captureAudioFormat(dlg), offered[2]));
        choose = false;
        dlg.SendCommand(res::ID_AUDIO_FORMAT);
        EXPECT_TRUE(audio::sameFormat(captureAudioFormat(dlg), offered[2]));
    });
    std::vector<std::string> expected;
    for (const auto& f : offered)
        expected.push_back(audio::formatAttributes(f));
    // `items` is overwritten at each opening, so this checks the list from the second one, which
    // must show the formats in the order the device offers them.
    EXPECT_EQ(items, expected);
    // Item 1 is the starting format and item 2 the one accepted in the first round. A chooser that
    // ignored the capture window's current format would not give this pair.
    EXPECT_EQ(selections, (std::vector<int> { 1, 2 })) << "the chooser opens on the capture window's format";
}
