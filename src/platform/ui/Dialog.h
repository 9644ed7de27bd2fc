#pragma once

// Dialogs made from templates of the resource table, in the manner of an application framework's dialog
// class: a program's dialog derives from ui::Dialog, binds its members in DoDataExchange, registers
// notification handlers by control id in its constructor, and overrides the On... operations it needs.
//
// The ui::Dialog object is a plain object that may outlive its window (and exist before the QApplication):
// DoModal and Create make the window (a QDialog) from the template, DestroyWindow and the end of DoModal
// destroy it, and the same object can be run again. Inside the window, a menu bar (when the template names
// a menu) sits above the client area; the client area holds the controls, receives OnPaint and is the parent
// for child windows such as the capture window.
//
// Template styles: Caption gives a title bar (without SystemMenu it has no close box), no Caption a frameless
// window with a drawn frame; MinimizeBox and MaximizeBox give those buttons, and a window with a maximise box
// can be resized (window managers maximise only resizable windows), while every other window keeps its size;
// ToolWindow makes a tool window, NoActivate one that never takes the focus; CenterOnScreen and SetForeground
// take effect when the window is shown; Visible shows a modeless window as Create makes it.
//
// Threads: use a dialog from the UI thread. The window operations (SetWindowText, Invalidate, SetWindowSize,
// GetClientRect, ShowWindow, ...) may also be called from a worker thread: they are then carried out on the
// UI thread while the worker waits, as a sent message is.

#include "platform/records/Records.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Menu.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ui {

namespace detail {
class DialogWindow;
class ClientArea;
} // namespace detail
class PropertySheet;

// OnSize kinds.
enum class SizeKind { Restored = 0, Minimized = 1, Maximized = 2 };

enum class Show { Show, ShowNoActivate, Hide };

class Dialog {
public:
    explicit Dialog(int templateId, Dialog* parent = nullptr);
    // A dialog from a template that is not in the resource table (dialogs of platform services).
    explicit Dialog(DialogTemplate dialogTemplate, Dialog* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally: makes the window, OnInitDialog, shows it and runs its loop until EndDialog.
    // Returns EndDialog's value (IDOK, IDCANCEL, ...), or -1 when the template is missing.
    int DoModal();
    // Makes the window modeless; it shows itself when the template has the Visible style. False without template.
    bool Create();
    void DestroyWindow(); // OnDestroy, then the window goes; the object stays
    void EndDialog(int result); // modal: ends the loop with result; modeless: hides the window
    bool UpdateData(bool saveAndValidate = true); // false when a value was refused (see DataExchange)

    // The window.
    bool hasWindow() const;
    QDialog* window() const; // nullptr without a window
    QWidget* clientArea() const; // below the menu bar; parent of the controls and of child windows
    // A bar below the client area, as wide as the window (a status line); the window owns it from then on.
    // The client area keeps its size; GetWindowRect includes the bar, as it includes the menu bar.
    void SetBottomBar(QWidget* bar);
    int templateId() const { return m_templateId; }
    const DialogTemplate* dialogTemplate() const;
    const DialogUnits& dialogUnits() const { return m_units; }
    QFont font() const; // the dialog font

    void ShowWindow(Show how);
    bool IsWindowVisible() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void SetIcon(const QIcon& icon, bool big);
    void BringWindowToTop();
    void Invalidate(bool erase = true); // repaints the client area (the background is always redrawn)
    records::RECT GetClientRect() const; // 0, 0, client width, client height
    records::RECT GetWindowRect() const; // the frame in screen coordinates, menu bar and caption included
    void SetWindowSize(int cx, int cy); // window size as GetWindowRect gives it; keeps the position
    void CenterWindow(); // on the parent dialog, else on the screen
    bool IsIconic() const;
    bool IsZoomed() const;
    void ShowMaximized();

    // Controls by id.
    Control GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int state);
    int IsDlgButtonChecked(int id) const;

    // Window timers: OnTimer(id) every ms milliseconds until KillTimer. False without a window.
    bool SetTimer(int id, int ms);
    bool KillTimer(int id);

    // The window menu (see Menu.h): opened by a right click on the client area and by Alt+Space;
    // only for windows whose template has the SystemMenu style.
    Menu GetSystemMenu();

    // Notification maps. A handler runs when the user acts on the control, or code changes an edit's text,
    // but never for changes made while UpdateData transfers data (in either direction).
    void onClicked(int id, std::function<void()> handler); // buttons, check boxes, radio buttons
    void onChanged(int id, std::function<void()> handler); // edit text changed (also a combo's edit)
    void onUpdated(int id, std::function<void()> handler); // edit text about to show (as onChanged here)
    void onSelChange(int id, std::function<void()> handler); // combo selection changed by the user
    // Up-down arrow pressed: the handler gets the delta (-1 for the up arrow, +1 for the down arrow) and
    // returns true to refuse the change (false: let it happen, which is what stepping a number wants).
    void onDeltaPos(int id, std::function<bool(int delta)> handler);
    void onCommand(int id, std::function<void()> handler); // menu commands

    // Runs a command as a menu item or button would: the command map, else IDOK -> OnOK, IDCANCEL -> OnCancel.
    bool SendCommand(int id);

    // An owner that is a plain widget (for instance a capture window); used when there is no parent dialog.
    void setOwnerWidget(QWidget* owner) { m_ownerWidget = owner; }

    // Child windows of the client area (such as the capture window), also callable from a worker.
    void SetChildWindowSize(QWidget* child, int cx, int cy); // keeps its position
    void CenterChildWindow(QWidget* child); // centres it in the client area

protected:
    virtual bool OnInitDialog(); // default: UpdateData(false), true
    virtual void DoDataExchange(DataExchange& dx);
    virtual void OnOK(); // default: UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel(); // default: EndDialog(IDCANCEL)
    virtual void OnClose(); // close box; default: OnCancel
    virtual void OnTimer(int id);
    virtual void OnDestroy();
    virtual bool OnCommand(int id); // default: the command map and IDOK/IDCANCEL; false when unhandled
    virtual void OnPaint(); // paints the client area; use a PaintDC inside. Default: nothing
    virtual void OnSize(SizeKind kind, int cx, int cy);
    virtual void OnSysCommand(int id); // default: SC_CLOSE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE

    // For property pages: a template whose caption is replaced, a window made as a child of a sheet.
    bool createAsChild(QWidget* parent);

private:
    friend class detail::DialogWindow;
    friend class detail::ClientArea;
    friend class DataExchange;
    friend class PropertySheet;
    friend struct DialogAccess;

    class ControlFactory;
    bool buildWindow(QWidget* owner, bool child);
    void buildControls(detail::DialogWindow& window, const DialogTemplate& t, const QFont& font);
    void connectClicks(QWidget* widget, int id);
    int runModal();
    void deliver(const std::map<int, std::function<void()>>& map, int id);

    int m_templateId { 0 };
    std::shared_ptr<const DialogTemplate> m_ownTemplate;
    Dialog* m_parent { nullptr };
    QPointer<QWidget> m_ownerWidget;
    DialogUnits m_units;
    QPointer<QDialog> m_window; // a detail::DialogWindow
    bool m_modal { false };
    bool m_ended { false }; // EndDialog was called for this run
    int m_result { IDCANCEL };
    int m_notifyLock { 0 }; // > 0 while UpdateData runs
    std::map<int, int> m_timers; // our id -> Qt timer id
    std::map<int, std::function<void()>> m_clicked;
    std::map<int, std::function<void()>> m_changed;
    std::map<int, std::function<void()>> m_updated;
    std::map<int, std::function<void()>> m_selChange;
    std::map<int, std::function<bool(int)>> m_deltaPos;
    std::map<int, std::function<void()>> m_commands;
};

} // namespace ui
