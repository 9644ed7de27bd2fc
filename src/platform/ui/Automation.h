#pragma once

// The automation hook: lets a test act as the user. While a script is set, it is called each time a modal
// dialog, a property sheet or a message box opens (after OnInitDialog, once the window is shown), on the UI
// thread inside the window's own loop. Through the Window it reads what the user sees and acts as the user
// does; a dialog opened by one of its actions (nested) calls the script again, with that dialog, before
// the action returns. When the script returns with the window still open, the window keeps running.
// Without a script, dialogs run normally for the user.

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

class Dialog;
class PropertySheet;

namespace automation {

enum class Kind { Dialog, PropertySheet, MessageBox };

class Window {
public:
    explicit Window(Dialog& dialog); // any dialog with a window, modeless ones included
    explicit Window(PropertySheet& sheet);
    explicit Window(QWidget* messageBox); // a box made by ui::MessageBox

    Kind kind() const { return m_kind; }
    int templateId() const; // the dialog's (the current page's in a sheet); 0 for a message box
    std::string caption() const;
    bool isOpen() const; // still shown (false once it has been ended)
    Dialog* dialog() const; // the dialog (the current page in a sheet); null for a message box

    // Controls by id; in a sheet, of the current page (IDOK and IDCANCEL are the sheet's buttons).
    bool exists(int id) const;
    std::string text(int id) const; // as shown: a label's or edit's text, a button's caption with its '&'
    bool isChecked(int id) const;
    int radioIndex(int firstId) const; // checked button of the group from firstId; -1 if none
    bool isEnabled(int id) const;
    bool isVisible(int id) const; // its own visibility flag
    std::vector<std::string> comboItems(int id) const;
    int comboSelection(int id) const; // -1 without one
    // As a screen reader sees the control, through Qt's accessibility interface.
    std::string accessibleName(int id) const;
    std::string accessibleLabel(int id) const; // the text of the label that names it ("" without one)
    int accessibleRole(int id) const; // a QAccessible::Role
    // Runs one of the control's accessible actions ("Press", "Toggle", ...), as a screen reader's user does;
    // throws std::logic_error when the control does not offer it.
    void accessibleAction(int id, const std::string& action);

    // Acting as the user. What a user cannot do (typing into a disabled or read-only edit, clicking a disabled
    // or hidden button) changes nothing; addressing a control that does not exist throws std::logic_error,
    // which ends the dialog and is rethrown by the DoModal (or MessageBox) that opened it.
    // Replaces an edit's (or a combo's edit) text key by key, as typed: each accepted key is one change
    // notification; a key the edit refuses (a letter in a digits-only edit) is dropped. "" empties the edit.
    void type(int id, const std::string& text);
    void click(int id); // a button, check box or radio button; IDOK/IDCANCEL without a button act as Enter/Esc
    void selectComboItem(int id, int index); // as picked from the list
    void pressUpDown(int id, bool up);
    void pressEnter();
    void pressEscape();
    void closeBox(); // the close box of the caption
    void fireTimer(int timerId); // delivers one tick of a window timer now, as if it had elapsed

    // Property sheets.
    int pageCount() const;
    int currentPage() const;
    std::string pageTitle(int index) const;
    bool selectPage(int index); // as clicking the tab; false when the page being left refuses

    // Message boxes.
    std::string messageText() const;
    int messageIcon() const; // a ui::MsgIcon value
    int messageButtons() const; // a ui::MsgButtons value

private:
    QWidget* find(int id) const;

    Kind m_kind { Kind::Dialog };
    Dialog* m_dialog { nullptr };
    PropertySheet* m_sheet { nullptr };
    QWidget* m_box { nullptr };
};

using Script = std::function<void(Window&)>;

void setScript(Script script); // an empty function removes the script

// For tests: a modal window that opens with no script set, or that is still open graceMs after its script
// returned, is reported (with its caption) and closed as by Esc, so that a test never hangs on a dialog.
// graceMs < 0 switches the watchdog off (the default).
void setWatchdog(int graceMs, std::function<void(const std::string& what)> report);

// Sets a script for one scope.
class ScopedScript {
public:
    explicit ScopedScript(Script script) { setScript(std::move(script)); }
    ~ScopedScript() { setScript({}); }
    ScopedScript(const ScopedScript&) = delete;
    ScopedScript& operator=(const ScopedScript&) = delete;
};

// Called by the framework when a modal window has been shown; runs the script or the watchdog.
void opened(Window& window, QWidget* widget);

} // namespace automation
} // namespace ui
