/*
 * Keeps the texts of the status window and copies them to its controls. Other code sets the public
 * strings of the shared statusDlg and then calls UpdateData(false), which makes them visible
 * through DoDataExchange.
 */
#include "capture/StatusDlg.h"

#include "config/CaptureOptions.h"
#include "res/ResourceIds.h"

namespace capture {

CStatusDlg statusDlg;

CStatusDlg::CStatusDlg()
    : ui::Dialog(res::IDD_STATUS)
{
}

CStatusDlg::~CStatusDlg() = default;

void CStatusDlg::ResetTexts(const std::string& fileName)
{
    m_strFileSize = m_strElapsed = m_strDropped = m_strFrames = "0000";
    m_strCurrentFile = fileName;
    UpdateData(false);
}

void CStatusDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(res::IDC_FILE_SIZE, m_strFileSize);
    dx.text(res::IDC_ELAPSED, m_strElapsed);
    dx.text(res::IDC_DROPPED, m_strDropped);
    dx.text(res::IDC_CURRENT_FILE, m_strCurrentFile);
    dx.text(res::IDC_FRAMES, m_strFrames);
}

// Only hides the window, so the shared object stays usable and can be shown again.
void CStatusDlg::OnClose()
{
    // Closing the window means "no progress display" until the options choose the window again.
    ShowWindow(ui::Show::Hide);
    config::CaptureOptions.statusDisplay = config::StatusNone;
}

} // namespace capture
