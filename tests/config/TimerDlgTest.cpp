/*
 * Checks the dialog that waits for a session's start time, and the function that works out how
 * long such a wait will last. The dialog tests put a start time into sessionTable[0], open the
 * dialog on a virtual clock and let a script act inside DoModal: it moves the clock, fires the
 * window timer and reads the texts. A result of IDOK means that the start time came, IDCANCEL that
 * the wait was given up. The session must be set before the dialog runs, and a script that expects
 * it to stay open has to cancel it, or DoModal would not return.
 */
#include "config/TimerDlg.h"

#include "config/SessionTable.h"
#include "platform/clock/Clock.h"
#include "platform/ui/Automation.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using config::sessionTable;
using timing::LocalTime;
using ui::automation::Kind;
using ui::automation::Window;

// In microseconds, the unit of advanceMicros.
constexpr int64_t Second = 1000000;

// The 0 in fourth place is the weekday, so a test cannot state a date and weekday that disagree. 5
// March 2024, for instance, is shown as Tue.
LocalTime at(int year, int month, int day, int hour, int minute, int second)
{
    return LocalTime { year, month, day, 0, hour, minute, second }; // the clock works out the weekday
}

// Zero means any for month, date and weekday, but hour 0 is midnight and 24 stands for any hour.
// Weekdays count from Sunday as 1, so 2 is Monday and 7 Saturday. A Target left at its defaults is
// thus midnight of every day.
struct Target {
    int month { 0 };
    int date { 0 };
    int weekday { 0 };
    int hour { 0 };
    int minute { 0 };
    int second { 0 };
};

class TimerDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        res::RegisterResources();
        // Turns a window that nobody closes into a test failure with its description. The limit
        // must leave room for the test that waits for a real one-second tick.
        ui::automation::setWatchdog(5000, [](const std::string& what) { ADD_FAILURE() << "left open: " << what; });
        config::SetSessionDefaults();
        // Index 0 is the session that setTarget fills, and the dialog's caption counts it as
        // Session 1.
        config::currentSession = 0;
        sessionTable[0].flags = config::SessionEnabled | config::SessionTimerEnabled;
    }

    void TearDown() override
    {
        // The script and watchdog are global, so both are cleared before the next test can open a
        // window.
        ui::automation::setScript({});
        ui::automation::setWatchdog(-1, {});
        config::SetSessionDefaults();
    }

    // Call it before run. The dialog reads the session anew at each opening, which lets one dialog
    // object serve several targets.
    static void setTarget(const Target& t)
    {
        auto& r = sessionTable[0];
        r.timerMonth = t.month;
        r.timerDate = t.date;
        r.timerWeekday = t.weekday;
        r.timerHour = t.hour;
        r.timerMinute = t.minute;
        r.timerSecond = t.second;
    }

    // Runs the dialog as the capture command does, with `user` acting in it.
    static int run(config::CTimerDlg& dlg, const std::function<void(Window&)>& user)
    {
        // The script is called while DoModal is blocking, so capturing user by reference is fine,
        // and it is removed when run returns. If user leaves the window open, the dialog goes on
        // until a real timer tick or something else ends it.
        ui::automation::ScopedScript script([&](Window& w) {
            EXPECT_EQ(w.kind(), Kind::Dialog);
            EXPECT_EQ(w.templateId(), res::IDD_TIMER);
            user(w);
        });
        return dlg.DoModal();
    }

    // One second passes on the clock, then the window timer ticks.
    static void tick(Window& w, timing::VirtualClock& clock, int seconds = 1)
    {
        // The clock moves before the timer fires, as the tick reads the time; in the other order
        // it would see the previous second. A step of 0 repeats the last reading, and no real time
        // passes.
        clock.advanceMicros(seconds * Second);
        w.fireTimer(config::CTimerDlg::TickTimerId);
    }
};

TEST_F(TimerDlgTest, OpensWithTitleStartLineAndPlaceholder)
{
    struct Case {
        Target target;
        const char* startLine;
    };
    // Parts that match anything are shown as xx, or Any for the weekday. In the third case date 0
    // and hour 24 become xx while month 3 and weekday 2 give 03 and Mon. Minute and second have no
    // such value and appear as numbers.
    const std::vector<Case> cases = {
        { {}, "[ xx/xx Any ]  00:00:00" }, // a fresh session's timer
        { { 0, 15, 0, 8, 30, 0 }, "[ xx/15 Any ]  08:30:00" },
        { { 3, 0, 2, 24, 10, 30 }, "[ 03/xx Mon ]  xx:10:30" },
        { { 12, 31, 7, 23, 59, 59 }, "[ 12/31 Sat ]  23:59:59" },
    };
    timing::VirtualClock clock(at(2024, 3, 5, 14, 5, 8));
    config::CTimerDlg dlg(nullptr, clock);
    for (const Case& c : cases) {
        setTarget(c.target);
        EXPECT_EQ(run(dlg,
                      [&](Window& w) {
                          EXPECT_EQ(w.caption(), "Session 1 Timer");
                          EXPECT_EQ(w.text(res::IDC_START_TIME), c.startLine);
                          // The clock already reads 14:05:08, but the line keeps its placeholder
                          // until the first tick.
                          EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 00/00 xxx ]  00:00:00");
                          w.click(ui::IDCANCEL);
                      }),
            ui::IDCANCEL)
            << c.startLine;
    }
}

TEST_F(TimerDlgTest, EachTickShowsTheCurrentTimeUntilTheStartTimeEndsItWithOk)
{
    setTarget({ 0, 0, 0, 9, 10, 30 });
    timing::VirtualClock clock(at(2024, 3, 5, 9, 10, 26));
    config::CTimerDlg dlg(nullptr, clock);
    EXPECT_EQ(run(dlg,
                  [&](Window& w) {
                      // The clock opens at 09:10:26, so this tick reads :27 and the next two reach
                      // :29, the last second before the start.
                      tick(w, clock);
                      EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 03/05 Tue ]  09:10:27");
                      tick(w, clock);
                      tick(w, clock);
                      EXPECT_TRUE(w.isOpen());
                      EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 03/05 Tue ]  09:10:29");
                      tick(w, clock); // 09:10:30
                      EXPECT_FALSE(w.isOpen());
                      // The matching tick leaves the line as it was.
                      EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 03/05 Tue ]  09:10:29");
                  }),
        ui::IDOK);
}

TEST_F(TimerDlgTest, TickWithTheTimeReachedEndsWithOkOtherwiseWaits)
{
    struct Case {
        const char* what;
        Target target;
        LocalTime now; // the reading of the tick
        bool starts;
    };
    const Target fresh {};
    const Target anyHour { 0, 0, 0, 24, 10, 30 };
    const Target late { 0, 0, 0, 9, 10, 58 };
    // Date and weekday must both match: Monday the 20th and Friday the 13th are each refused
    // below.
    const Target mondayThe13th { 0, 13, 2, 7, 0, 0 };
    const Target december { 12, 0, 0, 7, 0, 0 };
    // A start is accepted from its own second to five seconds later, but only within the same
    // minute. For second 58 that leaves 58 and 59, as 00 already belongs to the next minute.
    const std::vector<Case> cases = {
        { "midnight", fresh, at(2024, 3, 5, 0, 0, 0), true },
        { "midnight + 5 s", fresh, at(2024, 3, 5, 0, 0, 5), true },
        { "midnight + 6 s", fresh, at(2024, 3, 5, 0, 0, 6), false },
        { "a minute past midnight", fresh, at(2024, 3, 5, 0, 1, 0), false },
        { "any hour, at 09:10:33", anyHour, at(2024, 3, 5, 9, 10, 33), true },
        { "any hour, at 17:10:30", anyHour, at(2024, 3, 5, 17, 10, 30), true },
        { "any hour, at 09:10:36", anyHour, at(2024, 3, 5, 9, 10, 36), false },
        { "any hour, at 09:11:30", anyHour, at(2024, 3, 5, 9, 11, 30), false },
        { "second 58, at 58", late, at(2024, 3, 5, 9, 10, 58), true },
        { "second 58, at 59", late, at(2024, 3, 5, 9, 10, 59), true },
        { "second 58, at 57", late, at(2024, 3, 5, 9, 10, 57), false },
        { "second 58, the next minute's 00", late, at(2024, 3, 5, 9, 11, 0), false },
        { "Monday the 13th", mondayThe13th, at(2024, 5, 13, 7, 0, 0), true },
        { "Monday the 20th", mondayThe13th, at(2024, 5, 20, 7, 0, 0), false },
        { "Friday the 13th", mondayThe13th, at(2024, 9, 13, 7, 0, 0), false },
        { "in December", december, at(2024, 12, 2, 7, 0, 0), true },
        { "in November", december, at(2024, 11, 2, 7, 0, 0), false },
        { "the hour counts", december, at(2024, 12, 2, 8, 0, 0), false },
    };
    for (const Case& c : cases) {
        setTarget(c.target);
        // Opened one second before the reading, so the tick steps over nothing.
        timing::VirtualClock clock(c.now, Second);
        // Going back one second here and forward one in tick puts the reading exactly on c.now.
        // The midnight case therefore opens at 23:59:59 of the day before.
        clock.advanceMicros(-Second);
        config::CTimerDlg dlg(nullptr, clock);
        const int result = run(dlg, [&](Window& w) {
            tick(w, clock);
            EXPECT_EQ(w.isOpen(), !c.starts) << c.what;
            if (w.isOpen())
                w.click(ui::IDCANCEL);
        });
        EXPECT_EQ(result, c.starts ? ui::IDOK : ui::IDCANCEL) << c.what;
    }
}

TEST_F(TimerDlgTest, OpenedJustAfterTheStartWaitsForTheNextDay)
{
    setTarget({ 0, 0, 0, 9, 10, 30 });
    // Two seconds after the start window, which ran from 09:10:30 to 09:10:35, so today's start is
    // missed.
    timing::VirtualClock clock(at(2024, 3, 5, 9, 10, 37));
    config::CTimerDlg dlg(nullptr, clock);
    EXPECT_EQ(run(dlg,
                  [&](Window& w) {
                      // Thirty ticks bring the clock to 09:11:07, still without a start. The
                      // hour-long steps after them pass over 09:10:30 once, but a gap of 3600
                      // seconds is too long to count as a late tick.
                      for (int i = 0; i < 30; ++i)
                          tick(w, clock);
                      EXPECT_TRUE(w.isOpen());
                      // To 09:10:29 of the next day in hour-long steps.
                      for (int i = 0; i < 24; ++i)
                          tick(w, clock, 3600);
                      // From 09:11:07 of the next day this goes back to 09:10:28, and the tick
                      // then reads 09:10:29. Setting the clock back past the start second must not
                      // count as reaching it.
                      clock.advanceMicros(-39 * Second);
                      tick(w, clock);
                      EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 03/06 Wed ]  09:10:29");
                      EXPECT_TRUE(w.isOpen());
                      tick(w, clock);
                      EXPECT_FALSE(w.isOpen());
                  }),
        ui::IDOK);
}

TEST_F(TimerDlgTest, LateTickThatStepsOverTheStartSecondStillStarts)
{
    struct Case {
        const char* what;
        Target target;
        LocalTime previous; // the reading before the late tick
        int lateBy; // seconds between the two readings
        bool starts;
    };
    const Target at59 { 0, 0, 0, 9, 10, 59 };
    const Target at30 { 0, 0, 0, 9, 10, 30 };
    const Target onTheHour { 0, 0, 0, 10, 0, 0 };
    const Target mondayThe13th { 0, 13, 2, 0, 0, 0 };
    // A start also counts when its second lies between two readings, even if the later one is
    // outside the five seconds. From Sunday 23:59:58, nine seconds lead to 00:00:07 and pass
    // Monday's 00:00:00. A gap of 240 seconds still counts and one of 600 does not; going from :45
    // back to :25 passes over nothing.
    const std::vector<Case> cases = {
        // Only 59 itself would match, and a drifting timer can read 58 and then 00.
        { "target :59, ticks at 58 and 00", at59, at(2024, 3, 5, 9, 10, 58), 2, true },
        { "target :30, ticks at 25 and 40", at30, at(2024, 3, 5, 9, 10, 25), 15, true },
        { "target 10:00:00, ticks at 09:59:59 and 10:00:01", onTheHour, at(2024, 3, 5, 9, 59, 59), 2, true },
        { "Monday the 13th, ticks at Sunday 23:59:58 and 00:00:07", mondayThe13th, at(2024, 5, 12, 23, 59, 58), 9,
            true },
        { "target :30, stalled for four minutes", at30, at(2024, 3, 5, 9, 10, 25), 240, true },
        { "target :30, stepped over a different minute", at30, at(2024, 3, 5, 9, 11, 25), 15, false },
        // Longer gaps are a suspend or a clock set forward: the session waits for its next time.
        { "target :30, ten minutes later", at30, at(2024, 3, 5, 9, 10, 25), 600, false },
        { "target :30, clock set back over it", at30, at(2024, 3, 5, 9, 10, 45), -20, false },
    };
    for (const Case& c : cases) {
        setTarget(c.target);
        timing::VirtualClock clock(c.previous);
        config::CTimerDlg dlg(nullptr, clock);
        const int result = run(dlg, [&](Window& w) {
            tick(w, clock, 0); // the reading before the stall; also the opening's, so nothing is stepped over yet
            EXPECT_TRUE(w.isOpen()) << c.what;
            tick(w, clock, c.lateBy);
            if (w.isOpen())
                w.click(ui::IDCANCEL);
        });
        EXPECT_EQ(result, c.starts ? ui::IDOK : ui::IDCANCEL) << c.what;
    }
}

TEST_F(TimerDlgTest, LateFirstTickAfterOpeningInsideTheStartWindowStillStarts)
{
    // Opened at 09:10:31 for 09:10:30: a punctual tick at :32 would start the session, so one that comes
    // only at :37 must not leave it waiting for tomorrow.
    setTarget({ 0, 0, 0, 9, 10, 30 });
    timing::VirtualClock clock(at(2024, 3, 5, 9, 10, 31));
    config::CTimerDlg dlg(nullptr, clock);
    const int result = run(dlg, [&](Window& w) {
        // Reads 09:10:37, two seconds after the window closed. The seconds :32 to :35 were inside
        // it and have been stepped over since the opening, which is enough to start.
        tick(w, clock, 6);
        if (w.isOpen())
            w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(result, ui::IDOK);
}

TEST_F(TimerDlgTest, CancelAndEscEndWithCancelAndChangeNoSession)
{
    // 1 April, a Tuesday, at 12:34:56 is far from the clock's 5 March, so only the user can end
    // the dialog. All six values differ, so a field changed or swapped would show.
    setTarget({ 4, 1, 3, 12, 34, 56 });
    const config::SessionInfo before = sessionTable[0];
    timing::VirtualClock clock(at(2024, 3, 5, 9, 0, 0));
    config::CTimerDlg dlg(nullptr, clock);
    const std::vector<std::function<void(Window&)>> ways = {
        [](Window& w) { w.click(ui::IDCANCEL); },
        [](Window& w) { w.pressEscape(); },
    };
    for (const auto& cancel : ways) {
        EXPECT_EQ(run(dlg,
                      [&](Window& w) {
                          // One tick first, so that the cancel meets a dialog that is already
                          // counting.
                          tick(w, clock);
                          cancel(w);
                          EXPECT_FALSE(w.isOpen());
                      }),
            ui::IDCANCEL);
    }
    const config::SessionInfo& after = sessionTable[0];
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.timerDevice, before.timerDevice);
    EXPECT_EQ(std::vector<int>({ after.timerMonth, after.timerDate, after.timerWeekday, after.timerHour,
                  after.timerMinute, after.timerSecond }),
        std::vector<int>({ 4, 1, 3, 12, 34, 56 }));
}

TEST_F(TimerDlgTest, RunAgainWaitsAfresh)
{
    // A second run must not count the time between the runs as stepped over.
    setTarget({ 0, 0, 0, 9, 10, 30 });
    timing::VirtualClock clock(at(2024, 3, 5, 9, 10, 20));
    config::CTimerDlg dlg(nullptr, clock);
    EXPECT_EQ(run(dlg,
                  [&](Window& w) {
                      tick(w, clock);
                      w.click(ui::IDCANCEL);
                  }),
        ui::IDCANCEL);
    // The first run's last reading was 09:10:21. Measured from there, the next tick at 09:11:22
    // would be 61 seconds late and would have passed 09:10:30, so a reading kept from that run
    // would start the session.
    clock.advanceMicros(60 * Second); // 09:11:21
    EXPECT_EQ(run(dlg,
                  [&](Window& w) {
                      // The placeholder is back, so the time shown by the first run is not carried
                      // over either.
                      EXPECT_EQ(w.text(res::IDC_CURRENT_TIME), "[ 00/00 xxx ]  00:00:00");
                      tick(w, clock);
                      EXPECT_TRUE(w.isOpen());
                      w.click(ui::IDCANCEL);
                  }),
        ui::IDCANCEL);
}

TEST_F(TimerDlgTest, WindowTimerTicksBySelf)
{
    // The clock already stands at the start time: the first real one-second tick ends the dialog.
    timing::VirtualClock clock(at(2024, 3, 5, 0, 0, 2));
    config::CTimerDlg dlg(nullptr, clock);
    // The script neither fires the timer nor closes the window, and the virtual clock stands still
    // at 00:00:02, inside the start window. The result can only come from the dialog's own timer,
    // and opening inside the window is not enough without a tick.
    EXPECT_EQ(run(dlg, [](Window& w) { EXPECT_TRUE(w.isOpen()); }), ui::IDOK);
}

class NoTimerDlg : public config::CTimerDlg {
public:
    using config::CTimerDlg::CTimerDlg;

protected:
    // Returning false reports that no timer could be had, and as the base method is not called, no
    // real tick can end the dialog.
    bool StartTickTimer() override { return false; }
};

TEST_F(TimerDlgTest, RefusedTimerIsReportedAndTheDialogWaitsForCancel)
{
    timing::VirtualClock clock(at(2024, 3, 5, 0, 0, 2)); // the start time has come, but nothing ticks
    NoTimerDlg dlg(nullptr, clock);
    std::vector<std::string> seen;
    // Installed directly and not through run, which expects each window to be the timer dialog,
    // while here a message box appears as well.
    ui::automation::ScopedScript script([&](Window& w) {
        if (w.kind() == Kind::MessageBox) {
            seen.push_back(w.messageText() + " | " + w.caption());
            EXPECT_EQ(w.messageButtons(), int(ui::MsgButtons::Ok));
            // Enter answers the box's only button. The early return keeps the checks for the
            // dialog from being applied to the box.
            w.pressEnter();
            return;
        }
        seen.push_back(w.caption());
        EXPECT_EQ(w.text(res::IDC_START_TIME), "[ xx/xx Any ]  00:00:00");
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    // Comparing the whole list checks the order too: the error is shown once, before the script
    // gets to act in the dialog, and the dialog then stays open until it is cancelled.
    EXPECT_EQ(seen, (std::vector<std::string> { "Cannot install timer | Error", "Session 1 Timer" }));
}

} // namespace

namespace {

// The wait a scheduled start has before it, for a recording without a window to count down.
TEST(SecondsUntilStart, CountsToTheNextMatchingSecondOrSaysItNeverComes)
{
    struct Case {
        const char* what;
        LocalTime now;
        Target target;
        // Seconds to wait: 0 when the start is due now, and no value when no date can ever match.
        std::optional<int64_t> left;
    };
    // Ten seconds past today's start leaves 86400 - 10 = 86390 seconds to tomorrow's. For 29
    // February, the next leap year is 2028: 365 days to 2 January and 58 more to the 29th make
    // 423. Three seconds past the start still gives 0, the same tolerance that the dialog has.
    const std::vector<Case> cases {
        { "in this minute", at(2027, 1, 2, 5, 0, 0), { 0, 0, 0, 5, 0, 10 }, 10 },
        { "any hour", at(2027, 1, 2, 21, 58, 30), { 0, 0, 0, 24, 59, 0 }, 30 },
        { "tonight", at(2027, 1, 2, 21, 58, 30), { 0, 0, 0, 22, 0, 0 }, 90 },
        { "now, within its five seconds", at(2027, 1, 2, 5, 0, 3), { 0, 0, 0, 5, 0, 0 }, 0 },
        { "just past: tomorrow", at(2027, 1, 2, 5, 0, 10), { 0, 0, 0, 5, 0, 0 }, 86390 },
        { "Monday (a Saturday now)", at(2027, 1, 2, 8, 0, 0), { 0, 0, 2, 8, 0, 0 }, 2 * 86400 },
        { "the 29th of February, next year", at(2027, 1, 2, 0, 0, 0), { 2, 29, 0, 0, 0, 0 }, int64_t(423) * 86400 },
        { "a 31st of April never comes", at(2027, 1, 2, 0, 0, 0), { 4, 31, 0, 0, 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::SetSessionDefaults();
        auto& r = sessionTable[0];
        // Copies by position, so both lists must name the parts in the same order. As all are
        // plain ints, the compiler would not notice two that had changed places.
        std::tie(r.timerMonth, r.timerDate, r.timerWeekday, r.timerHour, r.timerMinute, r.timerSecond) = std::tie(
            c.target.month, c.target.date, c.target.weekday, c.target.hour, c.target.minute, c.target.second);
        // The time goes through a clock to get its weekday, which at() leaves at 0; the Monday
        // case depends on it.
        const timing::VirtualClock clock(c.now);
        EXPECT_EQ(config::SecondsUntilStart(clock.localTime(), r), c.left);
    }
    // This test has no fixture to clean up after it, so it resets the shared table itself.
    config::SetSessionDefaults();
}

} // namespace
