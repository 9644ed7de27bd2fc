/*
 * Drives the compressor chooser with scripted user actions and checks what it leaves in a COMPVARS
 * record and in the compressor handle that record holds. A test hands a script to the fixture's
 * choose(), which runs the chooser on the shared record cv and returns its answer. The same script
 * also runs for a settings dialog or message box, so scripts that can meet one tell the windows
 * apart by caption or kind before touching a control. cv lasts for one test and carries the
 * outcome of one run into the next, so several runs within a test depend on their order.
 */
#include "platform/codec/Chooser.h"

#include "platform/codec/Ffv1Compressor.h"
#include "platform/codec/Ffv1SettingsDlg.h"
#include "platform/codec/H264Compressor.h"
#include "platform/codec/H264SettingsDlg.h"
#include "platform/codec/HuffyuvCompressor.h"
#include "platform/codec/HuffyuvSettingsDlg.h"
#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/codec/MjpegSettingsDlg.h"
#include "platform/codec/Registry.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace codec;
using ui::automation::Kind;
using ui::automation::Window;

namespace {

// The four flags must be the four low bits, 1 + 2 + 4 + 8 = 15; the static_assert catches a flag
// whose value overlaps another or moves.
constexpr uint32_t ChooseAll
    = ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE | ICMF_CHOOSE_PREVIEW | ICMF_CHOOSE_ALLCOMPRESSORS;
static_assert(ChooseAll == 0x0F);

// Returns the position in the list, or -1 when the entry is missing. Item 0 is the full frames
// entry, so a caller's check for more than 0 rejects both a missing entry and a wrong first place.
int mjpegItem(const Window& w)
{
    auto items = w.comboItems(IDC_COMPRESSOR);
    auto it = std::find(items.begin(), items.end(), "Motion JPEG (libjpeg-turbo)");
    return it == items.end() ? -1 : int(it - items.begin());
}

class Chooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback captures this and only collects the reports; they become a failure in
        // TearDown. It must be replaced there, because it would otherwise point at a fixture that
        // no longer exists.
        ui::automation::setWatchdog(2000, [this](const std::string& what) { unexpected.push_back(what); });
        cv.cbSize = sizeof cv; // as the program's start-up leaves it
    }
    void TearDown() override
    {
        ui::automation::setWatchdog(-1, {});
        // Releases whatever compressor the test left in the record, also when an ASSERT ended the
        // test early.
        ICCompressorFree(&cv);
        // front() is evaluated only when the expectation fails, that is when there is at least one
        // entry, so an empty list is never read.
        EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    }

    // Runs the chooser with a script that sees the chooser (and any box it opens).
    bool choose(std::function<void(Window&)> script)
    {
        // Counts the windows shown. Without the check below, a chooser that never opened would
        // skip the script and every expectation in it, and the test could pass having checked
        // nothing.
        int opened = 0;
        // Captures opened and script by reference; both outlive scoped, which is destroyed first
        // when this function returns.
        ui::automation::ScopedScript scoped([&](Window& w) {
            ++opened;
            script(w);
        });
        // Returns after the script has closed the window: true for OK, false for a cancelled
        // chooser. An ASSERT inside a script leaves only the script, so tests check this result as
        // well.
        bool ok = ICCompressorChoose(nullptr, ChooseAll, nullptr, nullptr, &cv, "Software Compression");
        EXPECT_GE(opened, 1);
        return ok;
    }

    COMPVARS cv;
    std::vector<std::string> unexpected;
};

} // namespace

TEST_F(Chooser, ChoosingMjpegWithAQualityFillsTheRecord)
{
    bool ok = choose([](Window& w) {
        EXPECT_EQ(w.caption(), "Software Compression");
        auto items = w.comboItems(IDC_COMPRESSOR);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items[0], "Full Frames (Uncompressed)");
        EXPECT_EQ(w.comboSelection(IDC_COMPRESSOR), 0); // nothing chosen yet
        ASSERT_GT(mjpegItem(w), 0);
        w.selectComboItem(IDC_COMPRESSOR, mjpegItem(w));
        EXPECT_TRUE(w.isEnabled(IDC_QUALITY));
        EXPECT_FALSE(w.isEnabled(IDC_DATARATE)); // MJPEG is driven by quality alone
        w.type(IDC_QUALITY, "60");
        w.click(ui::IDOK);
    });
    ASSERT_TRUE(ok);
    EXPECT_NE(cv.hic, 0u);
    EXPECT_EQ(cv.cbSize, 64);
    EXPECT_EQ(cv.fccType, records::makeFourCC("vidc"));
    EXPECT_EQ(cv.fccHandler, records::makeFourCC("MJPG"));
    // The record keeps quality in hundredths of the dialog's 0 to 100 scale, so the 60 typed above
    // becomes 6000.
    EXPECT_EQ(cv.lQ, 6000);
    EXPECT_NE(cv.dwFlags & ICMF_COMPVARS_VALID, 0u);
    // The handle is a working compressor.
    records::BITMAPINFO in {};
    in.bmiHeader.biWidth = 64;
    in.bmiHeader.biHeight = 48;
    in.bmiHeader.biBitCount = 24;
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    // A row of 64 pixels is 192 bytes, already a multiple of 4, so the frame needs no padding at
    // the row ends.
    std::vector<uint8_t> frame(64 * 48 * 3, 100);
    bool key = false;
    int32_t size = 0;
    EXPECT_NE(ICSeqCompressFrame(&cv, 0, frame.data(), &key, &size), nullptr);
    // The sequence has to end before the next run of the chooser, which closes the compressor it
    // runs on.
    ICSeqCompressFrameEnd(&cv);

    // Choosing full frames afterwards releases the compressor and turns software compression off.
    const HIC previous = cv.hic;
    // The old handle is copied first because this run sets cv.hic to 0. Closing the copy
    // afterwards must fail, which shows that the chooser closed it rather than just forgetting it.
    ASSERT_TRUE(choose([](Window& w) {
        EXPECT_EQ(w.comboSelection(IDC_COMPRESSOR), mjpegItem(w)); // opens on the last choice
        EXPECT_EQ(w.text(IDC_QUALITY), "60");
        w.selectComboItem(IDC_COMPRESSOR, 0);
        w.click(ui::IDOK);
    }));
    EXPECT_EQ(cv.hic, 0u);
    EXPECT_EQ(cv.fccHandler, ICHANDLER_FULLFRAMES);
    EXPECT_EQ(ICClose(previous), ICERR_BADHANDLE);
}

TEST_F(Chooser, OpensOnTheRecordsSettingsAndKeepsThem)
{
    // Only the handler and the settings are filled in, with no open compressor and no valid flag;
    // the handler alone must be enough to select the list entry.
    cv.fccHandler = FOURCC_MJPG;
    cv.lQ = 4000;
    cv.lKey = 5;
    cv.lDataRate = 700;
    ASSERT_TRUE(choose([](Window& w) {
        EXPECT_EQ(w.comboSelection(IDC_COMPRESSOR), mjpegItem(w));
        EXPECT_EQ(w.text(IDC_QUALITY), "40");
        EXPECT_TRUE(w.isChecked(IDC_KEYFRAME));
        EXPECT_EQ(w.text(IDC_KEYFRAME_EVERY), "5");
        EXPECT_TRUE(w.isChecked(IDC_DATARATE));
        EXPECT_EQ(w.text(IDC_DATARATE_KB), "700");
        // Every MJPEG frame is a key frame and its size follows the quality: those settings do not apply.
        EXPECT_FALSE(w.isEnabled(IDC_KEYFRAME));
        EXPECT_FALSE(w.isEnabled(IDC_DATARATE));
        // One step up moves 40 to 41, and the record must then hold 4100.
        w.pressUpDown(IDC_QUALITY_ARROWS, true);
        EXPECT_EQ(w.text(IDC_QUALITY), "41");
        w.click(ui::IDOK);
    }));
    EXPECT_EQ(cv.lQ, 4100);
    // Greyed controls still keep their values: the interval and the data rate come back from OK as
    // they went in, although MJPEG uses neither.
    EXPECT_EQ(cv.lKey, 5);
    EXPECT_EQ(cv.lDataRate, 700);
}

namespace {

// A compressor that offers every setting, as an inter-frame compressor would; it compresses with MJPEG.
class AllSettings final : public Compressor {
public:
    AllSettings()
    {
        // This is a copy, so the new handler, description and capabilities below leave the MJPEG
        // compressor's own info as it was.
        m_info = m_mjpeg->info();
        m_info.fccHandler = records::makeFourCC("TSTC");
        m_info.description = "Every setting";
        m_info.capabilities = CapQuality | CapKeyFrames | CapDataRate;
    }
    const CompressorInfo& info() const override { return m_info; }
    std::unique_ptr<CompressorInstance> open() const override { return m_mjpeg->open(); }
    bool selfTest() const override { return true; }

private:
    // Initialised before the constructor body runs, which reads info() through it.
    std::shared_ptr<const Compressor> m_mjpeg { makeMjpegCompressor() };
    CompressorInfo m_info;
};

} // namespace

TEST_F(Chooser, KeyFrameAndDataRateSettingsReachTheRecord)
{
    auto compressor = std::make_shared<AllSettings>();
    // The registry is shared by the whole process, so the entry added here is visible to other
    // tests until it is removed below.
    ASSERT_TRUE(Registry::installed().add(compressor));
    bool ok = choose([](Window& w) {
        auto items = w.comboItems(IDC_COMPRESSOR);
        auto it = std::find(items.begin(), items.end(), "Every setting");
        ASSERT_NE(it, items.end());
        w.selectComboItem(IDC_COMPRESSOR, int(it - items.begin()));
        ASSERT_TRUE(w.isEnabled(IDC_KEYFRAME));
        // A compressor that codes differences starts on its own key-frame interval.
        EXPECT_TRUE(w.isChecked(IDC_KEYFRAME));
        EXPECT_EQ(w.text(IDC_KEYFRAME_EVERY), "1");
        // The box starts checked: the first click clears it and greys the interval, the second
        // checks it again so that the interval can be typed.
        w.click(IDC_KEYFRAME);
        EXPECT_FALSE(w.isEnabled(IDC_KEYFRAME_EVERY)); // until the box is checked again
        w.click(IDC_KEYFRAME);
        EXPECT_TRUE(w.isEnabled(IDC_KEYFRAME_EVERY));
        w.type(IDC_KEYFRAME_EVERY, "12");
        // Checks the data rate box before the number is typed.
        w.click(IDC_DATARATE);
        w.type(IDC_DATARATE_KB, "900");
        w.click(ui::IDOK);
    });
    // Comes before the first ASSERT after the chooser, so that a failed run cannot leave the test
    // compressor in the list for later tests.
    Registry::installed().remove(ICTYPE_VIDEO, compressor->info().fccHandler);
    ASSERT_TRUE(ok);
    EXPECT_EQ(cv.fccHandler, records::makeFourCC("TSTC"));
    EXPECT_NE(cv.hic, 0u);
    EXPECT_EQ(cv.lKey, 12);
    EXPECT_EQ(cv.lDataRate, 900);
}

TEST_F(Chooser, CancelLeavesTheRecordByteForByte)
{
    const std::pair<const char*, std::function<void(Window&)>> closes[] = {
        { "Cancel", [](Window& w) { w.click(ui::IDCANCEL); } },
        { "Esc", [](Window& w) { w.pressEscape(); } },
        { "close box", [](Window& w) { w.closeBox(); } },
    };
    cv.dwFlags = ICMF_COMPVARS_VALID;
    cv.fccType = ICTYPE_VIDEO;
    cv.fccHandler = FOURCC_MJPG;
    // A real open handle is needed, because the test must show that cancelling neither replaces
    // nor closes it.
    cv.hic = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG);
    cv.lQ = 8000;
    cv.lKey = 3;
    ASSERT_NE(cv.hic, 0u);
    for (const auto& [name, closeWith] : closes) {
        SCOPED_TRACE(name);
        // Taken anew in each pass, so a failure is reported for the way of closing that caused it.
        const COMPVARS before = cv;
        // clang before 16 cannot capture a structured binding, so the lambda captures a plain reference.
        const auto& close = closeWith;
        bool ok = choose([&close](Window& w) {
            // Accepting full frames would close the compressor and zero the handle. Cancelling
            // from this state therefore shows that nothing is carried out before OK.
            w.selectComboItem(IDC_COMPRESSOR, 0);
            w.type(IDC_QUALITY, "10");
            w.click(IDC_KEYFRAME);
            close(w);
        });
        EXPECT_FALSE(ok);
        // Compares the whole record, so a change to a field not named in this test is caught too.
        // It cannot see whether the handle still works, which is why the format is asked for
        // below.
        EXPECT_EQ(std::memcmp(&before, &cv, sizeof cv), 0);
        records::BITMAPINFO in {};
        in.bmiHeader.biWidth = 64;
        in.bmiHeader.biHeight = 48;
        in.bmiHeader.biBitCount = 24;
        EXPECT_EQ(ICCompressGetFormatSize(cv.hic, &in), 40); // the chosen compressor is still open
    }
}

TEST_F(Chooser, RefusesAQualityOutOfRange)
{
    std::string boxText;
    bool ok = choose([&boxText](Window& w) {
        // The refused OK brings the script in again for the message box. This branch must come
        // first, since the box has none of the chooser's controls.
        if (w.kind() == Kind::MessageBox) {
            boxText = w.messageText();
            w.click(ui::IDOK);
            return;
        }
        w.selectComboItem(IDC_COMPRESSOR, mjpegItem(w));
        w.type(IDC_QUALITY, "150");
        w.click(ui::IDOK); // refused: the box, and the chooser stays open
        EXPECT_TRUE(w.isOpen());
        // The chooser is still open after the refusal, so the script has to close it; this is also
        // why choose() returns false.
        w.click(ui::IDCANCEL);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(boxText, "Please enter an integer between 0 and 100.");
    EXPECT_EQ(cv.hic, 0u);
}

TEST_F(Chooser, PreviewShowsTheCompressedSizeAtTheChosenQuality)
{
    // atol reads the digits at the start of the text and gives 0 when there are none. The full
    // frames text starts with a word, so it is kept as a string and compared whole.
    auto bytesShown = [](Window& w) { return std::atol(w.text(IDC_PREVIEW_TEXT).c_str()); };
    long low = 0, high = 0;
    std::string fullFrames;
    choose([&](Window& w) {
        EXPECT_TRUE(w.isVisible(IDC_PREVIEW));
        w.click(IDC_PREVIEW);
        fullFrames = w.text(IDC_PREVIEW_TEXT);
        w.selectComboItem(IDC_COMPRESSOR, mjpegItem(w));
        // The quality is typed before each click on the preview, and the text is read after it, so
        // each number belongs to the quality just entered.
        w.type(IDC_QUALITY, "10");
        w.click(IDC_PREVIEW);
        low = bytesShown(w);
        w.type(IDC_QUALITY, "95");
        w.click(IDC_PREVIEW);
        high = bytesShown(w);
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(fullFrames, "Full frames: 57600 bytes per frame");
    // Also fails if the text did not start with a number, because bytesShown() then gives 0.
    EXPECT_GT(low, 0);
    EXPECT_GT(high, low);
    EXPECT_LT(high, 57600);
}

// Configure... opens MJPEG's own settings; what is kept there goes into the record's settings word, and the
// settings dialog opens on it again. Cancel in the settings dialog changes nothing.
TEST_F(Chooser, ConfigureSetsTheCompressorsOwnSettingsForTheChosenInstance)
{
    ASSERT_TRUE(choose([](Window& w) {
        // The Configure click further down opens this dialog and brings the same script in for it.
        // The return keeps the chooser's steps from running on the wrong window.
        if (w.caption() == MjpegSettingsTitle) {
            EXPECT_TRUE(w.isChecked(IDC_MJPEG_OPTIMISE)); // on by default
            EXPECT_FALSE(w.isChecked(IDC_MJPEG_STANDARD));
            EXPECT_EQ(w.text(IDC_MJPEG_STRIPS), "0");
            w.click(IDC_MJPEG_OPTIMISE);
            w.type(IDC_MJPEG_STRIPS, "4");
            w.click(ui::IDOK);
            return;
        }
        EXPECT_FALSE(w.isEnabled(IDC_CONFIGURE)); // full frames have no settings
        w.selectComboItem(IDC_COMPRESSOR, mjpegItem(w));
        ASSERT_TRUE(w.isEnabled(IDC_CONFIGURE));
        w.click(IDC_CONFIGURE);
        // OK in the settings dialog is not the end: the chooser's own OK is what accepts the run.
        w.click(ui::IDOK);
    }));
    // lpState carries the packed 32-bit settings word itself, not an address, which is why cbState
    // is 4.
    MjpegOptions kept = mjpegOptionsFromStateWord(cv.lpState);
    EXPECT_FALSE(kept.optimiseHuffman);
    EXPECT_EQ(kept.strips, 4);
    EXPECT_EQ(cv.cbState, 4);

    const HIC first = cv.hic;
    ASSERT_TRUE(choose([](Window& w) {
        if (w.caption() == MjpegSettingsTitle) {
            EXPECT_FALSE(w.isChecked(IDC_MJPEG_OPTIMISE)); // opens on the record's settings
            EXPECT_EQ(w.text(IDC_MJPEG_STRIPS), "4");
            // Changes the box and then cancels. Had the click been kept, optimiseHuffman would
            // read true after this run.
            w.click(IDC_MJPEG_OPTIMISE);
            w.click(ui::IDCANCEL);
            return;
        }
        w.click(IDC_CONFIGURE);
        w.click(ui::IDOK);
    }));
    // OK opens the compressor anew even when the choice is the same, so a handle copied before the
    // chooser ran must not be used after it.
    EXPECT_NE(cv.hic, first);
    kept = mjpegOptionsFromStateWord(cv.lpState);
    EXPECT_FALSE(kept.optimiseHuffman);
    EXPECT_EQ(kept.strips, 4);

    // A strip count out of range is refused in the settings dialog, which stays open.
    std::string boxText;
    // The script meets three kinds of window here: the chooser, the settings dialog and the
    // refusal's message box. Only the settings dialog is cancelled, so the chooser's OK still
    // makes this run succeed.
    ASSERT_TRUE(choose([&boxText](Window& w) {
        if (w.kind() == Kind::MessageBox) {
            boxText = w.messageText();
            w.click(ui::IDOK);
            return;
        }
        if (w.caption() == MjpegSettingsTitle) {
            w.type(IDC_MJPEG_STRIPS, "99");
            w.click(ui::IDOK);
            EXPECT_TRUE(w.isOpen());
            w.click(ui::IDCANCEL);
            return;
        }
        w.click(IDC_CONFIGURE);
        w.click(ui::IDOK);
    }));
    EXPECT_EQ(boxText, "Please enter an integer between 0 and 16.");
    EXPECT_EQ(mjpegOptionsFromStateWord(cv.lpState).strips, 4);
}

namespace {

// Like mjpegItem(), but for any description; -1 when the list has no such entry.
int itemOf(const Window& w, const std::string& description)
{
    auto items = w.comboItems(IDC_COMPRESSOR);
    auto it = std::find(items.begin(), items.end(), description);
    return it == items.end() ? -1 : int(it - items.begin());
}

// The stream format's bytes that the chooser's handle gives for 320x240 RGB24.
std::vector<uint8_t> formatOf(HIC hic)
{
    records::BITMAPINFO in {};
    in.bmiHeader.biWidth = 320;
    in.bmiHeader.biHeight = 240;
    in.bmiHeader.biBitCount = 24;
    const int32_t size = ICCompressGetFormatSize(hic, &in);
    // A refused format gives an empty vector.
    if (size <= 0)
        return {};
    // Sized by the answer and not by the header struct, because a compressor may put its own data
    // after the header.
    std::vector<uint8_t> format(static_cast<size_t>(size));
    ICCompressGetFormat(hic, &in, reinterpret_cast<records::BITMAPINFO*>(format.data()));
    return format;
}

} // namespace

TEST_F(Chooser, LibavCompressorsGreyWhatTheyIgnoreAndTheirSettingsReachTheRecordAndTheHandle)
{
    // FFV1: lossless, every frame a key frame: only its own settings apply.
    ASSERT_TRUE(choose([](Window& w) {
        if (w.caption() == "FFV1 Settings") {
            EXPECT_EQ(
                w.comboItems(IDC_FFV1_SLICES), (std::vector<std::string> { "1", "4", "6", "9", "12", "16", "24" }));
            // Positions count from 0, so 5 is the sixth entry, "16". Selecting 1 below picks "4".
            EXPECT_EQ(w.comboSelection(IDC_FFV1_SLICES), 5) << "16 slices by default";
            EXPECT_EQ(w.comboSelection(IDC_FFV1_CONTEXT), 0);
            EXPECT_EQ(w.comboSelection(IDC_FFV1_CODER), 0);
            w.selectComboItem(IDC_FFV1_SLICES, 1);
            w.selectComboItem(IDC_FFV1_CONTEXT, 1);
            w.click(ui::IDOK);
            return;
        }
        const int ffv1 = itemOf(w, "FFV1 lossless (libavcodec)");
        ASSERT_GT(ffv1, 0);
        EXPECT_FALSE(w.isEnabled(IDC_CONFIGURE)) << "full frames have no settings";
        w.selectComboItem(IDC_COMPRESSOR, ffv1);
        for (int id : { IDC_QUALITY, IDC_KEYFRAME, IDC_KEYFRAME_EVERY, IDC_DATARATE, IDC_DATARATE_KB })
            EXPECT_FALSE(w.isEnabled(id)) << id;
        ASSERT_TRUE(w.isEnabled(IDC_CONFIGURE));
        w.click(IDC_CONFIGURE);
        w.click(ui::IDOK);
    }));
    // What the script selected: 4 slices, the large context, and the coder left at its default.
    const Ffv1Settings chosen { 4, true, false };
    EXPECT_EQ(cv.fccHandler, FOURCC_FFV1);
    EXPECT_EQ(cv.lpState, packFfv1Settings(chosen));
    EXPECT_EQ(cv.cbState, 4);
    // The handle codes with them: its stream format (which holds FFV1's configuration record) is that of the
    // chosen settings, not of the defaults.
    const HIC fresh = ICOpen(ICTYPE_VIDEO, FOURCC_FFV1);
    // Must be read before ICSetState changes the same handle, or the comparison with the defaults
    // would compare the chosen settings with themselves.
    const std::vector<uint8_t> defaults = formatOf(fresh);
    EXPECT_TRUE(ICSetState(fresh, packFfv1Settings(chosen)));
    EXPECT_EQ(formatOf(cv.hic), formatOf(fresh));
    // Shows that the settings make a difference. Two handles that both ignored them, or both gave
    // no format, would pass the equality above.
    EXPECT_NE(formatOf(cv.hic), defaults);
    ICClose(fresh);

    // HuffYUV: the same, with left and plane prediction; the chosen one is in the stream format (the first byte
    // of its tables' header).
    ASSERT_TRUE(choose([](Window& w) {
        if (w.caption() == "HuffYUV Settings") {
            EXPECT_EQ(w.comboItems(IDC_HUFFYUV_PREDICTION), (std::vector<std::string> { "Left (faster)", "Plane" }));
            EXPECT_EQ(w.comboSelection(IDC_HUFFYUV_PREDICTION), 0) << "left by default";
            w.selectComboItem(IDC_HUFFYUV_PREDICTION, 1);
            w.click(ui::IDOK);
            return;
        }
        const int huffyuv = itemOf(w, "HuffYUV lossless RGB (libavcodec)");
        ASSERT_GT(huffyuv, 0);
        // The record still holds FFV1 and its settings word from the run before; OK must replace
        // both.
        w.selectComboItem(IDC_COMPRESSOR, huffyuv);
        for (int id : { IDC_QUALITY, IDC_KEYFRAME, IDC_KEYFRAME_EVERY, IDC_DATARATE, IDC_DATARATE_KB })
            EXPECT_FALSE(w.isEnabled(id)) << id;
        ASSERT_TRUE(w.isEnabled(IDC_CONFIGURE));
        w.click(IDC_CONFIGURE);
        w.click(IDC_PREVIEW);
        EXPECT_NE(w.text(IDC_PREVIEW_TEXT).find(" bytes per frame ("), std::string::npos) << w.text(IDC_PREVIEW_TEXT);
        w.click(ui::IDOK);
    }));
    EXPECT_EQ(cv.fccHandler, FOURCC_HFYU);
    EXPECT_EQ(cv.lpState, packHuffyuvSettings({ HuffyuvPrediction::Plane }));
    const HIC leftHuffyuv = ICOpen(ICTYPE_VIDEO, FOURCC_HFYU);
    EXPECT_NE(formatOf(cv.hic), formatOf(leftHuffyuv));
    ICClose(leftHuffyuv);

    // H.264: every control means something; a newly picked compressor starts on its own defaults, and a
    // cancelled settings dialog changes nothing.
    int settingsOpened = 0;
    ASSERT_TRUE(choose([&settingsOpened](Window& w) {
        if (w.caption() == "H.264 Settings") {
            ++settingsOpened;
            // Expected on both openings. If the first one's Cancel had kept preset 3, the second
            // would open on 3.
            EXPECT_EQ(w.comboSelection(IDC_H264_PRESET), H264DefaultPreset);
            w.selectComboItem(IDC_H264_PRESET, 3);
            w.click(settingsOpened == 1 ? ui::IDCANCEL : ui::IDOK);
            return;
        }
        const int h264 = itemOf(w, "H.264 (libx264)");
        ASSERT_GT(h264, 0);
        w.selectComboItem(IDC_COMPRESSOR, h264);
        for (int id : { IDC_QUALITY, IDC_KEYFRAME, IDC_KEYFRAME_EVERY, IDC_DATARATE, IDC_CONFIGURE })
            EXPECT_TRUE(w.isEnabled(id)) << id;
        EXPECT_EQ(w.text(IDC_QUALITY), "55") << "CRF 23";
        EXPECT_TRUE(w.isChecked(IDC_KEYFRAME));
        EXPECT_EQ(w.text(IDC_KEYFRAME_EVERY), "250");
        // The two clicks go to the two branches above: the first settings dialog is cancelled, the
        // second accepted.
        w.click(IDC_CONFIGURE);
        w.click(IDC_CONFIGURE);
        w.click(IDC_PREVIEW);
        EXPECT_NE(w.text(IDC_PREVIEW_TEXT).find(" bytes per frame ("), std::string::npos) << w.text(IDC_PREVIEW_TEXT);
        w.click(IDC_DATARATE);
        w.type(IDC_DATARATE_KB, "2000");
        w.click(ui::IDOK);
    }));
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_EQ(cv.fccHandler, FOURCC_H264);
    // The 55 shown in the dialog, in hundredths.
    EXPECT_EQ(cv.lQ, 5500);
    EXPECT_EQ(cv.lKey, 250);
    EXPECT_EQ(cv.lDataRate, 2000);
    EXPECT_EQ(h264PresetFromState(cv.lpState), 3) << "faster, from the dialog's OK";
}
