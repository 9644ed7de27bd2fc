/*
 * Turns the handle calls of dialogs into operations on Qt widgets. The work of a call is done in a
 * lambda given to onUi, which casts the handle's guarded pointer to the widget class it needs; a
 * destroyed widget or one of another kind fails that test and the call falls through to its
 * neutral result. Changes made here travel back to the dialog through Qt's signals, so whether a
 * handler runs depends on the signal the dialog connected, on a property set around the change,
 * and on the lock that UpdateData holds.
 */
#include "platform/ui/Controls.h"

#include "platform/translate/Translate.h"
#include "platform/ui/DialogWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace ui {

namespace {

QString qs(const std::string& s)
{
    // Strings outside Qt are UTF-8 here: fromStdString decodes it and toStdString below encodes it
    // again.
    return QString::fromStdString(s);
}

} // namespace

// Scans once, taking a pair of marks as one step: "Save && E&xit" becomes "Save & Exit". A mark at
// the very end has no partner and is dropped.
std::string stripMnemonics(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

void Control::EnableWindow(bool enable)
{
    onUi([&] {
        if (m_widget)
            m_widget->setEnabled(enable);
    });
}

void Control::ShowWindow(bool show)
{
    onUi([&] {
        if (m_widget)
            m_widget->setVisible(show);
    });
}

bool Control::IsWindowVisible() const
{
    // isHidden() looks at the control's own flag; isVisible() would also be false while the dialog
    // around it is not yet shown, as during OnInitDialog.
    return onUi([&] { return m_widget && !m_widget->isHidden(); });
}

void Control::SetFocus()
{
    onUi([&] {
        if (m_widget)
            m_widget->setFocus(Qt::OtherFocusReason);
    });
}

void Control::SetWindowText(const std::string& text)
{
    onUi([&] {
        QWidget* w = m_widget;
        if (!w)
            return;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // A differing text emits textChanged, so the dialog's update and change handlers run
            // for this too, except under UpdateData's lock. The combo branch below stays silent,
            // because the dialog listens there to textEdited, which Qt emits for typing.
            edit->setText(qs(text));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            detail::setLabelText(label, text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(qs(text));
            // The accessible name was set when the dialog was built; without this line a screen
            // reader would go on announcing the old caption.
            button->setAccessibleName(qs(stripMnemonics(text)));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable())
                combo->setEditText(qs(text));
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(qs(text));
            group->setAccessibleName(qs(stripMnemonics(text)));
        }
    });
}

std::string Control::GetWindowText() const
{
    return onUi([&] {
        QWidget* w = m_widget;
        if (!w)
            return std::string();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text().toStdString();
        // The label itself may show the text without its marks, so the text as written is read
        // from the property that setLabelText keeps. A label that never went through it, such as
        // an icon, gives "".
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->property("vidolanText").toString().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text().toStdString();
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->isEditable() ? combo->lineEdit()->text().toStdString() : combo->currentText().toStdString();
        if (auto* group = qobject_cast<QGroupBox*>(w))
            return group->title().toStdString();
        return std::string();
    });
}

// ---- buttons ----

void Button::SetCheck(int state)
{
    onUi([&] {
        auto* button = qobject_cast<QAbstractButton*>(m_widget.data());
        if (!button || !button->isCheckable())
            return;
        // Any state other than BST_UNCHECKED counts as checked.
        bool on = state != BST_UNCHECKED;
        // The program's own change: no notification, as for a check set by a message.
        button->setProperty("vidolanSetByProgram", true);
        // setChecked emits toggled before it returns, and notifyOtherToggles reads the property at
        // that moment. The destructor therefore clears it after the change, on either branch, so
        // that later toggles by the user notify again.
        struct Reset {
            QAbstractButton* b;
            ~Reset() { b->setProperty("vidolanSetByProgram", false); }
        } reset { button };
        QButtonGroup* group = button->group();
        if (!on && group && group->exclusive() && button->isChecked()) {
            // An exclusive group refuses to lose its last check; a program may still clear it.
            group->setExclusive(false);
            button->setChecked(false);
            group->setExclusive(true);
        } else {
            // Checking a radio button makes its group turn off the previous one. That button does
            // not carry the property, but notifyOtherToggles ignores a button that an exclusive
            // group turns off.
            button->setChecked(on);
        }
    });
}

int Button::GetCheck() const
{
    return onUi([&] {
        auto* button = qobject_cast<QAbstractButton*>(m_widget.data());
        return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    });
}

// ---- edits ----

void Edit::SetSel(int start, int end)
{
    onUi([&] {
        if (auto* edit = qobject_cast<QLineEdit*>(m_widget.data())) {
            int length = edit->text().size();
            if (start < 0) {
                edit->deselect();
                return;
            }
            // With the text "hello", (0, -1) becomes (0, 5), and an end of 9 is cut to 5 as well.
            if (end < 0 || end > length)
                end = length;
            edit->setSelection(start, end - start);
        }
    });
}

// ---- combo boxes ----

namespace {

QComboBox* comboOf(const QPointer<QWidget>& w)
{
    return qobject_cast<QComboBox*>(w.data());
}

// Returns the index of the first match after startAfter. The item at startAfter is looked at last,
// so repeated calls step through the matches and come back to a sole one.
int findIn(QComboBox* combo, int startAfter, const QString& text, bool exact)
{
    int n = combo->count();
    if (n == 0)
        return ComboBox::CB_ERR;
    // With 3 items, startAfter 1 visits 2, 0, 1. Passing the last index, 2, gives start 3, which
    // the modulo below turns into 0; -1 or an index out of range starts at the top.
    int start = (startAfter < -1 || startAfter >= n) ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n; // the search wraps round to the top, as list boxes search
        const QString item = combo->itemText(i);
        bool match = exact ? item.compare(text, Qt::CaseInsensitive) == 0 : item.startsWith(text, Qt::CaseInsensitive);
        if (match)
            return i;
    }
    return ComboBox::CB_ERR;
}

} // namespace

int ComboBox::AddString(const std::string& text)
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        if (!combo)
            return CB_ERR;
        // List items are shown in the user's language; a lookup by text below finds them by the written text too.
        QString item = qlocalized(text);
        int index = combo->count();
        // Sorting compares the translated texts, ignoring case, and an equal item goes after those
        // already there. Adding "banana" to "Apple", "Cherry" returns 1.
        if (combo->property("vidolanSorted").toBool()) {
            index = 0;
            while (index < combo->count() && combo->itemText(index).compare(item, Qt::CaseInsensitive) <= 0)
                ++index;
        }
        // QComboBox makes the first item put into an empty list current and copies it into the
        // edit, so the state before the insertion is kept to be restored. An existing selection
        // needs no repair: Qt moves its index along with the item.
        int selected = combo->currentIndex();
        QString editText = combo->isEditable() ? combo->lineEdit()->text() : QString();
        combo->insertItem(index, item);
        // Adding an item never selects it, and leaves an edit's text alone.
        if (selected < 0) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->lineEdit()->setText(editText);
        }
        return index;
    });
}

void ComboBox::ResetContent()
{
    onUi([&] {
        if (QComboBox* combo = comboOf(m_widget))
            combo->clear();
    });
}

int ComboBox::GetCount() const
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        return combo ? combo->count() : CB_ERR;
    });
}

// Sends no selection notification: the dialog listens to activated, which Qt emits for the user's
// picks and not for setCurrentIndex. Clearing with -1 takes the out-of-range path and so returns
// CB_ERR.
int ComboBox::SetCurSel(int index)
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        if (!combo)
            return CB_ERR;
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        return index;
    });
}

int ComboBox::GetCurSel() const
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        // Qt's own value for no selection is -1, the same as CB_ERR.
        return combo ? combo->currentIndex() : CB_ERR;
    });
}

std::string ComboBox::GetLBText(int index) const
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        if (!combo || index < 0 || index >= combo->count())
            return std::string();
        return combo->itemText(index).toStdString();
    });
}

int ComboBox::FindString(int startAfter, const std::string& prefix) const
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        // The prefix is translated as AddString translates the items, so a caller passes the text
        // as written in the program.
        return combo ? findIn(combo, startAfter, qlocalized(prefix), false) : CB_ERR;
    });
}

int ComboBox::FindStringExact(int startAfter, const std::string& text) const
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        return combo ? findIn(combo, startAfter, qlocalized(text), true) : CB_ERR;
    });
}

// Without a match the current selection stays. With one, an editable combo also takes the whole
// item into its edit, not just the prefix.
int ComboBox::SelectString(int startAfter, const std::string& prefix)
{
    return onUi([&] {
        QComboBox* combo = comboOf(m_widget);
        if (!combo)
            return CB_ERR;
        int index = findIn(combo, startAfter, qlocalized(prefix), false);
        if (index != CB_ERR)
            combo->setCurrentIndex(index);
        return index;
    });
}

// ---- up-down ----

void UpDown::PressUp()
{
    // Goes through the same step() as the arrow buttons and the arrow keys, so the dialog's
    // handler gets the same delta; nothing is reported while UpdateData runs.
    onUi([&] {
        if (auto* arrows = dynamic_cast<detail::UpDownWidget*>(m_widget.data()))
            arrows->step(-1);
    });
}

void UpDown::PressDown()
{
    onUi([&] {
        if (auto* arrows = dynamic_cast<detail::UpDownWidget*>(m_widget.data()))
            arrows->step(+1);
    });
}

} // namespace ui
