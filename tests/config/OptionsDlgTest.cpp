/*
 * Plays a user in the real capture options dialog and checks what the dialog leaves in the global
 * config::CaptureOptions. A test goes through run, which opens the dialog modally and hands it to
 * the test's script; after OK or Cancel the test reads the global record. Some tests open the
 * dialog a second time to see that stored values are shown again. The record and the status window
 * are shared by the whole program, so the fixture sets the record before each test and destroys
 * the window after it.
 */
#include "config/OptionsDlg.h"

#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "platform/ui/Automation.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QAccessible>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using ui::automation::Window;

class OptionsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        res::RegisterResources();
        // A failed ASSERT inside a script returns early and leaves its dialog open; the watchdog
        // then reports that window as a test failure.
        ui::automation::setWatchdog(5000, [](const std::string& what) { ADD_FAILURE() << "left open: " << what; });
        // The options as the main window's start-up leaves them.
        config::SetCaptureOptionDefaults();
        // FreshStartShowsTheDefaults expects exactly these numbers, 1, 32 and 6, in the edit
        // fields.
        config::CaptureOptions.cycleCount = 1;
        config::CaptureOptions.videoBufferCount = 32;
        config::CaptureOptions.audioBufferCount = 6;
    }

    void TearDown() override
    {
        // Script and watchdog are set for the whole program, so they are cleared here and do not
        // reach into the next test.
        ui::automation::setScript({});
        ui::automation::setWatchdog(-1, {});
        capture::statusDlg.DestroyWindow();
    }

    // Opens the dialog as the menu command does, with `user` acting in it; returns DoModal's result.
    int run(const std::function<void(Window&)>& user)
    {
        // Installed before DoModal, which returns only once the dialog has closed. The template id
        // is checked first, so a script never works on some other window unnoticed.
        ui::automation::ScopedScript script([&](Window& w) {
            EXPECT_EQ(w.templateId(), res::IDD_OPTIONS);
            user(w);
        });
        // Plays the owner of the status window: it notes each request, then carries it out on the
        // real window, with texts reset only on showing.
        config::COptionsDlg dlg([this](bool show) {
            m_switches.push_back(show);
            if (show) {
                capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);
                capture::statusDlg.ResetTexts();
            } else {
                capture::statusDlg.ShowWindow(ui::Show::Hide);
            }
        });
        return dlg.DoModal();
    }

    // An index of -1 means that nothing is selected, so it is tested before it is used on the
    // items.
    static std::string shownInterleave(Window& w)
    {
        int selected = w.comboSelection(res::IDC_INTERLEAVE);
        return selected < 0 ? "" : w.comboItems(res::IDC_INTERLEAVE)[selected];
    }

    std::vector<bool> m_switches; // what OK asked of the status window
};

TEST_F(OptionsDlgTest, FreshStartShowsTheDefaults)
{
    EXPECT_EQ(run([](Window& w) {
        EXPECT_EQ(w.caption(), "Capture Options");
        EXPECT_EQ(w.radioIndex(res::IDC_STATUS_WINDOW), 0);
        for (int id : { res::IDC_CAPTURE_SUMMARY, res::IDC_WARN_OVERWRITE, res::IDC_PROMPT_BEFORE_CAPTURE,
                 res::IDC_SYNC_VIDEO_TO_AUDIO, res::IDC_DEFAULT_INTERLEAVE })
            EXPECT_TRUE(w.isChecked(id)) << id;
        for (int id : { res::IDC_PREALLOCATE, res::IDC_SAMPLE_HEADER, res::IDC_SET_CAPTURED_RATE })
            EXPECT_FALSE(w.isChecked(id)) << id;

        // The lengths rise in steps of 0.05, so entry i is 0.25 + 0.05 * i: entry 34 is 1.95, and
        // the default 0.50 is entry 5. The size is asserted because the lines below index up to
        // 35.
        std::vector<std::string> items = w.comboItems(res::IDC_INTERLEAVE);
        ASSERT_EQ(items.size(), 36u);
        EXPECT_EQ(items[0], "0.25 sec");
        EXPECT_EQ(items[1], "0.30 sec");
        EXPECT_EQ(items[34], "1.95 sec");
        EXPECT_EQ(items[35], "2.00 sec");
        EXPECT_EQ(shownInterleave(w), "0.50 sec");
        EXPECT_FALSE(w.isEnabled(res::IDC_INTERLEAVE));

        EXPECT_EQ(w.text(res::IDC_VIDEO_BUFFERS), "32");
        EXPECT_EQ(w.text(res::IDC_AUDIO_BUFFERS), "6");
        EXPECT_EQ(w.text(res::IDC_CYCLES), "1");
        w.click(ui::IDCANCEL);
    }),
        ui::IDCANCEL);
}

TEST_F(OptionsDlgTest, ClearingDefaultInterleaveEnablesTheListAndTheChosenLengthIsKept)
{
    // Three clicks, an odd number, leave the box cleared. Entry 20 is 0.25 + 20 * 0.05 = 1.25
    // seconds.
    EXPECT_EQ(run([](Window& w) {
        w.click(res::IDC_DEFAULT_INTERLEAVE);
        EXPECT_TRUE(w.isEnabled(res::IDC_INTERLEAVE));
        w.click(res::IDC_DEFAULT_INTERLEAVE);
        EXPECT_FALSE(w.isEnabled(res::IDC_INTERLEAVE));
        w.click(res::IDC_DEFAULT_INTERLEAVE);
        w.selectComboItem(res::IDC_INTERLEAVE, 20);
        EXPECT_EQ(shownInterleave(w), "1.25 sec");
        w.click(ui::IDOK);
    }),
        ui::IDOK);
    EXPECT_DOUBLE_EQ(config::CaptureOptions.audioInterleaveSeconds, 1.25);
    EXPECT_EQ(config::CaptureOptions.optionFlags, 0xEC & ~config::OptDefaultInterleave);

    // On reopening, the list must be enabled from the stored flag alone, without a click.
    run([](Window& w) {
        EXPECT_EQ(shownInterleave(w), "1.25 sec");
        EXPECT_TRUE(w.isEnabled(res::IDC_INTERLEAVE));
        EXPECT_FALSE(w.isChecked(res::IDC_DEFAULT_INTERLEAVE));
        w.click(ui::IDCANCEL);
    });
}

TEST_F(OptionsDlgTest, ALengthOutsideTheListSelectsNothingAndSurvivesOK)
{
    // A recording with the driver's own buffers leaves a measured length behind.
    config::CaptureOptions.audioInterleaveSeconds = 0.33;
    // 0.33 lies between the entries 0.30 and 0.35. Selecting the nearest one would change the
    // measured length on OK, so nothing is selected and the old number stays.
    run([](Window& w) {
        EXPECT_EQ(w.comboSelection(res::IDC_INTERLEAVE), -1);
        w.click(ui::IDOK);
    });
    EXPECT_DOUBLE_EQ(config::CaptureOptions.audioInterleaveSeconds, 0.33);
}

TEST_F(OptionsDlgTest, EachBoxSwitchesItsOwnFlagAndNoOtherBitSurvives)
{
    const std::pair<int, int32_t> boxes[] = {
        { res::IDC_PROMPT_BEFORE_CAPTURE, config::OptPromptBeforeCapture },
        { res::IDC_CAPTURE_SUMMARY, config::OptCaptureSummary },
        { res::IDC_PREALLOCATE, config::OptPreallocate },
        { res::IDC_WARN_OVERWRITE, config::OptWarnOverwrite },
        { res::IDC_DEFAULT_INTERLEAVE, config::OptDefaultInterleave },
        { res::IDC_SYNC_VIDEO_TO_AUDIO, config::OptSyncVideoToAudio },
        { res::IDC_SAMPLE_HEADER, config::OptSampleHeader },
        { res::IDC_SET_CAPTURED_RATE, config::OptSetCapturedRate },
    };
    for (const auto& [id, flag] : boxes) {
        // 0x3 and 0x400 belong to no box and must be gone after OK. One click flips one bit of the
        // defaults, hence the exclusive or below: a checked box loses its flag, an unchecked one
        // gains it.
        config::CaptureOptions.optionFlags = config::DefaultOptionFlags | 0x3 | 0x400;
        // C++17 does not let a lambda capture a structured binding, so id is copied under its own
        // name.
        run([id = id](Window& w) {
            w.click(id);
            w.click(ui::IDOK);
        });
        EXPECT_EQ(config::CaptureOptions.optionFlags, config::DefaultOptionFlags ^ flag) << id;
    }
}

TEST_F(OptionsDlgTest, StatusChoiceHidesOrShowsTheStatusWindowWithFreshTexts)
{
    capture::statusDlg.Create();
    // These texts differ from the reset ones, so the "0000" and "----" at the end must come from a
    // reset.
    capture::statusDlg.m_strElapsed = capture::statusDlg.m_strFileSize = "12.50";
    capture::statusDlg.m_strFrames = capture::statusDlg.m_strDropped = "7";
    capture::statusDlg.m_strCurrentFile = "D:\\Capture0.avi";
    capture::statusDlg.UpdateData(false);
    capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);

    run([](Window& w) {
        w.click(res::IDC_STATUS_NONE);
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusNone);
    EXPECT_FALSE(capture::statusDlg.IsWindowVisible());

    // The title bar choice hides the window too, and the request is made again although the window
    // is already hidden.
    run([](Window& w) {
        EXPECT_EQ(w.radioIndex(res::IDC_STATUS_WINDOW), 2);
        w.click(res::IDC_STATUS_TITLE_BAR);
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusTitleBar);
    EXPECT_FALSE(capture::statusDlg.IsWindowVisible());

    run([](Window& w) {
        w.click(res::IDC_STATUS_WINDOW);
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusWindow);
    EXPECT_EQ(m_switches, (std::vector<bool> { false, false, true }));
    EXPECT_TRUE(capture::statusDlg.IsWindowVisible());
    Window status(capture::statusDlg);
    for (int id : { res::IDC_ELAPSED, res::IDC_FILE_SIZE, res::IDC_DROPPED, res::IDC_FRAMES })
        EXPECT_EQ(status.text(id), "0000") << id;
    EXPECT_EQ(status.text(res::IDC_CURRENT_FILE), "----");
}

TEST_F(OptionsDlgTest, CountsAreReadAsLeadingDecimalIntegersForcedIntoTheirRanges)
{
    // Text without digits reads as 0. Leading blanks and a plus sign are accepted, so the last
    // text gives 64. The -3 is read as a number and then raised to 0.
    run([](Window& w) {
        w.type(res::IDC_CYCLES, "abc");
        w.type(res::IDC_AUDIO_BUFFERS, "-3");
        w.type(res::IDC_VIDEO_BUFFERS, "  +64 buffers");
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::CaptureOptions.cycleCount, 0);
    EXPECT_EQ(config::CaptureOptions.audioBufferCount, 0);
    EXPECT_EQ(config::CaptureOptions.videoBufferCount, 64);

    // The ranges the settings file keeps too: no count that would run for ever or hold memory unused.
    run([](Window& w) {
        EXPECT_EQ(w.text(res::IDC_CYCLES), "0");
        EXPECT_EQ(w.text(res::IDC_AUDIO_BUFFERS), "0");
        w.type(res::IDC_CYCLES, "2147483647");
        w.type(res::IDC_AUDIO_BUFFERS, "101");
        w.type(res::IDC_VIDEO_BUFFERS, "-1");
        w.click(ui::IDOK);
    });
    // 2147483647 comes down to 9999 and 101 to 100, while -1 rises to 0.
    EXPECT_EQ(config::CaptureOptions.cycleCount, 9999);
    EXPECT_EQ(config::CaptureOptions.audioBufferCount, 100);
    EXPECT_EQ(config::CaptureOptions.videoBufferCount, 0);
}

TEST(LeadingInteger, StopsAtTheFirstOtherCharacterAndAtTheEndsOfTheRange)
{
    struct Case {
        const char* text;
        int value;
    };
    // A sign counts only if a digit follows at once, so "- 3" gives 0. Numbers too large for an
    // int stop at its ends instead of wrapping round.
    const Case cases[] = {
        { "", 0 },
        { "-", 0 },
        { "- 3", 0 },
        { "\t 12", 12 },
        { "1 2", 1 },
        { "2147483647", INT_MAX },
        { "-2147483648", INT_MIN },
        { "99999999999", INT_MAX },
        { "-99999999999", INT_MIN },
        { "007", 7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(config::ReadLeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(OptionsDlgTest, CancelEscapeAndTheCloseBoxChangeNothing)
{
    const std::function<void(Window&)> closers[] = {
        [](Window& w) { w.click(ui::IDCANCEL); },
        [](Window& w) { w.pressEscape(); },
        [](Window& w) { w.closeBox(); },
    };
    for (const auto& close : closers) {
        // A copy, because the dialog writes to this same global; a reference would compare the
        // record with itself.
        const config::CaptureOptionsRecord before = config::CaptureOptions;
        EXPECT_EQ(run([&](Window& w) {
            w.click(res::IDC_STATUS_NONE);
            w.click(res::IDC_PREALLOCATE);
            w.click(res::IDC_DEFAULT_INTERLEAVE);
            w.selectComboItem(res::IDC_INTERLEAVE, 35);
            w.type(res::IDC_CYCLES, "9");
            close(w);
        }),
            ui::IDCANCEL);
        const config::CaptureOptionsRecord& after = config::CaptureOptions;
        EXPECT_EQ(after.optionFlags, before.optionFlags);
        EXPECT_EQ(after.audioInterleaveSeconds, before.audioInterleaveSeconds);
        EXPECT_EQ(after.statusDisplay, before.statusDisplay);
        EXPECT_EQ(after.cycleCount, before.cycleCount);
        EXPECT_EQ(after.videoBufferCount, before.videoBufferCount);
        EXPECT_EQ(after.audioBufferCount, before.audioBufferCount);
    }
    // Each script clicked a status choice, yet the window is asked to change only on OK.
    EXPECT_TRUE(m_switches.empty());
}

} // namespace

TEST_F(OptionsDlgTest, AScreenReaderSeesTheStatusChoicesAsRadioButtonsAndItsToggleUngreysTheList)
{
    run([](Window& w) {
        for (int id : { res::IDC_STATUS_WINDOW, res::IDC_STATUS_TITLE_BAR, res::IDC_STATUS_NONE })
            EXPECT_EQ(w.accessibleRole(id), QAccessible::RadioButton) << id;
        EXPECT_EQ(w.accessibleLabel(res::IDC_VIDEO_BUFFERS), "Maximum number of video buffers");
        EXPECT_EQ(w.accessibleLabel(res::IDC_INTERLEAVE), "Audio Interleave");
        // Grey at first because the default interleave box is checked. The accessible action has
        // to run the same handler as a click, or the list would stay grey.
        ASSERT_FALSE(w.isEnabled(res::IDC_INTERLEAVE));
        w.accessibleAction(res::IDC_DEFAULT_INTERLEAVE, "Toggle");
        EXPECT_FALSE(w.isChecked(res::IDC_DEFAULT_INTERLEAVE));
        EXPECT_TRUE(w.isEnabled(res::IDC_INTERLEAVE));
        w.accessibleAction(res::IDC_STATUS_NONE, "Toggle");
        w.click(ui::IDOK);
    });
    EXPECT_EQ(config::CaptureOptions.optionFlags & config::OptDefaultInterleave, 0);
    EXPECT_EQ(config::CaptureOptions.statusDisplay, 2);
}
