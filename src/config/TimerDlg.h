#pragma once

// "Timer": waits, ticking once a second, until the local time reaches the scheduled start of the session at
// currentSession, then ends with IDOK by itself; Cancel or Esc end it with IDCANCEL. It changes no data, and
// the same object may be run again for later sessions and cycles.

#include "config/SessionTable.h"
#include "platform/clock/Clock.h"
#include "platform/ui/Dialog.h"

#include <optional>
#include <string>

namespace config {

// The clock of the running program (the system's wall clock).
timing::Clock& SystemTimerClock();

class CTimerDlg : public ui::Dialog {
public:
    explicit CTimerDlg(ui::Dialog* parent = nullptr, timing::Clock& clock = SystemTimerClock());

    static constexpr int TickTimerId = 1;
    static constexpr int TickMillis = 1000;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnTimer(int id) override;

    // Starts the one-second tick; false when the system refuses a timer.
    virtual bool StartTickTimer();

    std::string m_strCurrentTime;
    std::string m_strStartTime;

private:
    timing::Clock& m_clock;
    std::optional<timing::LocalTime> m_lastReading; // the previous tick's time, or the opening's
};

// The start line of a session's timer fields: "[ xx/15 Any ]  08:30:00".
std::string FormatStartTime(const SessionInfo& session);

// The current time line: "[ 03/07 Tue ]  14:05:09".
std::string FormatCurrentTime(const timing::LocalTime& now);

// Whether the reading now meets the timer fields: the fields that are not "any" (month, date, weekday 0,
// hour 24 or more) equal now's, the minute equals, and now's second lies from the start second to five
// seconds after it, within the minute.
bool StartTimeMatches(const timing::LocalTime& now, const SessionInfo& session);

// Whether the start time has come at the reading now, when the previous reading was `previous` (none on the
// first tick): now matches, or a late tick stepped over a second that matched. Only gaps of
// up to MaxCatchUpSeconds are searched, so a suspended machine, a clock set forward or a change of summer time
// does not start a session long after its time.
constexpr int MaxCatchUpSeconds = 300;
bool StartTimeReached(
    const std::optional<timing::LocalTime>& previous, const timing::LocalTime& now, const SessionInfo& session);

} // namespace config
