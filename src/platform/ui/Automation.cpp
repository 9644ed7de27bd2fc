/*
 * Lets a script drive the program's windows as a user would. The entry point is opened(), which
 * hands a Window, one handle for a dialog, a property sheet or a message box, to the installed
 * script. The script looks controls up by id through find(), reads them, and acts on them by
 * typing, clicking or pressing keys. Asking for something that is not there throws through
 * misuse(), while typing into or clicking a disabled or hidden control does nothing. Script and
 * watchdog settings live in one State shared by the whole process, so they must be set before the
 * window opens.
 */
#include "platform/ui/Automation.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PropertySheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <stdexcept>

namespace ui::automation {

namespace {

struct State {
    Script script;
    // Negative means no watchdog: windows without a script are left alone, and scripted ones may
    // stay open.
    int graceMs { -1 };
    std::function<void(const std::string&)> report;
};

// A function-local static is built on first use, so a caller running during static initialization
// still finds it constructed.
State& state()
{
    static State s;
    return s;
}

// Being noreturn lets callers use a pointer right after their null check. An exception that the
// script does not catch passes through opened(), which closes the window and rethrows.
[[noreturn]] void misuse(const std::string& what)
{
    throw std::logic_error("automation: " + what);
}

} // namespace

Window::Window(Dialog& dialog)
    : m_kind(Kind::Dialog)
    , m_dialog(&dialog)
{
}

Window::Window(PropertySheet& sheet)
    : m_kind(Kind::PropertySheet)
    , m_sheet(&sheet)
{
}

// The widget must be a QMessageBox: click(), pressEnter() and pressEscape() cast it without a
// check.
Window::Window(QWidget* messageBox)
    : m_kind(Kind::MessageBox)
    , m_box(messageBox)
{
}

// For a sheet this is the page active at the time of the call, so the same control id can mean
// another control after selectPage().
Dialog* Window::dialog() const
{
    if (m_kind == Kind::PropertySheet)
        return m_sheet->GetPage(m_sheet->GetActiveIndex());
    return m_dialog;
}

int Window::templateId() const
{
    Dialog* d = dialog();
    return d ? d->templateId() : 0;
}

std::string Window::caption() const
{
    switch (m_kind) {
    case Kind::Dialog:
        return m_dialog->GetWindowText();
    case Kind::PropertySheet:
        return m_sheet->window() ? m_sheet->window()->windowTitle().toStdString() : std::string();
    case Kind::MessageBox:
        return m_box->windowTitle().toStdString();
    }
    return {};
}

// Open means visible: a window that exists but is hidden counts as closed.
bool Window::isOpen() const
{
    switch (m_kind) {
    case Kind::Dialog:
        return m_dialog->hasWindow() && m_dialog->window()->isVisible();
    case Kind::PropertySheet:
        return m_sheet->window() && m_sheet->window()->isVisible();
    case Kind::MessageBox:
        return m_box->isVisible();
    }
    return false;
}

QWidget* Window::find(int id) const
{
    // Message box buttons are not found by id here; click() maps the ids to standard buttons
    // itself.
    if (m_kind == Kind::MessageBox)
        return nullptr;
    // The sheet's own OK and Cancel are direct children of its window, named by their id in
    // decimal. They are tried before the active page, and the direct-children search keeps a
    // button nested in a page from matching.
    if (m_kind == Kind::PropertySheet && (id == IDOK || id == IDCANCEL) && m_sheet->window()) {
        if (auto* button = m_sheet->window()->findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly))
            return button;
    }
    Dialog* d = dialog();
    auto* w = d ? detail::windowOf(*d) : nullptr;
    return w ? w->control(id) : nullptr;
}

bool Window::exists(int id) const
{
    return find(id) != nullptr;
}

std::string Window::text(int id) const
{
    QWidget* w = find(id);
    if (!w)
        misuse("no control " + std::to_string(id) + " in \"" + caption() + "\"");
    return Control(w).GetWindowText();
}

bool Window::isChecked(int id) const
{
    // qobject_cast gives null for a null pointer too, so a missing control and one of another type
    // both end in misuse().
    auto* button = qobject_cast<QAbstractButton*>(find(id));
    if (!button)
        misuse("no button " + std::to_string(id));
    return button->isChecked();
}

// Gives the position in the group, not a control id: with the second of three buttons checked the
// result is 1, and with none checked -1. The group is known only by its first id.
int Window::radioIndex(int firstId) const
{
    Dialog* d = dialog();
    auto* w = d ? detail::windowOf(*d) : nullptr;
    if (!w || !w->radioGroups.count(firstId))
        misuse("no radio group at " + std::to_string(firstId));
    const auto& buttons = w->radioGroups.at(firstId);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return static_cast<int>(i);
    }
    return -1;
}

bool Window::isEnabled(int id) const
{
    QWidget* w = find(id);
    if (!w)
        misuse("no control " + std::to_string(id));
    return w->isEnabled();
}

bool Window::isVisible(int id) const
{
    QWidget* w = find(id);
    if (!w)
        misuse("no control " + std::to_string(id));
    // Uses isHidden() rather than Qt's isVisible(), so a control that was not itself hidden counts
    // as visible even while its window is not on screen.
    return !w->isHidden();
}

std::vector<std::string> Window::comboItems(int id) const
{
    auto* combo = qobject_cast<QComboBox*>(find(id));
    if (!combo)
        misuse("no combo box " + std::to_string(id));
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

int Window::comboSelection(int id) const
{
    auto* combo = qobject_cast<QComboBox*>(find(id));
    if (!combo)
        misuse("no combo box " + std::to_string(id));
    return combo->currentIndex();
}

namespace {

// The interface belongs to Qt's accessibility cache; callers must not delete it.
QAccessibleInterface* accessibleOf(QWidget* w, int id)
{
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!face)
        misuse("no accessible control " + std::to_string(id));
    return face;
}

} // namespace

std::string Window::accessibleName(int id) const
{
    return accessibleOf(find(id), id)->text(QAccessible::Name).toStdString();
}

// Gives the name of the first object related to the control as its label, or an empty string when
// there is none.
std::string Window::accessibleLabel(int id) const
{
    for (const auto& [other, relation] : accessibleOf(find(id), id)->relations(QAccessible::Label))
        if (other)
            return other->text(QAccessible::Name).toStdString();
    return {};
}

int Window::accessibleRole(int id) const
{
    return accessibleOf(find(id), id)->role();
}

void Window::accessibleAction(int id, const std::string& action)
{
    QAccessibleActionInterface* actions = accessibleOf(find(id), id)->actionInterface();
    const QString name = QString::fromStdString(action);
    // doAction() returns nothing, so an unknown action has to be caught before the call.
    if (!actions || !actions->actionNames().contains(name))
        misuse("control " + std::to_string(id) + " has no accessible action " + action);
    actions->doAction(name);
}

void Window::type(int id, const std::string& text)
{
    QWidget* w = find(id);
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    // A combo box that is not editable has no line edit, so it ends in misuse() below.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        edit = combo->lineEdit();
    if (!edit)
        misuse("control " + std::to_string(id) + " takes no typing");
    if (!edit->isEnabled() || edit->isReadOnly() || !edit->isVisibleTo(edit->window()))
        return; // the user cannot type there
    edit->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the first accepted character replaces it: typing "12" over "5"
    // gives "1", then "12".
    edit->selectAll();
    // The loop below would do nothing for an empty text, so the selection is deleted here to clear
    // the field.
    if (text.empty()) {
        edit->del();
        return;
    }
    // Key by key, as typed: each accepted character is one change; a refused one (a letter in a digits-only
    // field) changes nothing.
    for (QChar c : QString::fromStdString(text))
        edit->insert(QString(c));
}

void Window::click(int id)
{
    if (m_kind == Kind::MessageBox) {
        auto* box = static_cast<QMessageBox*>(m_box);
        // Any id other than these four becomes NoButton, for which the box has no button, and so
        // ends in misuse().
        QMessageBox::StandardButton which = id == IDOK ? QMessageBox::Ok
            : id == IDCANCEL                           ? QMessageBox::Cancel
            : id == IDYES                              ? QMessageBox::Yes
            : id == IDNO                               ? QMessageBox::No
                                                       : QMessageBox::NoButton;
        QAbstractButton* button = box->button(which);
        if (!button)
            misuse("the message box \"" + messageText() + "\" has no button " + std::to_string(id));
        button->click();
        return;
    }
    QWidget* w = find(id);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->isEnabled() && button->isVisibleTo(button->window()))
            button->click();
        return;
    }
    // A window without its own OK or Cancel control still takes these ids, as Enter and Escape.
    if (!w && (id == IDOK || id == IDCANCEL)) {
        if (id == IDOK)
            pressEnter();
        else
            pressEscape();
        return;
    }
    misuse("no button " + std::to_string(id) + " in \"" + caption() + "\"");
}

void Window::selectComboItem(int id, int index)
{
    auto* combo = qobject_cast<QComboBox*>(find(id));
    if (!combo)
        misuse("no combo box " + std::to_string(id));
    // Checked before the enabled state, so a wrong index is reported even on a disabled combo box.
    if (index < 0 || index >= combo->count())
        misuse("combo box " + std::to_string(id) + " has no item " + std::to_string(index));
    if (!combo->isEnabled())
        return;
    combo->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex(), so it is raised by
    // hand, after the index is set so that handlers read the new selection.
    emit combo->activated(index);
}

void Window::pressUpDown(int id, bool up)
{
    UpDown arrows(find(id));
    if (!dynamic_cast<detail::UpDownWidget*>(arrows.widget()))
        misuse("no up-down control " + std::to_string(id));
    if (up)
        arrows.PressUp();
    else
        arrows.PressDown();
}

void Window::pressEnter()
{
    switch (m_kind) {
    case Kind::Dialog:
        if (auto* w = detail::windowOf(*m_dialog)) {
            for (auto& [id, control] : w->controls) {
                auto* button = qobject_cast<QPushButton*>(control);
                if (button && button->isDefault()) {
                    // A disabled default button swallows Enter; IDOK is sent only when no default
                    // button exists.
                    if (button->isEnabled())
                        button->click();
                    return;
                }
            }
        }
        m_dialog->SendCommand(IDOK);
        break;
    case Kind::PropertySheet:
        m_sheet->PressOK();
        break;
    case Kind::MessageBox:
        if (auto* button = static_cast<QMessageBox*>(m_box)->defaultButton())
            button->click();
        break;
    }
}

void Window::pressEscape()
{
    switch (m_kind) {
    case Kind::Dialog:
        m_dialog->SendCommand(IDCANCEL);
        break;
    case Kind::PropertySheet:
        m_sheet->PressCancel();
        break;
    case Kind::MessageBox:
        // A box with no escape button ignores Escape and stays open.
        if (auto* button = static_cast<QMessageBox*>(m_box)->escapeButton())
            button->click();
        break;
    }
}

void Window::closeBox()
{
    switch (m_kind) {
    case Kind::Dialog:
        if (m_dialog->hasWindow())
            m_dialog->window()->close();
        break;
    case Kind::PropertySheet:
        if (m_sheet->window())
            m_sheet->window()->close();
        break;
    case Kind::MessageBox:
        pressEscape();
        break;
    }
}

void Window::fireTimer(int timerId)
{
    Dialog* d = dialog();
    if (!d || !d->hasWindow())
        misuse("no dialog window for a timer");
    DialogAccess::timer(*d, timerId);
}

int Window::pageCount() const
{
    return m_kind == Kind::PropertySheet ? m_sheet->GetPageCount() : 0;
}

int Window::currentPage() const
{
    return m_kind == Kind::PropertySheet ? m_sheet->GetActiveIndex() : -1;
}

std::string Window::pageTitle(int index) const
{
    if (m_kind != Kind::PropertySheet || !m_sheet->GetPage(index))
        misuse("no page " + std::to_string(index));
    return m_sheet->GetPage(index)->GetTitle();
}

bool Window::selectPage(int index)
{
    if (m_kind != Kind::PropertySheet)
        misuse("not a property sheet");
    return m_sheet->SetActivePage(index);
}

std::string Window::messageText() const
{
    // The text comes from a property set on the box, not from QMessageBox's own text.
    return m_kind == Kind::MessageBox ? m_box->property("vidolanText").toString().toStdString() : std::string();
}

int Window::messageIcon() const
{
    return m_kind == Kind::MessageBox ? m_box->property("vidolanIcon").toInt() : -1;
}

int Window::messageButtons() const
{
    return m_kind == Kind::MessageBox ? m_box->property("vidolanButtons").toInt() : -1;
}

void setScript(Script script)
{
    state().script = std::move(script);
}

// Affects windows opened from now on; a timer already running keeps its delay but uses the report
// function current when it fires.
void setWatchdog(int graceMs, std::function<void(const std::string&)> report)
{
    state().graceMs = graceMs;
    state().report = std::move(report);
}

namespace {

std::string describe(const Window& window)
{
    switch (window.kind()) {
    case Kind::MessageBox:
        return "message box \"" + window.messageText() + "\" (" + window.caption() + ")";
    case Kind::PropertySheet:
        return "property sheet \"" + window.caption() + "\"";
    case Kind::Dialog:
        return "dialog " + std::to_string(window.templateId()) + " \"" + window.caption() + "\"";
    }
    return {};
}

// Closes a window left open, as Esc would; a dialog that refuses Esc is ended all the same.
void forceClose(Window& window)
{
    window.pressEscape();
    // A message box gets no second attempt, and a sheet that is still open is left so; only a
    // dialog can be ended below.
    if (!window.isOpen() || window.kind() == Kind::MessageBox)
        return;
    if (window.kind() == Kind::Dialog)
        window.dialog()->EndDialog(IDCANCEL);
}

} // namespace

void opened(Window& window, QWidget* widget)
{
    State& s = state();
    if (!s.script) {
        // With the watchdog on, an unscripted window is closed at once, whatever the length of the
        // grace time.
        if (s.graceMs >= 0) {
            if (s.report)
                s.report("unexpected " + describe(window) + " opened without a script");
            forceClose(window);
        }
        return;
    }
    // Keep the script alive even if it replaces itself while running.
    Script script = s.script;
    try {
        script(window);
    } catch (...) {
        // Closed before rethrowing, so a failed script does not leave its window open.
        if (window.isOpen())
            forceClose(window);
        throw;
    }
    if (s.graceMs >= 0 && window.isOpen()) {
        QPointer<QWidget> guard(widget);
        // The timer may fire after the caller's Window is gone, so it keeps its own copy. The
        // guard is tested first, so that the copy's pointers are not followed once the widget is
        // destroyed.
        auto copy = std::make_shared<Window>(window);
        QTimer::singleShot(s.graceMs, widget, [copy, guard] {
            if (!guard || !copy->isOpen())
                return;
            if (state().report)
                state().report(describe(*copy) + " was left open by the script");
            forceClose(*copy);
        });
    }
}

} // namespace ui::automation
