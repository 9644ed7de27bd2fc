// Dialogs from templates: layout in dialog units, names, data exchange, notifications, combos, radio groups,
// menus, window styles and sizes, timers and nested dialogs.

#include "platform/ui/Dialog.h"

#include "UiTestSupport.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

using namespace ui;
using automation::ScopedScript;
using automation::Window;
using uitest::dlg;

namespace {

// Number under which the shared form is registered. The small dialog classes inside several tests
// open the same form by it.
constexpr int FormId = 500;

// The order counts: tests expect "29.97" at index 6 and 8 items in all, and "2" has to stand
// before "24" and "25" to be the first item beginning with "2".
const std::vector<std::string> rates { "1", "2", "10", "12", "24", "25", "29.97", "30" };

// The order of the entries carries meaning. A label names the control right after it, and
// GroupStart opens a radio group that runs up to the next one, so 1020 to 1022 form one group and
// 1030 to 1031 another. Moving or inserting an entry can change names, focus targets and radio
// indexes that the tests check.
DialogTemplate formTemplate()
{
    return dlg(FormId, "Form", 220, 130,
        {
            control(StaticId, ControlKind::GroupBox, "", 4, 2, 212, 50),
            control(StaticId, ControlKind::Static, "Number of &Files", 10, 10, 60, 8),
            control(1004, ControlKind::Edit, "", 10, 20, 30, 12, DigitsOnly),
            control(1005, ControlKind::UpDown, "", 40, 20, 10, 12),
            control(StaticId, ControlKind::Static, "Name", 60, 10, 40, 8),
            control(1001, ControlKind::Edit, "", 60, 20, 60, 12),
            named(control(1003, ControlKind::Edit, "", 130, 20, 30, 12), "Limit"),
            control(1010, ControlKind::CheckBox, "&Enable && run", 10, 36, 60, 10),
            control(1011, ControlKind::CheckBox, "Size Limit", 80, 36, 50, 12, PushLike),
            control(1020, ControlKind::RadioButton, "One", 10, 56, 30, 8, GroupStart),
            control(1021, ControlKind::RadioButton, "Two", 45, 56, 30, 8),
            control(1022, ControlKind::RadioButton, "Three", 80, 56, 30, 8),
            control(1030, ControlKind::RadioButton, "Left", 10, 68, 30, 8, GroupStart),
            control(1031, ControlKind::RadioButton, "Right", 45, 68, 30, 8),
            control(StaticId, ControlKind::Static, "Frame Rate", 120, 56, 40, 8),
            control(1002, ControlKind::DropDownCombo, "", 120, 66, 50, 60, None, rates),
            control(1050, ControlKind::DropDownList, "", 175, 66, 40, 60, None, { "*Any*", "Jan", "Feb" }),
            control(1044, ControlKind::Static, "0 MB free", 10, 84, 100, 10, AlignCenter | CenterVertically | Sunken),
            control(1045, ControlKind::Static, "Tom & Jerry", 120, 84, 60, 8, NoPrefix),
            control(IDOK, ControlKind::DefPushButton, "OK", 50, 105, 50, 14),
            control(IDCANCEL, ControlKind::PushButton, "Cancel", 110, 105, 50, 14),
        });
}

// A form whose handlers mostly count their calls, so that a test can tell how often each
// notification arrived. The data members hold what the exchange carries to and from the controls;
// the counters are never part of the exchange.
class FormDlg : public Dialog {
public:
    FormDlg()
        : Dialog(FormId)
    {
        onChanged(1004, [this] {
            ++countChanges;
            if (clampOnChange) {
                // As a page does: read, force into range, write back; writing back must not come here again.
                UpdateData(true);
                // With 9 typed, count is read as 9, forced to 5 and written back as "5". The
                // counter above stands outside this branch, so a second entry caused by the write
                // would show as 2.
                count = std::clamp(count, 1, 5);
                UpdateData(false);
            }
        });
        onUpdated(1004, [this] { ++countUpdates; });
        onChanged(1001, [this] { ++nameChanges; });
        onClicked(1010, [this] { ++enableClicks; });
        onSelChange(1050, [this] { ++listChanges; });
        onDeltaPos(1005, [this](int delta) {
            deltas.push_back(delta);
            return false;
        });
    }

    std::string name;
    int count { 0 };
    unsigned limit { 0 };
    int enable { 0 };
    int sizeLimit { 0 };
    // Radio members hold the position within the group, not a control id: 0 is the button that
    // opens the group, and -1 means that none is checked.
    int radioA { -1 };
    int radioB { -1 };
    std::string rate;
    // Position in the drop-down list, with -1 for no selection, so "Jan" is 1 because "*Any*"
    // takes 0.
    int month { -1 };
    std::string info;
    // A handle, not data: the exchange binds it to control 1002, and it is empty again once the
    // window is gone.
    ComboBox comboRate;

    int countChanges { 0 };
    int countUpdates { 0 };
    int nameChanges { 0 };
    int enableClicks { 0 };
    int listChanges { 0 };
    std::vector<int> deltas;
    bool clampOnChange { false };
    int initCalls { 0 };

protected:
    bool OnInitDialog() override
    {
        // Counted per window, not per object, so running the same dialog twice gives 2.
        ++initCalls;
        return Dialog::OnInitDialog();
    }
    // The same list serves both directions: UpdateData(false) sends the members to the controls
    // and UpdateData(true) reads them back. The type of the member decides the check, so count
    // takes an integer and limit, being unsigned, refuses a negative one.
    void DoDataExchange(DataExchange& dx) override
    {
        dx.control(1002, comboRate);
        dx.text(1001, name);
        dx.text(1004, count);
        dx.text(1003, limit);
        dx.check(1010, enable);
        dx.check(1011, sizeLimit);
        dx.radio(1020, radioA);
        dx.radio(1030, radioB);
        dx.comboText(1002, rate);
        dx.comboIndex(1050, month);
        dx.text(1044, info);
    }
};

class UiDialogTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Registered after the base set-up, for each test. Tests add their own templates in the
        // same way just before opening them, and ids such as 501, 502, 102 and 141 stand for
        // different dialogs in different tests.
        Resources::addDialog(formTemplate());
    }
};

} // namespace

TEST(DialogUnits, FontsMapToLiberationSansAtNinetySixDpi)
{
    EXPECT_EQ(mapFontFace("Sans Serif").toStdString(), "Liberation Sans");
    EXPECT_EQ(mapFontFace("Arial").toStdString(), "Liberation Sans");
    // A face without a replacement passes through unchanged.
    EXPECT_EQ(mapFontFace("Courier New").toStdString(), "Courier New");
    QFont f8 = dialogFont("Sans Serif", 8);
    EXPECT_EQ(QFontInfo(f8).family().toStdString(), "Liberation Sans");
    EXPECT_EQ(f8.pixelSize(), 11); // 8 pt at 96 dpi, rounded as MulDiv rounds
    // 10 * 96 / 72 is 13.33 and goes down to 13, while the 10.67 of 8 points goes up to 11.
    EXPECT_EQ(dialogFont("Sans Serif", 10).pixelSize(), 13);
}

TEST(DialogUnits, AMonospaceApplicationFontGivesWayToTheProportionalSansFace)
{
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QFont saved = QApplication::font();
    for (const char* family : { "Liberation Mono", "DejaVu Sans Mono", "DejaVu Sans" }) {
        SCOPED_TRACE(family);
        QFont font(QString::fromLatin1(family), 10);
        QApplication::setFont(font);
        // Asked of the face Qt really resolved, since a family in the list may not be installed
        // and another may stand in for it. The expected outcome below follows this answer rather
        // than the name.
        const bool wasFixed = QFontInfo(font).fixedPitch();
        useProportionalApplicationFont();
        QFontInfo now(QApplication::font());
        EXPECT_FALSE(now.fixedPitch());
        EXPECT_EQ(now.pointSize(), 10);
        if (wasFixed)
            EXPECT_EQ(now.family(), mapFontFace("Sans Serif"));
        else
            EXPECT_EQ(now.family(), QFontInfo(font).family()) << "a proportional face stays";
    }
    QApplication::setFont(saved);
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero)
{
    struct Case {
        int a, b, c, expected;
    };
    // The exact values are 7.5, -7.5, 4.875, 19.5, 0.5 and 10.5, so a half moves away from zero on
    // either side: 7.5 gives 8 and -7.5 gives -8. The last case divides by zero, which yields -1
    // instead of a crash.
    for (Case k : std::vector<Case> { { 5, 6, 4, 8 }, { -5, 6, 4, -8 }, { 3, 13, 8, 5 }, { 13, 6, 4, 20 },
             { 1, 1, 2, 1 }, { 7, 12, 8, 11 }, { 1, 1, 0, -1 } })
        EXPECT_EQ(mulDiv(k.a, k.b, k.c), k.expected) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(UiDialogTest, ControlsArePlacedInPixelsFromTheDialogFont)
{
    FormDlg d;
    // DoModal does not return until the dialog ends, so the script has to be in place before the
    // call and is run with the window while the call is in progress. It must also end the dialog,
    // here by clicking Cancel.
    ScopedScript script([&](Window& w) {
        // Base units measured here, independently: the alphabet's average width as laid out (not rounded to a
        // pixel) and the rows a line of the font covers.
        QFont font("Liberation Sans");
        font.setPixelSize(11);
        QFontMetricsF metrics(font);
        double cx = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
        int cy = int(std::ceil(metrics.ascent() + metrics.descent()));
        EXPECT_DOUBLE_EQ(d.dialogUnits().base().cx, cx);
        EXPECT_EQ(d.dialogUnits().base().cy, cy);
        // Four horizontal units make one average character and eight vertical units one line. 60
        // units across are therefore 15 characters and 20 units down are 2.5 lines, each rounded
        // to the nearest pixel. The width stays fractional until this rounding; rounding cx first
        // would shift controls further right by several pixels.
        auto x = [&](int dlu) { return int(std::lround(dlu * cx / 4)); };
        // Left and width are rounded separately, so the right edge may lie a pixel away from the
        // rounded position of left plus width. The inner w is the width and hides the window of
        // the same name.
        auto px = [&](int left, int top, int w, int h) {
            return QRect(x(left), mulDiv(top, cy, 8), x(w), mulDiv(h, cy, 8));
        };
        EXPECT_EQ(d.GetDlgItem(1001).widget()->geometry(), px(60, 20, 60, 12));
        EXPECT_EQ(d.GetDlgItem(IDOK).widget()->geometry(), px(50, 105, 50, 14));
        records::RECT client = d.GetClientRect();
        EXPECT_EQ(client.right, x(220));
        // The height uses the integer line height, so mulDiv is enough here, while the horizontal
        // side needs the fractional average.
        EXPECT_EQ(client.bottom, mulDiv(130, cy, 8));
        // A dialog without a sizing border keeps its size.
        EXPECT_EQ(d.window()->minimumSize(), d.window()->maximumSize());
        w.click(IDCANCEL);
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(UiDialogTest, ControlsAreNamedByTheirTextTheirTemplateNameOrTheLabelRightBeforeThem)
{
    FormDlg d;
    ScopedScript script([&](Window& w) {
        // The mark in "Number of &Files" is taken out of the accessible name, though the shown
        // label keeps it for Qt.
        EXPECT_EQ(w.accessibleName(1004), "Number of Files");
        EXPECT_EQ(w.accessibleName(1005), "Number of Files"); // the up-down after the edit
        // The up-down is made of child buttons, of which the first is the upper one. Each adds its
        // direction to the name taken over from the label.
        EXPECT_EQ(static_cast<QWidget*>(d.GetDlgItem(1005).widget()->children().at(0))->accessibleName().toStdString(),
            "Number of Files up");
        EXPECT_EQ(w.accessibleName(1001), "Name");
        EXPECT_EQ(w.accessibleName(1003), "Limit"); // the template's name for an edit captioned elsewhere
        EXPECT_EQ(w.accessibleName(1010), "Enable & run");
        EXPECT_EQ(w.accessibleName(1002), "Frame Rate");
        // A label further back is some other control's: it does not name the list after that one.
        EXPECT_EQ(w.accessibleName(1050), "");
        EXPECT_EQ(w.accessibleName(1045), "Tom & Jerry");
        EXPECT_EQ(d.GetDlgItem(1004).widget()->objectName().toStdString(), "1004");
        // Shown texts: a mnemonic label keeps its marks for Qt (with a buddy), a no-prefix label shows '&'.
        auto* label = qobject_cast<QLabel*>(d.GetDlgItem(1045).widget());
        EXPECT_EQ(label->text().toStdString(), "Tom & Jerry");
        EXPECT_EQ(label->buddy(), nullptr);
        EXPECT_EQ(w.text(1010), "&Enable && run");
        // The label's mnemonic moves the focus to the edit after it.
        QLabel* files = nullptr;
        // Labels share StaticId, so an id cannot single one out. The search goes by accessible
        // name instead.
        for (auto* l : d.window()->findChildren<QLabel*>())
            if (l->accessibleName() == "Number of Files")
                files = l;
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->buddy(), d.GetDlgItem(1004).widget());
        w.click(IDCANCEL);
    });
    d.DoModal();
}

TEST_F(UiDialogTest, DataGoesToTheControlsAndBack)
{
    FormDlg d;
    d.name = "D:\\Capture";
    d.count = 3;
    d.limit = 30;
    d.enable = 1;
    d.radioA = 2;
    // No button of the second group may be checked; the script then expects index -1 there.
    d.radioB = -1;
    d.rate = "29.97";
    d.month = 1;
    d.info = "12 MB free";
    ScopedScript script([&](Window& w) {
        EXPECT_EQ(d.initCalls, 1);
        EXPECT_EQ(w.caption(), "Form");
        EXPECT_EQ(w.text(1001), "D:\\Capture");
        EXPECT_EQ(w.text(1004), "3");
        EXPECT_EQ(w.text(1003), "30");
        EXPECT_TRUE(w.isChecked(1010));
        EXPECT_FALSE(w.isChecked(1011));
        EXPECT_EQ(w.radioIndex(1020), 2);
        EXPECT_EQ(w.radioIndex(1030), -1);
        EXPECT_EQ(w.text(1002), "29.97");
        // The drop-down combo is exchanged as text, yet a value equal to an item also selects that
        // item: "29.97" is the seventh, index 6.
        EXPECT_EQ(w.comboSelection(1002), 6);
        EXPECT_EQ(w.comboSelection(1050), 1);
        EXPECT_EQ(w.text(1044), "12 MB free");
        EXPECT_EQ(d.comboRate.GetCount(), 8); // bound by the exchange

        w.type(1001, "E:\\Movie");
        w.type(1004, "4");
        w.type(1003, "40");
        w.click(1010);
        w.click(1011);
        w.click(1020);
        w.click(1031);
        // None of the rates begins with this text, so it can only come back through the edit part
        // of the combo.
        w.type(1002, "12.5");
        w.selectComboItem(1050, 2);
        // OK reads the controls back into the members before the dialog ends, which the checks
        // after DoModal rely on. Clicking 1020 gives position 0 in its group, and clicking 1031
        // gives position 1 in the group that starts at 1030.
        w.click(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.name, "E:\\Movie");
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(d.limit, 40u);
    EXPECT_EQ(d.enable, 0);
    EXPECT_EQ(d.sizeLimit, 1);
    EXPECT_EQ(d.radioA, 0);
    EXPECT_EQ(d.radioB, 1);
    EXPECT_EQ(d.rate, "12.5");
    EXPECT_EQ(d.month, 2);
    EXPECT_FALSE(d.hasWindow());
    EXPECT_FALSE(d.comboRate); // the handle lets go with the window
}

TEST_F(UiDialogTest, ANonNumberIsRefusedWithTheFrameworkMessage)
{
    FormDlg d;
    d.count = 2;
    std::vector<std::string> boxes;
    ScopedScript script([&](Window& w) {
        // The refusal opens a message box from inside the click on OK, and the box is handed to
        // this same script. The call is therefore nested: it answers the box and must return
        // before the typing meant for the form.
        if (w.kind() == automation::Kind::MessageBox) {
            boxes.push_back(w.messageText());
            EXPECT_EQ(w.caption(), "Vidolan");
            EXPECT_EQ(w.messageIcon(), static_cast<int>(MsgIcon::Exclamation));
            w.click(IDOK);
            return;
        }
        w.type(1001, "kept");
        w.type(1004, ""); // the emptied digits-only field
        w.click(IDOK); // refused: the dialog stays open
        EXPECT_TRUE(w.isOpen());
        w.type(1004, "5");
        // Unlike 1004 this edit is not limited to digits, so the minus sign gets in and the
        // refusal has to come from the exchange into the unsigned member.
        w.type(1003, "-3");
        w.click(IDOK);
        EXPECT_TRUE(w.isOpen());
        // Blanks around the number are accepted; the limit comes out as 7.
        w.type(1003, " 7 ");
        w.click(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // One box for each refused OK, in that order, with a different text for the signed and the
    // unsigned member.
    EXPECT_EQ(boxes, (std::vector<std::string> { "Please enter an integer.", "Please enter a positive integer." }));
    EXPECT_EQ(d.count, 5);
    EXPECT_EQ(d.limit, 7u);
    EXPECT_EQ(d.name, "kept");
}

TEST_F(UiDialogTest, DigitsOnlyEditRefusesLettersAsTyped)
{
    FormDlg d;
    d.count = 1;
    ScopedScript script([&](Window& w) {
        // Each key is judged alone: 2 and 4 go in and the letter is dropped, without the rest of
        // the input being refused.
        w.type(1004, "2a4");
        EXPECT_EQ(w.text(1004), "24");
        w.click(IDCANCEL);
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(d.count, 1); // Cancel keeps the members
}

TEST_F(UiDialogTest, NotificationsDuringTransferAreNotDelivered)
{
    FormDlg d;
    d.count = 1;
    d.name = "a";
    ScopedScript script([&](Window& w) {
        // Loading the members changed the edits, but no handler ran.
        EXPECT_EQ(d.countChanges, 0);
        EXPECT_EQ(d.nameChanges, 0);
        d.count = 3;
        d.name = "b";
        d.enable = 1;
        // A transfer in mid-run has to stay as quiet as the one that first filled the controls.
        // The edits, the check box and their handlers are all live by now, so a leak would show in
        // the counters.
        d.UpdateData(false);
        EXPECT_EQ(d.countChanges, 0);
        EXPECT_EQ(d.nameChanges, 0);
        EXPECT_EQ(d.enableClicks, 0);
        EXPECT_EQ(w.text(1004), "3");

        // The user's typing notifies (update, then change), once per key.
        w.type(1001, "xy");
        // Two keys make two calls although the edit held "b" before: replacing the old text is not
        // reported as a change of its own.
        EXPECT_EQ(d.nameChanges, 2);
        // Code that sets an edit's text outside a transfer notifies too.
        d.SetDlgItemText(1001, "z");
        EXPECT_EQ(d.nameChanges, 3);

        // A handler that writes the members back does not start itself again.
        d.clampOnChange = true;
        // The single key is read as 9, clamped to 5 and written back. Both counters stay at 1,
        // since neither the loads before nor the write from inside the handler reaches them.
        w.type(1004, "9");
        EXPECT_EQ(w.text(1004), "5");
        EXPECT_EQ(d.countChanges, 1);
        EXPECT_EQ(d.countUpdates, 1);

        w.click(1010);
        EXPECT_EQ(d.enableClicks, 1);
        w.selectComboItem(1050, 1);
        EXPECT_EQ(d.listChanges, 1);
        d.month = 2;
        d.UpdateData(false); // selecting by code is no user selection
        EXPECT_EQ(d.listChanges, 1);

        w.pressUpDown(1005, true);
        w.pressUpDown(1005, false);
        // The press with true arrives as -1 and the one with false as +1, in the order pressed.
        EXPECT_EQ(d.deltas, (std::vector<int> { -1, +1 }));
        w.click(IDCANCEL);
    });
    d.DoModal();
}

TEST_F(UiDialogTest, ComboTextSelectsTheFirstItemBeginningWithTheValue)
{
    struct Case {
        std::string value;
        int selection; // in the drop-down combo
        std::string shown;
    };
    // The first match in list order wins, so "2" stops at index 1 and never gets to "24" or
    // "29.97". An empty value selects nothing, although every item could be said to begin with it.
    const std::vector<Case> cases {
        { "29.97", 6, "29.97" },
        { "2", 1, "2" },
        { "1", 0, "1" },
        { "29.9", 6, "29.97" }, // a prefix selects the whole item
        { "12.5", -1, "12.5" }, // no item begins with it: the edit shows the value
        { "", -1, "" },
    };
    for (const Case& k : cases) {
        FormDlg d;
        d.rate = k.value;
        ScopedScript script([&](Window& w) {
            EXPECT_EQ(w.comboSelection(1002), k.selection) << k.value;
            EXPECT_EQ(w.text(1002), k.shown) << k.value;
            w.click(IDOK);
        });
        d.DoModal();
        // OK returns what is shown, not what was put in: a member set to "29.9" comes back as
        // "29.97", the whole item its prefix selected.
        EXPECT_EQ(d.rate, k.shown);
    }
}

TEST_F(UiDialogTest, DropDownListMatchesIgnoringCaseAndKeepsItsSelectionOtherwise)
{
    Resources::addDialog(dlg(501, "List", 100, 50,
        { control(1062, ControlKind::DropDownList, "", 5, 5, 60, 60, None, { "*Any*", "Jan", "Feb", "Mar" }) }));
    class ListDlg : public Dialog {
    public:
        ListDlg()
            : Dialog(501)
        {
        }
        std::string month;
        ComboBox list;

    protected:
        void DoDataExchange(DataExchange& dx) override
        {
            // The handle is bound first, and then the same control exchanges its text, so the
            // script can use the handle as soon as it runs.
            dx.control(1062, list);
            dx.comboText(1062, month);
        }
    } d;
    ScopedScript script([&](Window& w) {
        // "fe" finds "Feb" at index 2 by prefix and without regard to case. The star in "*a"
        // further down is an ordinary character, which matches "*Any*" at index 0.
        d.month = "fe";
        d.UpdateData(false);
        EXPECT_EQ(w.comboSelection(1062), 2);
        d.month = "*a";
        d.UpdateData(false);
        EXPECT_EQ(w.comboSelection(1062), 0);
        d.month = "Dec"; // no match: a list has no edit, so it keeps what it had
        d.UpdateData(false);
        EXPECT_EQ(w.comboSelection(1062), 0);
        // The search begins after the given index, so from 0 it looks at 1, 2 and 3 and finds
        // "Mar".
        EXPECT_EQ(d.list.FindString(0, "m"), 3);
        EXPECT_EQ(d.list.FindString(3, "j"), 1); // the search wraps round
        // -1 starts before the first item, and the exact search still ignores case.
        EXPECT_EQ(d.list.FindStringExact(-1, "JAN"), 1);
        // An index past the end is reported and not clamped: the selection fails with CB_ERR, and
        // the text asked for the same index is empty.
        EXPECT_EQ(d.list.SetCurSel(9), ComboBox::CB_ERR);
        EXPECT_EQ(d.list.GetLBText(9), "");
        w.selectComboItem(1062, 3);
        w.click(IDOK); // no button 1: Enter's OnOK
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.month, "Mar");
}

TEST_F(UiDialogTest, SortedListsInsertInOrderAndAddingSelectsNothing)
{
    Resources::addDialog(dlg(503, "Sorted", 100, 50,
        { control(1097, ControlKind::DropDownList, "", 5, 5, 60, 60, Sorted),
            control(1002, ControlKind::DropDownCombo, "", 5, 25, 60, 60) }));
    Dialog d(503);
    ScopedScript script([&](Window& w) {
        // The handle is made straight from the control's widget, so a plain Dialog without any
        // exchange will do.
        ComboBox sorted(d.GetDlgItem(1097).widget());
        EXPECT_EQ(sorted.AddString("Video"), 0);
        EXPECT_EQ(sorted.AddString("audio"), 0);
        // The order ignores case: "audio", "Camera", "Video". By character code the capital C
        // would come before the small a and the index would be 0. The value returned is the place
        // where the item went, not the end of the list.
        EXPECT_EQ(sorted.AddString("Camera"), 1);
        EXPECT_EQ(w.comboItems(1097), (std::vector<std::string> { "audio", "Camera", "Video" }));
        EXPECT_EQ(sorted.GetCurSel(), ComboBox::CB_ERR);
        ComboBox combo(d.GetDlgItem(1002).widget());
        combo.SetWindowText("7.5");
        combo.AddString("1");
        // "1" is now in the list, but the combo neither selects it nor touches the text typed
        // before it. Only SetCurSel below replaces "7.5" with the item.
        EXPECT_EQ(combo.GetCurSel(), ComboBox::CB_ERR);
        EXPECT_EQ(combo.GetWindowText(), "7.5");
        EXPECT_EQ(combo.SetCurSel(0), 0);
        EXPECT_EQ(combo.GetWindowText(), "1");
        combo.ResetContent();
        EXPECT_EQ(combo.GetCount(), 0);
        w.click(IDCANCEL);
    });
    d.DoModal();
}

TEST_F(UiDialogTest, EndingInOnInitDialogNeverShowsTheDialog)
{
    class Quick : public Dialog {
    public:
        Quick()
            : Dialog(FormId)
        {
        }

    protected:
        bool OnInitDialog() override
        {
            Dialog::OnInitDialog();
            // The result is set before the window has been shown. DoModal has to hand back 5
            // without running the dialog or calling the script, which is what the flag proves.
            EndDialog(5);
            return true;
        }
    } d;
    bool scripted = false;
    ScopedScript script([&](Window&) { scripted = true; });
    EXPECT_EQ(d.DoModal(), 5);
    EXPECT_FALSE(scripted);
}

TEST_F(UiDialogTest, RadioGroupsAreIndependent)
{
    FormDlg d;
    d.radioA = 0;
    d.radioB = 0;
    ScopedScript script([&](Window& w) {
        w.click(1022);
        EXPECT_EQ(w.radioIndex(1020), 2);
        EXPECT_EQ(w.radioIndex(1030), 0); // the other group keeps its choice
        // A radio button cannot be switched off by clicking it, unlike a check box.
        w.click(1022); // clicking the checked one keeps it
        EXPECT_EQ(w.radioIndex(1020), 2);
        // The user has no way back to an empty group, so clearing needs a path that suspends Qt's
        // rule of one checked button.
        d.radioA = -1;
        d.UpdateData(false); // a program may clear a group
        EXPECT_EQ(w.radioIndex(1020), -1);
        w.click(1021);
        w.click(IDOK);
    });
    d.DoModal();
    EXPECT_EQ(d.radioA, 1);
    EXPECT_EQ(d.radioB, 0);
}

TEST_F(UiDialogTest, EnterPressesTheDefaultButtonAndEscapeCancels)
{
    int okClicks = 0;
    class Dlg : public Dialog {
    public:
        explicit Dlg(int& clicks)
            : Dialog(FormId)
        {
            // This handler takes the place of the usual OK, so the result is 42 rather than IDOK
            // and shows which path ran. The capture refers to the caller's counter, which has to
            // outlive the dialog.
            onClicked(IDOK, [this, &clicks] {
                ++clicks;
                EndDialog(42);
            });
        }
    };
    {
        Dlg d(okClicks);
        ScopedScript script([](Window& w) { w.pressEnter(); });
        EXPECT_EQ(d.DoModal(), 42);
        EXPECT_EQ(okClicks, 1);
    }
    {
        Dlg d(okClicks);
        // Escape must bypass the OK handler. The counter is shared by all three runs and still has
        // to be 1 at the end.
        ScopedScript script([](Window& w) { w.pressEscape(); });
        EXPECT_EQ(d.DoModal(), IDCANCEL);
    }
    {
        Dlg d(okClicks);
        ScopedScript script([](Window& w) { w.closeBox(); }); // OnClose: as Cancel
        EXPECT_EQ(d.DoModal(), IDCANCEL);
        EXPECT_EQ(okClicks, 1);
    }
}

TEST_F(UiDialogTest, EnterInAnEditOrComboEditIsTheDialogsEnter)
{
    for (int id : { 1001, 1002 }) {
        FormDlg d;
        ScopedScript script([&](Window& w) {
            w.type(id, "29");
            QWidget* target = d.GetDlgItem(id).widget();
            // The editable combo takes its keys in an inner line edit, so the event has to be sent
            // there to follow the path of real typing.
            if (auto* combo = qobject_cast<QComboBox*>(target))
                target = combo->lineEdit();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // sendEvent delivers at once, so the dialog must already be closed on the next line.
            QCoreApplication::sendEvent(target, &press);
            EXPECT_FALSE(w.isOpen()) << id;
            // Ends the dialog if Enter did nothing; otherwise DoModal would never return and the
            // failure would look like a hang.
            if (w.isOpen())
                w.click(IDCANCEL);
        });
        EXPECT_EQ(d.DoModal(), IDOK) << id;
    }
}

TEST_F(UiDialogTest, ControlsByIdCanBeDisabledHiddenAndRenamed)
{
    FormDlg d;
    ScopedScript script([&](Window& w) {
        d.GetDlgItem(1011).EnableWindow(false);
        d.GetDlgItem(1003).ShowWindow(false);
        // The new text must also replace the accessible name, which was taken from the template
        // text when the control was made.
        d.SetDlgItemText(1011, "Time Limit");
        EXPECT_FALSE(w.isEnabled(1011));
        EXPECT_FALSE(w.isVisible(1003));
        EXPECT_EQ(w.text(1011), "Time Limit");
        EXPECT_EQ(w.accessibleName(1011), "Time Limit");
        int before = d.sizeLimit;
        w.click(1011); // a disabled button cannot be clicked
        // Reads the control itself, since the member would change only with the next exchange.
        EXPECT_FALSE(Button(d.GetDlgItem(1011).widget()).GetCheck());
        EXPECT_EQ(d.sizeLimit, before);
        // An unknown id gives an empty handle that tests as false, so callers may look for
        // optional controls without a prior check.
        EXPECT_FALSE(d.GetDlgItem(9999));
        d.GetDlgItem(9999).EnableWindow(false); // no control: nothing happens
        w.click(IDCANCEL);
    });
    d.DoModal();
}

TEST_F(UiDialogTest, TheSameObjectRunsAgainWithAFreshWindow)
{
    FormDlg d;
    d.name = "first";
    ScopedScript script([&](Window& w) {
        // Typing replaces the whole text, so the old one is read first. The first run turns
        // "first" into "first!" and saves it, and the second loads that and makes "first!!". A
        // member that was not loaded or saved would lose a mark.
        w.type(1001, w.text(1001) + "!");
        w.click(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.name, "first!!");
    EXPECT_EQ(d.initCalls, 2);
}

TEST_F(UiDialogTest, AMissingTemplateGivesMinusOne)
{
    Dialog d(4242);
    // -1 cannot be mistaken for the id of a button. Create has no result to hand back and reports
    // the same failure as false.
    EXPECT_EQ(d.DoModal(), -1);
    EXPECT_FALSE(d.Create());
}

TEST_F(UiDialogTest, NestedDialogsCallTheScriptAgain)
{
    Resources::addDialog(
        dlg(502, "Inner", 80, 40, { control(IDOK, ControlKind::DefPushButton, "OK", 10, 10, 50, 14) }));
    class Outer : public Dialog {
    public:
        Outer()
            : Dialog(FormId)
        {
            onClicked(1010, [this] {
                // The inner dialog and the box both run inside this click handler, so the outer
                // DoModal is still active below them on the stack.
                Dialog inner(502, this);
                innerResult = inner.DoModal();
                // An empty title falls back to the application's name, which the script records as
                // "Vidolan".
                answer = MessageBox(this, "Proceed?", "", MsgIcon::Question, MsgButtons::YesNo);
            });
        }
        int innerResult { 0 };
        int answer { 0 };
    } d;
    std::vector<std::string> seen;
    // Called once for each window that opens. The call for the form is still waiting in its click
    // while the two nested calls run, so the caption has to decide what to do, and "back" is
    // recorded last.
    ScopedScript script([&](Window& w) {
        seen.push_back(w.caption());
        if (w.caption() == "Inner")
            w.click(IDOK);
        else if (w.kind() == automation::Kind::MessageBox)
            w.click(IDNO);
        else {
            w.click(1010); // opens the inner dialog, then the box, before returning
            seen.push_back("back");
            w.click(IDCANCEL);
        }
    });
    d.DoModal();
    EXPECT_EQ(seen, (std::vector<std::string> { "Form", "Inner", "Vidolan", "back" }));
    EXPECT_EQ(d.innerResult, IDOK);
    EXPECT_EQ(d.answer, IDNO);
}

TEST_F(UiDialogTest, TimersTickThroughTheDialogsLoop)
{
    class TickDlg : public Dialog {
    public:
        TickDlg()
            : Dialog(FormId)
        {
        }
        std::vector<int> ticks;
        bool started { false };

    protected:
        bool OnInitDialog() override
        {
            Dialog::OnInitDialog();
            // Set here because a timer needs a window, which exists by now. After DoModal has
            // returned the same call is expected to fail.
            started = SetTimer(1, 5);
            return true;
        }
        void OnTimer(int id) override
        {
            ticks.push_back(id);
            // Tick 7 from the script counts as the first, so two real ticks of timer 1 follow
            // before the dialog ends. Without EndDialog here nothing would close it, as the script
            // clicks no button.
            if (ticks.size() == 3) {
                KillTimer(1);
                EndDialog(IDOK);
            }
        }
    } d;
    ScopedScript script([&](Window& w) { w.fireTimer(7); }); // one tick by hand, then the real ones
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_TRUE(d.started);
    EXPECT_EQ(d.ticks, (std::vector<int> { 7, 1, 1 }));
    EXPECT_FALSE(d.SetTimer(1, 5)); // no window, no timer
}

TEST_F(UiDialogTest, MenuBarFromATemplateShowsMnemonicsAndRoutesCommands)
{
    MenuTemplate menu;
    menu.id = 133;
    // An entry with children carries id 0, because it opens a submenu and sends no command itself.
    // "&&" stands for a single shown '&', while the lone '&' marks the mnemonic.
    MenuItemTemplate capture { "Capture", 0,
        { { "&Video && Audio Interleave", 32787, {} }, { "Video &Only", 32788, {} } } };
    // The empty entry between "Capture" and "E&xit" is a separator. It still counts as an action,
    // so Exit is found at index 2 of the File menu.
    menu.popups = {
        { "&File", 0, { capture, {}, { "E&xit", 32781, {} } } },
        { "&Help", 0, { { "&About Vidolan", 32782, {} } } },
    };
    Resources::addMenu(menu);
    DialogTemplate main = dlg(102, "Vidolan", 225, 150, {},
        Popup | Visible | Caption | SystemMenu | MinimizeBox | MaximizeBox | AppWindow | ClientEdge);
    // Ties the menu to the dialog by its id. The bar takes its height from the window, not from
    // the 150 units of the client area.
    main.menuId = 133;
    Resources::addDialog(main);

    class MainDlg : public Dialog {
    public:
        MainDlg()
            : Dialog(102)
        {
            onCommand(32787, [this] { commands.push_back(32787); });
            // Leaves through the usual OK, so DoModal returns IDOK although this dialog has no
            // buttons.
            onCommand(32781, [this] { OnOK(); });
        }
        std::vector<int> commands;
        std::vector<int> sysCommands;

    protected:
        // Records the id before passing it on, so the base class still handles the entries that
        // the program did not add.
        void OnSysCommand(int id) override
        {
            sysCommands.push_back(id);
            Dialog::OnSysCommand(id);
        }
    } d;
    ScopedScript script([&](Window&) {
        auto* bar = d.window()->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        QList<QAction*> tops = bar->actions();
        ASSERT_EQ(tops.size(), 2);
        EXPECT_EQ(tops[0]->text().toStdString(), "&File");
        EXPECT_EQ(QKeySequence::mnemonic(tops[0]->text()), QKeySequence(Qt::ALT | Qt::Key_F));
        QList<QAction*> file = tops[0]->menu()->actions();
        ASSERT_EQ(file.size(), 3);
        EXPECT_TRUE(file[1]->isSeparator());
        QList<QAction*> sub = file[0]->menu()->actions();
        ASSERT_EQ(sub.size(), 2);
        // Qt reads the marks as the item text means them: V is the mnemonic, "&&" shows one '&'.
        EXPECT_EQ(sub[0]->iconText().toStdString(), "Video & Audio Interleave");
        EXPECT_EQ(QKeySequence::mnemonic(sub[0]->text()), QKeySequence(Qt::ALT | Qt::Key_V));
        EXPECT_EQ(QKeySequence::mnemonic(sub[1]->text()), QKeySequence(Qt::ALT | Qt::Key_O));

        // The client area lies below the menu bar and keeps the template's size.
        records::RECT client = d.GetClientRect();
        records::RECT window = d.GetWindowRect();
        EXPECT_EQ(client.right, d.dialogUnits().x(225));
        EXPECT_EQ(client.bottom, mulDiv(150, d.dialogUnits().base().cy, 8));
        // QRect::bottom() is the last row inside the rectangle, so the first row below the bar is
        // one further on.
        EXPECT_EQ(d.clientArea()->geometry().top(), bar->geometry().bottom() + 1);
        EXPECT_GT(window.bottom - window.top, client.bottom);

        // The window menu: the program appends its own entry, which comes back as a system command.
        Menu system = d.GetSystemMenu();
        ASSERT_TRUE(system);
        system.AppendSeparator();
        system.AppendString(16, "&About Vidolan...");
        // Taken after both additions, so it points at the new entry however many entries the
        // window menu had at the start.
        int last = system.GetMenuItemCount() - 1;
        EXPECT_EQ(system.GetMenuString(last), "&About Vidolan...");
        EXPECT_EQ(system.GetMenuItemID(last), 16);
        system.menu()->actions().at(last)->trigger();

        // A right click on the bare client area opens the window menu; one on a child window does not.
        QWidget picture(d.clientArea());
        picture.setGeometry(0, 0, 50, 50);
        picture.show();
        QContextMenuEvent onPicture(
            QContextMenuEvent::Mouse, QPoint(10, 10), d.clientArea()->mapToGlobal(QPoint(10, 10)));
        // A plain QWidget ignores this event, and Qt then offers it to the parent. The client area
        // may thus see a click that was not on its own surface and must leave it alone.
        QCoreApplication::sendEvent(&picture, &onPicture);
        EXPECT_FALSE(system.menu()->isVisible());
        QContextMenuEvent onClient(
            QContextMenuEvent::Mouse, QPoint(100, 100), d.clientArea()->mapToGlobal(QPoint(100, 100)));
        QCoreApplication::sendEvent(d.clientArea(), &onClient);
        EXPECT_TRUE(system.menu()->isVisible());
        // Closes the popup before the menu bar's actions are triggered.
        system.menu()->hide();

        sub[0]->trigger();
        // Has to come last, since Exit ends the dialog.
        file[2]->trigger(); // Exit
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.commands, std::vector<int> { 32787 });
    EXPECT_EQ(d.sysCommands, std::vector<int> { 16 });
}

TEST_F(UiDialogTest, WindowSizeIncludesTheFrameAndKeepsThePosition)
{
    DialogTemplate main = dlg(102, "Vidolan", 225, 150, {}, Popup | Caption | SystemMenu | MinimizeBox | MaximizeBox);
    Resources::addDialog(main);
    class MainDlg : public Dialog {
    public:
        MainDlg()
            : Dialog(102)
        {
        }
        std::vector<std::pair<SizeKind, QSize>> sizes;

    protected:
        // Each size is kept with its kind, so the tests can tell a plain resize from a maximize.
        // The values are those of the client area, without the frame.
        void OnSize(SizeKind kind, int cx, int cy) override { sizes.emplace_back(kind, QSize(cx, cy)); }
    } d;
    ScopedScript script([&](Window& w) {
        records::RECT client = d.GetClientRect();
        records::RECT window = d.GetWindowRect();
        // The client rectangle starts at 0, so its right and bottom are its width and height. If
        // the window were 8 wider than its client area, asking for 468 would leave exactly 460
        // inside.
        int frameW = (window.right - window.left) - client.right;
        int frameH = (window.bottom - window.top) - client.bottom;
        // Window size = wanted client size + (window size - client size).
        d.SetWindowSize(460 + frameW, 300 + frameH);
        records::RECT after = d.GetWindowRect();
        EXPECT_EQ(after.left, window.left);
        EXPECT_EQ(after.top, window.top);
        EXPECT_EQ(d.GetClientRect().right, 460);
        EXPECT_EQ(d.GetClientRect().bottom, 300);
        // Lets pending resize events reach OnSize before the record is read. The same is done
        // after maximizing.
        QCoreApplication::processEvents();
        ASSERT_FALSE(d.sizes.empty());
        EXPECT_EQ(d.sizes.back().first, SizeKind::Restored);
        EXPECT_EQ(d.sizes.back().second, QSize(460, 300));

        d.ShowMaximized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.IsZoomed());
        EXPECT_EQ(d.sizes.back().first, SizeKind::Maximized);

        // A child window of the client area is centred in it.
        QWidget child(d.clientArea());
        d.SetChildWindowSize(&child, 320, 240);
        d.CenterChildWindow(&child);
        QRect c = d.clientArea()->rect();
        // Half of what is left over goes before the child: in a client area of 1000 by 700, a
        // child of 320 by 240 would sit at 340, 230.
        EXPECT_EQ(child.geometry(), QRect((c.width() - 320) / 2, (c.height() - 240) / 2, 320, 240));
        w.click(IDCANCEL);
    });
    d.DoModal();
}

TEST_F(UiDialogTest, TemplateStylesGiveTheWindowItsKind)
{
    Resources::addDialog(dlg(141, "Capture Status", 108, 73,
        { control(1033, ControlKind::Static, "test.avi", 7, 6, 94, 10, AlignCenter | Sunken) },
        Popup | Visible | Caption | SystemMenu | ModalFrame | ToolWindow | NoActivate));
    Resources::addDialog(dlg(153, "Timer", 183, 83,
        { control(IDCANCEL, ControlKind::PushButton, "Cancel", 72, 54, 41, 14) }, Popup | Caption | ModalFrame));

    class StatusDlg : public Dialog {
    public:
        StatusDlg()
            : Dialog(141)
        {
        }
        std::string file;
        int closes { 0 };

    protected:
        void DoDataExchange(DataExchange& dx) override { dx.text(1033, file); }
        // Hides the window instead of destroying it, so its controls and texts survive the close
        // box and ShowWindow can bring it back. Getting rid of it takes an explicit DestroyWindow.
        void OnClose() override
        {
            ++closes;
            ShowWindow(Show::Hide);
        }
    } status; // made before its window, as a program-wide object is
    // Create returns at once and runs no loop of its own, so the checks can follow directly
    // without a script.
    ASSERT_TRUE(status.Create());
    EXPECT_TRUE(status.IsWindowVisible()); // the Visible style shows it
    EXPECT_TRUE(status.window()->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(status.window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    status.file = "----";
    status.UpdateData(false);
    EXPECT_EQ(status.GetDlgItemText(1033), "----");
    status.window()->close(); // the close box
    EXPECT_EQ(status.closes, 1);
    EXPECT_FALSE(status.IsWindowVisible());
    status.ShowWindow(Show::ShowNoActivate);
    EXPECT_TRUE(status.IsWindowVisible());
    EXPECT_TRUE(status.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    status.DestroyWindow();
    EXPECT_FALSE(status.hasWindow());
    // Destroying the window leaves the object usable; a new Create builds another from the same
    // template.
    EXPECT_TRUE(status.Create()); // and again
    status.DestroyWindow();

    QImage iconImage(32, 32, QImage::Format_ARGB32);
    iconImage.fill(Qt::red);
    // The control's text "128" in the template below is the number this icon is registered under,
    // so the icon must be there before the dialog is created. The control asks for 20 by 20 units,
    // but the picture's 32 by 32 pixels decide.
    Resources::addIcon(128, iconImage);
    Resources::addDialog(
        dlg(100, "About Vidolan", 154, 95, { control(StaticId, ControlKind::Icon, "128", 69, 16, 20, 20) }));
    Dialog about(100);
    ASSERT_TRUE(about.Create());
    // Safe to take the first label found, as the icon is the template's only control.
    auto* icon = about.window()->findChild<QLabel*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(32, 32)); // an icon control takes the icon's size
    EXPECT_EQ(icon->pixmap().toImage().pixel(16, 16), qRgb(255, 0, 0));
    about.DestroyWindow();

    Dialog timer(153);
    ScopedScript script([&](Window& w) {
        // Template 153 has Caption but no SystemMenu, unlike the status window above. The flags
        // therefore have to show a title without a close button, and Cancel is the way out.
        Qt::WindowFlags flags = timer.window()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint)); // caption without system menu: no close box
        timer.SetWindowText("Session 1 Timer");
        EXPECT_EQ(w.caption(), "Session 1 Timer");
        w.click(IDCANCEL);
    });
    EXPECT_EQ(timer.DoModal(), IDCANCEL);
}

// Tells whether Qt keeps input and the window manager's close from a window, as it does while a modal run blocks it.
class BlockedWatch : public QObject {
public:
    // The filter sees only events sent after it is installed, so a watch has to be made before the
    // modal run it is meant to observe.
    explicit BlockedWatch(QWidget* window) { window->installEventFilter(this); }
    bool blocked { false };

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            blocked = false;
        // Passes the event on, so that watching does not change how the window behaves.
        return false;
    }
};

TEST_F(UiDialogTest, AModalRunBlocksItsOwnersOnlySoAWindowBesideItKeepsItsCloseBox)
{
    Resources::addDialog(dlg(141, "Capture Status", 108, 73, {}, Popup | Visible | Caption | SystemMenu | ToolWindow));
    Resources::addDialog(
        dlg(502, "Inner", 80, 40, { control(IDOK, ControlKind::DefPushButton, "OK", 10, 10, 50, 14) }));
    Dialog status(141);
    ASSERT_TRUE(status.Create());
    BlockedWatch statusWatch(status.window());
    FormDlg main; // no owner, as the main window has none
    // Built before any window is modal, so the owner cannot be settled in the constructor. It has
    // to be found when DoModal opens the window.
    Dialog inner(502); // no owner either: it belongs to the window that is modal when it opens
    std::unique_ptr<BlockedWatch> mainWatch;
    // Each flag starts opposite to what is expected, so the test fails if the script never gets to
    // set it.
    bool statusBlockedByMain = true, mainBlockedByInner = false, statusBlockedByInner = true;
    ScopedScript script([&](Window& w) {
        if (w.caption() == "Inner") {
            EXPECT_EQ(inner.window()->parentWidget(), main.window());
            // Runs nested inside inner.DoModal(), the one moment when both modal runs are active.
            // The flags are copied here because the main window is unblocked again when the inner
            // run ends.
            mainBlockedByInner = mainWatch->blocked;
            statusBlockedByInner = statusWatch.blocked;
            w.click(IDOK);
            return;
        }
        // The main window exists only once its DoModal is under way, so its watch cannot be made
        // beside the one for the status window.
        mainWatch = std::make_unique<BlockedWatch>(main.window());
        statusBlockedByMain = statusWatch.blocked;
        EXPECT_EQ(inner.DoModal(), IDOK);
        w.click(IDCANCEL);
    });
    main.DoModal();
    status.DestroyWindow();
    EXPECT_FALSE(statusBlockedByMain);
    EXPECT_FALSE(statusBlockedByInner);
    EXPECT_TRUE(mainBlockedByInner);
}

TEST_F(UiDialogTest, ADialogTallerThanTheScreenScrollsItsControlsWithOkAndCancelAScrollAway)
{
    // As a camera's source dialog with fifty controls: far taller than the screen.
    std::vector<ControlTemplate> rows;
    // Rows lie 18 units apart. The last edit has id 2049 and its top at 7 + 18 * 49 = 889; OK and
    // Cancel follow at 911 and end at 925, inside the height of 932.
    for (int i = 0; i < 50; ++i) {
        rows.push_back(control(StaticId, ControlKind::Static, "Setting " + std::to_string(i), 7, 9 + 18 * i, 90, 9));
        rows.push_back(control(2000 + i, ControlKind::Edit, "", 100, 7 + 18 * i, 103, 12));
    }
    rows.push_back(control(IDOK, ControlKind::DefPushButton, "OK", 99, 11 + 18 * 50, 50, 14));
    rows.push_back(control(IDCANCEL, ControlKind::PushButton, "Cancel", 153, 11 + 18 * 50, 50, 14));
    const int height = 18 * 50 + 32;
    Resources::addDialog(dlg(501, "Video Source", 210, height, rows));
    Resources::addDialog(
        dlg(502, "Short", 210, 60, { control(IDOK, ControlKind::DefPushButton, "OK", 99, 40, 50, 14) }));

    Dialog tall(501);
    ScopedScript script([&](Window& w) {
        const QRect screen = tall.window()->screen()->availableGeometry();
        const QRect frame = tall.window()->frameGeometry();
        // A precondition of the test: on a screen tall enough for all the rows nothing would
        // scroll and the checks below would mean nothing.
        ASSERT_GT(tall.dialogUnits().y(height), screen.height()) << "the fixture must be taller than the screen";
        EXPECT_LE(frame.height(), screen.height());
        EXPECT_LE(frame.width(), screen.width());
        // The controls keep their template places inside the scrolled client area.
        EXPECT_EQ(tall.GetClientRect().bottom, tall.dialogUnits().y(height));
        // A QScrollArea holds its content inside a viewport widget, so the area is two parents up
        // from the client area.
        auto* area = qobject_cast<QScrollArea*>(tall.clientArea()->parentWidget()->parentWidget());
        ASSERT_NE(area, nullptr);
        auto inView = [&](int id) {
            QWidget* control = tall.GetDlgItem(id).widget();
            // The position is taken relative to the viewport and so moves with scrolling.
            // contains() asks for the whole control, so one cut off at the edge counts as out of
            // view.
            QRect onViewport(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
            return area->viewport()->rect().contains(onViewport);
        };
        EXPECT_TRUE(inView(2000));
        EXPECT_FALSE(inView(IDOK));
        // Tabbing on from the last setting brings OK into view, as a keyboard user reaches it.
        tall.GetDlgItem(2049).SetFocus();
        // Sent to the control as a real key press, so focus moves by the template's tab order:
        // after the last edit comes OK.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(tall.GetDlgItem(2049).widget(), &tab);
        EXPECT_EQ(tall.window()->focusWidget(), tall.GetDlgItem(IDOK).widget());
        EXPECT_TRUE(inView(IDOK));
        // Cancel shares its row with OK, so scrolling to one has to show the other.
        EXPECT_TRUE(inView(IDCANCEL));
        w.click(IDOK);
    });
    EXPECT_EQ(tall.DoModal(), IDOK);

    Dialog shortOne(502);
    ScopedScript shortScript([&](Window& w) {
        // A dialog that fits has no scroll area: its client area is the window's own child.
        EXPECT_EQ(shortOne.clientArea()->parentWidget(), shortOne.window());
        w.click(IDOK);
    });
    EXPECT_EQ(shortOne.DoModal(), IDOK);
}

TEST_F(UiDialogTest, AScreenReaderSeesRadioButtonsAndItsActionsRunTheMouseHandlers)
{
    FormDlg d;
    int sizeLimitClicks = 0, twoClicks = 0, oneClicks = 0;
    // These handlers are added from outside the class and refer to locals of the test, which
    // outlive every call because DoModal returns before they go.
    d.onClicked(1011, [&] { ++sizeLimitClicks; });
    d.onClicked(1020, [&] { ++oneClicks; });
    d.onClicked(1021, [&] { ++twoClicks; });
    ScopedScript script([&](Window& w) {
        EXPECT_EQ(w.accessibleRole(1020), QAccessible::RadioButton);
        EXPECT_EQ(w.accessibleRole(1010), QAccessible::CheckBox);
        // Toggle, as a screen reader does it (Qt calls toggle(), not click()): the click handler runs once.
        w.accessibleAction(1010, "Toggle");
        EXPECT_TRUE(w.isChecked(1010));
        EXPECT_EQ(d.enableClicks, 1);
        w.accessibleAction(1011, "Toggle");
        EXPECT_EQ(sizeLimitClicks, 1);
        // A radio button switched on: its own handler, not that of the one its group switched off.
        w.click(1020);
        // Switching this button on makes Qt switch 1020 off, which is a state change too.
        // oneClicks must stay at the 1 from the mouse click, so the notification cannot simply
        // follow every toggle.
        w.accessibleAction(1021, "Toggle");
        EXPECT_EQ(w.radioIndex(1020), 1);
        EXPECT_EQ(oneClicks, 1);
        EXPECT_EQ(twoClicks, 1);
        // A mouse click still notifies once, and the program's own check none.
        w.click(1010);
        EXPECT_EQ(d.enableClicks, 2);
        // The box was just switched off and the other radio button is the checked one, so both
        // calls really change a state and still must not notify.
        d.CheckDlgButton(1010, BST_CHECKED);
        d.CheckDlgButton(1020, BST_CHECKED);
        EXPECT_EQ(d.enableClicks, 2);
        EXPECT_EQ(oneClicks, 1);
        w.click(IDCANCEL);
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(UiDialogTest, ShownTextsGoThroughQtsTranslationAndAreUnchangedWithoutOne)
{
    // A translation of a few texts, as a .qm file would give.
    class Shouting : public QTranslator {
    public:
        QString translate(const char* context, const char* text, const char*, int) const override
        {
            // Only four texts are translated, and only in the context "Vidolan". A text looked up
            // under another context would come back unchanged and fail the checks.
            const QString source = QString::fromUtf8(text);
            if (QString::fromUtf8(context) == "Vidolan"
                && (source == "Form" || source == "Name" || source == "Cancel" || source == "Please enter an integer."))
                return source.toUpper();
            // A null string tells Qt that there is no translation here, so the source text is
            // shown.
            return {};
        }
        // With no file loaded the base class would answer true, and installTranslator would then
        // return false.
        bool isEmpty() const override { return false; }
    };
    // Runs the form once and hands back the texts as shown. It is called with and without the
    // translator, so both runs take the same steps, and the dialog is built anew each time because
    // its texts are looked up while it is made.
    auto shown = [](std::string& caption, std::string& label, std::string& button, std::string& box) {
        FormDlg d;
        ScopedScript script([&](Window& w) {
            // The refused OK opens the box inside the click below, so this nested call answers it
            // before the outer one goes on to Cancel.
            if (w.kind() == automation::Kind::MessageBox) {
                box = w.messageText();
                w.click(IDOK);
                return;
            }
            caption = w.caption();
            label = w.accessibleName(1001); // the shown label "Name" names the edit after it
            button = w.text(IDCANCEL);
            w.type(1004, "");
            w.click(IDOK); // an empty count: the framework's message
            w.click(IDCANCEL);
        });
        d.DoModal();
    };
    std::string caption, label, button, box;
    shown(caption, label, button, box);
    EXPECT_EQ(caption, "Form");
    EXPECT_EQ(button, "Cancel");
    EXPECT_EQ(box, "Please enter an integer.");
    Shouting translation;
    QCoreApplication::installTranslator(&translation);
    shown(caption, label, button, box);
    // The translator applies to the whole application, so it comes out before the checks and the
    // tests that follow see the source texts.
    QCoreApplication::removeTranslator(&translation);
    EXPECT_EQ(caption, "FORM");
    EXPECT_EQ(label, "NAME");
    EXPECT_EQ(button, "CANCEL");
    EXPECT_EQ(box, "PLEASE ENTER AN INTEGER.");
}
