/*
 * Copies values between dialog members and controls, in the direction fixed by m_save, when
 * DoDataExchange runs inside UpdateData. A method finds its control through the dialog's window,
 * then reads or writes it with the handles of Controls.h. A bad value on saving goes to fail,
 * whose exception leaves DoDataExchange and is caught by UpdateData. UpdateData also locks
 * notifications meanwhile, so loading a control does not set off the dialog's handlers.
 */
#include "platform/ui/DataExchange.h"

#include "platform/translate/Translate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QtGlobal>
#include <cctype>
#include <climits>

namespace ui {

namespace {

// Blanks, an optional sign, digits, blanks: the whole text or nothing.
bool parseInteger(const std::string& text, bool allowSign, long long& value)
{
    // value is written on success alone: "  -42 " gives -42, while a refused text leaves it
    // untouched.
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        // Without allowSign a '+' is still accepted, while '-' is refused even in "-0".
        if (!allowSign && text[i] == '-')
            return false;
        negative = text[i] == '-';
        ++i;
    }
    size_t digits = 0;
    long long v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, this keeps v at 4294967296 or less before the next
        // multiplication, so long digit strings cannot overflow it. The exact range is left to the
        // callers.
        if (v > 0xFFFFFFFFLL + 1)
            return false;
        ++i;
        ++digits;
    }
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // No digits refuses "" and "-"; text left over refuses "12a" and "1 2".
    if (digits == 0 || i != n)
        return false;
    value = negative ? -v : v;
    return true;
}

} // namespace

QWidget* DataExchange::widget(int id) const
{
    auto* w = detail::windowOf(m_dialog);
    QWidget* control = w ? w->control(id) : nullptr;
    // A missing control is logged and not treated as invalid input: the callers return with the
    // member unchanged and the exchange goes on.
    if (!control)
        qWarning("DataExchange: dialog %d has no control %d", m_dialog.templateId(), id);
    return control;
}

void DataExchange::fail(int id, const std::string& message)
{
    MessageBoxFramework(m_dialog.window(), message);
    // The window is looked up again, since the dialog may have been destroyed while the message
    // box was open. Focus and selection come after the box, so that the user can type over the bad
    // value at once.
    if (auto* w = detail::windowOf(m_dialog)) {
        if (QWidget* control = w->control(id)) {
            control->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                edit->selectAll();
        }
    }
    throw detail::ExchangeFailed {};
}

void DataExchange::text(int id, std::string& value)
{
    QWidget* w = widget(id);
    if (!w)
        return;
    Control control(w);
    if (m_save)
        value = control.GetWindowText();
    else
        control.SetWindowText(value);
}

void DataExchange::text(int id, int& value)
{
    QWidget* w = widget(id);
    if (!w)
        return;
    Control control(w);
    if (!m_save) {
        control.SetWindowText(std::to_string(value));
        return;
    }
    long long v = 0;
    // fail does not return, so the member keeps its old value. "2147483648" parses but exceeds
    // INT_MAX and ends here.
    if (!parseInteger(control.GetWindowText(), true, v) || v < INT_MIN || v > INT_MAX)
        fail(id, localized(QT_TRANSLATE_NOOP("Vidolan", "Please enter an integer.")));
    value = static_cast<int>(v);
}

void DataExchange::text(int id, unsigned& value)
{
    QWidget* w = widget(id);
    if (!w)
        return;
    Control control(w);
    if (!m_save) {
        control.SetWindowText(std::to_string(value));
        return;
    }
    long long v = 0;
    // Accepts 0 to UINT_MAX: 4294967295 passes, while 4294967296 gets through the parser and is
    // refused here.
    if (!parseInteger(control.GetWindowText(), false, v) || v < 0 || v > UINT_MAX)
        fail(id, localized(QT_TRANSLATE_NOOP("Vidolan", "Please enter a positive integer.")));
    value = static_cast<unsigned>(v);
}

void DataExchange::check(int id, int& value)
{
    QWidget* w = widget(id);
    if (!w)
        return;
    Button button(w);
    if (m_save)
        value = button.GetCheck();
    else
        button.SetCheck(value);
}

// Borrows the int overload. On loading, or without the control, state comes back unchanged and so
// does value.
void DataExchange::check(int id, bool& value)
{
    int state = value ? BST_CHECKED : BST_UNCHECKED;
    check(id, state);
    value = state != BST_UNCHECKED;
}

void DataExchange::radio(int firstId, int& value)
{
    auto* w = detail::windowOf(m_dialog);
    // Groups are filed under the id of their first button, so the id of a later button in the
    // group is not found.
    auto it = w ? w->radioGroups.find(firstId) : decltype(w->radioGroups.end()) {};
    if (!w || it == w->radioGroups.end()) {
        qWarning("DataExchange: dialog %d has no radio group starting at %d", m_dialog.templateId(), firstId);
        return;
    }
    const auto& buttons = it->second;
    if (m_save) {
        value = -1;
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    // Value 1 of three buttons clears 0, checks 1 and clears 2. With -1 the group ends up without
    // a check, which works because SetCheck lifts the group's exclusivity to clear its last one.
    for (size_t i = 0; i < buttons.size(); ++i)
        Button(buttons[i]).SetCheck(static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
}

void DataExchange::comboText(int id, std::string& value)
{
    QWidget* w = widget(id);
    auto* combo = qobject_cast<QComboBox*>(w);
    if (!combo) {
        if (w)
            text(id, value);
        return;
    }
    ComboBox handle(combo);
    if (m_save) {
        value = combo->isEditable() ? combo->lineEdit()->text().toStdString() : handle.GetLBText(combo->currentIndex());
        return;
    }
    // An empty text is a prefix of any item, so it is handled before the search, which could
    // otherwise select one.
    if (value.empty()) {
        if (combo->isEditable())
            combo->setEditText(QString());
        else
            combo->setCurrentIndex(-1);
        return;
    }
    // The search starts at the top: with items "Slow", "Fast", "Faster" the value "fa" selects
    // "Fast".
    if (handle.SelectString(-1, value) == ComboBox::CB_ERR && combo->isEditable()) {
        // The index goes first, because changing it rewrites the edit and would wipe out the text
        // set below.
        combo->setCurrentIndex(-1);
        combo->setEditText(QString::fromStdString(value));
    }
}

// An index out of range clears the selection on loading, so the next save gives -1.
void DataExchange::comboIndex(int id, int& value)
{
    QWidget* w = widget(id);
    if (!w)
        return;
    ComboBox handle(w);
    if (m_save)
        value = handle.GetCurSel();
    else
        handle.SetCurSel(value);
}

// The handle is usable once an exchange has run, normally the UpdateData(false) in OnInitDialog.
// Without the control it keeps what it held.
void DataExchange::control(int id, Control& handle)
{
    if (QWidget* w = widget(id))
        handle = Control(w);
}

// The widget's kind is not checked in these overloads; a mismatch shows later, when the handle's
// own cast fails and its calls do nothing.
void DataExchange::control(int id, Button& handle)
{
    if (QWidget* w = widget(id))
        handle = Button(w);
}

void DataExchange::control(int id, Edit& handle)
{
    if (QWidget* w = widget(id))
        handle = Edit(w);
}

void DataExchange::control(int id, ComboBox& handle)
{
    if (QWidget* w = widget(id))
        handle = ComboBox(w);
}

void DataExchange::control(int id, UpDown& handle)
{
    if (QWidget* w = widget(id))
        handle = UpDown(w);
}

} // namespace ui
