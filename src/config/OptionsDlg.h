#pragma once

// "Capture Options": edits CaptureOptions, all at once on OK.

#include "platform/ui/Dialog.h"

#include <functional>
#include <string>
#include <string_view>

namespace config {

// What OK does to the status window, which lives with the capture engine: true shows it without
// activating it and resets its texts ("0000" counters, "----" file line), false hides it.
using StatusWindowSwitch = std::function<void(bool show)>;

class COptionsDlg : public ui::Dialog {
public:
    // No parent window. Without a switch, OK leaves every window alone.
    explicit COptionsDlg(StatusWindowSwitch statusWindow = {});

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnDefaultInterleave();

    ui::ComboBox m_cbInterleave;
    int m_bCaptureSummary { 0 };
    int m_bPreallocate { 0 };
    int m_bSyncVideoToAudio { 0 };
    int m_bWarnOverwrite { 0 };
    int m_bPromptBeforeCapture { 0 };
    int m_bDefaultInterleave { 0 };
    std::string m_strInterleave;
    int m_bSampleHeader { 0 };
    int m_bSetCapturedRate { 0 };
    std::string m_strVideoBuffers;
    std::string m_strAudioBuffers;
    std::string m_strCycles;
    int m_nStatusDisplay { -1 };

private:
    StatusWindowSwitch m_statusWindow;
};

// An interleave length as the list shows it: "%4.2f sec" with a '.' whatever the locale (0.5 gives
// "0.50 sec").
std::string FormatInterleave(double seconds);

// The decimal number at the start of the text, after blanks ("0.75 sec" gives 0.75), read with a '.'
// whatever the locale. False when the text does not start with one.
bool ReadLeadingNumber(std::string_view text, double& value);

// The decimal integer at the start of the text: blanks, an optional sign, then digits up to the first other
// character; 0 without digits. Beyond the 32-bit range it stops at the nearest end of the range.
int ReadLeadingInteger(std::string_view text);

} // namespace config
