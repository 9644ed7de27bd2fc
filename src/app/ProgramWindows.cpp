#include "app/ProgramWindows.h"

#include "capture/StatusDlg.h"

#include <QCoreApplication>
#include <QEvent>

namespace app {

ProgramWindows::~ProgramWindows()
{
    capture::statusDlg.DestroyWindow();
    // DestroyWindow leaves the deletion to the event loop, which has ended by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace app
