#include "platform/ui/PropertySheet.h"

#include "platform/translate/Translate.h"
#include "platform/ui/Automation.h"
#include "platform/ui/DialogWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

// ---- pages ----

PropertyPage::PropertyPage(int templateId)
    : Dialog(templateId)
{
}

void PropertyPage::SetTitle(const std::string& title)
{
    m_title = title;
}

std::string PropertyPage::GetTitle() const
{
    // A title that was set wins over the template's caption; with neither, the tab text is empty.
    if (!m_title.empty())
        return m_title;
    const DialogTemplate* t = dialogTemplate();
    return t ? t->caption : std::string();
}

bool PropertyPage::OnSetActive()
{
    return true;
}

bool PropertyPage::OnKillActive()
{
    // The result acts as a veto: on false, SetActivePage, the tab handler and PressOK all stay on
    // this page.
    return UpdateData(true);
}

void PropertyPage::OnOK() { }

void PropertyPage::OnCancel() { }

// ---- sheet ----

namespace {

// Sends QDialog's own ways of closing through the sheet, so that the pages' OnOK or OnCancel run
// first. The base accept and reject are not called; the window ends by done() in EndDialog.
class SheetWindow : public QDialog {
public:
    SheetWindow(PropertySheet* s, QWidget* parent)
        : QDialog(parent)
        , sheet(s)
    {
    }
    PropertySheet* sheet { nullptr };
    std::exception_ptr scriptError;

    void reject() override
    {
        if (sheet)
            sheet->PressCancel();
    }
    void accept() override
    {
        if (sheet)
            sheet->PressOK();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event stops Qt from closing the window itself; PressCancel ends it instead.
        event->ignore();
        if (sheet)
            sheet->PressCancel();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keypad Enter carries the keypad modifier, so that flag is masked out. With Ctrl or
        // another modifier the key goes on to QDialog.
        bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            // Enter clicks the focused push button, so with the focus on Cancel it cancels; a
            // checkable button is passed over and Enter means OK.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && !focused->isCheckable())
                focused->click();
            else if (sheet)
                sheet->PressOK();
            return;
        }
        if (plain && event->key() == Qt::Key_Escape) {
            if (sheet)
                sheet->PressCancel();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

} // namespace

// Call this after the tabs and buttons are in the layout, since it measures them all.
void PropertySheet::fitToScreen(QDialog* w, QVBoxLayout* layout)
{
    QScreen* screen = w->parentWidget() ? w->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // As a dialog does: pages taller than the screen scroll, between the tabs' frame and the buttons, which
    // stay in view.
    const int frame = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w) + 8;
    const QSize room = screen->availableGeometry().size() - QSize(8, frame);
    // What the fixed-size layout makes of it: each item's hint, grown to its minimum (a page's own size).
    const QSize whole = layout->totalSizeHint();
    if (whole.height() <= room.height() && whole.width() <= room.width())
        return;
    auto* scroller = new QScrollArea(w);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    const QSize tabs = m_tabs->sizeHint().expandedTo(m_tabs->minimumSizeHint());
    // The tabs leave the layout before the scroller takes them over, and index 0 keeps the
    // scroller above the buttons.
    layout->removeWidget(m_tabs);
    scroller->setWidget(m_tabs);
    layout->insertWidget(0, scroller);
    const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
    // The tabs give up just the excess height, down to 100 at the least: tabs of 840 in a window
    // of 900 with room for 700 become 840 - 200 = 640.
    const int height = std::max(100, tabs.height() - (whole.height() - room.height()));
    // The width gains room for a vertical scroll bar, within what the screen leaves: tabs of 400
    // and a bar of 16 give 416.
    const int width = std::min(room.width() - (whole.width() - tabs.width()), tabs.width() + bar);
    scroller->setFixedSize(width, std::min(height, tabs.height()));
}

PropertySheet::PropertySheet(std::string caption, Dialog* parent, int selectPage)
    : m_caption(std::move(caption))
    , m_parent(parent)
    , m_startPage(selectPage)
{
}

PropertySheet::~PropertySheet()
{
    // Only the pages' windows are destroyed, not the pages, but each page is read here and so must
    // still exist.
    for (PropertyPage* page : m_pages) {
        if (page->hasWindow())
            page->DestroyWindow();
    }
    delete m_window.data();
}

void PropertySheet::AddPage(PropertyPage* page)
{
    // The order of adding is the tab index. Tabs are made in DoModal, so pages must be added
    // before it.
    if (page)
        m_pages.push_back(page);
}

PropertyPage* PropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

int PropertySheet::GetActiveIndex() const
{
    return m_current;
}

void PropertySheet::SetWindowText(const std::string& caption)
{
    m_caption = caption;
    if (m_window)
        m_window->setWindowTitle(qlocalized(caption));
}

void PropertySheet::activate(int index)
{
    PropertyPage* page = GetPage(index);
    if (!page)
        return;
    // Both the index and the flag are set before the page's code runs, so GetActiveIndex is
    // already right inside OnInitDialog and a nested call does not initialise the page twice.
    m_current = index;
    if (!page->m_initialised) {
        page->m_initialised = true;
        DialogAccess::initDialog(*page);
        if (auto* w = detail::windowOf(*page))
            w->initialised = true;
    }
    page->OnSetActive();
}

bool PropertySheet::SetActivePage(int index)
{
    // Without a running sheet there are no tabs, and this also gives false.
    if (!GetPage(index) || !m_tabs)
        return false;
    if (index == m_current)
        return true;
    if (PropertyPage* leaving = GetPage(m_current); leaving && !leaving->OnKillActive())
        return false;
    // With signals on, the currentChanged handler would ask the old page a second time and
    // activate the new one twice.
    m_tabs->blockSignals(true);
    m_tabs->setCurrentIndex(index);
    m_tabs->blockSignals(false);
    activate(index);
    return true;
}

int PropertySheet::DoModal()
{
    QWidget* owner = m_parent && m_parent->hasWindow() ? m_parent->window() : nullptr;
    auto* w = new SheetWindow(this, detail::modalOwner(owner));
    m_window = w;
    w->setWindowTitle(qlocalized(m_caption));
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(w);
    m_tabs = new QTabWidget(w);
    layout->addWidget(m_tabs);

    for (PropertyPage* page : m_pages) {
        auto* holder = new QWidget;
        // The holder has no parent yet, so it is deleted by hand. The windows of pages already
        // made go before the sheet's, and clearing m_tabs makes SetActivePage refuse again.
        if (!DialogAccess::createAsChild(*page, holder)) {
            delete holder;
            for (PropertyPage* p : m_pages) {
                if (p->hasWindow())
                    p->DestroyWindow();
            }
            delete w;
            m_tabs = nullptr;
            return -1;
        }
        page->m_initialised = false;
        QDialog* pw = page->window();
        pw->setAccessibleName(QString::fromStdString(page->GetTitle()));
        pw->move(0, 0);
        // The page's size becomes the holder's minimum, which lets the tab widget and the
        // fixed-size layout grow to the largest page.
        holder->setMinimumSize(pw->size());
        m_tabs->addTab(holder, QString::fromStdString(page->GetTitle()));
        pw->show();
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "OK")), w);
    auto* cancel = new QPushButton(qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Cancel")), w);
    ok->setObjectName(QString::number(IDOK));
    cancel->setObjectName(QString::number(IDCANCEL));
    ok->setAccessibleName(ok->text());
    cancel->setAccessibleName(cancel->text());
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, w, [this] { PressOK(); });
    QObject::connect(cancel, &QPushButton::clicked, w, [this] { PressCancel(); });
    w->layout()->setSizeConstraint(QLayout::SetFixedSize);
    fitToScreen(w, layout);

    m_current = -1;
    // A start index out of range falls back to the first page: 5 with three pages gives 0. This
    // page is activated before the signal is connected, so the handler does not activate it too.
    int start = (m_startPage >= 0 && m_startPage < GetPageCount()) ? m_startPage : 0;
    m_tabs->setCurrentIndex(start);
    activate(start);
    QObject::connect(m_tabs, &QTabWidget::currentChanged, w, [this](int index) {
        PropertyPage* leaving = GetPage(m_current);
        // Qt has already switched tabs when this signal arrives, so a refusal has to switch back,
        // with signals blocked to avoid coming here again.
        if (leaving && index != m_current && !leaving->OnKillActive()) {
            m_tabs->blockSignals(true);
            m_tabs->setCurrentIndex(m_current);
            m_tabs->blockSignals(false);
            return;
        }
        activate(index);
    });

    detail::runScriptWhenShown(*this, w);
    int result = detail::execModal(w);
    // Copied out before the window is deleted, and thrown only once the cleanup is complete.
    std::exception_ptr error = w->scriptError;

    for (PropertyPage* page : m_pages) {
        if (page->hasWindow()) {
            auto* pw = detail::windowOf(*page);
            page->DestroyWindow();
            delete pw; // the sheet goes now, and its pages with it
        }
        // Cleared so that another DoModal initialises the page's new window.
        page->m_initialised = false;
    }
    m_tabs = nullptr;
    m_current = -1;
    delete w;
    if (error)
        std::rethrow_exception(error);
    return result;
}

void PropertySheet::EndDialog(int result)
{
    // done() ends the modal loop, and its argument becomes DoModal's result.
    if (m_window)
        m_window->done(result);
}

void PropertySheet::PressOK()
{
    PropertyPage* current = GetPage(m_current);
    // Only the current page is read here; the others were read when they were left. With three
    // pages and just the first visited, that one is read, then the other two are initialised and
    // all three get OnOK.
    if (current && !current->OnKillActive())
        return;
    for (int i = 0; i < GetPageCount(); ++i) {
        PropertyPage* page = m_pages[i];
        if (!page->m_initialised) {
            page->m_initialised = true;
            DialogAccess::initDialog(*page);
        }
        DialogAccess::ok(*page);
    }
    EndDialog(IDOK);
}

void PropertySheet::PressCancel()
{
    // No page is asked to agree, so a refused value cannot hold up Cancel.
    for (PropertyPage* page : m_pages) {
        if (page->m_initialised)
            DialogAccess::cancel(*page);
    }
    EndDialog(IDCANCEL);
}

} // namespace ui
