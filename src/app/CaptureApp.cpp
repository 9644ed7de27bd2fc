#include "app/CaptureApp.h"

#include "app/CaptureDlg.h"
#include "app/StopSignals.h"
#include "config/SettingsFile.h"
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
    // Without --settings the saved settings, when they were saved to be started with.
    std::string startFile = m_settingsFile;
    if (startFile.empty() && m_startFromSavedSettings) {
        const std::filesystem::path saved = config::SettingsFilePath(files::HostEnvironment::fromProcess());
        const config::ReadSettingsResult read = config::ReadSettings(saved);
        if (read.result.status == config::SettingsStatus::Ok && read.setup.startWithThese.value_or(false))
            startFile = saved.string();
    }
    if (!startFile.empty())
        dlg.m_onRunning = [&dlg, startFile] { dlg.LoadStartSettings(startFile); };
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // A connect worker may still be waiting on the window; let it finish before the window object goes.
    dlg.WaitForConnectWorkers();
    m_pMainWnd = nullptr;
    return false;
}

} // namespace app
