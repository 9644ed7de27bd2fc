/*
 * Drives the main window through its menu commands and checks the start values and idle screen,
 * the menus, the About box, the help files, the capture options, the sessions and the settings
 * file. Most tests use the fixture's runMainWindow, where one callback acts in the main window and
 * another answers what its commands open. The last two go through theApp.InitInstance instead,
 * because the choice of settings to start with is made there, and so they set and reset theApp's
 * fields themselves. Capture options, session table and status window are global and outlive a
 * window, so tests rely on start-up to refill them or set them first.
 */
#include "MainWindowFixture.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/SessionTable.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QWidget>
#include <vector>

namespace {

std::string title(const app::CCaptureDlg& dlg)
{
    return dlg.GetWindowText();
}

// One line for each entry that can be chosen and for each separator, whose command is 0.
struct MenuLine {
    std::string path; // "File/Capture/&Video && Audio Interleave"
    int command;
};

// Walks the menu depth first, so the lines come out in the order the user sees. The prefix carries
// the path and ends in a slash: "&File/" becomes "&File/Capture/" for the submenu, which gets no
// line of its own, only its entries do.
void collect(QMenu* menu, const std::string& prefix, std::vector<MenuLine>& out)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out.push_back({ prefix + "-", 0 });
        } else if (action->menu()) {
            collect(action->menu(), prefix + action->text().toStdString() + "/", out);
        } else {
            out.push_back({ prefix + action->text().toStdString(), action->data().toInt() });
            // Checked in passing for every entry: without a driver nothing is greyed out or
            // ticked.
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
        }
    }
}

} // namespace

TEST_F(MainWindowTest, StartsWithoutDriverOnTheIdleScreenWithEverySettingAtItsStartValue)
{
    capwin::DriverList::install(drivers({}));
    // Both are cleared so that the values expected below can only come from the start-up itself
    // and not from an earlier test.
    config::CaptureOptions = {};
    app::compVars.cbSize = 0;

    int result = runMainWindow([&](app::CCaptureDlg& dlg) {
        // The title may read so before the connect worker has run: wait for the worker itself.
        dlg.WaitForConnectWorkers();
        ASSERT_EQ(title(dlg), "Vidolan - No Capture Driver");
        // The list is empty, so each slot of the name and version tables has to be empty too, not
        // just the first.
        for (int i = 0; i < app::MaxDrivers; ++i) {
            EXPECT_EQ(dlg.m_strDriverName[i], "");
            EXPECT_EQ(dlg.m_strDriverVersion[i], "");
        }
        EXPECT_EQ(dlg.m_nDriverIndex, 0);

        const capwin::CAPTUREPARMS& p = dlg.m_CaptureParms;
        EXPECT_EQ(p.wPercentDropForError, 10u);
        EXPECT_EQ(p.fYield, 0);
        EXPECT_EQ(p.dwIndexSize, 324000u);
        EXPECT_EQ(p.wNumVideoRequested, 32u);
        EXPECT_EQ(p.wNumAudioRequested, 6u);
        EXPECT_EQ(p.vKeyAbort, 27u);
        EXPECT_EQ(p.fAbortLeftMouse, 0);
        EXPECT_EQ(p.fAbortRightMouse, 1);
        EXPECT_EQ(p.wStepCaptureAverageFrames, 5u);
        EXPECT_EQ(p.AVStreamMaster, capwin::AVSTREAMMASTER_NONE);
        EXPECT_EQ(config::CaptureOptions.optionFlags, 0xEC);
        // The buffer counts are kept in two places, here and in m_CaptureParms above, and both
        // must start at 32 for video and 6 for audio.
        EXPECT_EQ(config::CaptureOptions.videoBufferCount, 32);
        EXPECT_EQ(config::CaptureOptions.audioBufferCount, 6);
        EXPECT_EQ(config::CaptureOptions.cycleCount, 1);
        EXPECT_EQ(app::compVars.cbSize, 64);
        EXPECT_EQ(app::compVars.hic, 0u);
        EXPECT_EQ(config::sessionTable[0].fileCount, 1);

        // The status window sits beside the main window, shown without taking the focus.
        ui::automation::Window status(capture::statusDlg);
        EXPECT_TRUE(capture::statusDlg.IsWindowVisible());
        EXPECT_EQ(status.caption(), "Capture Status");
        EXPECT_EQ(status.text(res::IDC_FILE_SIZE), "0000");
        EXPECT_EQ(status.text(res::IDC_ELAPSED), "0000");
        EXPECT_EQ(status.text(res::IDC_DROPPED), "0000");
        EXPECT_EQ(status.text(res::IDC_FRAMES), "0000");
        EXPECT_EQ(status.text(res::IDC_CURRENT_FILE), "----");
        EXPECT_FALSE(capture::statusDlg.window()->isActiveWindow());

        // The first paint gives the idle screen its 460 by 300 client area.
        ASSERT_TRUE(waitUntil([&] { return dlg.m_nPaintState == 1; }));
        // The paint state can change before the resize has gone through, so remaining events are
        // processed before the size is read.
        settle();
        records::RECT client = dlg.GetClientRect();
        EXPECT_EQ(client.right, 460);
        EXPECT_EQ(client.bottom, 300);
        EXPECT_EQ(dlg.m_rcInitClient.right, 460);
        EXPECT_EQ(dlg.m_rcInitClient.bottom, 300);
        EXPECT_FALSE(capture::statusDlg.window()->frameGeometry().intersects(dlg.window()->frameGeometry()))
            << "the status window stands beside the main window, covering nothing";

        // The image has one pixel for each client pixel only at a display scale of 1. The size
        // check makes sure of that, so the coordinates below can be used directly.
        QImage screen = dlg.clientArea()->grab().toImage();
        ASSERT_EQ(screen.size(), QSize(460, 300));
        // A row of the idle screen and the colour it must have there.
        struct Probe {
            int row;
            QColor colour;
        };
        // Left edge, where no text lies: the strip stretched to the full width.
        for (const Probe& probe : { Probe { 10, QColor(255, 255, 0) }, Probe { 53, QColor(255, 240, 63) },
                 Probe { 76, QColor(255, 63, 63) }, Probe { 100, QColor(255, 240, 63) },
                 Probe { 150, QColor(255, 71, 63) }, Probe { 260, QColor(255, 255, 0) } }) {
            EXPECT_EQ(screen.pixelColor(2, probe.row), probe.colour) << "row " << probe.row;
            // The last column is 459, so 457 lies as far from the right edge as 2 from the left;
            // equal colours at both show that the strip spans the whole width.
            EXPECT_EQ(screen.pixelColor(457, probe.row), probe.colour) << "row " << probe.row;
        }
        // The names: grey product name near its origin, black "B Y" at the centre, white maker line.
        auto countPixels = [&](QRect area, auto test) {
            int n = 0;
            // bottom() and right() of a QRect are the last row and column inside it, hence the <=.
            // QRect(200, 108, 60, 22) covers rows 108 to 129.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += test(screen.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        // Equal channels from 96 up: the coloured strip fails on its unequal channels and black
        // text on the limit.
        auto isGrey = [](QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() >= 96; };
        // Lower bounds only, since the exact number of pixels depends on the font and its
        // smoothing.
        EXPECT_GT(countPixels(QRect(60, 40, 340, 70), isGrey), 200) << "V I D O L A N";
        // value() is the largest of the three channels, so below 60 means nearly black.
        EXPECT_GT(countPixels(QRect(200, 108, 60, 22), [](QColor c) { return c.value() < 60; }), 10) << "B Y";
        EXPECT_GT(countPixels(QRect(135, 140, 200, 22), [](QColor c) { return c == QColor(255, 255, 255); }), 20)
            << "H A L V O R S K";
    });
    EXPECT_EQ(result, res::IDOK) << "Exit ends the window through OnOK";
}

TEST_F(MainWindowTest, MenuHoldsEveryCommandWithItsMnemonicAndTheWindowMenuTheAboutEntry)
{
    capwin::DriverList::install(drivers({}));
    runMainWindow([&](app::CCaptureDlg& dlg) {
        QMenuBar* bar = dlg.window()->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        std::vector<MenuLine> lines;
        // The bar holds only menus, and collect needs each one's menu; the top title becomes the
        // first part of the path.
        for (QAction* top : bar->actions())
            collect(top->menu(), top->text().toStdString() + "/", lines);
        const std::vector<MenuLine> expected {
            { "&File/Capture/&Video && Audio Interleave", 32787 },
            { "&File/Capture/Video &Only", 32788 },
            { "&File/Save S&till", 32800 },
            { "&File/-", 0 },
            { "&File/&Load Settings", 32796 },
            { "&File/&Save Settings", 57603 },
            { "&File/-", 0 },
            { "&File/E&xit", 32781 },
            { "&Setup/Video &Sessions", 32771 },
            { "&Setup/-", 0 },
            { "&Setup/Video So&urce", 32772 },
            { "&Setup/Video F&ormat", 32773 },
            { "&Setup/Video &Display", 32774 },
            { "&Setup/-", 0 },
            { "&Setup/Video &Compression", 32775 },
            { "&Setup/-", 0 },
            { "&Setup/&Audio Format", 32776 },
            { "&Setup/-", 0 },
            { "&Setup/Capture O&ptions", 32797 },
            { "&Setup/-", 0 },
            { "&Setup/Capture D&rivers", 32785 },
            { "&Setup/D&isconnect Driver", 32795 },
            { "&Help/Readme", 32793 },
            { "&Help/License", 32791 },
            { "&Help/-", 0 },
            { "&Help/&About Vidolan", 32782 },
        };
        // Has to stop the callback when the counts differ, because the loop indexes both vectors
        // with the same i.
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].path, expected[i].path);
            EXPECT_EQ(lines[i].command, expected[i].command) << lines[i].path;
        }

        ui::Menu sysMenu = dlg.GetSystemMenu();
        ASSERT_TRUE(sysMenu);
        int count = sysMenu.GetMenuItemCount();
        // The checks below read the last two entries, so fewer than two would give a negative
        // position.
        ASSERT_GE(count, 2);
        EXPECT_EQ(sysMenu.GetMenuItemID(count - 2), 0) << "a separator above the entry";
        EXPECT_EQ(sysMenu.GetMenuString(count - 1), "&About Vidolan...");
        EXPECT_EQ(sysMenu.GetMenuItemID(count - 1), res::IDM_ABOUTBOX);
    });
}

TEST_F(MainWindowTest, AboutOpensFromTheHelpMenuAndFromTheWindowMenuWithTheVersion)
{
    capwin::DriverList::install(drivers({}));
    std::vector<std::string> seen;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.SendCommand(res::ID_ABOUT);
            ui::Menu sysMenu = dlg.GetSystemMenu();
            ASSERT_TRUE(sysMenu);
            // Takes the last entry, where the window menu keeps About, and triggers the action
            // itself, so the path from the entry to the dialog is tested and not only the command.
            QAction* about = sysMenu.menu()->actions().back();
            about->trigger();
            // rfind with position 0 can match only at the start, so a result of 0 means that the
            // title begins with the name.
            EXPECT_EQ(title(dlg).rfind("Vidolan", 0), 0u);
        },
        [&](ui::automation::Window& w) {
            ASSERT_EQ(w.kind(), ui::automation::Kind::Dialog);
            seen.push_back(w.caption() + " | " + w.text(res::IDC_VERSION));
            w.pressEscape();
        });
    // One entry for each way of opening the dialog, and both must show the same caption and
    // version.
    EXPECT_EQ(
        seen, (std::vector<std::string> { "About Vidolan | Vidolan v3.0 Pro", "About Vidolan | Vidolan v3.0 Pro" }));
}

// Takes the files the program hands to the desktop's viewer.
class ViewerStandIn : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, so "open" must match the slot below, and the class
    // needs Q_OBJECT and the .moc include at the end of the file. While it is registered, file
    // links come here and no viewer starts.
    ViewerStandIn() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Qt keeps a pointer to the handler object, so it must be unregistered before the object is
    // gone.
    ~ViewerStandIn() override { QDesktopServices::unsetUrlHandler("file"); }
    QStringList opened;

public slots:
    // Stored as a plain path, which is what the expected list is made of.
    void open(const QUrl& url) { opened.push_back(url.toLocalFile()); }
};

TEST_F(MainWindowTest, ReadmeAndLicenseOpenTheCurrentDirectorysFilesElseTheInstalledOnesElseSayWhatWasLookedFor)
{
    capwin::DriverList::install(drivers({}));
    QDir home(m_home.path());
    ASSERT_TRUE(home.mkpath("cwd") && home.mkpath("doc"));
    const QString cwd = home.filePath("cwd"), doc = home.filePath("doc");
    // Creates an empty file, closed when f goes out of scope; only its presence matters.
    auto put = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    put(doc + "/readme.txt");
    put(doc + "/license.txt");
    put(cwd + "/readme.txt"); // the current directory's copy wins; license.txt only the installed one has
    // The current directory belongs to the whole process and is put back after the window has
    // ended. A failed ASSERT inside the callbacks does not skip that, because it leaves only the
    // callback.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));

    ViewerStandIn viewer;
    std::vector<std::string> boxes;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.m_docDirectory = doc.toStdString();
            dlg.SendCommand(res::ID_README);
            dlg.SendCommand(res::ID_LICENSE);
            // Both files exist in one of the two places, so no box may have come up to this point.
            EXPECT_TRUE(boxes.empty());
            // Now neither place has readme.txt: the installed directory is pointed at a folder
            // that does not exist and the current directory's copy is deleted.
            dlg.m_docDirectory = (home.filePath("nowhere")).toStdString();
            QFile::remove(cwd + "/readme.txt");
            dlg.SendCommand(res::ID_README);
        },
        [&](ui::automation::Window& w) {
            boxes.push_back(w.messageText());
            w.pressEnter();
        });
    QDir::setCurrent(oldCwd);
    // readme.txt exists in both places and comes from the current directory, license.txt only from
    // the installed one. The failed third command adds nothing.
    EXPECT_EQ(viewer.opened, (QStringList { cwd + "/readme.txt", doc + "/license.txt" }));
    EXPECT_EQ(boxes,
        (std::vector<std::string> { "Cannot find readme.txt. Looked for:\n" + cwd.toStdString() + "/readme.txt\n"
            + home.filePath("nowhere").toStdString() + "/readme.txt" }));
}

TEST_F(MainWindowTest, CaptureOptionsFromTheMenuSwitchTheStatusWindowAndFollowItsCloseBox)
{
    capwin::DriverList::install(drivers({}));
    std::vector<std::string> seen;
    // Counts the openings of the dialog, so the callback knows which answer is due: None, then
    // Window, then just a look.
    int step = 0;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.SendCommand(res::ID_CAPTURE_OPTIONS); // None, OK
            EXPECT_FALSE(capture::statusDlg.IsWindowVisible());
            EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusNone);
            dlg.SendCommand(res::ID_CAPTURE_OPTIONS); // Window, OK
            EXPECT_TRUE(capture::statusDlg.IsWindowVisible());
            ui::automation::Window status(capture::statusDlg);
            EXPECT_EQ(status.text(res::IDC_FRAMES), "0000");
            EXPECT_EQ(status.text(res::IDC_CURRENT_FILE), "----");
            // The status window's close box chooses "None" for the next dialog.
            status.closeBox();
            EXPECT_FALSE(capture::statusDlg.IsWindowVisible());
            dlg.SendCommand(res::ID_CAPTURE_OPTIONS); // look, Cancel
        },
        [&](ui::automation::Window& w) {
            ASSERT_EQ(w.caption(), "Capture Options");
            // Read before anything is clicked, so each line shows what the previous step left
            // behind. The radio index counts from the Window button: 0 is Window and 2 is None.
            seen.push_back(w.text(res::IDC_VIDEO_BUFFERS) + " " + w.text(res::IDC_AUDIO_BUFFERS) + " "
                + w.text(res::IDC_CYCLES) + " " + std::to_string(w.radioIndex(res::IDC_STATUS_WINDOW)));
            switch (step++) {
            case 0:
                w.click(res::IDC_STATUS_NONE);
                w.click(res::IDOK);
                break;
            case 1:
                w.click(res::IDC_STATUS_WINDOW);
                w.click(res::IDOK);
                break;
            default:
                w.click(res::IDCANCEL);
            }
        });
    // The last line reads 2 although the second dialog was left with Window, because the status
    // window's close box set the choice back to None.
    EXPECT_EQ(seen, (std::vector<std::string> { "32 6 1 0", "32 6 1 2", "32 6 1 2" }));
}

TEST_F(MainWindowTest, VideoSessionsFromTheMenuEditsTheSessionWithTheDriversAsDevices)
{
    capwin::DriverList::install(drivers({ { 0, capwin::DriverList::testPattern() } }));
    std::vector<std::string> devices;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            dlg.SendCommand(res::ID_VIDEO_SESSIONS);
        },
        [&](ui::automation::Window& w) {
            // Anything other than the property sheet is dismissed, so that it cannot block the
            // command.
            if (w.kind() != ui::automation::Kind::PropertySheet) {
                w.click(res::IDOK);
                return;
            }
            EXPECT_EQ(w.caption(), "Capture Sessions");
            EXPECT_EQ(w.pageTitle(0), "Session 01");
            devices = w.comboItems(res::IDC_TIMER_DEVICE);
            // A click toggles the check box, so the flag tested at the end is set only if the
            // session starts out disabled.
            w.click(res::IDC_SESSION_ENABLED);
            w.click(res::IDOK);
        });
    // "Default" comes first and the drivers follow, so driver 0 is the second line.
    EXPECT_EQ(devices, (std::vector<std::string> { "Default", "Vidolan Test Pattern" }));
    // Tests the one bit, since other flags of the session do not matter here.
    EXPECT_TRUE(config::sessionTable[0].flags & config::SessionEnabled);
}

TEST_F(MainWindowTest, SaveSettingsThenLoadSettingsRestoresTheSessionAndTheStatusWindow)
{
    capwin::DriverList::install(drivers({}));
    // The fixture points XDG_CONFIG_HOME at a temporary folder, so the real user's settings are
    // neither read nor overwritten.
    const std::string path = m_home.filePath("config/vidolan/settings").toStdString();
    std::vector<std::string> boxes;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.SendCommand(res::ID_FILE_LOAD_SETTINGS); // nothing saved yet
            config::sessionTable[0].fileCount = 3;
            config::sessionTable[0].flags = config::SessionEnabled;
            dlg.SendCommand(res::ID_FILE_SAVE_SETTINGS);

            // Everything the load is expected to bring back is first moved away from its saved
            // value; otherwise a load that did nothing would pass.
            config::sessionTable[0].fileCount = 1;
            config::sessionTable[0].flags = 0;
            config::CaptureOptions.statusDisplay = config::StatusNone;
            capture::statusDlg.ShowWindow(ui::Show::Hide);
            dlg.SendCommand(res::ID_FILE_LOAD_SETTINGS);
            EXPECT_EQ(config::sessionTable[0].fileCount, 3);
            EXPECT_EQ(config::sessionTable[0].flags, config::SessionEnabled);
            EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusWindow);
            EXPECT_TRUE(capture::statusDlg.IsWindowVisible());
            EXPECT_EQ(ui::automation::Window(capture::statusDlg).text(res::IDC_CURRENT_FILE), "----");

            // A file broken by hand changes nothing and says where.
            QFile file(QString::fromStdString(path));
            // Opened for appending, so the saved file stays valid up to the added line, and only
            // the repeated key makes it wrong.
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("session1.fileCount = 9\n"); // given twice
            file.close();
            // 2 is neither the saved 3 nor the appended 9, so a load that applied part of the
            // broken file would be noticed.
            config::sessionTable[0].fileCount = 2;
            dlg.SendCommand(res::ID_FILE_LOAD_SETTINGS);
            EXPECT_EQ(config::sessionTable[0].fileCount, 2);
        },
        [&](ui::automation::Window& w) {
            // The question that comes with saving is answered here and not recorded, which leaves
            // one box for each of the four load and save commands.
            if (w.caption() == "Save Settings") {
                w.click(ui::IDNO); // every start still begins with the defaults
                return;
            }
            boxes.push_back(w.caption() + " | " + w.messageText() + " | " + std::to_string(w.messageIcon()));
            w.click(res::IDOK);
        });
    const std::string info = std::to_string(int(ui::MsgIcon::Information));
    const std::string error = std::to_string(int(ui::MsgIcon::Error));
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "Vidolan | No saved settings in " + path + ". | " + info);
    EXPECT_EQ(boxes[1], "Vidolan | Settings saved to " + path + ". | " + info);
    EXPECT_EQ(boxes[2], "Vidolan | Settings loaded from " + path + ". | " + info);
    // Only the beginning is compared and the line number left open, since it depends on how many
    // lines the saved file has.
    EXPECT_EQ(boxes[3].rfind("Error | " + path + ", line ", 0), 0u) << boxes[3];
    EXPECT_NE(boxes[3].find("\"session1.fileCount\" is given twice | " + error), std::string::npos) << boxes[3];
}

TEST_F(MainWindowTest, SettingsFileFromTheCommandLineIsLoadedOnceTheWindowRuns)
{
    capwin::DriverList::install(drivers({}));
    // This test does not use runMainWindow, so the environment goes to theApp, for the window that
    // InitInstance makes itself.
    app::theApp.m_captureEnvironment = m_environment;
    std::vector<std::string> boxes;
    int32_t fileCountSeen = 0;
    bool statusShown = true;
    // One script serves both cases: it notes what the running window shows and then ends it, which
    // lets InitInstance return.
    ui::automation::ScopedScript script([&](ui::automation::Window& w) {
        if (w.dialog() == app::theApp.m_pMainWnd) {
            // The file is loaded only once the window runs, so events get time before the values
            // are read.
            settle(200);
            fileCountSeen = config::sessionTable[0].fileCount;
            statusShown = capture::statusDlg.IsWindowVisible();
            app::theApp.m_pMainWnd->SendCommand(res::ID_EXIT);
        } else {
            boxes.push_back(w.caption() + " | " + w.messageText());
            w.click(res::IDOK);
        }
    });
    // The text of a settings file and what the window must show after starting with it; an empty
    // box means that none may appear.
    struct Cases {
        std::string text;
        int32_t fileCount;
        bool statusShown;
        std::string box;
    };
    const std::string path = m_home.filePath("mine.settings").toStdString();
    for (const Cases& c : std::vector<Cases> {
             // Loaded as File > Load Settings loads, without its confirmation; the display choice applies.
             { "session1.fileCount = 3\noptions.statusDisplay = 2\n", 3, false, "" },
             // A bad file: the window starts from the defaults and says where the file is wrong.
             { "session1.fileCount = 3\nsession1.fileCount = 4\n", 1, true,
                 "Error | " + path + ", line 2: \"session1.fileCount\" is given twice" },
         }) {
        SCOPED_TRACE(c.text);
        QFile file(QString::fromStdString(path));
        // Truncated, or the second case would still contain lines of the first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text.c_str());
        file.close();
        boxes.clear();
        app::theApp.m_settingsFile = path;
        app::theApp.InitInstance();
        // The second case expects 1, not 3: its first line is valid, but a file with an error is
        // not applied in part. It also shows that start-up resets the 3 left by the first case.
        EXPECT_EQ(fileCountSeen, c.fileCount);
        EXPECT_EQ(statusShown, c.statusShown);
        if (c.box.empty())
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        else
            EXPECT_EQ(boxes, std::vector<std::string> { c.box });
    }
    // theApp lives as long as the test program, so what was set here would otherwise reach the
    // tests that run later.
    app::theApp.m_settingsFile.clear();
    app::theApp.m_captureEnvironment = {};
}

// The window starts from the defaults unless Save Settings was told to start with the saved ones; then the status
// window says where the settings came from.
TEST_F(MainWindowTest, TheSavedSettingsAreStartedWithOnlyWhenSavedSo)
{
    capwin::DriverList::install(drivers({}));
    app::theApp.m_captureEnvironment = m_environment;
    // Must be on for InitInstance to consider the saved settings at all, and is switched off again
    // at the end of the test.
    app::theApp.m_startFromSavedSettings = true;
    const std::string path = m_home.filePath("config/vidolan/settings").toStdString();
    // When the second pass begins, the file of the first is still there, but saved with No, so
    // that start too uses the defaults until the script changes the file count.
    for (bool startWithThem : { false, true }) {
        SCOPED_TRACE(startWithThem ? "saved to start with" : "saved only");
        // Save: a session of three files, and the answer to the question.
        ui::automation::ScopedScript saving([&](ui::automation::Window& w) {
            if (w.dialog() == app::theApp.m_pMainWnd) {
                // Set in the running window, because start-up would overwrite a value set before
                // it.
                config::sessionTable[0].fileCount = 3;
                app::theApp.m_pMainWnd->SendCommand(res::ID_FILE_SAVE_SETTINGS);
                app::theApp.m_pMainWnd->SendCommand(res::ID_EXIT);
            } else {
                // The question after Save Settings gets the answer under test; each other box,
                // such as the confirmation, is closed with OK.
                w.click(w.caption() == "Save Settings" ? (startWithThem ? ui::IDYES : ui::IDNO) : res::IDOK);
            }
        });
        app::theApp.InitInstance();

        // The next start.
        int32_t fileCount = 0;
        std::string statusFile;
        // Made while the saving script still exists, and takes over from it for the second start.
        ui::automation::ScopedScript starting([&](ui::automation::Window& w) {
            if (w.dialog() == app::theApp.m_pMainWnd) {
                settle(200);
                fileCount = config::sessionTable[0].fileCount;
                statusFile = ui::automation::Window(capture::statusDlg).text(res::IDC_CURRENT_FILE);
                app::theApp.m_pMainWnd->SendCommand(res::ID_EXIT);
            } else {
                // No box is expected at this start. It is reported with its text and still closed,
                // so that the run can end.
                ADD_FAILURE() << w.caption() << ": " << w.messageText();
                w.click(res::IDOK);
            }
        });
        app::theApp.InitInstance();
        if (startWithThem) {
            // The count was set back by the new start and can be 3 only through the file; the
            // status window names that file in place of the usual dashes.
            EXPECT_EQ(fileCount, 3);
            EXPECT_EQ(statusFile, "Settings from " + path);
        } else {
            EXPECT_EQ(fileCount, 1);
            EXPECT_EQ(statusFile, "----");
        }
    }
    app::theApp.m_startFromSavedSettings = false;
    app::theApp.m_captureEnvironment = {};
}

#include "MainWindowTest.moc"
