#pragma once

// Time as the capture services see it. Real time for users; a virtual clock in tests, so that a recording
// of minutes runs in milliseconds and every count is exact.

#include <chrono>
#include <cstdint>
#include <ctime>

namespace timing {

// Local calendar time, as the scheduled starts and the frame stamps need it.
struct LocalTime {
    int year { 1970 };
    int month { 1 }; // 1..12
    int day { 1 }; // 1..31
    int weekday { 4 }; // 0 = Sunday .. 6 = Saturday
    int hour { 0 };
    int minute { 0 };
    int second { 0 };
};

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin, in microseconds.
    virtual int64_t nowMicros() const = 0;

    // Waits until nowMicros() >= deadline. The virtual clock jumps there at once.
    virtual void sleepUntilMicros(int64_t deadline) = 0;

    // The local wall-clock time now.
    virtual LocalTime localTime() const = 0;

    int64_t nowMillis() const { return nowMicros() / 1000; }
};

class SystemClock final : public Clock {
public:
    int64_t nowMicros() const override;
    void sleepUntilMicros(int64_t deadline) override;
    LocalTime localTime() const override;
};

// Time moves only when someone sleeps or advances it. Its calendar starts at a given local time
// and follows the microseconds.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(LocalTime start = {}, int64_t startMicros = 0);

    int64_t nowMicros() const override { return m_nowMicros; }
    void sleepUntilMicros(int64_t deadline) override;
    LocalTime localTime() const override;

    void advanceMicros(int64_t delta) { m_nowMicros += delta; }

private:
    LocalTime m_start;
    int64_t m_startMicros { 0 };
    int64_t m_nowMicros { 0 };
};

LocalTime toLocalTime(const std::tm& tm);

} // namespace timing
