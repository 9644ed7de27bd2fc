#include "app/CaptureApp.h"

#include "app/CaptureDlg.h"
#include "app/StopSignals.h"
#include "platform/ui/Fonts.h"

namespace app {

CCaptureApp theApp;

bool CCaptureApp::InitInstance()
{
    ui::useProportionalApplicationFont();
    CCaptureDlg dlg;
    dlg.m_captureEnvironment = m_captureEnvironment;
    // A logout or a service manager ends the program with SIGTERM (a terminal with SIGINT, or SIGHUP as it
    // closes): as File > Exit does.
    StopSignals stopSignals([&dlg](int) { dlg.EndOnSignal(); });
    if (!m_settingsFile.empty())
        dlg.m_onRunning = [&dlg, this] { dlg.LoadSettingsFile(m_settingsFile); };
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // A connect worker may still be waiting on the window; let it finish before the window object goes.
    dlg.WaitForConnectWorkers();
    m_pMainWnd = nullptr;
    return false;
}

} // namespace app
