// The main window's layout: fitted around the live picture, or the idle screen when no driver is connected.

#include "app/CaptureDlg.h"
#include "capture/StatusDlg.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Threads.h"
#include "res/ResourceIds.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace app {

namespace {

int width(const records::RECT& r)
{
    return r.right - r.left;
}
int height(const records::RECT& r)
{
    return r.bottom - r.top;
}

} // namespace

void CCaptureDlg::FitWindowToVideo()
{
    // May run on the connect worker; every step is a message to windows of the UI thread.
    ui::callOnUiThread([this] { FitWindowToVideoOnUiThread(); });
}

void CCaptureDlg::FitWindowToVideoOnUiThread()
{
    capwin::CAPSTATUS status;
    if (!capGetStatus(m_hWndCap, status))
        return;

    // Until the first paint has recorded them, the window's current rectangles stand in.
    const records::RECT window = m_nPaintState == 0 ? GetWindowRect() : m_rcInitWindow;
    const records::RECT client = m_nPaintState == 0 ? GetClientRect() : m_rcInitClient;
    const int cx = int(status.uiImageWidth);
    const int cy = int(status.uiImageHeight);
    if (!IsZoomed()) {
        // The client area is the video where the window then fits the screen's free area; where it does not, the
        // picture is scaled down, keeping its aspect ratio, until the whole window fits, and the window moves
        // into that area.
        const QSize frame(width(window) - width(client), height(window) - height(client));
        QSize wanted(cx, cy);
        QRect area;
        if (QWidget* w = this->window(); w && w->screen())
            area = w->screen()->availableGeometry();
        if (area.isValid() && (cx + frame.width() > area.width() || cy + frame.height() > area.height()))
            wanted = wanted.scaled((area.size() - frame).expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        SetWindowSize(wanted.width() + frame.width(), wanted.height() + frame.height());
        if (QWidget* w = this->window(); w && area.isValid()) {
            const QRect placed = w->frameGeometry();
            const int x
                = std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width()));
            const int y
                = std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height()));
            if (QPoint(x, y) != placed.topLeft())
                w->move(x, y);
        }
    }
    PlacePreview(cx, cy);
}

void CCaptureDlg::PlacePreview(int cx, int cy)
{
    const QSize video(cx, cy);
    const records::RECT rc = GetClientRect();
    const QSize room(std::max(1, width(rc)), std::max(1, height(rc)));
    QSize shown = video;
    if (!video.isEmpty() && (!IsZoomed() || cx > room.width() || cy > room.height()))
        shown = video.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    capPreviewScale(m_hWndCap, shown != video);
    SetChildWindowSize(m_hWndCap, shown.width(), shown.height());
    CenterChildWindow(m_hWndCap);
}

void CCaptureDlg::OnSize(ui::SizeKind kind, int cx, int cy)
{
    ui::Dialog::OnSize(kind, cx, cy);

    // The window keeps the size the user gives it: the live picture scales with it (maximised, it keeps the
    // video's size where that fits). FitWindowToVideo sizes the window itself, after a connection or a new format.
    if (kind != ui::SizeKind::Minimized) {
        capwin::CAPSTATUS status;
        if (capGetStatus(m_hWndCap, status))
            PlacePreview(int(status.uiImageWidth), int(status.uiImageHeight));
    }

    // A window grown to hold its title (or by the user) would cover the status window: it moves out of the way.
    if (kind == ui::SizeKind::Restored && m_nPaintState != 0)
        KeepStatusWindowClear();

    if (kind == ui::SizeKind::Maximized) {
        Invalidate(true);
        m_nPaintState = 5;
    } else {
        Invalidate(false);
    }
}

void CCaptureDlg::OnPaint()
{
    if (IsIconic()) {
        ui::PaintDC dc(*this);
        records::RECT rect = GetClientRect();
        int x = (width(rect) - ui::systemIconWidth() + 1) / 2;
        int y = (height(rect) - ui::systemIconHeight() + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
        return;
    }

    if (m_nPaintState == 0) {
        m_nPaintState = 1;
        m_rcInitClient = GetClientRect();
        m_rcInitWindow = GetWindowRect();
        SetWindowSize(
            width(m_rcInitWindow) - width(m_rcInitClient) + 460, height(m_rcInitWindow) - height(m_rcInitClient) + 300);
        // With a driver the window takes the video's size (the resize's OnSize leaves the window as it is).
        FitWindowToVideoOnUiThread();
        m_rcInitClient = GetClientRect();
        m_rcInitWindow = GetWindowRect();
        PlaceStatusWindowBeside();
    }

    capwin::CAPSTATUS status;
    if (!capGetStatus(m_hWndCap, status))
        PaintIdleScreen();

    if (m_nPaintState == 5) {
        m_nPaintState = 4;
        Invalidate(false);
    }
}

void CCaptureDlg::KeepStatusWindowClear()
{
    QWidget* status = capture::statusDlg.window();
    if (status && status->isVisible() && window() && status->frameGeometry().intersects(window()->frameGeometry()))
        PlaceStatusWindowBeside();
}

void CCaptureDlg::PlaceStatusWindowBeside()
{
    // Both windows start centred on the screen; once the main window has its size, the status window moves to
    // its right (else its left), where it covers nothing, when the screen has room for it there. Where neither
    // side has room but the screen holds both, the two move as a pair centred on the screen.
    QWidget* status = capture::statusDlg.window();
    QWidget* main = window();
    if (!status || !main || !main->screen())
        return;
    const QRect screen = main->screen()->availableGeometry();
    const QRect mainFrame = main->frameGeometry();
    const QRect statusFrame = status->frameGeometry();
    const int gap = 8;
    for (int x : { mainFrame.right() + 1 + gap, mainFrame.left() - gap - statusFrame.width() }) {
        QRect placed(QPoint(x, mainFrame.top()), statusFrame.size());
        if (screen.contains(placed)) {
            status->move(placed.topLeft());
            return;
        }
    }
    const int pair = mainFrame.width() + gap + statusFrame.width();
    if (pair <= screen.width() && statusFrame.height() <= screen.bottom() + 1 - mainFrame.top()) {
        const int left = screen.left() + (screen.width() - pair) / 2;
        main->move(main->pos() + QPoint(left - mainFrame.left(), 0));
        status->move(left + mainFrame.width() + gap, mainFrame.top());
    }
}

void CCaptureDlg::PaintIdleScreen()
{
    ui::PaintDC dc(*this);
    ui::MemoryDC memory(ui::Resources::bitmap(res::IDB_BACKGROUND));

    // The idle picture is 460 by 300 whatever the window was fitted to: after a driver's video (recorded by
    // the first paint, or fitted since) the window returns to the idle size, so no name is cut.
    const int idleWidth = 460;
    const int idleHeight = 300;
    if (!IsZoomed()) {
        const records::RECT window = GetWindowRect();
        const records::RECT client = GetClientRect();
        SetWindowSize(width(window) - width(client) + idleWidth, height(window) - height(client) + idleHeight);
    }

    const records::RECT rc = GetClientRect();
    const int x0 = (rc.right - idleWidth) / 2;
    const int y0 = (rc.bottom - idleHeight) / 2;
    dc.StretchBlt(x0, y0, idleWidth, idleHeight, memory, 0, 0, 1, 300);

    dc.SetBkMode(ui::BkMode::Transparent);
    ui::Font bigFont("Arial", 60);
    ui::Font smallFont("Arial", 16);

    ui::Font oldFont = dc.SelectFont(smallFont);
    dc.SetTextAlign(ui::TextAlign::CenterTop);
    dc.ExtTextOut(rc.right / 2, y0 + 110, "B Y");

    dc.SetTextAlign(ui::TextAlign::LeftTop);
    const int makerGreys[3] = { 191, 223, 255 };
    for (int i = 0; i < 3; ++i) {
        dc.SetTextColor(ui::RGB(makerGreys[i], makerGreys[i], makerGreys[i]));
        dc.TextOut(x0 + 142 - i, y0 + 142, "H A L V O R S K");
    }

    dc.SelectFont(bigFont);
    for (int i = 0; i < 8; ++i) {
        int grey = 96 + 16 * i;
        dc.SetTextColor(ui::RGB(grey, grey, grey));
        dc.TextOut(x0 + 70 - i, y0 + 50 - i, "V I D O L A N");
    }
    dc.SelectFont(oldFont);
}

} // namespace app
