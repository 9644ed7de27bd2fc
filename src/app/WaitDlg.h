#pragma once

#include "platform/ui/Dialog.h"

namespace app {

// "Please wait...": shown modeless, centred and in front, while a capture run prepares its files.
class CWaitDlg : public ui::Dialog {
public:
    CWaitDlg();
};

} // namespace app
