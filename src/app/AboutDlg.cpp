/*
 * Shows the about box, filling its version line from m_strVersion during data exchange.
 */
#include "app/AboutDlg.h"

#include "res/ResourceIds.h"

namespace app {

CAboutDlg::CAboutDlg()
    : ui::Dialog(res::IDD_ABOUTBOX)
{
}

void CAboutDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(res::IDC_VERSION, m_strVersion);
}

} // namespace app
