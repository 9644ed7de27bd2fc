#include "platform/ui/MessageBox.h"

#include "platform/translate/Translate.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/MessageBoxHandler.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {

// Qt wraps a box's text at half the screen's width (500 pixels at most), which breaks a line such as the
// summary's "... in 5.00 seconds (30.00 FPS)" before its end although the screen has room for it. Lines
// that fit the screen stay whole; only longer ones wrap.
class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const QScreen* s = screen();
        if (!label || !label->wordWrap() || !s)
            return;
        int widest = 0;
        const QFontMetrics metrics(label->font());
        for (const QString& line : label->text().split('\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int around = width() - label->width();
        const int room = s->availableGeometry().width() * 9 / 10 - around;
        if (widest > room)
            return;
        label->setWordWrap(false);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (QLayout* l = layout())
            l->activate();
        adjustSize();
        setFixedSize(std::max(size().width(), around + widest + 2), size().height());
    }
};

int showBox(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons)
{
    QString title = caption.empty() ? QApplication::applicationName() : qlocalized(caption);
    if (const MessageBoxHandler& handler = messageBoxHandler())
        return handler({ title.toStdString(), localized(text.c_str()), icon, buttons });
    Box box(detail::modalOwner(owner));
    box.setWindowTitle(title);
    box.setText(qlocalized(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    box.setProperty("vidolanIcon", static_cast<int>(icon));
    box.setProperty("vidolanButtons", static_cast<int>(buttons));
    box.setProperty("vidolanText", QString::fromStdString(text));

    auto scriptError = std::make_shared<std::exception_ptr>();
    QTimer::singleShot(0, &box, [&box, scriptError] {
        automation::Window window(&box);
        try {
            automation::opened(window, &box);
        } catch (...) {
            *scriptError = std::current_exception();
        }
    });
    detail::execModal(&box);
    QAbstractButton* clicked = box.clickedButton();
    int result = IDOK;
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Cancel:
        result = IDCANCEL;
        break;
    case QMessageBox::Yes:
        result = IDYES;
        break;
    case QMessageBox::No:
        result = IDNO;
        break;
    case QMessageBox::Ok:
        result = IDOK;
        break;
    default:
        result = buttons == MsgButtons::OkCancel ? IDCANCEL : buttons == MsgButtons::YesNo ? IDNO : IDOK;
        break;
    }
    if (*scriptError)
        std::rethrow_exception(*scriptError);
    return result;
}

} // namespace

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons)
{
    // From a worker the box belongs on the UI thread; the worker waits for the answer there.
    QPointer<QWidget> guard(owner);
    // The guard turns null if the owner is destroyed while the call is queued; the box then opens
    // without that owner.
    return onUi([&] { return showBox(guard.data(), text, caption, icon, buttons); });
}

int MessageBox(
    const Dialog* owner, const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons)
{
    // The owner's window is looked up inside the call, hence on the UI thread. The Dialog itself
    // is not guarded and must live until the answer is back.
    return onUi([&] { return showBox(owner ? owner->window() : nullptr, text, caption, icon, buttons); });
}

int MessageBox(std::nullptr_t, const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons)
{
    // The cast selects the QWidget overload; a bare nullptr would pick this one again and recurse
    // without end.
    return MessageBox(static_cast<QWidget*>(nullptr), text, caption, icon, buttons);
}

void MessageBoxFramework(QWidget* owner, const std::string& text)
{
    MessageBox(owner, text, {}, MsgIcon::Exclamation, MsgButtons::Ok);
}

void MessageBeep()
{
    onUi([] {
        if (!messageBoxHandler())
            QApplication::beep();
    });
}

} // namespace ui
