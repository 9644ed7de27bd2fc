#pragma once

// Dialog data exchange: moves values between a dialog's members and its controls, in either direction.
// DoDataExchange calls these in order; when saving, an invalid value shows the framework's message
// ("Please enter an integer." and the like), puts the focus on the control, and ends the exchange
// (UpdateData then returns false; members exchanged before it keep their new values).

#include "platform/ui/Controls.h"

#include <string>

namespace ui {

class Dialog;

class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate)
        : m_dialog(dialog)
        , m_save(saveAndValidate)
    {
    }

    bool saving() const { return m_save; } // true: controls to members
    Dialog& dialog() const { return m_dialog; }

    // Text of an edit, label, button or combo.
    void text(int id, std::string& value);
    // Decimal integers; saving accepts blanks around an optional sign and digits, nothing else.
    void text(int id, int& value);
    void text(int id, unsigned& value);

    // Check state of a check box (BST_UNCHECKED / BST_CHECKED).
    void check(int id, int& value);
    void check(int id, bool& value);

    // Index of the checked radio button in the group that starts with firstId; -1 when none is checked.
    void radio(int firstId, int& value);

    // Combo text. Loading selects the first item that begins with value (ignoring case), and if there is
    // none, puts value into the edit (a drop-down list then keeps its selection); an empty value clears the
    // edit, or the selection of a list. Saving reads the edit text, or the selected item of a list ("" if none).
    void comboText(int id, std::string& value);

    // Combo selection index (-1: none).
    void comboIndex(int id, int& value);

    // Binds a handle to the control (both directions).
    void control(int id, Control& handle);
    void control(int id, Button& handle);
    void control(int id, Edit& handle);
    void control(int id, ComboBox& handle);
    void control(int id, UpDown& handle);

    // Ends a save with the given message, as the built-in validations do; throws to UpdateData.
    [[noreturn]] void fail(int id, const std::string& message);

private:
    QWidget* widget(int id) const;

    Dialog& m_dialog;
    bool m_save { false };
};

} // namespace ui
