/*
 * Plays a user in the capture sessions sheet and checks config::sessionTable[0], the entry behind
 * its one page. A test prepares the table or the free space, opens the sheet through run, and
 * afterwards looks at the stored session and at the message boxes in m_boxes. Free space comes
 * from m_free through config::programDrives, so the machine's own disks play no part. The table
 * and the drives are global: SetUp gives them fresh values before each test, and TearDown lets the
 * drives go while m_free still exists.
 */
#include "config/SessionDlg.h"

#include "MadeUpDrives.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "platform/fs/DriveMap.h"
#include "platform/ui/Automation.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using ui::automation::Window;

// Free space is given in bytes, while the sheet's texts and size limits are in MBytes of this
// size.
constexpr uint64_t MiB = 1048576;

// A slot is a character array, and the string ends at its first zero byte; anything behind that is
// not seen.
std::string nameOf(const config::SessionInfo& s, int slot)
{
    return s.fileNames[slot].data();
}

// The names are compared as raw bytes, so even a change behind a terminating zero counts. That is
// stricter than nameOf and suits the Cancel test, where nothing may have been written.
void expectSameSession(const config::SessionInfo& a, const config::SessionInfo& b)
{
    EXPECT_EQ(a.fileCount, b.fileCount);
    EXPECT_EQ(a.frameRate, b.frameRate);
    EXPECT_EQ(std::memcmp(a.fileNames.data(), b.fileNames.data(), sizeof a.fileNames), 0);
    EXPECT_EQ(a.fileLimits, b.fileLimits);
    EXPECT_EQ(a.maxSessionMinutes, b.maxSessionMinutes);
    EXPECT_EQ(a.timerDevice, b.timerDevice);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.timerMonth, b.timerMonth);
    EXPECT_EQ(a.timerDate, b.timerDate);
    EXPECT_EQ(a.timerWeekday, b.timerWeekday);
    EXPECT_EQ(a.timerHour, b.timerHour);
    EXPECT_EQ(a.timerMinute, b.timerMinute);
    EXPECT_EQ(a.timerSecond, b.timerSecond);
}

// C: and D: on made-up directories whose free space each test decides.
class SessionDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        res::RegisterResources();
        ui::automation::setWatchdog(5000, [](const std::string& what) { ADD_FAILURE() << "left open: " << what; });
        config::SetSessionDefaults();
        // The drives keep a reference to m_free and read it at each query, so its entries may be
        // filled in afterwards.
        config::programDrives = madeUpDrives(m_free);
        // Ample room for the default limits, so a test that sets no space of its own gets no
        // warning about it.
        m_free["/vol/c"] = 5000 * MiB;
        m_free["/vol/d"] = 5000 * MiB;
    }

    void TearDown() override
    {
        ui::automation::setScript({});
        ui::automation::setWatchdog(-1, {});
        // The global pointer would outlive the fixture, and its drives refer to m_free, so it has
        // to be reset before the members are destroyed.
        config::programDrives.reset();
    }

    // One message box as it came up; buttons holds a ui::MsgButtons value as an int.
    struct Box {
        std::string text;
        std::string caption;
        int buttons;
    };

    // Opens the sheet as the menu command does, with `user` acting on it; message boxes are noted and
    // answered with OK.
    void run(const std::function<void(Window&)>& user)
    {
        // Called for the sheet and for each message box it raises, which may happen while user is
        // still inside a click on OK. Boxes are dealt with here and return early, because the
        // control ids in user belong to the sheet.
        ui::automation::ScopedScript script([&](Window& w) {
            if (w.kind() == ui::automation::Kind::MessageBox) {
                m_boxes.push_back({ w.messageText(), w.caption(), w.messageButtons() });
                w.click(ui::IDOK);
                return;
            }
            user(w);
        });
        config::RunSessionsSheet(m_drivers, nullptr);
    }

    // An index of -1 means that nothing is selected, so it is tested before it is used on the
    // items.
    static std::string selected(Window& w, int id)
    {
        int i = w.comboSelection(id);
        return i < 0 ? "" : w.comboItems(id)[i];
    }

    // config::programDrives refers to this until TearDown. Erasing a directory makes its space
    // unknown, which is not the same as 0 bytes.
    FreeSpaceTable m_free;
    // The empty third name is a gap, so "Cam D" behind it must not reach the device list.
    std::vector<std::string> m_drivers { "Cam A", "Cam B", "", "Cam D" };
    std::vector<Box> m_boxes;
};

TEST_F(SessionDlgTest, FreshSessionOpensOnItsDefaults)
{
    m_free["/vol/d"] = 50 * MiB;
    run([](Window& w) {
        EXPECT_EQ(w.caption(), "Capture Sessions");
        ASSERT_EQ(w.pageCount(), 1);
        EXPECT_EQ(w.pageTitle(0), "Session 01");
        EXPECT_EQ(w.text(res::IDC_FILE_COUNT), "1");
        EXPECT_EQ(w.text(res::IDC_FRAME_RATE), "29.97");
        // Entry 12 is the list's own 29.97, so the default rate shows as a selected entry and not
        // just as text.
        EXPECT_EQ(w.comboSelection(res::IDC_FRAME_RATE), 12);
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "1");
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Capture0.avi");
        EXPECT_EQ(w.text(res::IDC_DRIVE_INFO), "Drive D: has 50 MBytes");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "30");
        EXPECT_EQ(w.text(res::IDC_LIMIT_UNIT), "MBytes");
        EXPECT_EQ(w.text(res::IDC_LIMIT_KIND), "Size Limit");
        EXPECT_TRUE(w.isEnabled(res::IDC_RATE_KIND));
        EXPECT_EQ(w.text(res::IDC_RATE_KIND), "Frames/Sec");
        EXPECT_EQ(w.text(res::IDC_MAX_SESSION_TIME), "0");
        for (int id : { res::IDC_LIMIT_KIND, res::IDC_RATE_KIND, res::IDC_TIMER_ENABLED, res::IDC_SESSION_ENABLED })
            EXPECT_FALSE(w.isChecked(id)) << id;

        EXPECT_EQ(selected(w, res::IDC_TIMER_MONTH), "*Any*");
        EXPECT_EQ(selected(w, res::IDC_TIMER_DATE), "*Any*");
        EXPECT_EQ(selected(w, res::IDC_TIMER_WEEKDAY), "*Any*");
        EXPECT_EQ(selected(w, res::IDC_TIMER_HOUR), "00");
        EXPECT_EQ(selected(w, res::IDC_TIMER_MINUTE), "00");
        EXPECT_EQ(selected(w, res::IDC_TIMER_SECOND), "00");
        EXPECT_EQ(selected(w, res::IDC_TIMER_DEVICE), "Default");

        // The driver names stop at the first gap in the table.
        EXPECT_EQ(w.comboItems(res::IDC_TIMER_DEVICE), (std::vector<std::string> { "Default", "Cam A", "Cam B" }));
        // With "*Any*" ahead of 01 to 31, a date's index is the date itself. Hours begin with 00,
        // a real hour, so there "*Any*" comes last, at index 24, and again the index is the hour.
        const auto dates = w.comboItems(res::IDC_TIMER_DATE);
        ASSERT_EQ(dates.size(), 32u);
        EXPECT_EQ(dates[1], "01");
        EXPECT_EQ(dates[31], "31");
        const auto hours = w.comboItems(res::IDC_TIMER_HOUR);
        ASSERT_EQ(hours.size(), 25u);
        EXPECT_EQ(hours[23], "23");
        EXPECT_EQ(hours[24], "*Any*");
        EXPECT_EQ(w.comboItems(res::IDC_TIMER_MINUTE).size(), 60u);
        EXPECT_EQ(w.comboItems(res::IDC_TIMER_SECOND).back(), "59");
        w.click(ui::IDCANCEL);
    });
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SessionDlgTest, OkStoresEveryEditWhileCancelLeavesTheTableAsItWas)
{
    // The order matters: the count must be 3 before the index can be 2, because an index past the
    // count is pulled back. From then on name and limit belong to file 2, while the kind of limit
    // holds for the whole session.
    auto edit = [](Window& w) {
        w.type(res::IDC_FRAME_RATE, "12.5");
        w.click(res::IDC_RATE_KIND);
        w.type(res::IDC_MAX_SESSION_TIME, "-20");
        w.click(res::IDC_SESSION_ENABLED);
        w.click(res::IDC_TIMER_ENABLED);
        w.selectComboItem(res::IDC_TIMER_DEVICE, 2);
        w.selectComboItem(res::IDC_TIMER_MONTH, 3);
        w.selectComboItem(res::IDC_TIMER_DATE, 31);
        w.selectComboItem(res::IDC_TIMER_WEEKDAY, 7);
        w.selectComboItem(res::IDC_TIMER_HOUR, 24);
        w.selectComboItem(res::IDC_TIMER_MINUTE, 59);
        w.selectComboItem(res::IDC_TIMER_SECOND, 1);
        w.type(res::IDC_FILE_COUNT, "3");
        w.type(res::IDC_FILE_INDEX, "2");
        w.type(res::IDC_FILE_NAME, "C:\\two.avi");
        w.type(res::IDC_LIMIT, "45");
        w.click(res::IDC_LIMIT_KIND);
    };

    // A copy taken before the sheet opens, as the table itself is what Cancel must leave alone.
    const config::SessionInfo before = config::sessionTable[0];
    run([&](Window& w) {
        edit(w);
        w.click(ui::IDCANCEL);
    });
    expectSameSession(config::sessionTable[0], before);

    run([&](Window& w) {
        edit(w);
        w.click(ui::IDOK);
    });
    EXPECT_TRUE(m_boxes.empty()); // time limits on drives with room
    const config::SessionInfo& s = config::sessionTable[0];
    EXPECT_EQ(s.fileCount, 3);
    EXPECT_DOUBLE_EQ(s.frameRate, 12.5);
    EXPECT_EQ(s.flags,
        config::SessionTimeLimit | config::SessionEnabled | config::SessionTimerEnabled | config::SessionSecsPerFrame);
    // Slot 1 alone was edited: its neighbours keep their default names, and 45 replaces the
    // default 40.
    EXPECT_EQ(nameOf(s, 0), "D:\\Capture0.avi");
    EXPECT_EQ(nameOf(s, 1), "C:\\two.avi");
    EXPECT_EQ(nameOf(s, 2), "D:\\Capture2.avi");
    EXPECT_EQ(s.fileLimits, (std::array<int32_t, 5> { 30, 45, 50, 60, 70 }));
    // Typed as -20: the sign is dropped, and the number is not raised to 0 as a negative count in
    // the options dialog is.
    EXPECT_EQ(s.maxSessionMinutes, 20);
    EXPECT_EQ(s.timerDevice, 2);
    EXPECT_EQ(s.timerMonth, 3);
    EXPECT_EQ(s.timerDate, 31);
    EXPECT_EQ(s.timerWeekday, 7);
    EXPECT_EQ(s.timerHour, 24);
    EXPECT_EQ(s.timerMinute, 59);
    EXPECT_EQ(s.timerSecond, 1);

    // Reopened, the page shows what was stored, from file 1 again.
    run([](Window& w) {
        EXPECT_EQ(w.text(res::IDC_FILE_COUNT), "3");
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "1");
        EXPECT_EQ(w.text(res::IDC_FRAME_RATE), "12.5");
        EXPECT_EQ(w.text(res::IDC_RATE_KIND), "Secs/Frame");
        EXPECT_EQ(w.text(res::IDC_LIMIT_KIND), "Time Limit");
        EXPECT_EQ(w.text(res::IDC_LIMIT_UNIT), "Secs");
        EXPECT_EQ(w.text(res::IDC_MAX_SESSION_TIME), "20");
        // Stored device 2 is the second driver, because entry 0 of the list is "Default".
        EXPECT_EQ(selected(w, res::IDC_TIMER_DEVICE), "Cam B");
        EXPECT_EQ(selected(w, res::IDC_TIMER_HOUR), "*Any*");
        EXPECT_EQ(selected(w, res::IDC_TIMER_WEEKDAY), "Sat");
        w.click(ui::IDCANCEL);
    });
}

TEST_F(SessionDlgTest, FrameRateStoresTheNumberTheTextBeginsWith)
{
    // The number at the head of the text is forced into 1 to 1000. Text without a finite number
    // gives 1, and so does "1e999", which is too large for a double; 10000 is a proper number and
    // gives the upper end, 1000.
    const std::pair<std::string, double> cases[] = {
        { "12.5", 12.5 },
        { "7.5 fps", 7.5 },
        { "  8", 8.0 },
        { "1.25", 1.25 },
        // Forced into the range the settings file keeps too: below one a second is a time lapse's rate.
        { ".25", 1.0 },
        { "abc", 1.0 },
        { "", 1.0 },
        { "nan", 1.0 },
        { "inf", 1.0 },
        { "1e999", 1.0 },
        { "10000", 1000.0 },
        { "-5", 1.0 },
    };
    for (const auto& [typed, rate] : cases) {
        run([typed = typed](Window& w) {
            w.type(res::IDC_FRAME_RATE, typed);
            w.click(ui::IDOK);
        });
        EXPECT_DOUBLE_EQ(config::sessionTable[0].frameRate, rate) << typed;
    }

    run([](Window& w) {
        // Picking an entry must store its rate just as typing it does.
        w.selectComboItem(res::IDC_FRAME_RATE, 12);
        w.click(ui::IDOK);
    });
    EXPECT_DOUBLE_EQ(config::sessionTable[0].frameRate, 29.97);
}

TEST_F(SessionDlgTest, RateWithoutItsOwnListEntryReopensUnchanged)
{
    // 29 is no entry, but "29.97" begins with it: selecting that would turn the rate into 29.97 on the next OK.
    for (double rate : { 29.0, 2.0, 2.05 }) {
        // Written straight into the table, so the sheet opens on a rate that was not picked from
        // its list.
        config::sessionTable[0].frameRate = rate;
        run([rate](Window& w) {
            EXPECT_EQ(w.text(res::IDC_FRAME_RATE), config::FormatFrameRate(rate));
            w.click(res::IDC_LIMIT_KIND); // any handler writes the members back to the controls
            // Checked a second time because the write-back could select a list entry even if the
            // first display was right.
            EXPECT_EQ(w.text(res::IDC_FRAME_RATE), config::FormatFrameRate(rate));
            w.click(ui::IDOK);
        });
        EXPECT_DOUBLE_EQ(config::sessionTable[0].frameRate, rate);
    }
}

TEST(FormatFrameRate, FiveSignificantDigitsWithoutTrailingZeros)
{
    // Rounding to five digits comes before the choice of notation: 99999.9 becomes 100000, which
    // has six digits, and so turns into 1.e+005. At the small end 0.1 stays plain, but 0.05
    // already takes an exponent, where printf's %g would still write 0.05. The point stays even if
    // no digit follows it, and the exponent has three digits.
    const std::pair<double, std::string> cases[] = {
        { 29.97, "29.97" },
        { 30.0, "30" },
        { 0.5, "0.5" },
        { 0.1, "0.1" },
        { 12.345678, "12.346" },
        { 0.0, "0" },
        { 0.05, "5.e-002" },
        { 123456.0, "1.2346e+005" },
        { 99999.9, "1.e+005" }, // rounds to six digits, so it leaves fixed notation
        { 1e300, "1.e+300" },
        { -2.5, "-2.5" },
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(config::FormatFrameRate(rate), text) << rate;
}

TEST_F(SessionDlgTest, NumberOfFilesIsForcedIntoRangeAndTheViewFollowsIt)
{
    run([](Window& w) {
        // Typed text and what the field then shows. The last pair leaves the count at 3, where the
        // presses below begin.
        const std::pair<std::string, std::string> typed[] = { { "9", "5" }, { "", "1" }, { "0", "1" }, { "3", "3" } };
        for (const auto& [text, shown] : typed) {
            w.type(res::IDC_FILE_COUNT, text);
            EXPECT_EQ(w.text(res::IDC_FILE_COUNT), shown) << text;
        }
        // From 3 the three presses give 4, 5 and 5 again: the top of the range holds.
        w.pressUpDown(res::IDC_FILE_COUNT_SPIN, true);
        w.pressUpDown(res::IDC_FILE_COUNT_SPIN, true);
        w.pressUpDown(res::IDC_FILE_COUNT_SPIN, true);
        EXPECT_EQ(w.text(res::IDC_FILE_COUNT), "5");

        // Stepping through the files shows each one's name and limit.
        for (int file = 2; file <= 5; ++file) {
            // File n starts with the name Capture(n - 1) and the limit 20 + 10 * n, so file 2
            // shows Capture1 and 40, and file 5 shows Capture4 and 70.
            w.pressUpDown(res::IDC_FILE_INDEX_SPIN, true);
            EXPECT_EQ(w.text(res::IDC_FILE_INDEX), std::to_string(file));
            EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Capture" + std::to_string(file - 1) + ".avi");
            EXPECT_EQ(w.text(res::IDC_LIMIT), std::to_string(20 + 10 * file));
        }
        w.pressUpDown(res::IDC_FILE_INDEX_SPIN, true);
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "5");

        // Fewer files than the one in view: the view moves to the last file.
        w.type(res::IDC_FILE_COUNT, "2");
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "2");
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Capture1.avi");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "40");
        // The index is bounded by the count in force, 2, and not by the five slots.
        w.type(res::IDC_FILE_INDEX, "7");
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "2");
        // Two presses from 2 give 1 and 1 again. The count behaves the same way further down.
        w.pressUpDown(res::IDC_FILE_INDEX_SPIN, false);
        w.pressUpDown(res::IDC_FILE_INDEX_SPIN, false);
        EXPECT_EQ(w.text(res::IDC_FILE_INDEX), "1");
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Capture0.avi");
        w.pressUpDown(res::IDC_FILE_COUNT_SPIN, false);
        w.pressUpDown(res::IDC_FILE_COUNT_SPIN, false);
        EXPECT_EQ(w.text(res::IDC_FILE_COUNT), "1");
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::sessionTable[0].fileCount, 1);
}

TEST_F(SessionDlgTest, LimitsStayAtOneOrMoreAndPropagateToEverySlot)
{
    run([](Window& w) {
        w.type(res::IDC_LIMIT, "0");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "1");
        w.type(res::IDC_LIMIT, "");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "1");
        // Up from 1 gives 2; the two presses down then give 1 and 1 again, so the lower end holds
        // for the arrows as well as for typing.
        w.pressUpDown(res::IDC_LIMIT_SPIN, true);
        EXPECT_EQ(w.text(res::IDC_LIMIT), "2");
        w.pressUpDown(res::IDC_LIMIT_SPIN, false);
        w.pressUpDown(res::IDC_LIMIT_SPIN, false);
        EXPECT_EQ(w.text(res::IDC_LIMIT), "1");
        // Too large for the int32_t a limit is stored in, so it is held at the top. The press up
        // that follows must stay there too, since one more would overflow.
        w.type(res::IDC_LIMIT, "99999999999"); // beyond 32 bits
        EXPECT_EQ(w.text(res::IDC_LIMIT), "2147483647");
        w.pressUpDown(res::IDC_LIMIT_SPIN, true);
        EXPECT_EQ(w.text(res::IDC_LIMIT), "2147483647");

        // One click copies 123 into all five slots, although this session has a single file.
        w.type(res::IDC_LIMIT, "123");
        w.click(res::IDC_PROPAGATE_LIMIT);
        EXPECT_EQ(w.text(res::IDC_LIMIT), "123");

        // The toggle changes the unit, never the numbers.
        w.click(res::IDC_LIMIT_KIND);
        EXPECT_EQ(w.text(res::IDC_LIMIT_KIND), "Time Limit");
        EXPECT_EQ(w.text(res::IDC_LIMIT_UNIT), "Secs");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "123");
        w.click(res::IDC_LIMIT_KIND);
        EXPECT_EQ(w.text(res::IDC_LIMIT_KIND), "Size Limit");
        // Toggling back writes "Mbytes", while a freshly opened page shows "MBytes". The
        // comparison is case-sensitive, so both spellings are fixed by these tests.
        EXPECT_EQ(w.text(res::IDC_LIMIT_UNIT), "Mbytes");
        EXPECT_EQ(w.text(res::IDC_LIMIT), "123");

        w.type(res::IDC_FRAME_RATE, "15");
        // The rate keeps its number as well: 15 frames per second becomes 15 seconds per frame,
        // not 1/15.
        w.click(res::IDC_RATE_KIND);
        EXPECT_EQ(w.text(res::IDC_RATE_KIND), "Secs/Frame");
        EXPECT_EQ(w.text(res::IDC_FRAME_RATE), "15");
        w.click(res::IDC_RATE_KIND);
        EXPECT_EQ(w.text(res::IDC_RATE_KIND), "Frames/Sec");
        w.click(ui::IDOK);
    });
    const config::SessionInfo& s = config::sessionTable[0];
    EXPECT_EQ(s.fileLimits, (std::array<int32_t, 5> { 123, 123, 123, 123, 123 }));
    // Both kinds were toggled twice, so their flags are clear again.
    EXPECT_EQ(s.flags, 0);
    EXPECT_DOUBLE_EQ(s.frameRate, 15.0);
}

TEST_F(SessionDlgTest, PropagateFilenameNumbersTheNameInViewWithoutItsAviForEverySlot)
{
    run([](Window& w) {
        // The number is the slot's index from 00 up, so file 1 gets _00 and file 2 gets _01.
        w.type(res::IDC_FILE_NAME, "D:\\Movie");
        w.click(res::IDC_PROPAGATE_FILENAME);
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Movie_00.avi");
        // A name that ends in ".avi" is numbered before its extension, not after it.
        w.click(res::IDC_PROPAGATE_FILENAME);
        // The first number has become part of the base: "D:\Movie_00" without its extension, plus
        // "_00.avi".
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\Movie_00_00.avi");
        // An extension in capitals is recognised too, and a lower-case one takes its place.
        w.type(res::IDC_FILE_NAME, "D:\\seg1.AVI");
        w.click(res::IDC_PROPAGATE_FILENAME);
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\seg1_00.avi");
        w.type(res::IDC_FILE_COUNT, "2");
        w.type(res::IDC_FILE_INDEX, "2");
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "D:\\seg1_01.avi");
        w.click(ui::IDOK);
    });
    // The three slots beyond the count of 2 were numbered as well.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nameOf(config::sessionTable[0], i), "D:\\seg1_0" + std::to_string(i) + ".avi");
    EXPECT_EQ(config::PropagationBase(".avi"), ".avi"); // nothing left to number: kept as it is
}

TEST_F(SessionDlgTest, ANameLongerThanItsSlotIsKeptWholeAndRefusedWithAMessageNeverCut)
{
    // Shows that length is counted in bytes: 103 characters would fit into a slot, 203 bytes do
    // not.
    std::string accents = "D:\\";
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9"; // "é", two bytes each: 203 bytes in 103 characters
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        { "200 characters", "D:\\" + std::string(193, 'n') + ".avi" },
        { "100 accented characters", accents },
    };
    for (const Case& c : cases) {
        m_boxes.clear();
        // The pass before stored the short name, so each case starts again from the defaults.
        config::SetSessionDefaults();
        run([&](Window& w) {
            w.type(res::IDC_FILE_NAME, c.name);
            EXPECT_EQ(w.text(res::IDC_FILE_NAME), c.name) << c.what << ": shown whole while typed";
            // This click raises the message box, which run notes and answers before the click
            // returns to this script.
            w.click(ui::IDOK);
            // Refused: the sheet stays open on the name, which is still whole.
            ASSERT_TRUE(w.isOpen()) << c.what;
            EXPECT_EQ(w.text(res::IDC_FILE_NAME), c.name) << c.what;
            w.type(res::IDC_FILE_NAME, "D:\\short.avi");
            w.click(ui::IDOK);
        });
        // One box for two clicks on OK: the short name went through without one.
        ASSERT_EQ(m_boxes.size(), 1u) << c.what;
        EXPECT_EQ(m_boxes[0].text, config::NameTooLongText(c.name.size(), false));
        EXPECT_EQ(m_boxes[0].caption, "Session 01");
        EXPECT_EQ(nameOf(config::sessionTable[0], 0), "D:\\short.avi") << c.what;
    }

    // The longest name a slot holds is taken whole; Propagate on a base whose numbered names would not fit
    // says so and changes nothing.
    m_boxes.clear();
    // 3 + 120 + 4 = 127 bytes, the most a slot takes.
    const std::string longest = "D:\\" + std::string(120, 'x') + ".avi";
    ASSERT_EQ(longest.size(), 127u);
    run([&](Window& w) {
        w.type(res::IDC_FILE_NAME, longest);
        // Numbering drops ".avi", which leaves 123 bytes, and adds the 7 of "_00.avi". The
        // resulting 130 are more than 127, so the name in view stays and the message is built from
        // 130.
        w.click(res::IDC_PROPAGATE_FILENAME);
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), longest);
        w.click(ui::IDOK);
    });
    // This box comes from Propagate; OK accepts 127 bytes without a word.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, config::NameTooLongText(123 + 7, true));
    EXPECT_EQ(nameOf(config::sessionTable[0], 0), longest);
    EXPECT_NE(nameOf(config::sessionTable[0], 1), longest.substr(0, 123) + "_01.avi");
}

TEST_F(SessionDlgTest, FileNameShowsItsDrivesFreeSpaceAndTypingKeepsTheCaret)
{
    m_free["/vol/c"] = 2000 * MiB;
    m_free["/vol/d"] = 50 * MiB;
    run([](Window& w) {
        EXPECT_EQ(w.text(res::IDC_DRIVE_INFO), "Drive D: has 50 MBytes");
        w.type(res::IDC_FILE_NAME, "C:\\clip.avi");
        EXPECT_EQ(w.text(res::IDC_DRIVE_INFO), "Drive C: has 2000 MBytes");
        // E: has no directory, so it shows 0 MBytes. The text follows the drive letter as soon as
        // the name is typed, before OK.
        w.type(res::IDC_FILE_NAME, "E:\\clip.avi");
        EXPECT_EQ(w.text(res::IDC_DRIVE_INFO), "Drive E: has 0 MBytes");

        // Inserting in the middle of the name: each key lands where the caret is.
        auto* edit = qobject_cast<QLineEdit*>(w.dialog()->GetDlgItem(res::IDC_FILE_NAME).widget());
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // The caret now stands behind "E:\". Each insertion runs the change handler; if that moved
        // the caret to the end, "b" would land there and give "E:\aclip.avib".
        edit->setCursorPosition(3);
        edit->insert("a");
        edit->insert("b");
        EXPECT_EQ(edit->text().toStdString(), "E:\\abclip.avi");
        w.click(ui::IDOK);
    });
    // Stored although E: has no directory: that brings a message but does not hold the name back.
    EXPECT_EQ(nameOf(config::sessionTable[0], 0), "E:\\abclip.avi");
}

// A drive letter means nothing to whoever never mapped one: the page shows where the file really is, and Browse
// picks a file in any drive's folder and names it by its drive.
TEST_F(SessionDlgTest, TheRealFileIsShownAndBrowsePicksAFileInADrivesFolder)
{
    std::vector<std::filesystem::path> offered;
    // Answers for the first two openings: a file under C:'s directory, then one under no drive's.
    // Once they are used up the handler returns nothing, which stands for a cancelled chooser.
    std::vector<std::filesystem::path> answers { "/vol/c/night/cam1.avi", "/elsewhere/x.avi" };
    ui::setFileChooserHandler([&](const std::string&, const std::filesystem::path& start) {
        offered.push_back(start);
        std::optional<std::filesystem::path> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
        return answer;
    });
    run([](Window& w) {
        EXPECT_EQ(w.text(res::IDC_FILE_FOLDER), "/vol/d/Capture0.avi");
        w.click(res::IDC_BROWSE);
        // The drive's directory gives way to its letter, and the rest of the path keeps its
        // folders.
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "C:\\night\\cam1.avi");
        EXPECT_EQ(w.text(res::IDC_FILE_FOLDER), "/vol/c/night/cam1.avi");
        EXPECT_EQ(w.text(res::IDC_DRIVE_INFO), "Drive C: has 5000 MBytes");
        w.click(res::IDC_BROWSE); // a folder of no drive: refused, the name stays
        EXPECT_EQ(w.text(res::IDC_FILE_NAME), "C:\\night\\cam1.avi");
        w.click(res::IDC_BROWSE); // cancelled
        w.type(res::IDC_FILE_NAME, "Q:\\x.avi");
        EXPECT_NE(w.text(res::IDC_FILE_FOLDER), "") << "a drive without a folder says why";
        // Puts a usable name back before OK; Q: would raise a box of its own and spoil the count
        // of one below.
        w.type(res::IDC_FILE_NAME, "C:\\night\\cam1.avi");
        w.click(ui::IDOK);
    });
    // The handler refers to the local vectors above, so it must be gone before they are.
    ui::setFileChooserHandler({});
    EXPECT_EQ(nameOf(config::sessionTable[0], 0), "C:\\night\\cam1.avi");
    // The chooser opens on the real path of the name in view. The third opening, after the
    // refusal, counts as well, although it was cancelled.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0], "/vol/d/Capture0.avi");
    EXPECT_EQ(offered[1], "/vol/c/night/cam1.avi");
    // The refusal is the one box; cancelling the chooser raises none.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "/elsewhere/x.avi is in the folder of no drive. The drives: C: /vol/c, D: /vol/d.");
}

TEST_F(SessionDlgTest, OkWarnsOncePerDriveThatLacksRoomAndStillStores)
{
    struct Case {
        const char* what;
        int fileCount;
        std::array<int32_t, 5> limits;
        bool timeLimit;
        std::optional<uint64_t> freeD; // nothing: the drive cannot be asked
        std::vector<std::string> warnings;
    };
    const std::string warnD = "Not enough disk space on drive D:";
    // Size limits of the files in use are added up: 30 + 40 = 70 is more than 50 and 3 x 400 =
    // 1200 more than 1000, while 30 + 20 = 50 just fits on 50. Seconds give no size to add, so
    // with time limits only a nearly full drive warns: 2.5 MBytes do, 3 do not. A drive that
    // cannot be asked warns for both kinds. The last sum, 5 x 2147483647 = 10737418235, is beyond
    // 32 bits, and the warning is still expected.
    const Case cases[] = {
        { "30 + 40 on 50", 2, { 30, 40, 50, 60, 70 }, false, 50 * MiB, { warnD } },
        { "time limits on 50", 2, { 30, 40, 50, 60, 70 }, true, 50 * MiB, {} },
        { "3 x 400 on 1000", 3, { 400, 400, 400, 400, 400 }, false, 1000 * MiB, { warnD } },
        { "exactly full", 2, { 30, 20, 50, 60, 70 }, false, 50 * MiB, {} },
        { "unused slots count nothing", 1, { 30, 9000, 9000, 9000, 9000 }, false, 50 * MiB, {} },
        { "no drive D:, size", 1, { 30, 40, 50, 60, 70 }, false, std::nullopt, { warnD } },
        { "no drive D:, time", 1, { 30, 40, 50, 60, 70 }, true, std::nullopt, { warnD } },
        { "time, 2 MBytes", 5, { 30, 40, 50, 60, 70 }, true, 2 * MiB + MiB / 2, { warnD } },
        { "time, 3 MBytes", 5, { 30, 40, 50, 60, 70 }, true, 3 * MiB, {} },
        { "limits near 2^31", 5, { 2147483647, 2147483647, 2147483647, 2147483647, 2147483647 }, false, UINT64_MAX,
            { warnD } },
    };
    for (const Case& c : cases) {
        config::SetSessionDefaults();
        // Refers into the table, so after run it shows what OK stored.
        config::SessionInfo& s = config::sessionTable[0];
        s.fileCount = c.fileCount;
        s.fileLimits = c.limits;
        s.flags = c.timeLimit ? config::SessionTimeLimit : 0;
        // SetUp gave D: 5000 MBytes; the entry has to go, or a case without freeD would find that
        // room.
        m_free.erase("/vol/d");
        if (c.freeD)
            m_free["/vol/d"] = *c.freeD;
        m_boxes.clear();
        run([](Window& w) {
            // The flag starts clear, so finding it set afterwards proves that OK stored the page
            // in spite of a warning.
            w.click(res::IDC_SESSION_ENABLED);
            w.click(ui::IDOK);
        });
        std::vector<std::string> texts;
        for (const Box& box : m_boxes) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Session 01") << c.what;
            EXPECT_EQ(box.buttons, static_cast<int>(ui::MsgButtons::Ok)) << c.what;
        }
        // Comparing whole lists also fixes the number of boxes: one for a drive, however many of
        // its files run over.
        EXPECT_EQ(texts, c.warnings) << c.what;
        // A warning never keeps the values from being stored.
        EXPECT_EQ(s.flags & config::SessionEnabled, config::SessionEnabled) << c.what;
        EXPECT_EQ(s.fileLimits, c.limits) << c.what;
    }
}

TEST_F(SessionDlgTest, EachShortDriveWarnsInTheOrderOfItsFiles)
{
    m_free["/vol/c"] = 10 * MiB;
    m_free["/vol/d"] = 10 * MiB;
    config::SessionInfo& s = config::sessionTable[0];
    s.fileCount = 4;
    std::strcpy(s.fileNames[0].data(), "C:\\a.avi");
    std::strcpy(s.fileNames[1].data(), "D:\\b.avi");
    std::strcpy(s.fileNames[2].data(), "C:\\c.avi");
    // A lower-case letter names the same drive, so this file counts towards D: and brings no third
    // box.
    std::strcpy(s.fileNames[3].data(), "d:\\d.avi");
    s.fileLimits = { 8, 20, 8, 20 };
    run([](Window& w) { w.click(ui::IDOK); });
    // The order fits a running total for each drive: file 1 puts 8 on C:, which has 10; file 2
    // puts 20 on D: and warns; file 3 brings C: to 16 and warns; file 4 is on D:, already
    // reported. The session was never enabled here, so the check does not depend on that flag.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, "Not enough disk space on drive D:");
    EXPECT_EQ(m_boxes[1].text, "Not enough disk space on drive C:");
}

} // namespace

TEST_F(SessionDlgTest, AScreenReaderHearsEachFieldByItsNameAndItsTogglesSwitchTheUnits)
{
    run([](Window& w) {
        EXPECT_EQ(w.accessibleName(res::IDC_FILE_INDEX), "File Number");
        EXPECT_EQ(w.accessibleName(res::IDC_FILE_NAME), "File Name");
        EXPECT_EQ(w.accessibleName(res::IDC_LIMIT), "Limit");
        // Qt on Linux calls a combo box by its value, and its caption by the label relation.
        EXPECT_EQ(w.accessibleLabel(res::IDC_FRAME_RATE), "Frame Rate");
        EXPECT_EQ(w.accessibleLabel(res::IDC_TIMER_MONTH), "Month");
        // An editable combo box contains a line edit of its own, and that inner widget must carry
        // the caption as its name too.
        auto* rateEdit = qobject_cast<QComboBox*>(w.dialog()->GetDlgItem(res::IDC_FRAME_RATE).widget())->lineEdit();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(rateEdit)->text(QAccessible::Name).toStdString(), "Frame Rate");
        // Toggled as a screen reader toggles them: caption and unit follow, as for a click.
        w.accessibleAction(res::IDC_LIMIT_KIND, "Toggle");
        EXPECT_EQ(w.text(res::IDC_LIMIT_KIND), "Time Limit");
        EXPECT_EQ(w.text(res::IDC_LIMIT_UNIT), "Secs");
        w.accessibleAction(res::IDC_RATE_KIND, "Toggle");
        EXPECT_EQ(w.text(res::IDC_RATE_KIND), "Secs/Frame");
        w.click(ui::IDOK);
    });
    // The accessible actions have to change the stored flags, not just the captions.
    EXPECT_EQ(config::sessionTable[0].flags, config::SessionTimeLimit | config::SessionSecsPerFrame);
}

TEST_F(SessionDlgTest, AFileOnADriveWithoutADirectoryGetsThatReasonNotAFullDisk)
{
    run([](Window& w) {
        // Q: is missing from the drive map altogether. A drive that is mapped but cannot tell its
        // free space gets the disk space warning instead, so the two cases must stay apart.
        w.type(res::IDC_FILE_NAME, "Q:\\clip.avi");
        w.click(ui::IDOK);
    });
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Drive Q: is not set to a directory, so \"Q:\\clip.avi\" cannot be used.");
    EXPECT_EQ(m_boxes[0].caption, "Session 01");
    EXPECT_EQ(nameOf(config::sessionTable[0], 0), "Q:\\clip.avi"); // still stored, as every warning leaves it
}
