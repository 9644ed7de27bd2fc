/*
 * Checks that a virtual clock moves only when it is told to sleep past its current time and takes
 * the calendar along, and that the real clock does not return from a sleep before its deadline.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

TEST(VirtualClock, SleepingMovesTimeAndTheCalendarFollows)
{
    timing::VirtualClock clk({ 2026, 12, 31, 4, 23, 59, 58 }, 1000);
    EXPECT_EQ(clk.nowMicros(), 1000);
    clk.sleepUntilMicros(500); // in the past: nothing happens
    EXPECT_EQ(clk.nowMicros(), 1000);
    // 1000 + 2500000 microseconds read as 2501 whole milliseconds, and 23:59:58 plus 2.5 seconds
    // crosses midnight into the next year.
    clk.sleepUntilMicros(1000 + 2500000);
    EXPECT_EQ(clk.nowMillis(), 2501);
    timing::LocalTime t = clk.localTime();
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.weekday, 5); // 1 January 2027 is a Friday
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
}

TEST(SystemClock, IsMonotonicAndSleeps)
{
    timing::SystemClock clk;
    int64_t a = clk.nowMicros();
    clk.sleepUntilMicros(a + 2000);
    EXPECT_GE(clk.nowMicros(), a + 2000);
}
