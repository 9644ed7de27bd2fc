/*
 * Gives out time as microseconds and as calendar fields, either from the system or from a counter
 * that callers move. The simulated calendar is not stored but worked out from its start and the
 * microseconds passed since.
 */
#include "platform/clock/Clock.h"

#include <thread>

namespace timing {

LocalTime toLocalTime(const std::tm& tm)
{
    return LocalTime { tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec };
}

int64_t SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepUntilMicros(int64_t deadline)
{
    int64_t now = nowMicros();
    if (deadline > now)
        std::this_thread::sleep_for(std::chrono::microseconds(deadline - now));
}

LocalTime SystemClock::localTime() const
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    return toLocalTime(tm);
}

VirtualClock::VirtualClock(LocalTime start, int64_t startMicros)
    : m_start(start)
    , m_startMicros(startMicros)
    , m_nowMicros(startMicros)
{
}

void VirtualClock::sleepUntilMicros(int64_t deadline)
{
    // A deadline already past changes nothing, so sleeping cannot turn the time back.
    if (deadline > m_nowMicros)
        m_nowMicros = deadline;
}

LocalTime VirtualClock::localTime() const
{
    // Normalise start + elapsed seconds through the calendar, without a time zone, so tests are the same anywhere.
    std::tm tm {};
    tm.tm_year = m_start.year - 1900;
    tm.tm_mon = m_start.month - 1;
    tm.tm_mday = m_start.day;
    tm.tm_hour = m_start.hour;
    tm.tm_min = m_start.minute;
    // The seconds may run past 59, as timegm carries them over: 23:59:50 plus 15 s is second 65,
    // which comes out as 00:00:05 on the next day.
    tm.tm_sec = m_start.second + int((m_nowMicros - m_startMicros) / 1000000);
    std::time_t t = timegm(&tm);
    std::tm out {};
    gmtime_r(&t, &out);
    return toLocalTime(out);
}

} // namespace timing
