// Property sheets, message boxes, calls from worker threads, and the automation watchdog.

#include "UiTestSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Threads.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

using namespace ui;
using automation::Kind;
using automation::ScopedScript;
using automation::Window;
using uitest::dlg;

namespace {

// Drives property sheets, message boxes, worker-thread calls and the automation watchdog through
// scripts instead of a user. A test installs a ScopedScript and then calls DoModal or MessageBox,
// which block; the script is handed the open window, types and clicks in it, and the blocking call
// returns the answer that the test checks. The same script is also called for a box that opens on
// top of a dialog, so several scripts branch on the window's kind first. Pages write their
// callbacks into one log shared through the fixture, which is how the order of calls is proved.
constexpr int PageId = 151;

// A page that records what the sheet asks of it.
class Page : public PropertyPage {
public:
    Page(std::vector<std::string>& log, std::string name)
        : PropertyPage(PageId)
        , m_log(log)
        , m_name(std::move(name))
    {
    }
    // Starts at 1 so that a cancelled edit can be told from a stored one: after typing 3 and
    // cancelling, the value must still be 1.
    int files { 1 };
    std::string fileName;

protected:
    bool OnInitDialog() override
    {
        m_log.push_back(m_name + " init");
        return PropertyPage::OnInitDialog();
    }
    // One routine serves both directions: it fills the edits from the members when the page starts
    // and reads them back when the page is left or OK is pressed. The integer overload on 1004 is
    // what makes text such as "many" refusable.
    void DoDataExchange(DataExchange& dx) override
    {
        dx.text(1004, files);
        dx.text(1007, fileName);
    }
    // Logs before handing on to the base class, so the entry marks when the sheet made the call.
    void OnOK() override
    {
        m_log.push_back(m_name + " ok");
        PropertyPage::OnOK();
    }
    void OnCancel() override { m_log.push_back(m_name + " cancel"); }

private:
    // A reference to the fixture's vector, so pages of one sheet interleave their entries in a
    // single sequence. The vector must outlive the pages, which holds because they are locals of
    // the test body.
    std::vector<std::string>& m_log;
    std::string m_name;
};

class UiSheetTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The static text stands directly before edit 1004 because the sheet test expects that
        // edit to take "Number of Files" as its accessible name.
        DialogTemplate page = dlg(PageId, "Page", 213, 60,
            {
                control(StaticId, ControlKind::Static, "Number of Files", 13, 13, 66, 8),
                control(1004, ControlKind::Edit, "", 13, 24, 37, 12),
                control(1007, ControlKind::Edit, "", 60, 24, 84, 12),
            },
            Child | Visible);
        Resources::addDialog(page);
    }
    std::vector<std::string> log;
};

} // namespace

// Covers a page left by its tab, the page in front at OK and a page never shown. The third page is
// started only while OK is being handled, so its "init" comes after "p2 ok".
TEST_F(UiSheetTest, OkReadsEveryPageInOrderAndEndsWithOk)
{
    Page first(log, "p1"), second(log, "p2"), third(log, "p3");
    first.SetTitle("Session 01");
    second.SetTitle("Session 02");
    third.SetTitle("Session 03");
    first.fileName = "D:\\a";
    second.fileName = "D:\\b";
    PropertySheet sheet("Capture Sessions");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    sheet.AddPage(&third);
    ScopedScript script([&](Window& w) {
        EXPECT_EQ(w.kind(), Kind::PropertySheet);
        EXPECT_EQ(w.caption(), "Capture Sessions");
        EXPECT_EQ(w.pageCount(), 3);
        EXPECT_EQ(w.pageTitle(1), "Session 02");
        EXPECT_EQ(w.currentPage(), 0);
        EXPECT_EQ(log, std::vector<std::string> { "p1 init" }); // pages start when first shown
        EXPECT_EQ(w.text(1007), "D:\\a");
        EXPECT_EQ(w.accessibleName(1004), "Number of Files");
        w.type(1007, "D:\\a2");
        EXPECT_TRUE(w.selectPage(1));
        EXPECT_EQ(w.text(1007), "D:\\b");
        w.type(1004, "4");
        EXPECT_FALSE(w.exists(IDOK + 1000));
        EXPECT_EQ(w.text(IDOK), "OK");
        w.click(IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The page never shown was filled before its OnOK, so that every page's OnOK sees its controls.
    EXPECT_EQ(log, (std::vector<std::string> { "p1 init", "p2 init", "p1 ok", "p2 ok", "p3 init", "p3 ok" }));
    EXPECT_EQ(first.fileName, "D:\\a2"); // read when its tab was left
    EXPECT_EQ(second.files, 4); // read by OK on the current page
    EXPECT_FALSE(first.hasWindow());
    EXPECT_FALSE(sheet.window());
}

// Runs one sheet three times, through the Cancel button, Esc and the close box, so it also needs
// DoModal to be repeatable and to start the pages afresh each round.
TEST_F(UiSheetTest, CancelRunsNoOnOk)
{
    Page first(log, "p1"), second(log, "p2");
    PropertySheet sheet("Capture Sessions");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    for (int how = 0; how < 3; ++how) {
        // The log belongs to the fixture and would otherwise still hold the previous round's
        // entries.
        log.clear();
        ScopedScript script([&](Window& w) {
            w.type(1004, "3");
            if (how == 0)
                w.click(IDCANCEL);
            else if (how == 1)
                w.pressEscape();
            else
                w.closeBox();
        });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL) << how;
        // The second page was never shown, so it gets neither an init nor a cancel.
        EXPECT_EQ(log, (std::vector<std::string> { "p1 init", "p1 cancel" })) << how;
        EXPECT_EQ(first.files, 1) << how;
    }
}

TEST_F(UiSheetTest, ARefusedValueKeepsThePageInFront)
{
    Page first(log, "p1"), second(log, "p2");
    PropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    int boxes = 0;
    ScopedScript script([&](Window& w) {
        // Reached while the outer call of this script is still inside selectPage or click, waiting
        // for the error box to be answered.
        if (w.kind() == Kind::MessageBox) {
            ++boxes;
            EXPECT_EQ(w.messageText(), "Please enter an integer.");
            w.click(IDOK);
            return;
        }
        w.type(1004, "many");
        EXPECT_FALSE(w.selectPage(1));
        EXPECT_EQ(w.currentPage(), 0);
        // The second refusal: "many" is still in the edit, so OK raises the box again and click
        // returns with the sheet open. With the tab change before it, that makes the two boxes
        // counted below.
        w.click(IDOK);
        EXPECT_TRUE(w.isOpen());
        w.type(1004, "2");
        w.click(IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(first.files, 2);
}

TEST_F(UiSheetTest, MessageBoxAnswersThroughTheHook)
{
    struct Case {
        MsgButtons buttons;
        int click; // 0: Esc
        int result;
    };
    // Esc gives the answer that declines: IDCANCEL with OK and Cancel, IDNO with Yes and No. A box
    // with OK alone can only answer IDOK.
    const std::vector<Case> cases {
        { MsgButtons::Ok, IDOK, IDOK },
        { MsgButtons::Ok, 0, IDOK },
        { MsgButtons::OkCancel, IDOK, IDOK },
        { MsgButtons::OkCancel, IDCANCEL, IDCANCEL },
        { MsgButtons::OkCancel, 0, IDCANCEL },
        { MsgButtons::YesNo, IDYES, IDYES },
        { MsgButtons::YesNo, IDNO, IDNO },
        { MsgButtons::YesNo, 0, IDNO },
    };
    for (const Case& k : cases) {
        ScopedScript script([&](Window& w) {
            EXPECT_EQ(w.kind(), Kind::MessageBox);
            EXPECT_EQ(w.messageText(), "Files exist! Data will be erased.  Proceed?");
            EXPECT_EQ(w.caption(), "Vidolan"); // no caption of its own: the application's name
            EXPECT_EQ(w.messageIcon(), static_cast<int>(MsgIcon::Question));
            EXPECT_EQ(w.messageButtons(), static_cast<int>(k.buttons));
            if (k.click)
                w.click(k.click);
            else
                w.pressEscape();
        });
        EXPECT_EQ(MessageBox(nullptr, "Files exist! Data will be erased.  Proceed?", "", MsgIcon::Question, k.buttons),
            k.result);
    }
    ScopedScript script([&](Window& w) {
        EXPECT_EQ(w.caption(), "Error");
        EXPECT_EQ(w.messageIcon(), static_cast<int>(MsgIcon::Error));
        EXPECT_THROW(w.click(IDYES), std::logic_error); // an OK box has no Yes
        w.click(IDOK);
    });
    EXPECT_EQ(MessageBox(nullptr, "Cannot Disconnect Driver", "Error", MsgIcon::Error), IDOK);
}

TEST_F(UiSheetTest, WorkerCallsRunOnTheUiThreadWhileAModalDialogRuns)
{
    Resources::addDialog(
        dlg(135, "Capture Drivers", 141, 78, { control(IDCANCEL, ControlKind::PushButton, "Cancel", 14, 50, 50, 14) }));
    Dialog d(135);
    std::atomic<bool> workerDone { false };
    std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int boxAnswer = 0;
    std::string boxSeen;
    ScopedScript script([&](Window& w) {
        if (w.kind() == Kind::MessageBox) {
            boxSeen = w.messageText();
            w.click(IDOK);
            return;
        }
        // The script returns with the dialog open; the worker's calls arrive through the dialog's loop.
        startWorkerThread([&] {
            callOnUiThread([&] { ranOn = std::this_thread::get_id(); });
            d.SetWindowText("Vidolan - Test Pattern"); // a window operation from the worker, as a sent message
            // Stored before the worker asks for EndDialog, so the answer is in place by the time
            // DoModal returns.
            boxAnswer = MessageBox(d.window(), "Cannot Connect to Test Pattern", "Error", MsgIcon::Error);
            callOnUiThread([&] { d.EndDialog(7); });
            workerDone = true;
        });
    });
    EXPECT_EQ(d.DoModal(), 7);
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(boxSeen, "Cannot Connect to Test Pattern");
    EXPECT_EQ(boxAnswer, IDOK);
    // DoModal can return before the worker reaches its last line. Waits up to 200 times 5 ms,
    // about one second, for the flag.
    for (int i = 0; i < 200 && !workerDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(workerDone);
}

TEST_F(UiSheetTest, CallOnUiThreadRunsDirectlyOnTheUiThreadAndPassesExceptionsBack)
{
    bool ran = false;
    // No event loop is running here, so a call that was merely queued would leave the flag false
    // at the next check.
    callOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(isUiThread());

    // 0 means still running, 1 that the call returned normally, 2 that the exception arrived in
    // the worker.
    std::atomic<int> outcome { 0 };
    startWorkerThread([&] {
        EXPECT_FALSE(isUiThread());
        try {
            callOnUiThread([] { throw std::runtime_error("refused"); });
            outcome = 1;
        } catch (const std::runtime_error&) {
            outcome = 2;
        }
    });
    for (int i = 0; i < 400 && outcome == 0; ++i) {
        // The worker's call can run only when this thread handles events, and no modal loop does
        // that here; sleeping alone would leave the worker waiting.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(outcome, 2);
}

TEST_F(UiSheetTest, WatchdogClosesDialogsNobodyAnswers)
{
    Resources::addDialog(dlg(135, "Capture Drivers", 141, 78, {}));
    std::vector<std::string> reports;
    automation::setWatchdog(50, [&](const std::string& what) { reports.push_back(what); });
    Dialog d(135);
    EXPECT_EQ(d.DoModal(), IDCANCEL); // no script: closed at once
    // The watchdog's answer to a Yes/No box is the same as that of Esc.
    EXPECT_EQ(MessageBox(nullptr, "Nobody reads this", "", MsgIcon::None, MsgButtons::YesNo), IDNO);
    {
        ScopedScript script([](Window&) {}); // a script that leaves the dialog open
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[0].find("Capture Drivers"), std::string::npos);
    EXPECT_NE(reports[1].find("Nobody reads this"), std::string::npos);
    EXPECT_NE(reports[2].find("left open"), std::string::npos);
}

// No control has the id 4711, so type throws inside the script. The error has to come out of
// DoModal, and the window must be gone by then.
TEST_F(UiSheetTest, AScriptErrorEndsTheDialogAndReachesTheCaller)
{
    Resources::addDialog(dlg(135, "Capture Drivers", 141, 78, {}));
    Dialog d(135);
    ScopedScript script([](Window& w) { w.type(4711, "x"); });
    EXPECT_THROW(d.DoModal(), std::logic_error);
    EXPECT_FALSE(d.hasWindow());
}

TEST_F(UiSheetTest, PagesTallerThanTheScreenScrollWhileOkAndCancelStayInView)
{
    // Registers a second template under the id that SetUp already used; the test depends on this
    // later one being taken. The last edit ends at 680 + 12 = 692 of 700 units, far below the
    // first screenful.
    Resources::addDialog(dlg(PageId, "Page", 213, 700,
        {
            control(StaticId, ControlKind::Static, "Number of Files", 13, 13, 66, 8),
            control(1004, ControlKind::Edit, "", 13, 24, 37, 12),
            control(1007, ControlKind::Edit, "", 60, 680, 84, 12),
        },
        Child | Visible));
    Page page(log, "p1");
    PropertySheet sheet("Capture Sessions");
    sheet.AddPage(&page);
    ScopedScript script([&](Window& w) {
        QDialog* window = sheet.window();
        const QRect screen = window->screen()->availableGeometry();
        ASSERT_GT(page.dialogUnits().y(700), screen.height()) << "the fixture must be taller than the screen";
        EXPECT_LE(window->frameGeometry().height(), screen.height());
        // Finds the button by object name, so the sheet must name its buttons by their decimal
        // ids.
        auto* ok = window->findChild<QPushButton*>(QString::number(IDOK));
        ASSERT_NE(ok, nullptr);
        // Translates the button's rectangle into the window's coordinates; all of it must lie
        // inside, not just a corner.
        EXPECT_TRUE(window->rect().contains(QRect(ok->mapTo(window, QPoint(0, 0)), ok->size())));
        // The far field is a scroll away.
        auto* area = window->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        QWidget* far = page.GetDlgItem(1007).widget();
        area->ensureWidgetVisible(far);
        EXPECT_TRUE(area->viewport()->rect().contains(QRect(far->mapTo(area->viewport(), QPoint(0, 0)), far->size())));
        w.type(1007, "D:\\far.avi");
        w.click(IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(page.fileName, "D:\\far.avi");
}

TEST(MessageBoxTest, ALineThatFitsTheScreenIsNotWrappedAndALongerOneIs)
{
    // A summary line: Qt would wrap it at half the screen's width, before "FPS)".
    const std::string line = "D:\\Capture0.avi:  1234 Frames captured (0 dropped) in 41.13 seconds (30.00 FPS)";
    const QFont font = QApplication::font();
    const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
    struct Case {
        std::string text;
        bool wrapped;
    };
    std::string tooLong;
    // Stops at the first text at least as wide as the screen, so it cannot fit on one line even
    // before the box's margins and icon are counted.
    while (QFontMetrics(font).horizontalAdvance(QString::fromStdString(tooLong)) < room)
        tooLong += "word ";
    for (const Case& c : { Case { line + "\n" + line, false }, Case { tooLong, true } }) {
        // Proves that the script got as far as the label. Without it, a script that never ran
        // would let the case pass unchecked.
        bool seen = false;
        ScopedScript script([&](Window& w) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Qt's own object name for the text label inside a QMessageBox.
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            seen = true;
            EXPECT_EQ(label->wordWrap(), c.wrapped);
            if (!c.wrapped) {
                // Measures one line although the text has two: the line break stacks them, so the
                // width needed is that of a single line.
                EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(line)));
                EXPECT_LE(box->frameGeometry().width(), room);
            }
            w.click(IDOK);
        });
        MessageBox(nullptr, c.text, "Status Summary");
        EXPECT_TRUE(seen);
    }
}
