#pragma once

// Controls of a dialog by numeric id. Every control is a standard Qt widget whose object name is its id in
// decimal and whose accessible name is its text without '&' marks (an edit, list or up-down without text of
// its own takes the name of the label before it in the template). The handles below are what dialogs bind
// with DataExchange::control or get from Dialog::GetDlgItem; they do not own the widget and turn into no-ops
// (returning 0, -1 or "") once the dialog's window is gone. Called from a worker thread, each operation is
// carried out on the UI thread, as a sent message is.

#include <QPointer>
#include <QWidget>
#include <string>

namespace ui {

// Dialog results and the ids of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Check states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Any control.
class Control {
public:
    Control() = default;
    explicit Control(QWidget* widget)
        : m_widget(widget)
    {
    }

    QWidget* widget() const { return m_widget; }
    explicit operator bool() const { return !m_widget.isNull(); }

    void EnableWindow(bool enable = true);
    void ShowWindow(bool show); // show or hide
    bool IsWindowVisible() const; // its own visibility flag, whether or not the dialog is shown
    void SetFocus();

    // The control's text: a label's, a button's caption (with its '&' marks), an edit's or a combo's edit text.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

protected:
    QPointer<QWidget> m_widget;
};

// Push buttons, check boxes (also push-like) and radio buttons.
class Button : public Control {
public:
    using Control::Control;
    void SetCheck(int state); // BST_UNCHECKED or BST_CHECKED
    int GetCheck() const;
};

// Single-line edits.
class Edit : public Control {
public:
    using Control::Control;
    void SetSel(int start, int end); // (0, -1) selects everything
};

// Drop-down lists and drop-down combos with an edit.
class ComboBox : public Control {
public:
    static constexpr int CB_ERR = -1;
    using Control::Control;
    int AddString(const std::string& text); // position of the new item (sorted combos insert in order)
    void ResetContent();
    int GetCount() const;
    int SetCurSel(int index); // -1 clears the selection; returns index, or CB_ERR when out of range
    int GetCurSel() const; // CB_ERR without a selection
    std::string GetLBText(int index) const; // "" when out of range
    int FindString(int startAfter, const std::string& prefix) const; // case-insensitive prefix; CB_ERR if none
    int FindStringExact(int startAfter, const std::string& text) const;
    int SelectString(int startAfter, const std::string& prefix); // selects the match, or CB_ERR
};

// Up-down arrows without a buddy: they only report deltas (see Dialog::onDeltaPos).
class UpDown : public Control {
public:
    using Control::Control;
    void PressUp(); // as the user presses the up arrow: delta -1
    void PressDown(); // delta +1
};

// '&' marks taken out the way a caption shows them: "&&" is a literal '&', a lone '&' is dropped.
std::string stripMnemonics(const std::string& text);

} // namespace ui
