/*
 * Builds the wait dialog from its resource, adding no behaviour.
 */
#include "app/WaitDlg.h"

#include "res/ResourceIds.h"

namespace app {

CWaitDlg::CWaitDlg()
    : ui::Dialog(res::IDD_WAIT)
{
}

} // namespace app
