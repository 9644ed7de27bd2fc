// Every dialog's texts fit their controls, with the font each control really uses. ctest runs this program
// at QT_SCALE_FACTOR 1, 1.5 and 2, since a text that fits at one scale can be cut at another.

#include "TextFit.h"

#include "platform/audio/FormatChooser.h"
#include "platform/audio/PcmFormat.h"
#include "platform/codec/Chooser.h"
#include "platform/codec/MjpegSettingsDlg.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Dialog.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace res;

// The longest texts the program itself puts into a control at run time, beside those of the template.
struct Sample {
    int id;
    std::vector<std::string> texts; // set one after the other, each measured
    std::vector<std::string> items; // added to a combo's list
};

// Numbers from and to inclusive, padded to two digits: 1 gives "01", 31 stays "31".
std::vector<std::string> numbered(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back((i < 10 ? "0" : "") + std::to_string(i));
    return out;
}

// Counts in whole hundredths, so no rounding error builds up: from 25, "0.25 sec", in steps of 5
// to 200, "2.00 sec". The %02d keeps the zero in 105, "1.05 sec".
std::vector<std::string> interleaveLengths()
{
    std::vector<std::string> out;
    for (int hundredths = 25; hundredths <= 200; hundredths += 5) {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%02d sec", hundredths / 100, hundredths % 100);
        out.push_back(text);
    }
    return out;
}

// One dialog to open, with the run-time texts to try in it. The name is used in failure messages.
struct Case {
    const char* name;
    ui::DialogTemplate dialog;
    std::vector<Sample> samples;
};

// The list both tests below walk through. Resource dialogs are looked up by id, while the codec
// and audio choosers supply their templates directly. A dialog without samples is still measured
// with its template texts. A new dialog, or a longer text that the program sets, has to be added
// here to be covered.
std::vector<Case> cases()
{
    // The days have "*Any*" at the front and the hours have it at the end. The hours begin at 00,
    // the days at 01.
    std::vector<std::string> dates = numbered(1, 31);
    dates.insert(dates.begin(), "*Any*");
    std::vector<std::string> hours = numbered(0, 23);
    hours.push_back("*Any*");
    return {
        { "About", dialogTemplate(IDD_ABOUTBOX), { { IDC_VERSION, { "Vidolan v3.0 Pro" }, {} } } },
        { "Main window", dialogTemplate(IDD_VIDOLAN_DIALOG), {} },
        { "Capture Drivers", dialogTemplate(IDD_DRIVERS),
            { { IDC_DRIVER_LIST, {}, { "No Capture Driver", "Test Pattern" } } } },
        { "Capture Status", dialogTemplate(IDD_STATUS),
            { { IDC_CURRENT_FILE, { "Capture0.avi", "Capture4_04.avi" }, {} },
                { IDC_ELAPSED, { "0000", "----", "86399.99" }, {} }, { IDC_FILE_SIZE, { "4095.99" }, {} },
                { IDC_FRAMES, { "9999999" }, {} }, { IDC_DROPPED, { "9999999" }, {} } } },
        { "Please wait", dialogTemplate(IDD_WAIT), {} },
        { "Capture Options", dialogTemplate(IDD_OPTIONS), { { IDC_INTERLEAVE, {}, interleaveLengths() } } },
        { "Session page", dialogTemplate(IDD_SESSION),
            { { IDC_RATE_KIND, { "Frames/Sec", "Secs/Frame" }, {} },
                { IDC_LIMIT_KIND, { "Size Limit", "Time Limit" }, {} },
                { IDC_LIMIT_UNIT, { "MBytes", "Mbytes", "Secs" }, {} },
                { IDC_DRIVE_INFO, { "Drive D: has 1907729 MBytes" }, {} }, { IDC_TIMER_DATE, {}, dates },
                { IDC_TIMER_HOUR, {}, hours }, { IDC_TIMER_MINUTE, {}, numbered(0, 59) },
                { IDC_TIMER_SECOND, {}, numbered(0, 59) }, { IDC_TIMER_DEVICE, {}, { "Default" } } } },
        { "Timer", dialogTemplate(IDD_TIMER),
            { { IDC_CURRENT_TIME, { "[ 00/00 xxx ]  00:00:00", "[ 12/28 Wed ]  23:58:58" }, {} },
                { IDC_START_TIME, { "[ xx/xx xxx ]  xx:00:00", "[ 12/28 Wed ]  23:58:58" }, {} } } },
        { "Video Compression", codec::chooserTemplate("Video Compression"),
            { { codec::IDC_COMPRESSOR, {}, { codec::FullFramesText, "Motion JPEG (libjpeg-turbo)" } },
                { codec::IDC_PREVIEW_TEXT,
                    { "Full frames: 57600 bytes per frame", "This compressor cannot compress the picture.",
                        "5821 bytes per frame (9.9 : 1 against full frames)" },
                    {} } } },
        { "MJPEG Settings", codec::mjpegSettingsTemplate(), {} },
        { "Sound Format", audio::formatChooserTemplate("Sound Format"),
            { { audio::IDC_FORMAT_TAG, {}, { audio::FormatTagPcm } },
                { audio::IDC_ATTRIBUTES, {},
                    { "44.100 kHz, 16 Bit, Stereo   172 KB/sec",
                        "192.000 kHz, 16 Bit, 8 Channels   3000 KB/sec" } } } },
    };
}

// Opens each dialog for real and lets a script put the samples in one after the other, looking for
// cut texts after each change. The clips are gathered and reported once per dialog.
TEST(TextFit, EveryControlOfEveryDialogHoldsItsText)
{
    res::RegisterResources();
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    // If the platform ignored the variable, the run would measure at another scale than it claims,
    // so stop before any dialog is opened.
    ASSERT_NEAR(QGuiApplication::primaryScreen()->devicePixelRatio(), scale, 0.01)
        << "the scale factor this run was started with must be the one drawn at";
    for (const Case& c : cases()) {
        // Built from the template itself, not from an id, so the choosers without a resource id go
        // the same way as the rest.
        ui::Dialog dialog(c.dialog);
        std::set<std::string> clips; // a clip shows once, however many samples it is seen with
        // Guards against an empty success: had the script not run, there would be no clips either,
        // and the test would pass without having looked at anything.
        int measured = 0;
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            QWidget* client = dialog.clientArea();
            // Looks through the whole client area, not just the control that was changed. Clips
            // that were there before turn up again, which the set absorbs.
            auto measure = [&] {
                for (const std::string& clip : uitest::clippedTexts(client))
                    clips.insert(clip);
                ++measured;
            };
            // First with the texts of the template alone, before a sample replaces them.
            measure();
            for (const Sample& s : c.samples) {
                ui::Control control = dialog.GetDlgItem(s.id);
                ASSERT_TRUE(control) << c.name << " has no control " << s.id;
                // The items are all added first and measured together, once, after the loop.
                for (const std::string& item : s.items)
                    ui::ComboBox(control.widget()).AddString(item);
                if (!s.items.empty())
                    measure();
                // Each text replaces the one before, so it has to be measured before the next is
                // set.
                for (const std::string& text : s.texts) {
                    control.SetWindowText(text);
                    measure();
                }
            }
            // Ends the modal loop, so that DoModal below returns and the clips can be judged.
            w.pressEscape();
        });
        dialog.DoModal();
        EXPECT_GT(measured, 0) << c.name << " was never measured";
        std::string list;
        for (const std::string& clip : clips)
            list += "\n  " + clip;
        EXPECT_TRUE(clips.empty()) << c.name << " at scale factor " << scale << ":" << list;
    }
}

} // namespace

namespace {

// Every control a user can reach has a name of its own: a screen reader says which field it is, and no two
// fields of a dialog sound alike (the session page once called three edits "Frame Rate").
TEST(AccessibleNames, EveryControlOfEveryDialogIsNamedAndNoTwoAlike)
{
    res::RegisterResources();
    for (const Case& c : cases()) {
        ui::Dialog dialog(c.dialog);
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            // Maps each name to the control that first used it, so a failure can name both
            // controls.
            std::map<std::string, int> seen;
            for (const ui::ControlTemplate& control : c.dialog.controls) {
                // Labels and group boxes take no input, so they need no name of their own here.
                if (control.id == ui::StaticId || control.kind == ui::ControlKind::Static
                    || control.kind == ui::ControlKind::GroupBox)
                    continue;
                const std::string name = w.accessibleName(control.id);
                EXPECT_NE(name, "") << c.name << ": control " << control.id << " has no name";
                // Comes after the check for an empty name: an up-down control must have a name
                // too, but may share it with its field.
                if (control.kind == ui::ControlKind::UpDown)
                    continue; // named for the field it steps
                // emplace leaves an existing entry alone, so on a clash "it" points to the first
                // control with that name.
                auto [it, fresh] = seen.emplace(name, control.id);
                EXPECT_TRUE(fresh) << c.name << ": controls " << it->second << " and " << control.id
                                   << " are both called \"" << name << "\"";
            }
            w.pressEscape();
        });
        dialog.DoModal();
    }
}

} // namespace
