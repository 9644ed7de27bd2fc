/*
 * Builds the program's dialog templates in code, one function to a dialog, and hands them out as
 * one list or singly by id. The builders only fill in data: id, caption, font and size, width and
 * height, style flags, menu id (0 for none) and the controls, all by position, so a value put in
 * the wrong place can still compile. QT_TRANSLATE_NOOP leaves the English literal as it is, so the
 * stored texts are untranslated. The list is made on the first request and kept unchanged from
 * then on.
 */
#include "platform/ui/TemplateBuilder.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QtGlobal>
#include <stdexcept>

namespace res {

namespace {

// The texts are marked for Qt's lupdate; the dialog framework translates them as it shows them.

using ui::ControlKind;
using namespace ui; // style flags and control helpers

// The icon control carries no caption: its text is the icon's resource id in decimal, here "128"
// for IDR_MAINFRAME. The version line has an id of its own so that code can address it, while the
// other lines share StaticId and stay as written. The frame comes last in the list and surrounds
// the rest, from 7 to 146 across and 2 to 88 down in a dialog of 154 by 95.
DialogTemplate aboutBox()
{
    return DialogTemplate { IDD_ABOUTBOX, QT_TRANSLATE_NOOP("Vidolan", "About Vidolan"), "Sans Serif", 8, 154, 95,
        Popup | Caption | SystemMenu | ModalFrame, 0,
        {
            control(StaticId, ControlKind::Icon, std::to_string(IDR_MAINFRAME), 69, 16, 21, 20),
            control(IDC_VERSION, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "Vidolan"), 14, 37, 125, 8,
                AlignCenter | NoPrefix),
            label(QT_TRANSLATE_NOOP("Vidolan", "by Halvorsk"), 14, 50, 125, 8, AlignCenter | NoPrefix),
            label(QT_TRANSLATE_NOOP("Vidolan", "Segmented and time-lapse capture"), 14, 62, 125, 8,
                AlignCenter | NoPrefix),
            label(
                QT_TRANSLATE_NOOP("Vidolan", "Qt, V4L2, ALSA, libjpeg-turbo"), 14, 74, 125, 8, AlignCenter | NoPrefix),
            groupBox("", 7, 2, 139, 86),
        } };
}

// The only template with a menu: IDR_MENU stands where the others pass 0, and it has to match the
// id that mainMenu() gives its template. The control list is empty, so whatever the window shows
// inside its frame has to come from code.
DialogTemplate mainWindow()
{
    return DialogTemplate { IDD_VIDOLAN_DIALOG, QT_TRANSLATE_NOOP("Vidolan", "Vidolan"), "Sans Serif", 8, 225, 150,
        Popup | Visible | Caption | SystemMenu | MinimizeBox | MaximizeBox | AppWindow | ClientEdge, IDR_MENU, {} };
}

// The list starts without items, so the driver names have to be put in at run time. Its height of
// 67 includes the opened list, as in a resource script: 26 + 67 = 93 would otherwise run over the
// buttons at 50 and past the dialog's own height of 78. Connect has its own id and not IDOK, so
// code that waits for IDOK will not see it.
DialogTemplate driversDialog()
{
    return DialogTemplate { IDD_DRIVERS, QT_TRANSLATE_NOOP("Vidolan", "Capture Drivers"), "Sans Serif", 8, 141, 78,
        Popup | Caption | SystemMenu | ModalFrame, 0,
        {
            groupBox("", 5, 1, 131, 72),
            label(QT_TRANSLATE_NOOP("Vidolan", "Select Capture Driver"), 11, 16, 91, 9),
            control(IDC_DRIVER_LIST, ControlKind::DropDownList, "", 12, 26, 117, 67, VScroll | TabStop),
            control(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 14, 50, 50, 14, TabStop),
            control(
                IDC_CONNECT, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Connect"), 78, 50, 50, 14, TabStop),
        } };
}

// The captions of the value fields ("test.avi", "0") are only what stands there until code sets
// the real ones. NoActivate and ToolWindow mark it as a small side window that should not take the
// focus from the window the user works in.
DialogTemplate statusWindow()
{
    // Shared by the four number fields. Their rows lie 12 units apart (21, 33, 45, 57) and end at
    // 63 + 38 = 101, level with the file name above at 7 + 94. A further row needs the dialog's
    // height of 73 raised as well.
    const uint32_t value = AlignCenter | CenterVertically | Sunken;
    return DialogTemplate { IDD_STATUS, QT_TRANSLATE_NOOP("Vidolan", "Capture Status"), "Sans Serif", 8, 108, 73,
        Popup | Visible | Caption | SystemMenu | ModalFrame | ToolWindow | NoActivate, 0,
        {
            control(IDC_CURRENT_FILE, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "test.avi"), 7, 6, 94, 10,
                AlignCenter | Sunken),
            label(QT_TRANSLATE_NOOP("Vidolan", "Time Elapsed"), 4, 21, 56, 8, AlignCenter),
            control(IDC_ELAPSED, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "0"), 63, 21, 38, 9, value),
            label(QT_TRANSLATE_NOOP("Vidolan", "File Size (MB)"), 4, 33, 56, 8, AlignCenter),
            control(IDC_FILE_SIZE, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "0"), 63, 33, 38, 9, value),
            label(QT_TRANSLATE_NOOP("Vidolan", "Total Frames"), 4, 45, 56, 8, AlignCenter),
            control(IDC_FRAMES, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "0"), 63, 45, 38, 9, value),
            label(QT_TRANSLATE_NOOP("Vidolan", "Frames Dropped"), 4, 57, 56, 8, AlignCenter),
            control(IDC_DROPPED, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "0"), 63, 57, 38, 9, value),
        } };
}

// Has no caption, no system menu and no button, so the user gets nothing to close it with and the
// code that shows it has to take it down again.
DialogTemplate waitDialog()
{
    const uint32_t centred = AlignCenter | CenterVertically;
    // The font size is 10 here and 8 in the other templates. Dialog units are based on the font,
    // so equal numbers come out larger in this one.
    return DialogTemplate { IDD_WAIT, "", "Sans Serif", 10, 122, 63,
        Popup | Visible | CenterOnScreen | SetForeground | ModalFrame | Look3D | ClientEdge | ToolWindow, 0,
        {
            control(StaticId, ControlKind::Icon, std::to_string(IDR_MAINFRAME), 16, 16, 21, 20),
            label(QT_TRANSLATE_NOOP("Vidolan", "Please wait..."), 39, 17, 61, 11, centred),
            label(QT_TRANSLATE_NOOP("Vidolan", "Vidolan is initializing files..."), 13, 37, 96, 10, centred),
        } };
}

// A radio group runs from one GroupStart to the next. "Window" opens the group, and the GroupStart
// on the capture summary box ends it; without that one the group would run on past "None". Only
// the first radio button is a tab stop, so Tab enters the group once. The interleave list has its
// caption on the check box beside it, hence the separate name for screen readers. The frames form
// two columns, 7 to 161 and 169 to 329, which leaves a margin of 7 on both sides of the width of
// 336.
DialogTemplate optionsDialog()
{
    const ControlKind check = ControlKind::CheckBox;
    const uint32_t tab = TabStop;
    return DialogTemplate { IDD_OPTIONS, QT_TRANSLATE_NOOP("Vidolan", "Capture Options"), "Sans Serif", 8, 336, 194,
        Popup | Caption | SystemMenu | ModalFrame, 0,
        {
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Status"), 7, 7, 154, 46),
            label(QT_TRANSLATE_NOOP("Vidolan", "Display in"), 15, 20, 34, 9),
            control(IDC_STATUS_WINDOW, ControlKind::RadioButton, QT_TRANSLATE_NOOP("Vidolan", "Window"), 50, 20, 35, 8,
                GroupStart | tab),
            control(IDC_STATUS_TITLE_BAR, ControlKind::RadioButton, QT_TRANSLATE_NOOP("Vidolan", "Title bar"), 89, 20,
                37, 8),
            control(IDC_STATUS_NONE, ControlKind::RadioButton, QT_TRANSLATE_NOOP("Vidolan", "None"), 129, 20, 28, 8),
            control(IDC_CAPTURE_SUMMARY, check, QT_TRANSLATE_NOOP("Vidolan", "Display capture summary and sound alert"),
                15, 34, 142, 11, GroupStart | tab),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Pre-Capture"), 7, 57, 154, 59),
            control(IDC_WARN_OVERWRITE, check, QT_TRANSLATE_NOOP("Vidolan", "Warn before overwriting existing files"),
                15, 71, 142, 10, tab),
            control(IDC_PROMPT_BEFORE_CAPTURE, check, QT_TRANSLATE_NOOP("Vidolan", "Prompt before capture"), 15, 84,
                105, 11, tab),
            control(IDC_PREALLOCATE, check, QT_TRANSLATE_NOOP("Vidolan", "Allocate file space before capture"), 15, 98,
                142, 10, tab),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Post-Capture"), 7, 120, 154, 44),
            control(IDC_SAMPLE_HEADER, check, QT_TRANSLATE_NOOP("Vidolan", "Convert to sample header (experimental)"),
                15, 135, 142, 8, tab),
            control(IDC_SET_CAPTURED_RATE, check, QT_TRANSLATE_NOOP("Vidolan", "Set frame rate to captured frame rate"),
                15, 149, 142, 8, tab),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Audio Sync"), 169, 7, 160, 46),
            control(IDC_SYNC_VIDEO_TO_AUDIO, check,
                QT_TRANSLATE_NOOP("Vidolan", "Sync Video to Audio (frame rate may change)"), 177, 22, 149, 10, tab),
            control(IDC_DEFAULT_INTERLEAVE, check, QT_TRANSLATE_NOOP("Vidolan", "Default Audio Interleave"), 177, 36,
                89, 10, tab),
            named(control(IDC_INTERLEAVE, ControlKind::DropDownList, "", 270, 34, 48, 65, VScroll | tab),
                QT_TRANSLATE_NOOP("Vidolan", "Audio Interleave")),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Buffers"), 169, 57, 160, 59),
            label(QT_TRANSLATE_NOOP("Vidolan", "Maximum number of video buffers"), 178, 75, 105, 8),
            control(IDC_VIDEO_BUFFERS, ControlKind::Edit, "", 287, 73, 32, 12, AutoHScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Maximum number of audio buffers"), 178, 95, 105, 9),
            control(IDC_AUDIO_BUFFERS, ControlKind::Edit, "", 287, 93, 32, 12, AutoHScroll | tab),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Sessions Cycling"), 170, 120, 159, 44),
            label(QT_TRANSLATE_NOOP("Vidolan", "Capture all enabled sessions"), 177, 138, 91, 8),
            control(IDC_CYCLES, ControlKind::Edit, "", 271, 135, 24, 12, AutoHScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "times"), 301, 138, 22, 8),
            control(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 104, 173, 50, 14, tab),
            control(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 177, 173, 50, 14, tab),
        } };
}

// A Child template without a caption, meant to sit inside another window. Each spin control
// touches the right edge of an edit: 13 + 37 = 50 for the file count, 134 + 29 = 163 for the
// limit. The file number's spin is the exception: it follows the file name (26 + 62 = 88), and its
// accessible name ties it to the number.
DialogTemplate sessionPage()
{
    const uint32_t tab = TabStop;
    // For the whole-number fields. The session time takes AutoHScroll without DigitsOnly, and the
    // frame rate is an editable combo box whose list includes "29.97".
    const uint32_t digits = DigitsOnly | AutoHScroll | tab;
    // In the month and weekday lists "*Any*" is item 0, so Jan is 1 and Dec 12, Sun is 1 and Sat
    // 7; code that works with list positions depends on this order. The date, hour, minute, second
    // and device lists have no items here and need filling at run time. The rate button starts
    // disabled until code enables it.
    return DialogTemplate { IDD_SESSION, "", "Sans Serif", 8, 213, 218, Child, 0,
        {
            groupBox("", 7, 4, 199, 40),
            label(QT_TRANSLATE_NOOP("Vidolan", "Number of Files"), 13, 13, 66, 8),
            control(IDC_FILE_COUNT, ControlKind::Edit, "", 13, 24, 37, 12, digits),
            control(IDC_FILE_COUNT_SPIN, ControlKind::UpDown, "", 50, 24, 10, 12),
            label(QT_TRANSLATE_NOOP("Vidolan", "Frame Rate"), 81, 13, 55, 8),
            control(IDC_FRAME_RATE, ControlKind::DropDownCombo, "", 81, 24, 59, 59, VScroll | tab,
                { "1", "2", "3", "4", "5", "6", "8", "10", "12", "15", "24", "25", "29.97", "30" }),
            control(IDC_RATE_KIND, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "Frames/Sec"), 146, 24, 54, 12,
                PushLike | Disabled | tab),
            groupBox("", 7, 47, 199, 76),
            control(IDC_DRIVE_INFO, ControlKind::Static, "", 13, 58, 107, 8, AlignLeft),
            named(control(IDC_FILE_INDEX, ControlKind::Edit, "", 13, 69, 12, 12, digits),
                QT_TRANSLATE_NOOP("Vidolan", "File Number")),
            named(control(IDC_FILE_NAME, ControlKind::Edit, "", 26, 69, 62, 12, AutoHScroll | tab),
                QT_TRANSLATE_NOOP("Vidolan", "File Name")),
            named(control(IDC_FILE_INDEX_SPIN, ControlKind::UpDown, "", 88, 69, 10, 12),
                QT_TRANSLATE_NOOP("Vidolan", "File Number")),
            control(
                IDC_BROWSE, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Browse..."), 99, 69, 33, 12, tab),
            named(control(IDC_FILE_FOLDER, ControlKind::Static, "", 13, 99, 187, 8, AlignLeft),
                QT_TRANSLATE_NOOP("Vidolan", "File on this machine")),
            control(IDC_LIMIT_KIND, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "Size Limit"), 134, 56, 45, 11,
                PushLike | tab),
            named(control(IDC_LIMIT, ControlKind::Edit, "", 134, 69, 29, 12, digits),
                QT_TRANSLATE_NOOP("Vidolan", "Limit")),
            control(IDC_LIMIT_SPIN, ControlKind::UpDown, "", 163, 69, 10, 12),
            control(IDC_LIMIT_UNIT, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "Mbytes"), 175, 71, 25, 8,
                AlignCenter),
            control(IDC_PROPAGATE_FILENAME, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Propagate Filename"),
                26, 86, 94, 12, tab),
            control(IDC_PROPAGATE_LIMIT, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Propagate Limit"), 134,
                86, 64, 12, tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Maximum (Total) Session Time"), 17, 107, 101, 8),
            control(IDC_MAX_SESSION_TIME, ControlKind::Edit, "", 119, 105, 35, 12, AutoHScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "minutes"), 158, 107, 35, 8),
            groupBox(QT_TRANSLATE_NOOP("Vidolan", "Timer"), 7, 126, 199, 66),
            control(IDC_TIMER_ENABLED, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "Enable Timer"), 17, 139, 60,
                9, tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Device"), 80, 139, 28, 8),
            control(IDC_TIMER_DEVICE, ControlKind::DropDownList, "", 110, 136, 89, 75, VScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Month"), 16, 156, 26, 9, AlignCenter),
            control(IDC_TIMER_MONTH, ControlKind::DropDownList, "", 44, 155, 33, 87, VScroll | tab,
                { "*Any*", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" }),
            label(QT_TRANSLATE_NOOP("Vidolan", "Date"), 80, 157, 20, 9, AlignCenter),
            control(IDC_TIMER_DATE, ControlKind::DropDownList, "", 103, 155, 31, 87, VScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Day"), 137, 157, 18, 8, AlignCenter),
            control(IDC_TIMER_WEEKDAY, ControlKind::DropDownList, "", 158, 155, 34, 87, VScroll | tab,
                { "*Any*", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" }),
            label(QT_TRANSLATE_NOOP("Vidolan", "Hour"), 19, 175, 22, 8, AlignCenter),
            control(IDC_TIMER_HOUR, ControlKind::DropDownList, "", 44, 173, 33, 80, VScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Min"), 81, 175, 19, 8, AlignCenter),
            control(IDC_TIMER_MINUTE, ControlKind::DropDownList, "", 103, 173, 31, 82, VScroll | tab),
            label(QT_TRANSLATE_NOOP("Vidolan", "Sec"), 137, 175, 18, 8, AlignCenter),
            control(IDC_TIMER_SECOND, ControlKind::DropDownList, "", 158, 173, 34, 82, VScroll | tab),
            control(IDC_SESSION_ENABLED, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "Enable This Session"), 7,
                201, 106, 10, tab),
        } };
}

// Without SystemMenu the title bar has no close button, which leaves Cancel as the only control to
// act on and the only tab stop. Both time fields start empty and have ids of their own, so code
// can write the times into them.
DialogTemplate timerDialog()
{
    const uint32_t centred = AlignCenter;
    return DialogTemplate { IDD_TIMER, QT_TRANSLATE_NOOP("Vidolan", "Timer"), "Sans Serif", 8, 183, 83,
        Popup | Caption | ModalFrame, 0,
        {
            groupBox("", 7, 3, 169, 73),
            label(QT_TRANSLATE_NOOP("Vidolan", "Current Time"), 20, 16, 59, 8, centred),
            label(QT_TRANSLATE_NOOP("Vidolan", "Start Time"), 104, 16, 60, 8, centred),
            control(IDC_CURRENT_TIME, ControlKind::Static, "", 13, 27, 75, 13, centred | Sunken),
            control(IDC_START_TIME, ControlKind::Static, "", 94, 27, 76, 13, centred | Sunken),
            control(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 72, 54, 41, 14, TabStop),
        } };
}

} // namespace

// A new dialog needs its builder added to this list, or dialogTemplate() will not find it.
// DialogTemplate can be named without ui:: here because the using directive in the unnamed
// namespace above also reaches the enclosing one.
const std::vector<DialogTemplate>& dialogTemplates()
{
    // Built on the first call, which C++ makes safe when several threads arrive together. The
    // vector is const and lives until the program ends, so references into it stay valid.
    static const std::vector<DialogTemplate> all { aboutBox(), mainWindow(), driversDialog(), statusWindow(),
        waitDialog(), optionsDialog(), sessionPage(), timerDialog() };
    return all;
}

// Searches from the front and returns the first match, so ids must be distinct. For 135 it passes
// 100 and 102 and stops at the third entry. The result refers into the shared list and is not a
// copy.
const DialogTemplate& dialogTemplate(int id)
{
    for (const DialogTemplate& t : dialogTemplates()) {
        if (t.id == id)
            return t;
    }
    // An unknown id is treated as a programming error and throws, unlike ui::Resources::dialog,
    // which gives nullptr.
    throw std::out_of_range("no dialog template " + std::to_string(id));
}

} // namespace res
