#pragma once

// "Timer": waits, ticking once a second, until the local time reaches the scheduled start of the session at
// currentSession, then ends with IDOK by itself; Cancel or Esc end it with IDCANCEL. It changes no data, and
// the same object may be run again for later sessions and cycles.

#include "config/SessionTable.h"
#include "platform/clock/Clock.h"
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <functional>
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

    // Called on every tick while waiting, with the seconds left until the start (when it will come at all).
    std::function<void(int64_t secondsLeft)> m_onWaiting;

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
    std::optional<int64_t> m_startAt; // for m_onWaiting: the start in calendar seconds, -1 when it never comes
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

// The seconds from `now` until the start time next comes, looking up to about four years ahead (a 29th of
// February on a Monday takes that long); nothing when it never comes (a 31st of April).
std::optional<int64_t> SecondsUntilStart(const timing::LocalTime& now, const SessionInfo& session);

} // namespace config
