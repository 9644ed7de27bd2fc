#pragma once

// Inside the dialog framework: the Qt widgets that make up a dialog's window. Not for program code.

#include "platform/ui/Automation.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Threads.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <exception>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

namespace ui {

// Runs f on the UI thread (directly when already there) and returns its result, as a sent message does.
template <typename F> auto onUi(F&& f) -> decltype(f())
{
    using R = decltype(f());
    if (isUiThread()) {
        return f();
    } else if constexpr (std::is_void_v<R>) {
        callOnUiThread([&] { f(); });
    } else {
        R result {};
        callOnUiThread([&] { result = f(); });
        return result;
    }
}

// Reaches the protected operations of a dialog for the framework's own parts (sheets, automation).
struct DialogAccess {
    static void timer(Dialog& d, int id) { d.OnTimer(id); }
    static void ok(Dialog& d) { d.OnOK(); }
    static void cancel(Dialog& d) { d.OnCancel(); }
    static void close(Dialog& d) { d.OnClose(); }
    static bool initDialog(Dialog& d) { return d.OnInitDialog(); }
    static bool createAsChild(Dialog& d, QWidget* parent) { return d.createAsChild(parent); }
};

namespace detail {

// Thrown by DataExchange::fail to end an exchange; caught by UpdateData.
struct ExchangeFailed { };

// Up-down arrows without a buddy: two arrow buttons that report a step.
class UpDownWidget : public QWidget {
public:
    explicit UpDownWidget(QWidget* parent);
    void step(int delta)
    {
        if (isEnabled() && onStep)
            onStep(delta);
    }
    std::function<void(int)> onStep;
    QToolButton* up { nullptr };
    QToolButton* down { nullptr };

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ClientArea : public QWidget {
public:
    ClientArea(Dialog* dialog, QWidget* parent);
    Dialog* dialog { nullptr };
    bool painting { false };
    bool contextMenuOpensSystemMenu { false };

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class DialogWindow : public QDialog {
public:
    DialogWindow(Dialog* dialog, const DialogTemplate& dialogTemplate, QWidget* parent, bool child);

    Dialog* dialog { nullptr };
    DialogTemplate tmpl;
    bool child { false };
    bool fixedSize { true };
    bool initialised { false }; // OnInitDialog has run: OnSize may be delivered
    ClientArea* client { nullptr };
    QScrollArea* scroller { nullptr }; // holds the client area of a dialog taller or wider than the screen
    QMenuBar* menuBar { nullptr };
    QWidget* bottomBar { nullptr }; // below the client area, as wide as the window (a status line)
    QMenu* systemMenu { nullptr };
    std::map<int, QWidget*> controls;
    std::map<int, std::vector<QAbstractButton*>> radioGroups; // first id -> the group's buttons
    std::map<int, int> qtTimers; // Qt timer id -> dialog timer id
    std::exception_ptr scriptError; // an exception of the automation script, rethrown by DoModal

    int menuHeight() const;
    int bottomBarHeight() const;
    void layoutChildren();
    // The size of the window's client part for a client area of clientSize: the same when it fits the
    // screen, else a scrolling view of it that fits.
    QSize fitToScreen(QSize clientSize);
    QSize frameExtra() const;
    void setWindowSize(QSize size); // size of the QDialog (menu bar and client area), at least titleRoom() wide
    int titleRoom() const; // the width a fixed-size window's title bar needs for the whole title (0: none)
    QMenu* ensureSystemMenu();
    void popupSystemMenu(QPoint globalPos);
    QWidget* control(int id) const;

    void reject() override;
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void reportSize();
    int m_lastKind { -1 };
    QSize m_lastSize;
};

DialogWindow* windowOf(const Dialog& dialog);

// Delivers a check box's or radio button's click notification also when its state is changed as the user
// changes it but without a click (assistive technologies toggle it).
void notifyOtherToggles(QAbstractButton* button, std::function<void()> notify);

// Modal runs block their owner and its owners only, not the whole application, so the first window (the main
// window) blocks no other: the status window beside it keeps its close box. A dialog given no owner belongs to the
// innermost modal window.
QWidget* modalOwner(QWidget* owner);
int execModal(QDialog* window);

// The label handling of statics: '&' marks shown as the text means them.
void setLabelText(QWidget* label, const std::string& text);

// Runs the automation script once the window's own loop has started. A script that throws (a failing test) ends
// the window with IDCANCEL and leaves its exception in the window for the caller of DoModal to rethrow.
template <typename Owner, typename ModalWindow> void runScriptWhenShown(Owner& owner, ModalWindow* w)
{
    QTimer::singleShot(0, w, [&owner, w] {
        automation::Window window(owner);
        try {
            automation::opened(window, w);
        } catch (...) {
            w->scriptError = std::current_exception();
            owner.EndDialog(IDCANCEL);
        }
    });
}

} // namespace detail

} // namespace ui
