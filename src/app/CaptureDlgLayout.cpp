// The main window's layout: fitted around the live picture, or the idle screen when no driver is connected.

#include "app/CaptureDlg.h"
#include "capture/CaptureRunState.h"
#include "capture/StatusDlg.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Threads.h"
#include "res/ResourceIds.h"

#include <QScreen>
#include <QWidget>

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
    capwin::CAPSTATUS& status = capture::CaptureRunState.captureStatus;
    if (!capGetStatus(m_hWndCap, status))
        return;

    // Until the first paint has recorded them, the window's current rectangles stand in.
    const records::RECT window = m_nPaintState == 0 ? GetWindowRect() : m_rcInitWindow;
    const records::RECT client = m_nPaintState == 0 ? GetClientRect() : m_rcInitClient;
    const int cx = int(status.uiImageWidth);
    const int cy = int(status.uiImageHeight);
    if (!IsZoomed())
        SetWindowSize(cx + (width(window) - width(client)), cy + (height(window) - height(client)));
    SetChildWindowSize(m_hWndCap, cx, cy);
    CenterChildWindow(m_hWndCap);
}

void CCaptureDlg::OnSize(ui::SizeKind kind, int cx, int cy)
{
    ui::Dialog::OnSize(kind, cx, cy);

    if (kind == ui::SizeKind::Restored) {
        FitWindowToVideo();
    } else {
        capwin::CAPSTATUS status;
        if (capGetStatus(m_hWndCap, status))
            CenterChildWindow(m_hWndCap);
    }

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

void CCaptureDlg::PlaceStatusWindowBeside()
{
    // Both windows start centred on the screen; once the main window has its size, the status window moves to
    // its right (else its left), where it covers nothing, when the screen has room for it there.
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
}

void CCaptureDlg::PaintIdleScreen()
{
    ui::PaintDC dc(*this);
    ui::MemoryDC memory(ui::Resources::bitmap(res::IDB_BACKGROUND));

    if (!IsZoomed())
        SetWindowSize(width(m_rcInitWindow), height(m_rcInitWindow));

    const records::RECT rc = GetClientRect();
    const int x0 = (rc.right - m_rcInitClient.right) / 2;
    const int y0 = (rc.bottom - m_rcInitClient.bottom) / 2;
    dc.StretchBlt(x0, y0, m_rcInitClient.right, m_rcInitClient.bottom, memory, 0, 0, 1, 300);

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
