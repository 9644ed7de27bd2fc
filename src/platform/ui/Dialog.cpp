#include "platform/ui/Dialog.h"

#include "platform/translate/Translate.h"
#include "platform/ui/Automation.h"
#include "platform/ui/CommandGate.h"
#include "platform/ui/DialogStyle.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/Resources.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <qdrawutil.h>

namespace ui {

namespace detail {

// ---- up-down arrows ----

UpDownWidget::UpDownWidget(QWidget* parent)
    : QWidget(parent)
    , up(new QToolButton(this))
    , down(new QToolButton(this))
{
    // The widget itself takes the focus and its two buttons never do, so Tab stops once for the
    // pair and the arrow keys arrive in keyPressEvent.
    setFocusPolicy(Qt::TabFocus);
    for (auto* button : { up, down }) {
        button->setFocusPolicy(Qt::NoFocus);
        // Holding a button down repeats its clicked signal, and each repeat is one more step.
        button->setAutoRepeat(true);
    }
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setAccessibleName(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Up")));
    down->setAccessibleName(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Down")));
    // The default range runs from 100 down to 0, so the up arrow reports -1.
    QObject::connect(up, &QToolButton::clicked, this, [this] { step(-1); });
    QObject::connect(down, &QToolButton::clicked, this, [this] { step(+1); });
}

// Keys other than up and down go to the base class, which leaves them unhandled, so Enter and Esc
// travel on to the dialog.
void UpDownWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        step(-1);
    else if (event->key() == Qt::Key_Down)
        step(+1);
    else
        QWidget::keyPressEvent(event);
}

void UpDownWidget::resizeEvent(QResizeEvent*)
{
    // For an odd height the lower arrow takes the extra pixel: 25 is split into 12 and 13.
    int half = height() / 2;
    up->setGeometry(0, 0, width(), half);
    down->setGeometry(0, half, width(), height() - half);
}

// ---- client area ----

ClientArea::ClientArea(Dialog* d, QWidget* parent)
    : QWidget(parent)
    , dialog(d)
{
    setAutoFillBackground(true);
}

void ClientArea::paintEvent(QPaintEvent*)
{
    if (property("vidolanFramed").toBool()) {
        // The painter lives in its own block so that it has finished before OnPaint runs, since Qt
        // allows one active painter on a widget at a time.
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), false, 2);
    }
    if (!dialog)
        return;
    // The flag is up just while OnPaint runs, which marks the time when painting on this widget is
    // permitted.
    painting = true;
    dialog->OnPaint();
    painting = false;
}

// A request from the keyboard has no meaningful click position, so the test for a child under the
// pointer applies to the mouse alone. An ignored event goes on to the parent widget.
void ClientArea::contextMenuEvent(QContextMenuEvent* event)
{
    auto* window = dialog ? windowOf(*dialog) : nullptr;
    // Only a right click on the bare client area opens it: one on a child window (the live picture, where a
    // right click ends a recording) is left alone.
    bool onChild = event->reason() == QContextMenuEvent::Mouse && childAt(event->pos()) != nullptr;
    if (contextMenuOpensSystemMenu && window && !onChild) {
        window->popupSystemMenu(event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- window ----

DialogWindow::DialogWindow(Dialog* d, const DialogTemplate& t, QWidget* parent, bool isChild)
    : QDialog(parent)
    , dialog(d)
    , tmpl(t)
    , child(isChild)
{
    client = new ClientArea(d, this);
    // A window without a maximize box cannot be resized by the user; setWindowSize, fitToScreen
    // and titleRoom all depend on this flag.
    fixedSize = !(t.style & MaximizeBox);
}

// A menu bar wraps onto more rows in a narrow window, so its height is asked for at the present
// width. The size hint stands in when no such height is given.
int DialogWindow::menuHeight() const
{
    if (!menuBar)
        return 0;
    int h = menuBar->heightForWidth(width());
    return h > 0 ? h : menuBar->sizeHint().height();
}

int DialogWindow::bottomBarHeight() const
{
    return bottomBar && !bottomBar->isHidden() ? bottomBar->sizeHint().height() : 0;
}

void DialogWindow::layoutChildren()
{
    int mh = menuHeight();
    int bh = bottomBarHeight();
    if (menuBar)
        menuBar->setGeometry(0, 0, width(), mh);
    const int clientHeight = std::max(0, height() - mh - bh);
    if (scroller)
        scroller->setGeometry(0, mh, width(), clientHeight);
    else
        client->setGeometry(0, mh, width(), clientHeight);
    if (bottomBar)
        bottomBar->setGeometry(0, mh + clientHeight, width(), bh);
}

// Returns the size of the visible part without the menu bar, which the caller adds. A size that
// fits comes back unchanged and no scroller is made.
QSize DialogWindow::fitToScreen(QSize clientSize)
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return clientSize;
    // The frame is not known before the window manager has framed the window: leave room for a title bar
    // and borders.
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8;
    const QSize room = screen->availableGeometry().size() - QSize(8, frame + menuHeight());
    if (clientSize.height() <= room.height() && clientSize.width() <= room.width())
        return clientSize;
    // The controls scroll inside a window that fits the screen; the client area keeps the template's size,
    // so that every control stays where the template put it and OK and Cancel are a scroll away.
    scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(false);
    // The scroll area takes over the client area as its child, so from here on the client is
    // placed by the scroller and no longer by layoutChildren.
    scroller->setWidget(client);
    client->resize(clientSize);
    const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
    // Each scroll bar takes space from the other direction, so its thickness is added there. With
    // room for 1016 by 730 and a bar of 16, a client of 600 by 900 gets a view of 616 by 730.
    QSize view = clientSize;
    if (view.height() > room.height())
        view = QSize(view.width() + bar, room.height());
    if (view.width() > room.width())
        view = QSize(room.width(), std::min(room.height(), view.height() + bar));
    return view;
}

// What the window manager adds around the window. Before it has framed the window both rectangles
// are equal and the result is zero.
QSize DialogWindow::frameExtra() const
{
    QRect frame = frameGeometry();
    return { frame.width() - width(), frame.height() - height() };
}

int DialogWindow::titleRoom() const
{
    if (child || !(windowFlags() & Qt::WindowTitleHint) || windowTitle().isEmpty())
        return 0;
    // The window manager draws the title in a face of its own, usually bold and no larger than the program's
    // text: the title in the application's font made bold stands for it. Beside it the title bar holds the
    // icon and the buttons, each about as wide as the bar is high, and the borders.
    QFont font = QApplication::font();
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(windowTitle());
    const int framed = geometry().top() - frameGeometry().top(); // 0 until the window manager frames it
    const int bar = std::max(
        { style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), framed, QFontMetrics(font).height() + 8 });
    int room = text + 5 * bar;
    if (const QScreen* s = screen())
        room = std::min(room, s->availableGeometry().width() - frameExtra().width());
    return room;
}

void DialogWindow::setWindowSize(QSize size)
{
    // A window is at least as wide as its title, so that the title bar shows the whole text (the status
    // window's title is what says how to stop a recording). The controls keep their places.
    const int room = titleRoom();
    size = size.expandedTo(QSize(room, 0));
    if (!fixedSize && !child)
        setMinimumWidth(room); // the user may resize it, down to its title's width
    if (fixedSize && !child)
        setFixedSize(size);
    else
        resize(size);
    layoutChildren();
}

// Built on first use and kept for the life of the window. Child pages and windows without the
// SystemMenu style get null, which callers have to expect.
QMenu* DialogWindow::ensureSystemMenu()
{
    if (systemMenu || child || !(tmpl.style & SystemMenu))
        return systemMenu;
    systemMenu = new QMenu(this);
    auto add = [this](int id, const char* text) {
        QAction* action = systemMenu->addAction(qlocalized(text));
        // The command id travels in the action's data, where both handlers below read it.
        action->setData(id);
    };
    add(SC_RESTORE, QT_TRANSLATE_NOOP("Vidolan", "&Restore"));
    if (tmpl.style & MinimizeBox)
        add(SC_MINIMIZE, QT_TRANSLATE_NOOP("Vidolan", "Mi&nimize"));
    if (tmpl.style & MaximizeBox)
        add(SC_MAXIMIZE, QT_TRANSLATE_NOOP("Vidolan", "Ma&ximize"));
    systemMenu->addSeparator();
    add(SC_CLOSE, QT_TRANSLATE_NOOP("Vidolan", "&Close"));
    // What can be chosen depends on the window's state at that moment, so the items are brought up
    // to date each time the menu opens. Restore is enabled for a minimized or maximized window.
    QObject::connect(systemMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : systemMenu->actions()) {
            int id = action->data().toInt();
            if (id == SC_RESTORE)
                action->setEnabled(isMinimized() || isMaximized());
            else if (id == SC_MAXIMIZE)
                action->setEnabled(!isMaximized());
            else if (id == SC_MINIMIZE)
                action->setEnabled(!isMinimized());
        }
    });
    QObject::connect(systemMenu, &QMenu::triggered, this, [this](QAction* action) {
        // The dialog pointer is null once the window has been detached, and windowTakesCommands
        // refuses the command while a hold exists or another modal window blocks this one.
        if (dialog && !action->isSeparator() && windowTakesCommands(this))
            dialog->OnSysCommand(action->data().toInt());
    });
    return systemMenu;
}

void DialogWindow::popupSystemMenu(QPoint globalPos)
{
    if (QMenu* menu = ensureSystemMenu())
        menu->popup(globalPos);
}

QWidget* DialogWindow::control(int id) const
{
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

// Replaces QDialog's own closing by a command, so the dialog decides. The window goes down later,
// when a handler calls EndDialog, whose done() does not come back through here. accept() works in
// the same way with IDOK.
void DialogWindow::reject()
{
    if (dialog)
        dialog->SendCommand(IDCANCEL);
}

void DialogWindow::accept()
{
    if (dialog)
        dialog->SendCommand(IDOK);
}

void DialogWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The children are placed before the report, because reportSize reads the client area's new
    // size.
    layoutChildren();
    reportSize();
}

void DialogWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        reportSize();
    if (event->type() == QEvent::WindowTitleChange
        && (width() < titleRoom() || (!fixedSize && minimumWidth() != titleRoom()))) {
        setWindowSize(size());
        // Grown to the right: back onto the screen where that took it off.
        if (const QScreen* s = screen(); s && isVisible()) {
            const QRect area = s->availableGeometry();
            const QRect frame = frameGeometry();
            if (frame.right() > area.right())
                move(pos() - QPoint(std::min(frame.right() - area.right(), frame.left() - area.left()), 0));
        }
    }
}

void DialogWindow::reportSize()
{
    // Size changes made while the window is being built or OnInitDialog is running are not
    // reported; initialised is set after that.
    if (!dialog || !initialised || child)
        return;
    SizeKind kind = isMinimized() ? SizeKind::Minimized : isMaximized() ? SizeKind::Maximized : SizeKind::Restored;
    QSize size = client->size();
    // Maximizing can bring both a state change and a resize event. Comparing with the last report
    // keeps OnSize from being called twice for the same state and size.
    if (static_cast<int>(kind) == m_lastKind && size == m_lastSize)
        return;
    m_lastKind = static_cast<int>(kind);
    m_lastSize = size;
    dialog->OnSize(kind, size.width(), size.height());
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // The close box asks the dialog; only EndDialog or DestroyWindow take the window down.
    event->ignore();
    // OnClose by default sends IDCANCEL, so the close box takes the same way as Esc.
    if (dialog)
        dialog->OnClose();
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (child) { // a property page: the sheet handles Enter and Esc
        // QWidget's handler leaves Enter and Esc unhandled, so they reach the sheet; QDialog's
        // handler would act on them for the page.
        QWidget::keyPressEvent(event);
        return;
    }
    // The keypad's Enter carries the keypad modifier, which must not make it count as a
    // combination.
    bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter presses the focused push button ahead of the default one. Push-like check boxes
        // are left out, so Enter on one goes to the default button and does not toggle it.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && !focused->isCheckable()) {
            focused->click();
            return;
        }
        for (auto& [id, widget] : controls) {
            auto* button = qobject_cast<QPushButton*>(widget);
            if (button && button->isDefault()) {
                // A disabled or hidden default button still uses up the key. Falling through to
                // IDOK would run the very command that the button is withholding.
                if (button->isEnabled() && button->isVisible())
                    button->click();
                return;
            }
        }
        // Reached when the dialog has no default button at all.
        if (dialog)
            dialog->SendCommand(IDOK);
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        if (dialog)
            dialog->SendCommand(IDCANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::timerEvent(QTimerEvent* event)
{
    // The event carries Qt's own timer number, while the dialog knows its timers by the id given
    // to SetTimer; qtTimers translates. Numbers not found here belong to Qt and go to the base
    // class.
    auto it = qtTimers.find(event->timerId());
    if (it == qtTimers.end()) {
        QDialog::timerEvent(event);
        return;
    }
    if (dialog)
        DialogAccess::timer(*dialog, it->second);
}

// The cast holds because buildWindow stores a DialogWindow in m_window. Without a window the
// result is null, which callers test for.
DialogWindow* windowOf(const Dialog& dialog)
{
    return static_cast<DialogWindow*>(dialog.window());
}

void notifyOtherToggles(QAbstractButton* button, std::function<void()> notify)
{
    // A click changes the state between pressed and released, and then says clicked, which notifies. Other
    // changes made as the user (Qt's accessible Toggle action calls toggle(), with no click) notify here;
    // the program's own SetCheck does not, nor does a radio button that its group turns off.
    QObject::connect(
        button, &QAbstractButton::pressed, button, [button] { button->setProperty("vidolanInClick", true); });
    QObject::connect(
        button, &QAbstractButton::released, button, [button] { button->setProperty("vidolanInClick", false); });
    // For a clicked check box pressed sets the mark, toggled is skipped, released clears the mark
    // and clicked notifies, which makes one notification. A direct toggle() has no mark and
    // notifies from here.
    QObject::connect(button, &QAbstractButton::toggled, button, [button, notify = std::move(notify)](bool checked) {
        if (button->property("vidolanInClick").toBool() || button->property("vidolanSetByProgram").toBool())
            return;
        // In an exclusive group the newly checked button speaks for the change, so the one losing
        // its check stays silent.
        if (!checked && button->group() && button->group()->exclusive())
            return;
        notify();
    });
}

// Without an owner the active modal window is used, so that a dialog opened from it belongs to it
// and blocks it. The result may still be null.
QWidget* modalOwner(QWidget* owner)
{
    return owner ? owner->window() : QApplication::activeModalWidget();
}

int execModal(QDialog* window)
{
    // Without an owner a window-modal dialog blocks nothing, where Qt's default would block every window.
    window->setWindowModality(Qt::WindowModal);
    return window->exec();
}

// Keeps the raw text in a property for GetWindowText, then sets what is shown. For "&Name:" a
// label with a buddy underlines the N and one without shows "Name:". The choice is made at the
// time of the call, so a label that gains a buddy later needs its text set again.
void setLabelText(QWidget* widget, const std::string& text)
{
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label)
        return;
    label->setProperty("vidolanText", QString::fromStdString(text));
    bool noPrefix = label->property("vidolanNoPrefix").toBool();
    if (noPrefix) {
        label->setText(QString::fromStdString(text));
        label->setAccessibleName(QString::fromStdString(text));
    } else {
        // With a buddy Qt shows the marks as mnemonics; without one it would show them literally.
        label->setText(QString::fromStdString(label->buddy() ? text : stripMnemonics(text)));
        label->setAccessibleName(QString::fromStdString(stripMnemonics(text)));
    }
}

} // namespace detail

using detail::DialogWindow;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Decides which controls a label's mnemonic may jump to; labels, frames and icons are passed over.
bool takesFocus(ControlKind kind)
{
    return kind != ControlKind::Static && kind != ControlKind::GroupBox && kind != ControlKind::Icon;
}

// The kinds excluded here have no caption of their own, so buildWindow names them after the
// control before them.
bool hasOwnName(ControlKind kind)
{
    return kind != ControlKind::Edit && kind != ControlKind::DropDownList && kind != ControlKind::DropDownCombo
        && kind != ControlKind::UpDown;
}

} // namespace

Dialog::Dialog(int templateId, Dialog* parent)
    : m_templateId(templateId)
    , m_parent(parent)
{
}

Dialog::Dialog(DialogTemplate dialogTemplate, Dialog* parent)
    : m_templateId(dialogTemplate.id)
    , m_ownTemplate(std::make_shared<const DialogTemplate>(std::move(dialogTemplate)))
    , m_parent(parent)
{
}

Dialog::~Dialog()
{
    if (auto* w = detail::windowOf(*this)) {
        // Too late for OnDestroy of the derived class; just take the window down quietly.
        w->dialog = nullptr;
        // Deleting the window can still send events. With both back pointers cleared, none of them
        // reaches a Dialog that is already half destroyed.
        w->client->dialog = nullptr;
        delete w;
    }
}

// A template handed to the constructor takes precedence; otherwise the resources are asked again
// at each call. Null means that the id has no template.
const DialogTemplate* Dialog::dialogTemplate() const
{
    if (m_ownTemplate)
        return m_ownTemplate.get();
    return Resources::dialog(m_templateId);
}

bool Dialog::hasWindow() const
{
    return !m_window.isNull();
}

QDialog* Dialog::window() const
{
    return m_window.data();
}

QWidget* Dialog::clientArea() const
{
    auto* w = detail::windowOf(*this);
    return w ? w->client : nullptr;
}

void Dialog::SetBottomBar(QWidget* bar)
{
    auto* w = detail::windowOf(*this);
    if (!w || w->child || w->bottomBar == bar)
        return;
    const QSize clientSize = w->client->size();
    if (bar)
        bar->setParent(w);
    w->bottomBar = bar;
    if (bar)
        bar->show();
    // The client area keeps its size: the window grows by the bar, as it does by the menu bar.
    w->setWindowSize(QSize(clientSize.width(), clientSize.height() + w->menuHeight() + w->bottomBarHeight()));
}

QFont Dialog::font() const
{
    const DialogTemplate* t = dialogTemplate();
    return t ? dialogFont(t->fontFace, t->fontPoints) : dialogFont("Sans Serif", 8);
}

namespace {

// The window's kind, frame, title and buttons from the template's styles.
void applyWindowStyle(DialogWindow& w, const DialogTemplate& t, bool child)
{
    Qt::WindowFlags flags;
    if (child) {
        flags = Qt::Widget;
    } else {
        flags = (t.style & ToolWindow) ? Qt::Tool : (t.style & (AppWindow | MinimizeBox)) ? Qt::Window : Qt::Dialog;
        if (t.style & Caption) {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (t.style & SystemMenu)
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (t.style & MinimizeBox)
                flags |= Qt::WindowMinimizeButtonHint;
            if (t.style & MaximizeBox)
                flags |= Qt::WindowMaximizeButtonHint;
        } else {
            flags |= Qt::FramelessWindowHint;
        }
    }
    if (!child && (t.style & NoActivate))
        flags |= Qt::WindowDoesNotAcceptFocus;
    w.setWindowFlags(flags);
    if (child)
        return;
    if (t.style & NoActivate)
        w.setAttribute(Qt::WA_ShowWithoutActivating, true);
    w.setWindowTitle(t.caption.empty() ? QString() : qlocalized(t.caption));
    w.setSizeGripEnabled(false);
    if (!(t.style & Caption))
        w.client->setProperty("vidolanFramed", true); // a window without caption still shows its modal frame
}

// The menu bar of the template's menu, and the system menu on Alt+Space (and on a right click where the window
// has one of its own).
void addMenus(DialogWindow& w, const DialogTemplate& t, std::function<void(int)> onCommand)
{
    if (t.menuId != 0) {
        if (const MenuTemplate* menu = Resources::menu(t.menuId)) {
            w.menuBar = createMenuBar(*menu, &w, std::move(onCommand));
            w.client->contextMenuOpensSystemMenu = true;
        }
    }
    if (t.style & SystemMenu) {
        if (t.style & (MinimizeBox | MaximizeBox | AppWindow))
            w.client->contextMenuOpensSystemMenu = true;
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), &w);
        DialogWindow* window = &w;
        QObject::connect(shortcut, &QShortcut::activated, window,
            [window] { window->popupSystemMenu(window->client->mapToGlobal(QPoint(0, 0))); });
    }
}

std::string shown(const std::string& text)
{
    return text.empty() ? text : localized(text.c_str());
}

// The name a screen reader announces for control i: the template's name for it; else the control's own text;
// else the label right before it (an edit's caption); an up-down without either is named for the field before
// it, which it steps. A label further back is some other control's, so it names nothing here.
std::string accessibleNameOf(const std::vector<ControlTemplate>& list, const std::vector<QWidget*>& created, size_t i)
{
    const ControlTemplate& c = list[i];
    if (!c.accessibleName.empty())
        return stripMnemonics(shown(c.accessibleName));
    if (hasOwnName(c.kind))
        return c.kind == ControlKind::Icon ? std::string() : stripMnemonics(shown(c.text));
    if (i > 0 && created[i - 1] && list[i - 1].kind == ControlKind::Static && !list[i - 1].text.empty()) {
        const std::string caption = shown(list[i - 1].text);
        // Qt on Linux calls a combo box by its current text and gives its caption as the label that names it:
        // the label's buddy. (A label that shows '&' as it stands cannot take one.)
        auto* label = qobject_cast<QLabel*>(created[i - 1]);
        if (label && !label->buddy() && !(list[i - 1].style & NoPrefix))
            label->setBuddy(created[i]);
        return (list[i - 1].style & NoPrefix) ? caption : stripMnemonics(caption);
    }
    if (c.kind == ControlKind::UpDown && i > 0 && created[i - 1])
        return created[i - 1]->accessibleName().toStdString(); // already as shown
    return {};
}

// Gives the control its accessible name, and the pieces of it that screen readers reach separately.
void nameControl(QWidget* widget, const ControlTemplate& c, const std::string& name, QWidget* client)
{
    if (!name.empty() || c.kind != ControlKind::Icon)
        widget->setAccessibleName(qs(name));
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(qs(name)); // the edit inside a combo, where typing goes
    if (qobject_cast<QComboBox*>(widget) && !c.accessibleName.empty()) {
        // Qt on Linux hears a combo box by its value and its name through the label that has it as buddy; a list
        // captioned elsewhere gets such a label, unseen.
        auto* caption = new QLabel(qs(name), client);
        caption->setBuddy(widget);
        caption->hide();
    }
    if (auto* arrows = dynamic_cast<detail::UpDownWidget*>(widget); arrows && !name.empty()) {
        // The arrows say what they step, since a screen reader announces them one by one.
        arrows->up->setAccessibleName(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "%1 up")).arg(qs(name)));
        arrows->down->setAccessibleName(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "%1 down")).arg(qs(name)));
    }
}

} // namespace

// Makes the widgets of a template's controls, one small factory per control kind. Nested in Dialog for the
// notification maps the controls report to.
class Dialog::ControlFactory {
public:
    ControlFactory(Dialog& dialog, DialogWindow& window, const QFont& font)
        : m_dialog(dialog)
        , m_window(window)
        , m_font(font)
    {
    }

    // The widget for control `index` of the template; `geometry` comes in as the template places it and goes out
    // as the widget needs it.
    QWidget* make(const ControlTemplate& c, size_t index, QRect& geometry)
    {
        if (c.kind != ControlKind::RadioButton)
            m_radioGroup = nullptr;
        switch (c.kind) {
        case ControlKind::Static:
            return makeStatic(c, index);
        case ControlKind::Edit:
            return makeEdit(c);
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            return makePushButton(c);
        case ControlKind::CheckBox:
            return makeCheckBox(c);
        case ControlKind::RadioButton:
            return makeRadioButton(c);
        case ControlKind::GroupBox:
            return makeGroupBox(c);
        case ControlKind::DropDownList:
        case ControlKind::DropDownCombo:
            return makeComboBox(c, geometry);
        case ControlKind::UpDown:
            return makeUpDown(c);
        case ControlKind::Icon:
            return makeIcon(c, geometry);
        }
        return nullptr;
    }

    // Labels whose '&' mnemonic moves the focus on, with their index in the template.
    std::vector<std::pair<QLabel*, size_t>> mnemonicLabels;

private:
    QWidget* client() const { return m_window.client; }

    QWidget* makeStatic(const ControlTemplate& c, size_t index)
    {
        auto* label = new QLabel(client());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!(c.style & CenterVertically));
        Qt::Alignment align = (c.style & AlignCenter) ? Qt::AlignHCenter
            : (c.style & AlignRight)                  ? Qt::AlignRight
                                                      : Qt::AlignLeft;
        align |= (c.style & CenterVertically) ? Qt::AlignVCenter : Qt::AlignTop;
        label->setAlignment(align);
        if (c.style & Sunken) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setLineWidth(1);
        }
        label->setIndent(0); // a framed label would otherwise move its text in from the aligned edge
        label->setMargin(0);
        label->setProperty("vidolanNoPrefix", bool(c.style & NoPrefix));
        if (!(c.style & NoPrefix) && c.text.find('&') != std::string::npos)
            mnemonicLabels.emplace_back(label, index);
        return label;
    }

    QWidget* makeEdit(const ControlTemplate& c)
    {
        auto* edit = new QLineEdit(client());
        if (c.style & DigitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setReadOnly(c.style & ReadOnly);
        edit->setText(qs(shown(c.text)));
        Dialog* dialog = &m_dialog;
        QObject::connect(edit, &QLineEdit::textChanged, edit, [dialog, id = c.id] {
            dialog->deliver(dialog->m_updated, id);
            dialog->deliver(dialog->m_changed, id);
        });
        return edit;
    }

    QWidget* makePushButton(const ControlTemplate& c)
    {
        auto* button = new QPushButton(qs(shown(c.text)), client());
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefPushButton);
        return button;
    }

    QWidget* makeCheckBox(const ControlTemplate& c)
    {
        if (c.style & PushLike) {
            auto* push = new QPushButton(qs(shown(c.text)), client());
            push->setCheckable(true);
            push->setAutoDefault(false);
            return push;
        }
        auto* box = new QCheckBox(qs(shown(c.text)), client());
        box->setStyle(detail::dialogControlStyle());
        return box;
    }

    // Radio buttons in a row form one group; GroupStart begins the next one.
    QWidget* makeRadioButton(const ControlTemplate& c)
    {
        auto* radio = new QRadioButton(qs(shown(c.text)), client());
        radio->setStyle(detail::dialogControlStyle());
        if (!m_radioGroup || (c.style & GroupStart)) {
            m_radioGroup = new QButtonGroup(&m_window);
            m_radioGroup->setExclusive(true);
            m_radioFirst = c.id;
        }
        m_radioGroup->addButton(radio);
        m_window.radioGroups[m_radioFirst].push_back(radio);
        return radio;
    }

    QWidget* makeGroupBox(const ControlTemplate& c)
    {
        auto* group = new QGroupBox(qs(shown(c.text)), client());
        group->setFocusPolicy(Qt::NoFocus);
        // The frame's top line runs through the middle of the title, so that the controls placed below it in the
        // template stay clear of the frame.
        const int half = QFontMetrics(m_font).height() / 2;
        group->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                                            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: "
                                            "top left; left: %2px; padding: 0 2px; top: 0px; }")
                                 .arg(half)
                                 .arg(m_dialog.m_units.x(2)));
        return group;
    }

    // The template's height is the list's open height; the closed box is as high as the style makes it.
    QWidget* makeComboBox(const ControlTemplate& c, QRect& geometry)
    {
        auto* combo = new QComboBox(client());
        combo->setStyle(detail::dialogControlStyle());
        combo->setEditable(c.kind == ControlKind::DropDownCombo);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setProperty("vidolanSorted", bool(c.style & Sorted));
        combo->setMaxVisibleItems(std::max(3, (geometry.height() / std::max(1, m_dialog.m_units.y(8))) - 1));
        for (const std::string& item : c.items)
            ComboBox(combo).AddString(item);
        combo->setCurrentIndex(-1);
        geometry.setHeight(combo->sizeHint().height());
        Dialog* dialog = &m_dialog;
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo,
            [dialog, id = c.id] { dialog->deliver(dialog->m_selChange, id); });
        if (combo->lineEdit())
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [dialog, id = c.id] {
                dialog->deliver(dialog->m_updated, id);
                dialog->deliver(dialog->m_changed, id);
            });
        return combo;
    }

    QWidget* makeUpDown(const ControlTemplate& c)
    {
        auto* arrows = new detail::UpDownWidget(client());
        Dialog* dialog = &m_dialog;
        arrows->onStep = [dialog, id = c.id](int delta) {
            if (dialog->m_notifyLock > 0)
                return;
            auto it = dialog->m_deltaPos.find(id);
            if (it != dialog->m_deltaPos.end())
                it->second(delta);
        };
        return arrows;
    }

    // The text holds the icon's resource id; icons are drawn at 32 by 32 whatever the template says.
    QWidget* makeIcon(const ControlTemplate& c, QRect& geometry)
    {
        auto* label = new QLabel(client());
        label->setPixmap(Resources::icon(std::atoi(c.text.c_str())).pixmap(32, 32));
        geometry.setSize(QSize(32, 32));
        label->setAccessibleName(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Icon")));
        return label;
    }

    Dialog& m_dialog;
    DialogWindow& m_window;
    QFont m_font;
    QButtonGroup* m_radioGroup { nullptr };
    int m_radioFirst { 0 };
};

// A button reports its clicks (and a check box or radio button the toggles of its group) to the click map, or
// runs IDOK and IDCANCEL as commands.
void Dialog::connectClicks(QWidget* widget, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button)
        return;
    auto notify = [this, id] {
        if (m_notifyLock > 0)
            return;
        auto it = m_clicked.find(id);
        if (it != m_clicked.end())
            it->second();
        else if (id == IDOK || id == IDCANCEL)
            SendCommand(id);
    };
    QObject::connect(button, &QAbstractButton::clicked, button, notify);
    if (button->isCheckable())
        detail::notifyOtherToggles(button, notify);
}

// The template's controls, in template order (which is also the tab order).
void Dialog::buildControls(DialogWindow& w, const DialogTemplate& t, const QFont& font)
{
    const auto& list = t.controls;
    ControlFactory factory(*this, w, font);
    std::vector<QWidget*> created(list.size(), nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
        const ControlTemplate& c = list[i];
        QRect geometry(m_units.x(c.x), m_units.y(c.y), m_units.x(c.cx), m_units.y(c.cy));
        QWidget* widget = factory.make(c, i, geometry);
        created[i] = widget;
        widget->setGeometry(geometry);
        if (c.id != StaticId) {
            widget->setObjectName(QString::number(c.id));
            w.controls[c.id] = widget;
        }
        connectClicks(widget, c.id);
        nameControl(widget, c, accessibleNameOf(list, created, i), w.client);
        if (c.style & Disabled)
            widget->setEnabled(false);
        if (c.style & Hidden)
            widget->hide();
    }
    // A label cannot take the focus, so its mnemonic moves the focus to the next control that can: the control
    // that the label names follows it in the template.
    for (auto& [label, index] : factory.mnemonicLabels) {
        for (size_t j = index + 1; j < list.size(); ++j) {
            if (takesFocus(list[j].kind) && created[j]) {
                label->setBuddy(created[j]);
                break;
            }
        }
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind == ControlKind::Static)
            detail::setLabelText(created[i], shown(list[i].text));
        if (list[i].kind == ControlKind::GroupBox)
            created[i]->lower(); // group frames lie beneath the controls they surround
    }
}

bool Dialog::buildWindow(QWidget* owner, bool child)
{
    const DialogTemplate* t = dialogTemplate();
    if (!t || !QApplication::instance())
        return false;
    if (hasWindow())
        DestroyWindow();

    const QFont dlgFont = font();
    m_units = DialogUnits(dlgFont);
    if (owner && !child)
        owner = owner->window();
    auto* w = new DialogWindow(this, *t, owner, child);
    m_window = w;
    w->setObjectName(QString::number(t->id));
    w->client->setFont(dlgFont);
    applyWindowStyle(*w, *t, child);
    if (!child)
        addMenus(*w, *t, [this](int id) { OnCommand(id); });
    buildControls(*w, *t, dlgFont);

    const QSize clientSize(m_units.x(t->cx), m_units.y(t->cy));
    w->client->resize(clientSize);
    QSize windowSize = child || !w->fixedSize ? clientSize : w->fitToScreen(clientSize);
    if (w->menuBar) {
        w->menuBar->resize(clientSize.width(), w->menuBar->sizeHint().height());
        windowSize.rheight() += w->menuHeight();
    }
    w->setWindowSize(windowSize);
    return true;
}

// Neither calls OnInitDialog nor shows the window; success means just that the widgets exist.
bool Dialog::createAsChild(QWidget* parent)
{
    if (!buildWindow(parent, true))
        return false;
    m_modal = false;
    return true;
}

// Silent while m_notifyLock is up, so loading controls in UpdateData does not run the change
// handlers. An id without a handler is ignored.
void Dialog::deliver(const std::map<int, std::function<void()>>& map, int id)
{
    if (m_notifyLock > 0)
        return;
    auto it = map.find(id);
    if (it != map.end())
        it->second();
}

int Dialog::DoModal()
{
    return onUi([&] { return runModal(); });
}

// Builds the window, runs it to its end and takes it down again before returning. The result is -1
// when no window could be built, otherwise the value given to EndDialog.
int Dialog::runModal()
{
    QWidget* owner = m_parent && m_parent->hasWindow() ? m_parent->window() : m_ownerWidget.data();
    if (!buildWindow(detail::modalOwner(owner), false))
        return -1;
    auto* w = detail::windowOf(*this);
    // OnInitDialog and the handlers run program code that may destroy the window; the guard then
    // turns null and the steps that use the window are skipped.
    QPointer<DialogWindow> guard(w);
    m_modal = true;
    m_ended = false;
    // Stands as the answer when the window disappears before anyone calls EndDialog.
    m_result = IDCANCEL;
    OnInitDialog();
    // An EndDialog during OnInitDialog means that the dialog is never shown and its result is
    // returned at once.
    if (guard && !m_ended) {
        w->initialised = true;
        if (w->tmpl.style & CenterOnScreen)
            CenterWindow();
        // Has to be arranged before execModal, which does not return until the dialog closes.
        detail::runScriptWhenShown(*this, w);
        int result = detail::execModal(w);
        if (!m_ended)
            m_result = result;
    }
    // The error is stored in the window, so it is fetched before the window is deleted and thrown
    // again once everything has been cleaned up.
    std::exception_ptr error = guard ? guard->scriptError : nullptr;
    if (guard) {
        // Called while the window still exists and is attached, so OnDestroy can read its
        // controls.
        OnDestroy();
        guard->dialog = nullptr;
        guard->client->dialog = nullptr;
        delete guard.data();
    }
    // Qt's timers end with the window; stale entries would let KillTimer act on numbers that no
    // longer belong to this dialog.
    m_timers.clear();
    m_modal = false;
    if (error)
        std::rethrow_exception(error);
    return m_result;
}

// Returns with the window open, or still hidden when the template lacks the Visible style. The
// result is false if no window could be built or if it was gone after OnInitDialog.
bool Dialog::Create()
{
    QWidget* owner = m_parent && m_parent->hasWindow() ? m_parent->window() : m_ownerWidget.data();
    if (!buildWindow(owner, false))
        return false;
    auto* w = detail::windowOf(*this);
    QPointer<DialogWindow> guard(w);
    m_modal = false;
    m_ended = false;
    OnInitDialog();
    if (!guard)
        return false;
    w->initialised = true;
    if (w->tmpl.style & Visible) {
        if (w->tmpl.style & CenterOnScreen)
            CenterWindow();
        w->show();
        if (w->tmpl.style & SetForeground) {
            w->raise();
            w->activateWindow();
        }
        w->repaint(); // a modeless window shown before a long operation still shows its texts
    }
    return true;
}

// Can be called from one of the window's own handlers and does nothing without a window.
void Dialog::DestroyWindow()
{
    onUi([&] {
        auto* w = detail::windowOf(*this);
        if (!w)
            return;
        // The loop in runModal still uses this window, so the dialog is only ended here, and
        // runModal calls OnDestroy and deletes the window afterwards.
        if (m_modal && w->isVisible()) {
            EndDialog(IDCANCEL);
            return;
        }
        OnDestroy();
        for (auto& [qtId, id] : w->qtTimers)
            w->killTimer(qtId);
        w->qtTimers.clear();
        m_timers.clear();
        w->dialog = nullptr;
        w->client->dialog = nullptr;
        // Cleared at once, although the widget lives on until the event loop deletes it, so
        // hasWindow() is false from here and a new window can be built.
        m_window = nullptr;
        w->hide();
        w->deleteLater(); // may be inside one of its own handlers
    });
}

void Dialog::EndDialog(int result)
{
    onUi([&] {
        auto* w = detail::windowOf(*this);
        // The result is recorded before done() ends the loop, because runModal reads m_ended and
        // m_result as soon as exec returns.
        m_result = result;
        m_ended = true;
        if (!w)
            return;
        // A modeless window is merely hidden; it and its controls stay until DestroyWindow or the
        // destructor.
        if (m_modal)
            w->done(result);
        else
            w->hide();
    });
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    return onUi([&] {
        if (!hasWindow())
            return false;
        // A counter and not a flag, so that an UpdateData inside another does not lift the outer
        // lock. The destructor lowers it when DoDataExchange throws, too.
        struct Lock {
            int& n;
            explicit Lock(int& c)
                : n(c)
            {
                ++n;
            }
            ~Lock() { --n; }
        } lock(m_notifyLock);
        DataExchange dx(*this, saveAndValidate);
        try {
            // Values exchanged before a failure stay in the members. ExchangeFailed ends here, and
            // other exceptions pass through.
            DoDataExchange(dx);
        } catch (const detail::ExchangeFailed&) {
            return false;
        }
        return true;
    });
}

// Overrides should call this so that the controls get their values. The result is ignored by
// runModal and Create.
bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::DoDataExchange(DataExchange&) { }

void Dialog::OnOK()
{
    // An invalid entry leaves the dialog open, with the focus on the control that fail() chose.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::OnClose()
{
    SendCommand(IDCANCEL);
}

void Dialog::OnTimer(int) { }

void Dialog::OnDestroy() { }

// Menu and command handlers come first, then click handlers, then the built-in OK and Cancel. A
// handler registered for IDOK therefore replaces OnOK and has to call UpdateData and EndDialog
// itself. False means that nobody took the command.
bool Dialog::OnCommand(int id)
{
    if (auto it = m_commands.find(id); it != m_commands.end()) {
        it->second();
        return true;
    }
    if (auto it = m_clicked.find(id); it != m_clicked.end()) {
        it->second();
        return true;
    }
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool Dialog::SendCommand(int id)
{
    return onUi([&] { return OnCommand(id); });
}

void Dialog::OnPaint() { }

void Dialog::OnSize(SizeKind, int, int) { }

void Dialog::OnSysCommand(int id)
{
    auto* w = detail::windowOf(*this);
    if (!w)
        return;
    // Clears the low four bits, so ids that differ only there are one command: 0xF063 becomes
    // 0xF060. Ids that match no case are ignored.
    switch (id & 0xFFF0) {
    case SC_CLOSE:
        OnClose();
        break;
    case SC_MINIMIZE:
        w->showMinimized();
        break;
    case SC_MAXIMIZE:
        w->showMaximized();
        break;
    case SC_RESTORE:
        w->showNormal();
        break;
    default:
        break;
    }
}

// ---- window operations ----

void Dialog::ShowWindow(Show how)
{
    onUi([&] {
        auto* w = detail::windowOf(*this);
        if (!w)
            return;
        switch (how) {
        case Show::Show:
            // Set anew on each call, because an earlier ShowNoActivate leaves the attribute on.
            w->setAttribute(Qt::WA_ShowWithoutActivating, bool(w->tmpl.style & NoActivate));
            w->show();
            w->raise();
            w->activateWindow();
            break;
        case Show::ShowNoActivate:
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            w->show();
            break;
        case Show::Hide:
            w->hide();
            break;
        }
    });
}

bool Dialog::IsWindowVisible() const
{
    return onUi([&] { return hasWindow() && m_window->isVisible(); });
}

void Dialog::SetWindowText(const std::string& text)
{
    onUi([&] {
        // A longer title can widen a fixed-size window through changeEvent.
        if (hasWindow())
            m_window->setWindowTitle(qlocalized(text));
    });
}

std::string Dialog::GetWindowText() const
{
    return onUi([&] { return hasWindow() ? m_window->windowTitle().toStdString() : std::string(); });
}

void Dialog::SetIcon(const QIcon& icon, bool big)
{
    onUi([&] {
        // One window icon serves both sizes here; the big one wins when both are given.
        if (hasWindow() && (big || m_window->windowIcon().isNull()))
            m_window->setWindowIcon(icon);
    });
}

void Dialog::BringWindowToTop()
{
    onUi([&] {
        if (hasWindow())
            m_window->raise();
    });
}

// Schedules a repaint that leads to OnPaint. The argument has no effect, since the client area
// fills its background by itself.
void Dialog::Invalidate(bool)
{
    onUi([&] {
        if (auto* w = detail::windowOf(*this))
            w->client->update();
    });
}

records::RECT Dialog::GetClientRect() const
{
    return onUi([&] {
        records::RECT r;
        if (auto* w = detail::windowOf(*this)) {
            // This is the client area's full size, even when a smaller part of it shows through
            // the scroller.
            r.right = w->client->width();
            r.bottom = w->client->height();
        }
        return r;
    });
}

records::RECT Dialog::GetWindowRect() const
{
    return onUi([&] {
        records::RECT r;
        if (auto* w = detail::windowOf(*this)) {
            QRect frame = w->frameGeometry();
            // A child's frame is given relative to its parent, so it is moved to screen
            // coordinates to match the top-level case.
            if (w->child)
                frame.moveTopLeft(w->mapToGlobal(QPoint(0, 0)));
            r.left = frame.left();
            r.top = frame.top();
            // Right and bottom lie one past the last pixel, while QRect::right() is the last pixel
            // itself: left 100 and width 300 give 400.
            r.right = frame.left() + frame.width();
            r.bottom = frame.top() + frame.height();
        }
        return r;
    });
}

void Dialog::SetWindowSize(int cx, int cy)
{
    onUi([&] {
        if (auto* w = detail::windowOf(*this)) {
            // The size asked for includes the frame, which is taken off first: 400 with 8 pixels
            // of border leaves 392. A long title may still make the window wider.
            QSize extra = w->frameExtra();
            w->setWindowSize(QSize(cx - extra.width(), cy - extra.height()));
        }
    });
}

void Dialog::CenterWindow()
{
    onUi([&] {
        auto* w = detail::windowOf(*this);
        if (!w || w->child)
            return;
        // Centres over the owner if that is visible, else on the screen. An area starting at 200
        // and 1000 wide puts a frame of 400 at 200 + 300 = 500.
        QRect area;
        if (QWidget* owner = w->parentWidget(); owner && owner->isVisible())
            area = owner->frameGeometry();
        else if (QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        QRect frame = w->frameGeometry();
        w->move(area.left() + (area.width() - frame.width()) / 2, area.top() + (area.height() - frame.height()) / 2);
    });
}

void Dialog::SetChildWindowSize(QWidget* child, int cx, int cy)
{
    onUi([&] {
        if (child)
            child->resize(std::max(0, cx), std::max(0, cy));
    });
}

void Dialog::CenterChildWindow(QWidget* child)
{
    onUi([&] {
        QWidget* area = child ? child->parentWidget() : nullptr;
        // Positions count from the parent's corner. A child larger than its parent gets a negative
        // offset and sticks out equally on both sides.
        if (area)
            child->move((area->width() - child->width()) / 2, (area->height() - child->height()) / 2);
    });
}

bool Dialog::IsIconic() const
{
    return onUi([&] { return hasWindow() && m_window->isMinimized(); });
}

bool Dialog::IsZoomed() const
{
    return onUi([&] { return hasWindow() && m_window->isMaximized(); });
}

void Dialog::ShowMaximized()
{
    onUi([&] {
        if (hasWindow())
            m_window->showMaximized();
    });
}

Control Dialog::GetDlgItem(int id) const
{
    return onUi([&] {
        auto* w = detail::windowOf(*this);
        // An unknown id gives an empty handle, whose operations do nothing, so the item methods
        // below need no test of their own.
        return Control(w ? w->control(id) : nullptr);
    });
}

void Dialog::SetDlgItemText(int id, const std::string& text)
{
    GetDlgItem(id).SetWindowText(text);
}

std::string Dialog::GetDlgItemText(int id) const
{
    return GetDlgItem(id).GetWindowText();
}

void Dialog::CheckDlgButton(int id, int state)
{
    Button(GetDlgItem(id).widget()).SetCheck(state);
}

int Dialog::IsDlgButtonChecked(int id) const
{
    return Button(GetDlgItem(id).widget()).GetCheck();
}

bool Dialog::SetTimer(int id, int ms)
{
    return onUi([&] {
        auto* w = detail::windowOf(*this);
        if (!w)
            return false;
        // Setting an id that is already running replaces its timer, where two would otherwise
        // report under the same id.
        KillTimer(id);
        // An interval of 0 would make Qt fire whenever the event loop is idle, so 1 ms is the
        // shortest.
        int qtId = w->startTimer(std::max(1, ms));
        if (qtId == 0)
            return false;
        // The two maps mirror each other: timerEvent goes from Qt's number to the id, KillTimer
        // from the id to the number. They have to change together.
        w->qtTimers[qtId] = id;
        m_timers[id] = qtId;
        return true;
    });
}

bool Dialog::KillTimer(int id)
{
    return onUi([&] {
        auto* w = detail::windowOf(*this);
        auto it = m_timers.find(id);
        if (!w || it == m_timers.end())
            return false;
        w->killTimer(it->second);
        // The entry in qtTimers goes first, because its key is read through the iterator that the
        // next line invalidates.
        w->qtTimers.erase(it->second);
        m_timers.erase(it);
        return true;
    });
}

Menu Dialog::GetSystemMenu()
{
    return onUi([&] {
        auto* w = detail::windowOf(*this);
        // Creates the menu if need be, so a dialog can change its items before it is first opened.
        return Menu(w ? w->ensureSystemMenu() : nullptr);
    });
}

// Handlers are found by id when the event arrives, so this and the registrations below work before
// or after the window is built and outlast it. A second handler for the same id replaces the
// first.
void Dialog::onClicked(int id, std::function<void()> handler)
{
    m_clicked[id] = std::move(handler);
}
void Dialog::onChanged(int id, std::function<void()> handler)
{
    m_changed[id] = std::move(handler);
}
void Dialog::onUpdated(int id, std::function<void()> handler)
{
    m_updated[id] = std::move(handler);
}
void Dialog::onSelChange(int id, std::function<void()> handler)
{
    m_selChange[id] = std::move(handler);
}
void Dialog::onDeltaPos(int id, std::function<bool(int)> handler)
{
    m_deltaPos[id] = std::move(handler);
}
void Dialog::onCommand(int id, std::function<void()> handler)
{
    m_commands[id] = std::move(handler);
}

} // namespace ui
