#include "config/TimerDlg.h"

#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <cstdint>
#include <cstdio>

namespace config {

namespace {

// Indexed as SessionInfo.timerWeekday: 0 = any, 1 = Sunday .. 7 = Saturday.
constexpr const char* DayNames[] = { "Any", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };

const char* dayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? DayNames[weekday] : DayNames[0];
}

std::string twoDigitsOrAny(int value, bool any)
{
    if (any)
        return "xx";
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// The reading's fields counted as seconds, without a time zone: two readings an hour apart across a change
// of summer time differ by zero or two hours here, which the catch-up limit then refuses.
int64_t fieldSeconds(const timing::LocalTime& t)
{
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

timing::LocalTime fromFieldSeconds(int64_t seconds)
{
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    timing::LocalTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.weekday = int(((days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

// The calendar fields of the start (all but the second) are those of the reading.
bool calendarMatches(const timing::LocalTime& now, const SessionInfo& r)
{
    const int m = r.timerMonth == 0 ? 0 : now.month;
    const int d = r.timerDate == 0 ? 0 : now.day;
    const int w = r.timerWeekday == 0 ? 0 : now.weekday + 1;
    const int h = r.timerHour >= 24 ? 24 : now.hour;
    return m == r.timerMonth && d == r.timerDate && w == r.timerWeekday && h == r.timerHour
        && now.minute == r.timerMinute;
}

} // namespace

timing::Clock& SystemTimerClock()
{
    static timing::SystemClock clock;
    return clock;
}

std::string FormatStartTime(const SessionInfo& r)
{
    const std::string month = twoDigitsOrAny(r.timerMonth, r.timerMonth == 0);
    const std::string date = twoDigitsOrAny(r.timerDate, r.timerDate == 0);
    const std::string hour = twoDigitsOrAny(r.timerHour, r.timerHour >= 24);
    char text[96];
    std::snprintf(text, sizeof text, "[ %s/%s %s ]  %s:%02d:%02d", month.c_str(), date.c_str(), dayName(r.timerWeekday),
        hour.c_str(), r.timerMinute, r.timerSecond);
    return text;
}

std::string FormatCurrentTime(const timing::LocalTime& now)
{
    char text[96];
    std::snprintf(text, sizeof text, "[ %02d/%02d %s ]  %02d:%02d:%02d", now.month, now.day, dayName(now.weekday + 1),
        now.hour, now.minute, now.second);
    return text;
}

bool StartTimeMatches(const timing::LocalTime& now, const SessionInfo& r)
{
    return calendarMatches(now, r) && r.timerSecond <= now.second && now.second <= r.timerSecond + 5;
}

bool StartTimeReached(
    const std::optional<timing::LocalTime>& previous, const timing::LocalTime& now, const SessionInfo& r)
{
    if (StartTimeMatches(now, r))
        return true;
    if (!previous)
        return false;
    // Ticks come late on a busy machine, and a one-second timer that drifts can step over a second on its
    // own; a start second near the end of the minute (58, 59) has no window left to catch that. So every
    // second after the previous reading counts too, as a punctual tick at it would have.
    const int64_t from = fieldSeconds(*previous);
    const int64_t to = fieldSeconds(now);
    if (to - from <= 1 || to - from > MaxCatchUpSeconds)
        return false;
    for (int64_t s = from + 1; s < to; ++s) {
        const timing::LocalTime t = fromFieldSeconds(s);
        if (StartTimeMatches(t, r))
            return true;
    }
    return false;
}

CTimerDlg::CTimerDlg(ui::Dialog* parent, timing::Clock& clock)
    : ui::Dialog(res::IDD_TIMER, parent)
    , m_clock(clock)
{
}

void CTimerDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(res::IDC_CURRENT_TIME, m_strCurrentTime);
    dx.text(res::IDC_START_TIME, m_strStartTime);
}

bool CTimerDlg::StartTickTimer()
{
    return SetTimer(TickTimerId, TickMillis);
}

bool CTimerDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    // Each run waits afresh: only seconds from now on can be stepped over.
    m_lastReading = m_clock.localTime();
    m_startAt.reset();

    if (!StartTickTimer())
        ui::MessageBox(this, "Cannot install timer", "Error", ui::MsgIcon::None, ui::MsgButtons::Ok);

    SetWindowText(
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Session %1 Timer"), std::to_string(currentSession + 1)));

    m_strStartTime = FormatStartTime(sessionTable[currentSession]);
    m_strCurrentTime = "[ 00/00 xxx ]  00:00:00";

    UpdateData(false);
    BringWindowToTop();
    return true;
}

std::optional<int64_t> SecondsUntilStart(const timing::LocalTime& now, const SessionInfo& r)
{
    if (StartTimeMatches(now, r))
        return 0;
    const int64_t from = fieldSeconds(now);
    constexpr int64_t Horizon = int64_t(4) * 366 * 86400;
    // The start is a second within a matching minute: try each minute's start second in turn.
    for (int64_t minute = from - from % 60 - (from % 60 < 0 ? 60 : 0); minute <= from + Horizon; minute += 60) {
        const int64_t at = minute + r.timerSecond;
        if (at <= from)
            continue;
        if (calendarMatches(fromFieldSeconds(at), r))
            return at - from;
    }
    return std::nullopt;
}

void CTimerDlg::OnTimer(int id)
{
    const timing::LocalTime now = m_clock.localTime();
    const bool reached = StartTimeReached(m_lastReading, now, sessionTable[currentSession]);
    m_lastReading = now;

    if (reached) {
        KillTimer(TickTimerId);
        ui::Dialog::OnTimer(id);
        EndDialog(ui::IDOK);
        return;
    }

    m_strCurrentTime = FormatCurrentTime(now);
    UpdateData(false);
    if (m_onWaiting) {
        // Found once per wait, then counted down by the calendar.
        if (!m_startAt) {
            std::optional<int64_t> left = SecondsUntilStart(now, sessionTable[currentSession]);
            m_startAt = left ? fieldSeconds(now) + *left : -1;
        }
        if (*m_startAt >= 0)
            m_onWaiting(std::max<int64_t>(*m_startAt - fieldSeconds(now), 0));
    }
    ui::Dialog::OnTimer(id);
}

} // namespace config
