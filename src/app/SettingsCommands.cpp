// File > Save Settings and File > Load Settings.

#include "app/CaptureDlg.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/SettingsFile.h"
#include "platform/fs/Environment.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Translate.h"

namespace app {

void CCaptureDlg::OnSaveSettings()
{
    const config::SettingsResult result = config::SaveSettings(files::HostEnvironment::fromProcess());
    if (result.status != config::SettingsStatus::Ok) {
        ui::MessageBox(this, result.message, "Error", ui::MsgIcon::Error);
        return;
    }
    ui::MessageBox(this, ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Settings saved to %1."), result.path.string()),
        {}, ui::MsgIcon::Information);
}

namespace {

// The loaded display choice takes effect as the options dialog's OK makes it.
void ApplyStatusDisplay()
{
    if (config::CaptureOptions.statusDisplay == config::StatusWindow) {
        capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);
        capture::statusDlg.ResetTexts();
    } else {
        capture::statusDlg.ShowWindow(ui::Show::Hide);
    }
}

} // namespace

void CCaptureDlg::OnLoadSettings()
{
    const config::SettingsResult result = config::LoadSettings(files::HostEnvironment::fromProcess());
    switch (result.status) {
    case config::SettingsStatus::NoFile:
        ui::MessageBox(this,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "No saved settings in %1."), result.path.string()), {},
            ui::MsgIcon::Information);
        return;
    case config::SettingsStatus::Error:
        ui::MessageBox(this, result.message, "Error", ui::MsgIcon::Error);
        return;
    case config::SettingsStatus::Ok:
        break;
    }
    ApplyStatusDisplay();
    ShowReadyStatus();
    ui::MessageBox(this,
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Settings loaded from %1."), result.path.string()), {},
        ui::MsgIcon::Information);
}

bool CCaptureDlg::LoadSettingsFile(const std::filesystem::path& path, const std::function<bool()>& keepWaiting)
{
    const config::SettingsResult result = config::LoadSettingsFile(path, keepWaiting);
    if (result.status != config::SettingsStatus::Ok) {
        ui::MessageBox(this, result.message, "Error", ui::MsgIcon::Error);
        return false;
    }
    ApplyStatusDisplay();
    ShowReadyStatus();
    return true;
}

} // namespace app
