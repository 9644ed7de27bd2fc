/*
 * Checks how the main window connects, switches and disconnects capture drivers, and how the
 * window and the picture size themselves to the video. A test installs its driver list before
 * runMainWindow, because start-up connects driver 0 on a worker thread. The first callback then
 * acts in the main window, while the second answers the other dialogs and boxes. Tests call
 * WaitForConnectWorkers before trusting the title or the connection, and poll with waitUntil for
 * sizes that arrive with later events. What the second callback sees is kept in locals of the test
 * and mostly compared after the window has ended.
 */
#include "MainWindowFixture.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Starts from the test pattern entry and replaces only name and version, so how the driver behaves
// (overlay, refused connection) comes from the options alone.
capwin::DriverEntry named(std::string name, std::string version, capwin::TestPatternOptions options = {})
{
    capwin::DriverEntry entry = capwin::DriverList::testPattern(options);
    entry.name = std::move(name);
    entry.version = std::move(version);
    return entry;
}

// For use while a driver is connected: without one capGetStatus fails and the expectation here
// fails the test. A test that wants that failure calls capGetStatus itself.
capwin::CAPSTATUS status(app::CCaptureDlg& dlg)
{
    capwin::CAPSTATUS s;
    EXPECT_TRUE(app::capGetStatus(dlg.m_hWndCap, s));
    return s;
}

// With no capture window the size is -1 by -1, which cannot be mistaken for the 0 by 0 of a window
// that exists but has no driver connected.
QSize captureWindowSize(app::CCaptureDlg& dlg)
{
    return dlg.m_hWndCap ? dlg.m_hWndCap->size() : QSize(-1, -1);
}

// Takes right and bottom as width and height, which is correct because a client rectangle starts
// at 0, 0.
QSize clientSize(app::CCaptureDlg& dlg)
{
    records::RECT rc = dlg.GetClientRect();
    return QSize(rc.right, rc.bottom);
}

// The client area fitted to a video: the video's size, wider only where the window's title needs the room.
QSize fitted(app::CCaptureDlg& dlg, int cx, int cy)
{
    // With a minimum width of 380, a 320 by 240 video gives 380 by 240, while a 640 by 480 one
    // stays 640 by 480. The height is never adjusted.
    return QSize(std::max(cx, dlg.window() ? dlg.window()->minimumWidth() : 0), cy);
}

// Copied out of a message box while it is open, so that the test can still compare it after the
// box is gone.
struct Box {
    std::string caption, text;
    int icon;
};

} // namespace

TEST_F(MainWindowTest, WithoutDriverNoBoxAndTheDriversListOffersOnlyNoCaptureDriver)
{
    capwin::DriverList::install(drivers({}));
    std::vector<std::string> boxes;
    std::vector<std::string> listed;
    // No combo selection the test expects is -2, so a callback that never ran shows up as a
    // failure below.
    int selected = -2;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            // The start-up title already reads so before the worker has tried: wait for the worker itself.
            dlg.WaitForConnectWorkers();
            // A failed ASSERT leaves only this callback. The fixture then still sends Exit, so the
            // window closes and the test goes on to the checks after runMainWindow.
            ASSERT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");
            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
            // Connect tried index 0 again, with the same result.
            dlg.WaitForConnectWorkers();
            EXPECT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");
            EXPECT_EQ(dlg.m_nDriverIndex, 0);
        },
        [&](ui::automation::Window& w) {
            // A box is recorded and dismissed instead of failing here: left open it would hold up
            // the run, and its text makes the later failure message useful.
            if (w.kind() == ui::automation::Kind::MessageBox) {
                boxes.push_back(w.messageText());
                w.click(res::IDOK);
                return;
            }
            EXPECT_EQ(w.caption(), "Capture Drivers");
            listed = w.comboItems(res::IDC_DRIVER_LIST);
            selected = w.comboSelection(res::IDC_DRIVER_LIST);
            w.click(res::IDC_CONNECT);
        });
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(listed, std::vector<std::string> { "No Capture Driver" });
    EXPECT_EQ(selected, 0);
}

TEST_F(MainWindowTest, ConnectsDriverZeroAtStartAndFitsTheWindowAroundThePreview)
{
    capwin::DriverList::install(drivers({ { 0, named("Camera A", "Version: 1.2") } }));
    runMainWindow([&](app::CCaptureDlg& dlg) {
        dlg.WaitForConnectWorkers();
        ASSERT_EQ(dlg.GetWindowText(), "Vidolan - Camera A Version: 1.2");
        // Both conditions are needed: the worker being done does not mean that the window has
        // painted and taken its new size.
        ASSERT_TRUE(waitUntil([&] { return dlg.m_nPaintState == 1 && clientSize(dlg) == fitted(dlg, 320, 240); }));
        capwin::CAPSTATUS s = status(dlg);
        EXPECT_TRUE(s.fLiveWindow) << "a driver without overlay previews";
        EXPECT_FALSE(s.fOverlayWindow);
        EXPECT_EQ(captureWindowSize(dlg), QSize(320, 240));
        // Only the width can exceed the video here, because of the title. A client 380 wide puts
        // the picture at x = (380 - 320) / 2 = 30, and y stays 0.
        EXPECT_EQ(dlg.m_hWndCap->pos(), QPoint((clientSize(dlg).width() - 320) / 2, 0)) << "centred";
        // The window is at least as wide as its title drawn bold beside the title bar's buttons, and the user
        // cannot make it narrower.
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int title = QFontMetrics(bold).horizontalAdvance(dlg.window()->windowTitle());
        EXPECT_GE(dlg.window()->minimumWidth(), title + 60);
        EXPECT_GE(dlg.window()->width(), dlg.window()->minimumWidth());
        EXPECT_EQ(dlg.m_DriverCaps.fCaptureInitialized, 1);

        // A new format refits the window at once.
        records::BITMAPINFOHEADER format;
        // The current format is read first and only its size fields are changed, so the rest stays
        // as the driver reported it.
        ASSERT_EQ(dlg.m_hWndCap->getVideoFormat(&format, sizeof format), sizeof format);
        format.biWidth = 640;
        format.biHeight = 480;
        // Three bytes a pixel. A row of 640 * 3 = 1920 bytes is already a multiple of four, so the
        // image needs no row padding.
        format.biSizeImage = 640 * 480 * 3;
        ASSERT_TRUE(dlg.m_hWndCap->setVideoFormat(&format, sizeof format));
        dlg.FitWindowToVideo();
        EXPECT_TRUE(waitUntil([&] { return clientSize(dlg) == fitted(dlg, 640, 480); }));
        EXPECT_EQ(captureWindowSize(dlg), QSize(640, 480));
        // The idle screen's paints do not undo the fit while the driver is connected.
        settle(200);
        EXPECT_EQ(clientSize(dlg), fitted(dlg, 640, 480));
    });
}

TEST_F(MainWindowTest, AVideoLargerThanTheScreenIsScaledDownToFitAndThePictureScalesWithTheWindowTheUserSizes)
{
    capwin::DriverList::install(drivers({ { 0, named("Camera A", "Version: 1.2") } }));
    // The lambda returns nothing because ASSERT needs that; a failure in it ends the lambda, not
    // the test.
    auto setFormat = [](app::CCaptureDlg& dlg, int width, int height) {
        records::BITMAPINFOHEADER format;
        ASSERT_EQ(dlg.m_hWndCap->getVideoFormat(&format, sizeof format), sizeof format);
        format.biWidth = width;
        format.biHeight = height;
        format.biSizeImage = uint32_t(width * height * 3);
        ASSERT_TRUE(dlg.m_hWndCap->setVideoFormat(&format, sizeof format));
    };
    // Gives the window a client area of that size, as a drag on its border does.
    auto resizeClient = [](app::CCaptureDlg& dlg, QSize client) {
        // SetWindowSize takes the outer size, so the frame is added: an outer 470 by 340 around a
        // client of 460 by 300 means 10 and 40 more, and a client of 400 by 300 needs 410 by 340.
        records::RECT window = dlg.GetWindowRect(), now = dlg.GetClientRect();
        dlg.SetWindowSize(client.width() + (window.right - window.left) - now.right,
            client.height() + (window.bottom - window.top) - now.bottom);
    };
    auto centred = [](app::CCaptureDlg& dlg) {
        const QSize client = clientSize(dlg), shown = captureWindowSize(dlg);
        return dlg.m_hWndCap->pos()
            == QPoint((client.width() - shown.width()) / 2, (client.height() - shown.height()) / 2);
    };
    runMainWindow([&](app::CCaptureDlg& dlg) {
        // The idle screen is 300 high, so a height of 240 cannot be seen before the driver has
        // connected and the window was fitted.
        ASSERT_TRUE(waitUntil([&] { return dlg.m_nPaintState == 1 && clientSize(dlg) == fitted(dlg, 320, 240); }));
        EXPECT_FALSE(status(dlg).fScale) << "a video that fits is shown at its own size";

        const QRect screen = dlg.window()->screen()->availableGeometry();
        // On a taller screen the video might fit unscaled, and the checks below would prove
        // nothing.
        ASSERT_LT(screen.height(), 1080) << "the fixture's video must be taller than the screen";
        setFormat(dlg, 1920, 1080);
        dlg.FitWindowToVideo();
        // The resulting size depends on the screen, so there is no exact value to poll for; the
        // events simply get time to run.
        settle(100);
        // frameGeometry includes title bar and borders, so the whole window has to be on the
        // screen, not just the picture.
        EXPECT_TRUE(screen.contains(dlg.window()->frameGeometry()))
            << "window " << dlg.window()->frameGeometry().width() << "x" << dlg.window()->frameGeometry().height();
        QSize shown = captureWindowSize(dlg);
        EXPECT_LT(shown.width(), 1920);
        // Rounding to whole pixels needs the tolerance: 1000 by 562, for example, gives 16.01.
        EXPECT_NEAR(shown.width() * 9.0 / shown.height(), 16.0, 0.1) << "the aspect ratio is kept";
        // The picture must touch the client area in at least one direction, or it would be smaller
        // than needed.
        EXPECT_TRUE(shown.width() == clientSize(dlg).width() || shown.height() == clientSize(dlg).height());
        EXPECT_TRUE(centred(dlg));
        EXPECT_TRUE(status(dlg).fScale);

        // The user's size stays, and the picture scales into it.
        resizeClient(dlg, QSize(400, 300));
        // A fixed wait on purpose: waitUntil would return as soon as the size is right and miss a
        // later paint that changes it back.
        settle(200);
        EXPECT_EQ(clientSize(dlg), QSize(400, 300)) << "the window does not snap back";
        // The smaller ratio decides: 400 / 1920 is less than 300 / 1080, so the width is filled
        // and the height is 400 * 9 / 16 = 225. Centred, that leaves 75 / 2 = 37 pixels above.
        EXPECT_EQ(captureWindowSize(dlg), QSize(400, 225));
        EXPECT_TRUE(centred(dlg));

        // At the video's own size the picture is shown 1:1.
        setFormat(dlg, 640, 480);
        resizeClient(dlg, QSize(640, 480));
        settle(200);
        EXPECT_EQ(captureWindowSize(dlg), QSize(640, 480));
        EXPECT_EQ(dlg.m_hWndCap->pos(), QPoint(0, 0));
        EXPECT_FALSE(status(dlg).fScale);
    });
}

TEST_F(MainWindowTest, OverlayDriverStartsInOverlayAndTheTitleHasOneBlankBeforeAnEmptyVersion)
{
    capwin::TestPatternOptions overlay;
    overlay.overlay = true;
    capwin::DriverList::install(drivers({ { 0, named("Overlay Card", "", overlay) } }));
    runMainWindow([&](app::CCaptureDlg& dlg) {
        // The worker's steps interleave with ours: wait for the worker to finish, then for the fit to show.
        dlg.WaitForConnectWorkers();
        ASSERT_TRUE(waitUntil([&] { return captureWindowSize(dlg) == QSize(320, 240); }));
        EXPECT_EQ(dlg.GetWindowText(), "Vidolan - Overlay Card ");
        capwin::CAPSTATUS s = status(dlg);
        // The opposite of a driver without overlay, which previews: just one of the two modes is
        // on after connecting.
        EXPECT_TRUE(s.fOverlayWindow);
        EXPECT_FALSE(s.fLiveWindow);
        EXPECT_EQ(dlg.m_DriverCaps.fHasOverlay, 1);
    });
}

TEST_F(MainWindowTest, RefusedConnectionOfANamedDriverIsReportedAndLeavesTheIdleScreen)
{
    capwin::TestPatternOptions refuse;
    refuse.refuseConnect = true;
    capwin::DriverList::install(drivers({ { 0, named("Broken Cam", "1.0", refuse) } }));
    std::vector<Box> boxes;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            // Title and size read so before the worker has run too: wait for the worker itself.
            dlg.WaitForConnectWorkers();
            ASSERT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");
            // The capture window still exists, only emptied; a missing one would read as -1 by -1.
            EXPECT_EQ(captureWindowSize(dlg), QSize(0, 0));
            capwin::CAPSTATUS s;
            EXPECT_FALSE(app::capGetStatus(dlg.m_hWndCap, s));
            EXPECT_TRUE(waitUntil([&] { return clientSize(dlg) == QSize(460, 300); }));
        },
        [&](ui::automation::Window& w) {
            ASSERT_EQ(w.kind(), ui::automation::Kind::MessageBox);
            boxes.push_back({ w.caption(), w.messageText(), w.messageIcon() });
            w.click(res::IDOK);
        });
    // Exactly one box: an unnamed index 0 fails silently, but a driver that has a name is
    // reported, and reported once.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Cannot Connect to Broken Cam");
    EXPECT_EQ(boxes[0].icon, int(ui::MsgIcon::Error));
}

TEST_F(MainWindowTest, AConnectWorkerEndedByAnExceptionDoesNotKeepTheProgramFromEnding)
{
    capwin::TestPatternOptions refuse;
    refuse.refuseConnect = true;
    capwin::DriverList::install(drivers({ { 0, named("Broken Cam", "1.0", refuse) } }));
    std::atomic<bool> boxSeen { false };
    // Atomic because the watchdog thread reads it while the test's thread sets it.
    std::atomic<bool> ended { false };
    // Waiting for the workers must come back; a hang here would keep the program from ever ending.
    std::thread watchdog([&] {
        // At most 1500 waits of 10 ms, about 15 seconds, but the flag is looked at before each
        // one, so a normal run is held up by no more than about one wait.
        for (int i = 0; i < 1500 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A test failure would not help here, since the thread to report it would be the one that
        // hangs; ending the process does.
        if (!ended) {
            std::fprintf(stderr, "waiting for the connect workers never ended\n");
            std::abort();
        }
    });
    // Exit must not come before the box has appeared, or the exception might never be thrown while
    // the window runs.
    runMainWindow([&](app::CCaptureDlg&) { EXPECT_TRUE(waitUntil([&] { return boxSeen.load(); })); },
        [&](ui::automation::Window&) {
            boxSeen = true;
            // The failure reaches the worker, which the exception then ends.
            throw std::runtime_error("script fault");
        });
    // Reaching this line is the proof, since runMainWindow itself waits for the workers. The flag
    // has to be set before join, which would otherwise last until the watchdog aborts.
    ended = true;
    watchdog.join();
    EXPECT_TRUE(boxSeen);
}

TEST_F(MainWindowTest, DriversListStopsAtTheFirstGapAndConnectSwitchesDrivers)
{
    // Index 1 is left free. The dialog lists the unbroken run from index 0, so a line's position
    // in it equals its driver index.
    capwin::DriverList::install(drivers({ { 0, named("First", "1") }, { 2, named("Third", "3") } }));
    std::vector<std::string> listed;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            ASSERT_EQ(dlg.GetWindowText(), "Vidolan - First 1");
            EXPECT_EQ(dlg.m_strDriverName[2], "Third") << "the table keeps the higher index";
            EXPECT_EQ(dlg.m_strDriverName[1], "");
            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
        },
        [&](ui::automation::Window& w) {
            listed = w.comboItems(res::IDC_DRIVER_LIST);
            EXPECT_EQ(w.comboSelection(res::IDC_DRIVER_LIST), 0);
            w.pressEscape();
        });
    EXPECT_EQ(listed, std::vector<std::string> { "First" });
}

TEST_F(MainWindowTest, DisconnectEmptiesTheWindowKeepsIndexAndCapsAndTheIdleScreenReturns)
{
    capwin::DriverList::install(drivers({ { 0, named("Alpha", "A") }, { 1, named("Beta", "B") } }));
    std::vector<std::string> boxes;
    // Also tells the callback how far the test is: -2 until the first drivers dialog, -1 once Beta
    // was chosen there, then the selection found in the second dialog.
    int preselected = -2;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            ASSERT_EQ(dlg.GetWindowText(), "Vidolan - Alpha A");
            // Connect the second driver from the dialog (its worker runs after the dialog has closed).
            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
            dlg.WaitForConnectWorkers();
            EXPECT_EQ(dlg.GetWindowText(), "Vidolan - Beta B");
            EXPECT_EQ(dlg.m_nDriverIndex, 1);
            ASSERT_TRUE(waitUntil([&] { return clientSize(dlg) == fitted(dlg, 320, 240); }));
            // A copy from before the disconnect, compared byte by byte afterwards, so a change to
            // any capability shows without naming the fields.
            capwin::CAPDRIVERCAPS capsBefore = dlg.m_DriverCaps;

            dlg.SendCommand(res::ID_DISCONNECT_DRIVER);
            EXPECT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");
            EXPECT_EQ(captureWindowSize(dlg), QSize(0, 0));
            // The index outlives the connection, and the drivers dialog opened at the end takes
            // its selection from it.
            EXPECT_EQ(dlg.m_nDriverIndex, 1);
            EXPECT_EQ(std::memcmp(&capsBefore, &dlg.m_DriverCaps, sizeof capsBefore), 0);
            // The next paint shows the idle screen at its own 460 by 300, not at the video's size, which would cut
            // the names.
            EXPECT_TRUE(waitUntil([&] { return clientSize(dlg) == QSize(460, 300); }))
                << clientSize(dlg).width() << "x" << clientSize(dlg).height();

            // A second disconnect has nothing to disconnect.
            dlg.SendCommand(res::ID_DISCONNECT_DRIVER);
            EXPECT_EQ(dlg.GetWindowText(), "Vidolan - No Capture Driver");

            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
        },
        [&](ui::automation::Window& w) {
            if (w.kind() == ui::automation::Kind::MessageBox) {
                boxes.push_back(w.caption() + ": " + w.messageText());
                w.click(res::IDOK);
            } else if (preselected == -2 && boxes.empty()) {
                w.selectComboItem(res::IDC_DRIVER_LIST, 1);
                w.click(res::IDC_CONNECT);
                preselected = -1;
            } else {
                preselected = w.comboSelection(res::IDC_DRIVER_LIST);
                w.pressEscape();
            }
        });
    EXPECT_EQ(boxes, std::vector<std::string> { "Error: Cannot Disconnect Driver" });
    EXPECT_EQ(preselected, 1) << "the dialog still preselects the disconnected driver";
}

TEST_F(MainWindowTest, ACameraPluggedInWhileRunningIsOfferedInTheDriversDialog)
{
    // A device folder of our own, and a list built from it as the program builds its own from /dev: a node
    // file's text names its camera.
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    const std::filesystem::path folder = dev.path().toStdString();
    // Holds its own copy of the folder, because the driver list keeps this function and may call
    // it later.
    auto build = [folder] {
        capwin::DriverList list;
        // The test pattern takes index 0 in every rebuild, so the connected driver cannot move
        // when a camera appears.
        list.set(0, capwin::DriverList::testPattern());
        int index = 1;
        // The index advances only for a node that opens, which keeps the list without gaps: with
        // video1 alone its camera gets index 1, not 2.
        for (const char* node : { "video0", "video1" })
            if (std::ifstream file(folder / node); file) {
                std::string card;
                std::getline(file, card);
                capwin::DriverEntry entry = named(card, "Version: 1");
                entry.identity = "v4l2 " + card;
                entry.node = folder / node;
                list.set(index++, entry);
            }
        return list;
    };
    auto list = std::make_shared<capwin::DriverList>(build());
    list->setSource(folder, build);
    capwin::DriverList::install(list);
    std::vector<std::vector<std::string>> listed;
    runMainWindow(
        [&](app::CCaptureDlg& dlg) {
            dlg.WaitForConnectWorkers();
            ASSERT_EQ(dlg.GetWindowText(),
                "Vidolan - " + std::string(capwin::TestPatternDriver::Name) + " " + capwin::TestPatternDriver::Version);
            // Opened once before the camera exists, to record the list without it and show that
            // the later entry comes from the new file.
            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
            // The temporary stream is destroyed at the end of this statement, so the name is
            // written and the file closed before the wait begins.
            std::ofstream(folder / "video1") << "USB Camera\n";
            // settle processes events while it waits, which gives a change in the folder the
            // chance to be noticed.
            settle(300);
            dlg.SendCommand(res::ID_CAPTURE_DRIVERS);
            EXPECT_EQ(dlg.m_strDriverName[1], "USB Camera");
            EXPECT_EQ(dlg.m_nDriverIndex, 0) << "the connected driver keeps its index";
        },
        [&](ui::automation::Window& w) {
            listed.push_back(w.comboItems(res::IDC_DRIVER_LIST));
            w.pressEscape();
        });
    const std::string pattern = capwin::TestPatternDriver::Name;
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>> { { pattern }, { pattern, "USB Camera" } }));
}
