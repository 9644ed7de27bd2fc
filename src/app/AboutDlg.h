#pragma once

#include "platform/ui/Dialog.h"

#include <string>

namespace app {

// "About Vidolan": the icon, the version line, the maker and credit lines.
class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();

    std::string m_strVersion;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

} // namespace app
