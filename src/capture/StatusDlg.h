#pragma once

// "Capture Status": a small modeless window with the file being written, its elapsed time, size, frames and
// dropped frames.

#include "platform/ui/Dialog.h"

#include <string>

namespace capture {

class CStatusDlg : public ui::Dialog {
public:
    CStatusDlg();
    ~CStatusDlg() override;

    // Texts "0000" and "----" pushed into the controls, as at start-up and before each recording.
    void ResetTexts(const std::string& fileName = "----");

    std::string m_strFileSize;
    std::string m_strElapsed;
    std::string m_strDropped;
    std::string m_strCurrentFile;
    std::string m_strFrames;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    void OnClose() override;
};

// The program's one status window.
extern CStatusDlg statusDlg;

} // namespace capture
