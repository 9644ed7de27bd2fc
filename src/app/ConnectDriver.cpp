/*
 * Connects the dialog's chosen capture driver and brings title, preview and window size into line
 * with the outcome. Calls to the capture window go through the cap functions, which carry them out
 * on the UI thread while a worker waits.
 */
#include "app/ConnectDriver.h"

#include "app/CaptureDlg.h"
#include "app/CaptureWindowMessages.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StartupTrace.h"

namespace app {

// Returns 0 on failure as well; the outcome shows in the dialog's title.
uint32_t ConnectDriverProc(void* pParam)
{
    CCaptureDlg* dlg = static_cast<CCaptureDlg*>(pParam);
    const int index = dlg->m_nDriverIndex;
    const bool inTable = index >= 0 && index < MaxDrivers;

    if (!capDriverConnect(dlg->m_hWndCap, index)) {
        // An index outside the table or an unnamed slot fails without a message box, as there is
        // no driver name to show.
        if (inTable && !dlg->m_strDriverName[index].empty())
            ui::MessageBox(dlg,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot Connect to %1"), dlg->m_strDriverName[index]),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        dlg->SetWindowText(ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Vidolan - No Capture Driver")));
        SetCaptureWindowSize(*dlg, dlg->m_hWndCap, 0, 0);
        dlg->Invalidate(false);
        return 0;
    }

    dlg->Invalidate(true);
    const std::string title = ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan", "Vidolan - %1 %2"), dlg->m_strDriverName[index], dlg->m_strDriverVersion[index]);
    dlg->SetWindowText(title);
    // An unplugged camera shows in the title until it is back.
    capSetCallbackOnDriverPresence(dlg->m_hWndCap, [dlg, title](capwin::CaptureWindow*, bool present) {
        dlg->SetWindowText(present ? title : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 (unplugged)"), title));
    });
    // The capabilities must be read first, as they decide between overlay and preview.
    capDriverGetCaps(dlg->m_hWndCap, dlg->m_DriverCaps);
    if (dlg->m_DriverCaps.fHasOverlay) {
        capOverlay(dlg->m_hWndCap, true);
    } else {
        // 66 ms a picture is about 15 a second.
        capPreviewRate(dlg->m_hWndCap, 66);
        capPreview(dlg->m_hWndCap, true);
    }
    dlg->FitWindowToVideo();
    ui::TraceStartup("driver connected");
    return 0;
}

} // namespace app
