#pragma once

// "Capture Sessions": a property sheet with one CSessionDlg page per session of sessionTable. The pages edit
// copies; OK writes every session back from its page, Cancel leaves the table alone. On OK each page warns
// about drives that lack room for its size limits, without keeping the sheet open.

#include "config/SessionTable.h"
#include "platform/ui/PropertySheet.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace config {

class CSessionDlg : public ui::PropertyPage {
public:
    // The device list offers "Default" and then these names, up to the first empty one (at most 10).
    explicit CSessionDlg(std::span<const std::string> driverNames = {});

    // Fills the page's copies from a session (file 1 in view) and writes them back.
    void LoadSession(const SessionInfo& session);
    void StoreSession(SessionInfo& session) const;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnKillActive() override; // refuses a file name longer than its slot
    void OnOK() override;

    void OnDeltaPosFileCount(int delta);
    void OnChangeFileCount();
    void OnUpdateFileIndex();
    void OnChangeFileName();
    void OnBrowse();
    void OnDeltaPosFileIndex(int delta);
    void OnChangeLimit();
    void OnDeltaPosLimit(int delta);
    void OnLimitKind();
    void OnRateKind();
    void OnPropagateLimit();
    void OnPropagateFilename();

    ui::ComboBox m_cbDevice;
    ui::ComboBox m_cbDate;
    ui::Button m_btnRateKind;
    ui::ComboBox m_cbSecond;
    ui::ComboBox m_cbMonth;
    ui::ComboBox m_cbMinute;
    ui::ComboBox m_cbHour;
    ui::ComboBox m_cbWeekday;
    ui::Button m_btnLimitKind;
    std::string m_strDriveInfo;
    std::string m_strFileFolder; // the file on this machine: "~/Videos/Capture0.avi"
    std::string m_strFileName;
    std::string m_strLimitUnit;
    int m_bTimerEnabled { 0 };
    std::string m_strFileIndex;
    std::string m_strFrameRate;
    std::string m_strFileCount;
    int m_bEnabled { 0 };
    std::string m_strLimit;
    int m_bTimeLimit { 0 };
    int m_bSecsPerFrame { 0 };
    std::string m_strMaxSessionTime;
    std::array<std::string, MaxSessionFiles> m_strFileNames;
    std::array<int32_t, MaxSessionFiles> m_nFileLimits {};
    int32_t m_nLimit { 0 };
    int32_t m_nFileCount { 1 };
    int32_t m_nFileIndex { 1 };
    int32_t m_nMonth { 0 };
    int32_t m_nDate { 0 };
    int32_t m_nWeekday { 0 };
    int32_t m_nHour { 0 };
    int32_t m_nMinute { 0 };
    int32_t m_nSecond { 0 };
    int32_t m_nDevice { 0 };

private:
    // Members to the controls, keeping the caret of the edit being typed in where it was.
    void WriteBack();
    // The steppers' common part: one up (delta < 0) or down on a number field.
    void Step(std::string& field, int delta);

    std::array<std::string, 10> m_driverNames;
};

// Runs the sheet as Setup > Video Sessions does: one page per session titled "Session %02d", OK writes
// every session back. The sheet sits on `owner` (may be null).
void RunSessionsSheet(std::span<const std::string> driverNames, ui::Dialog* owner = nullptr);

// A frame rate as the page shows it: 5 significant digits, fixed from 0.1 up to 100000, else a mantissa
// with a three-digit exponent; trailing zeros go, and a point left at the end (29.97 gives "29.97", 30 gives
// "30", 0.05 gives "5.e-002"). Always with a '.', whatever the locale.
std::string FormatFrameRate(double rate);

// The decimal number at the start of the text, after blanks and an optional sign ("7.5 fps" gives 7.5);
// 0 when the text does not start with one ("nan", "inf" and a number beyond the double range included).
double ReadFrameRate(std::string_view text);

// The longest a file name may be: a slot of the session table holds this many bytes before its NUL.
constexpr int MaxFileNameChars = FileNameLength - 1;

// What Propagate Filename numbers: the name without a final ".avi" (any case).
std::string PropagationBase(const std::string& name);

// The message for a file name of `bytes` bytes, too long for a slot (numbered: as Propagate would make it).
std::string NameTooLongText(size_t bytes, bool numbered);

} // namespace config
