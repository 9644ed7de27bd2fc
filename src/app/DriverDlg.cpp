#include "app/DriverDlg.h"

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "app/ConnectDriver.h"
#include "platform/translate/Translate.h"
#include "res/ResourceIds.h"

namespace app {

CDriverDlg::CDriverDlg()
    : ui::Dialog(res::IDD_DRIVERS)
{
    onClicked(res::IDC_CONNECT, [this] { OnConnect(); });
}

void CDriverDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.control(res::IDC_DRIVER_LIST, m_comboDriver);
}

bool CDriverDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    // The list runs up to the first gap of the driver table, so list position i is table index i.
    CCaptureDlg* main = theApp.m_pMainWnd;
    int added = 0;
    for (int i = 0; i < MaxDrivers && !main->m_strDriverName[i].empty(); ++i) {
        m_comboDriver.AddString(main->m_strDriverName[i]);
        ++added;
    }
    if (added == 0)
        m_comboDriver.AddString(QT_TRANSLATE_NOOP("Vidolan", "No Capture Driver"));
    m_comboDriver.SetCurSel(main->m_nDriverIndex);
    BringWindowToTop();
    return true;
}

void CDriverDlg::OnConnect()
{
    CCaptureDlg* main = theApp.m_pMainWnd;
    // Without a selection (the current driver lies beyond the list's first gap) the current index stays, so the
    // index never leaves the driver table.
    int selection = m_comboDriver.GetCurSel();
    if (selection >= 0)
        main->m_nDriverIndex = selection;
    main->StartConnectWorker();
    OnOK();
}

} // namespace app
