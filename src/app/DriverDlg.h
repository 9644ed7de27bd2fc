#pragma once

#include "platform/ui/Dialog.h"

namespace app {

// "Capture Drivers": picks the driver that the next connection uses, and connects it.
class CDriverDlg : public ui::Dialog {
public:
    CDriverDlg();

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnConnect();

    ui::ComboBox m_comboDriver;
};

} // namespace app
