/*
 * Checks acmFormatChoose and acmMetrics by running the real modal dialog with a script in the
 * user's place. A test fills an ACMFORMATCHOOSE that points at its own format buffer, installs a
 * ScopedScript and calls acmFormatChoose; the script reads the combo boxes and clicks while that
 * call is still running. Afterwards the test compares the return code, the texts in the record and
 * the buffer. The script has to be in place before the call and has to close the dialog, or the
 * call does not come back. Windows that the watchdog reports are gathered in the fixture and fail
 * the test at its end.
 */
#include "platform/audio/FormatChooser.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/ToneSource.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QWidget>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace audio;
using records::WAVEFORMATEX;
using ui::automation::Window;

namespace {

// A buffer of exactly sizeof(WAVEFORMATEX) bytes for the chooser, fenced by bytes it must never touch.
struct FencedFormat {
    // Not zero, so that a stray zero written beside the format shows as well.
    static constexpr uint8_t Fence = 0xA5;
    std::array<uint8_t, 8> before;
    WAVEFORMATEX format;
    std::array<uint8_t, 8> after;
    FencedFormat(const WAVEFORMATEX& f)
        : format(f)
    {
        before.fill(Fence);
        after.fill(Fence);
    }
    bool fencesIntact() const
    {
        // One index serves both arrays because they have the same length; resizing only one would
        // skip bytes or read past the end.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != Fence || after[i] != Fence)
                return false;
        return true;
    }
};

// The order matters: tests select entries by index and expect these positions, 0 for 11025 Hz, 1
// for 22050 Hz and 2 for 44100 Hz. No two entries share a rate, so the rate alone tells which one
// was chosen.
const std::vector<WAVEFORMATEX> ThreeFormats { makePcmFormat(11025, 8, 1), makePcmFormat(22050, 16, 1),
    makePcmFormat(44100, 16, 2) };

class FormatChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback only stores the report, since it may come while a dialog is open; TearDown
        // turns it into a failure.
        ui::automation::setWatchdog(2000, [this](const std::string& what) { unexpected.push_back(what); });
    }
    void TearDown() override
    {
        // The callback holds this fixture's pointer, so it is replaced before the fixture is
        // destroyed.
        ui::automation::setWatchdog(-1, {});
        // front() is evaluated only when the check fails, that is, when the vector has an entry.
        EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    }

    // Builds a valid request that a test may then spoil. The record keeps a pointer into `buffer`,
    // so the buffer must outlive it.
    ACMFORMATCHOOSE record(FencedFormat& buffer, uint32_t style = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT)
    {
        ACMFORMATCHOOSE afc;
        afc.cbStruct = sizeof afc;
        afc.fdwStyle = style;
        afc.pwfx = &buffer.format;
        // The exact size, with no room to spare: a longer write lands in the fence behind the
        // format.
        afc.cbwfx = sizeof(WAVEFORMATEX);
        afc.pszTitle = "Audio Format Setup";
        return afc;
    }

    // Runs the chooser on `list` with a script that sees it; counts the dialogs it opened.
    uint32_t choose(ACMFORMATCHOOSE& afc, std::vector<WAVEFORMATEX> list, std::function<void(Window&)> script)
    {
        // Lives until acmFormatChoose has returned, as the dialog runs inside that call.
        ui::automation::ScopedScript scoped([&](Window& w) {
            ++opened;
            script(w);
        });
        return acmFormatChoose(&afc, [list] { return list; });
    }

    // Counts only dialogs opened through choose(); tests that install their own script leave it at
    // 0.
    int opened { 0 };
    std::vector<std::string> unexpected;
};

} // namespace

TEST_F(FormatChooser, OpensOnTheCurrentFormatAndOkWritesTheChosenOneWithinTheBuffer)
{
    FencedFormat buffer(makePcmFormat(22050, 16, 1));
    ACMFORMATCHOOSE afc = record(buffer);
    std::vector<std::string> items;
    uint32_t result = choose(afc, ThreeFormats, [&](Window& w) {
        EXPECT_EQ(w.caption(), "Audio Format Setup");
        EXPECT_EQ(w.comboItems(IDC_FORMAT_TAG), std::vector<std::string> { "PCM" });
        items = w.comboItems(IDC_ATTRIBUTES);
        EXPECT_EQ(w.comboSelection(IDC_ATTRIBUTES), 1);
        // Moves away from the initial entry 1, so that a result taken from the starting format
        // would be noticed.
        w.selectComboItem(IDC_ATTRIBUTES, 2);
        w.click(ui::IDOK);
    });
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(result, MMSYSERR_NOERROR);
    // The data rate is bytes per second divided by 1024 and rounded to nearest: 11025 / 1024 =
    // 10.77 gives 11, and 44100 * 4 / 1024 = 172.27 gives 172. The extra parentheses keep the
    // macro from splitting the list at its commas.
    EXPECT_EQ(items,
        (std::vector<std::string> { "11.025 kHz, 8 Bit, Mono   11 KB/sec", "22.050 kHz, 16 Bit, Mono   43 KB/sec",
            "44.100 kHz, 16 Bit, Stereo   172 KB/sec" }));
    EXPECT_TRUE(sameFormat(buffer.format, makePcmFormat(44100, 16, 2)));
    EXPECT_EQ(buffer.format.cbSize, 0);
    EXPECT_TRUE(buffer.fencesIntact());
    EXPECT_STREQ(afc.szFormatTag, "PCM");
    // The record gets the description without the data rate that the list line adds.
    EXPECT_STREQ(afc.szFormat, "44.100 kHz, 16 Bit, Stereo");
}

TEST_F(FormatChooser, CancelAndTheCloseBoxLeaveRecordAndBufferAsTheyWere)
{
    for (bool closeBox : { false, true }) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        FencedFormat buffer(makePcmFormat(11025, 8, 1));
        ACMFORMATCHOOSE afc = record(buffer);
        // A marker text: the field starts out empty, so without it a cleared field would look like
        // an untouched one.
        std::strcpy(afc.szFormat, "untouched");
        const FencedFormat bufferBefore = buffer;
        uint32_t result = choose(afc, ThreeFormats, [&](Window& w) {
            // Changes the selection first, so that a chooser writing on selection instead of on OK
            // is caught.
            w.selectComboItem(IDC_ATTRIBUTES, 2);
            closeBox ? w.closeBox() : w.click(ui::IDCANCEL);
        });
        EXPECT_EQ(result, ACMERR_CANCELED);
        EXPECT_STREQ(afc.szFormat, "untouched");
        EXPECT_STREQ(afc.szFormatTag, "");
        // Compares the format and both fences in one go.
        EXPECT_EQ(std::memcmp(&buffer, &bufferBefore, sizeof buffer), 0);
    }
}

TEST_F(FormatChooser, ListsOnlyValidFormatsOnceAndStartsOnTheNearestOrTheFirst)
{
    WAVEFORMATEX broken = makePcmFormat(22050, 16, 2);
    // 16-bit stereo needs 4 bytes per frame, so 2 contradicts the other fields.
    broken.nBlockAlign = 2;
    WAVEFORMATEX adpcm = makePcmFormat(22050, 16, 2);
    adpcm.wFormatTag = 2;
    std::vector<WAVEFORMATEX> offered = ThreeFormats;
    // The unwanted entries go near the front, so positions shift if one slips through: 44100 Hz is
    // entry 5 of the offered list but must be entry 2 of the shown one.
    offered.insert(offered.begin() + 1, { broken, adpcm, ThreeFormats[0] });

    struct Case {
        const char* what;
        uint32_t style;
        WAVEFORMATEX current;
        // Expected index in the filtered list. For 16000 Hz, 16-bit mono it is 1 although 11025 Hz
        // is closer in hertz (4975 away against 6050), because only 22050 Hz has the same bits and
        // channels. For 44100 Hz, 8-bit mono it is 2, although entry 0 shares bits and channels.
        int selection;
    } cases[] = {
        { "the same rate beats the same bits", ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT, makePcmFormat(44100, 8, 1), 2 },
        { "bits and channels at an unknown rate: nearest rate", ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT,
            makePcmFormat(16000, 16, 1), 1 },
        { "without INITTOWFXSTRUCT the first", 0, makePcmFormat(44100, 16, 2), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FencedFormat buffer(c.current);
        ACMFORMATCHOOSE afc = record(buffer, c.style);
        // No expected index has this value, so a script that did not run cannot pass.
        int selection = -2;
        size_t count = 0;
        choose(afc, offered, [&](Window& w) {
            count = w.comboItems(IDC_ATTRIBUTES).size();
            selection = w.comboSelection(IDC_ATTRIBUTES);
            w.click(ui::IDCANCEL);
        });
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(selection, c.selection);
    }
}

TEST_F(FormatChooser, EnumerationRestrictionKeepsMatchingFormatsOnly)
{
    FencedFormat buffer(makePcmFormat(44100, 16, 2));
    ACMFORMATCHOOSE afc = record(buffer);
    // Only its channel count may restrict the list, as only that flag is set; its 8000 Hz and 8
    // bits must not, or fewer than 14 formats would remain.
    WAVEFORMATEX mono = makePcmFormat(8000, 8, 1);
    afc.fdwEnum = ACM_FORMATENUMF_NCHANNELS;
    afc.pwfxEnum = &mono;
    std::vector<std::string> items;
    choose(afc, allPcmFormats(), [&](Window& w) {
        items = w.comboItems(IDC_ATTRIBUTES);
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(items.size(), 14u);
    for (const auto& item : items)
        EXPECT_NE(item.find("Mono"), std::string::npos) << item;
}

TEST_F(FormatChooser, AnInputWithoutFormatsOffersNothingToConfirm)
{
    FencedFormat buffer(makePcmFormat(22050, 8, 1));
    ACMFORMATCHOOSE afc = record(buffer);
    const FencedFormat bufferBefore = buffer;
    // A lister that returns an empty list, unlike a call without a lister, which falls back on the
    // sound input.
    uint32_t result = choose(afc, {}, [&](Window& w) {
        EXPECT_TRUE(w.comboItems(IDC_ATTRIBUTES).empty());
        EXPECT_FALSE(w.isEnabled(ui::IDOK));
        // Enter must not get round the disabled OK button, so the dialog has to be open still;
        // Cancel then ends it.
        w.pressEnter();
        EXPECT_TRUE(w.isOpen());
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(result, ACMERR_CANCELED);
    EXPECT_EQ(std::memcmp(&buffer, &bufferBefore, sizeof buffer), 0);
}

TEST_F(FormatChooser, RefusesBadRecordsBeforeAnyDialog)
{
    WAVEFORMATEX mono = makePcmFormat(8000, 8, 1);
    struct Case {
        const char* what;
        // Spoils one aspect of an otherwise valid record, so the result code can be traced to that
        // aspect.
        std::function<void(ACMFORMATCHOOSE&)> spoil;
        uint32_t result;
    } cases[] = {
        { "cbStruct of the 32-bit layout", [](ACMFORMATCHOOSE& a) { a.cbStruct = 232; }, MMSYSERR_INVALPARAM },
        { "no buffer", [](ACMFORMATCHOOSE& a) { a.pwfx = nullptr; }, MMSYSERR_INVALPARAM },
        { "buffer below a WAVEFORMATEX", [](ACMFORMATCHOOSE& a) { a.cbwfx = 16; }, ACMERR_NOTPOSSIBLE },
        { "unknown style bit", [](ACMFORMATCHOOSE& a) { a.fdwStyle |= 0x100; }, MMSYSERR_INVALFLAG },
        { "hook", [](ACMFORMATCHOOSE& a) { a.fdwStyle |= ACMFORMATCHOOSE_STYLEF_ENABLEHOOK; }, MMSYSERR_NOTSUPPORTED },
        { "template", [](ACMFORMATCHOOSE& a) { a.fdwStyle |= ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE; },
            MMSYSERR_NOTSUPPORTED },
        { "restriction without its format", [](ACMFORMATCHOOSE& a) { a.fdwEnum = ACM_FORMATENUMF_NCHANNELS; },
            MMSYSERR_INVALPARAM },
        { "restriction we cannot apply",
            [&](ACMFORMATCHOOSE& a) {
                a.fdwEnum = 0x00100000; // convertible from pwfxEnum
                // The format is supplied, so the refusal comes from the flag and not from a
                // missing pointer.
                a.pwfxEnum = &mono;
            },
            MMSYSERR_NOTSUPPORTED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FencedFormat buffer(makePcmFormat(22050, 8, 1));
        ACMFORMATCHOOSE afc = record(buffer);
        c.spoil(afc);
        // Clicking OK lets a dialog that opens by mistake end in a wrong result and a count
        // instead of blocking the test.
        EXPECT_EQ(choose(afc, ThreeFormats, [](Window& w) { w.click(ui::IDOK); }), c.result);
        EXPECT_TRUE(sameFormat(buffer.format, makePcmFormat(22050, 8, 1)));
    }
    EXPECT_EQ(acmFormatChoose(nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(opened, 0);
}

TEST_F(FormatChooser, WithoutAListItOffersWhatTheSoundInputRecords)
{
    timing::SystemClock clock;
    // The opened input is a temporary and is gone after this statement, before the chooser asks an
    // input itself.
    std::vector<WAVEFORMATEX> expected = openWaveInput(clock).input->supportedFormats();
    FencedFormat buffer(makePcmFormat(22050, 8, 1));
    ACMFORMATCHOOSE afc = record(buffer);
    size_t count = 0;
    ui::automation::ScopedScript scoped([&](Window& w) {
        count = w.comboItems(IDC_ATTRIBUTES).size();
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(acmFormatChoose(&afc), ACMERR_CANCELED);
    EXPECT_EQ(count, expected.size());
}

TEST_F(FormatChooser, ChoosingAnotherInputListsItsFormatsAndOkKeepsIt)
{
    InputChoice inputs;
    inputs.inputs = { { "default", "The default" }, { "hw:CARD=Loopback,DEV=0", "Loopback" }, { "tone", "" } };
    inputs.current = "default";
    // The two lists differ in length, 3 against 1, so a list not refilled after the input changes
    // is noticed.
    inputs.formatsOf = [](const std::string& name) {
        return name == "tone" ? ThreeFormats : std::vector<WAVEFORMATEX> { makePcmFormat(48000, 16, 2) };
    };
    std::vector<std::string> kept;
    inputs.keep = [&](const std::string& name) {
        kept.push_back(name);
        return platform::Status();
    };
    FencedFormat buffer(makePcmFormat(22050, 16, 1));
    ACMFORMATCHOOSE afc = record(buffer);
    std::vector<std::string> inputLines, before, after;
    ui::automation::ScopedScript scoped([&](Window& w) {
        inputLines = w.comboItems(IDC_SOUND_INPUT);
        before = w.comboItems(IDC_ATTRIBUTES);
        w.selectComboItem(IDC_SOUND_INPUT, 2);
        after = w.comboItems(IDC_ATTRIBUTES);
        w.click(ui::IDOK);
    });
    // The empty lister leaves the formats to inputs.formatsOf.
    EXPECT_EQ(acmFormatChoose(&afc, {}, &inputs), MMSYSERR_NOERROR);
    // An input without a description shows its bare name, with no trailing spaces.
    EXPECT_EQ(inputLines,
        (std::vector<std::string> { "default   The default", "hw:CARD=Loopback,DEV=0   Loopback", "tone" }));
    EXPECT_EQ(before.size(), 1u);
    EXPECT_EQ(after.size(), 3u);
    // The tone's list opens on the format nearest the one asked for: 22,050 Hz 16-bit mono.
    EXPECT_EQ(buffer.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(buffer.format.wBitsPerSample, 16);
    // One entry also means that keep ran once, and not for the input shown at first.
    EXPECT_EQ(kept, std::vector<std::string> { "tone" });
    EXPECT_TRUE(buffer.fencesIntact());

    // Cancel keeps nothing; OK on the same input keeps nothing new either.
    kept.clear();
    // Installed while the first script is still in scope; this newer one has to answer the next
    // dialog.
    ui::automation::ScopedScript cancel([&](Window& w) {
        w.selectComboItem(IDC_SOUND_INPUT, 1);
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(acmFormatChoose(&afc, {}, &inputs), ACMERR_CANCELED);
    EXPECT_TRUE(kept.empty());
}

TEST_F(FormatChooser, TheLevelMeterFollowsTheChosenInputAndSaysWhyOneCannotBeOpened)
{
    // Three inputs: a loud tone, a silent one, and one whose device refuses.
    struct Refusing final : WaveInput {
        std::string name() const override { return "busy"; }
        std::vector<WAVEFORMATEX> supportedFormats() override { return {}; }
        platform::Status open(const WAVEFORMATEX&, uint32_t, uint32_t) override
        {
            // The meter is expected to show this very text in place of a level.
            return platform::Status(platform::Code::Busy, "The device is busy.");
        }
        platform::Status start() override { return platform::Status(platform::Code::Busy, "The device is busy."); }
        ReadResult read(std::span<std::byte>) override { return {}; }
        bool bufferReady() override { return false; }
        void stop() override { }
        void close() override { }
        WAVEFORMATEX format() const override { return {}; }
        uint32_t bufferBytes() const override { return 0; }
        uint32_t bufferCount() const override { return 0; }
        uint64_t overruns() const override { return 0; }
        std::string lastError() const override { return {}; }
    };
    timing::SystemClock clock;
    InputChoice inputs;
    inputs.inputs = { { "loud", "" }, { "quiet", "" }, { "busy", "" } };
    inputs.current = "loud";
    // The same format for all three inputs, so the readings differ only through the input.
    inputs.formatsOf = [](const std::string&) { return std::vector<WAVEFORMATEX> { makePcmFormat(22050, 16, 1) }; };
    // Hands the chooser a new source that it owns. The tone refers to `clock`, which is declared
    // outside the dialog call and outlives it.
    inputs.openForLevel = [&](const std::string& name) -> std::unique_ptr<WaveInput> {
        if (name == "busy")
            return std::make_unique<Refusing>();
        return std::make_unique<ToneSource>(
            clock, ToneSource::Options { { 440.0, 660.0 }, name == "loud" ? 0.5 : 0.0 });
    };
    FencedFormat buffer(makePcmFormat(22050, 16, 1));
    ACMFORMATCHOOSE afc = record(buffer);
    struct Reading {
        int value;
        std::string text;
    };
    std::vector<Reading> readings;
    ui::automation::ScopedScript scoped([&](Window& w) {
        auto* meter = QApplication::activeModalWidget()->findChild<QProgressBar*>("1104");
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->accessibleName(), "Sound level");
        auto read = [&] {
            // A few buffers of a twentieth of a second each come in meanwhile.
            QElapsedTimer waited;
            waited.start();
            // Events must be processed while waiting, since the dialog's own loop is held up by
            // this script; a plain sleep would freeze the meter. At 50 ms a buffer, 400 ms leaves
            // room for about eight.
            while (waited.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            readings.push_back({ meter->value(), meter->text().toStdString() });
        };
        read();
        w.selectComboItem(IDC_SOUND_INPUT, 1);
        read();
        w.selectComboItem(IDC_SOUND_INPUT, 2);
        read();
        w.click(ui::IDCANCEL);
    });
    EXPECT_EQ(acmFormatChoose(&afc, {}, &inputs), ACMERR_CANCELED);
    // An ASSERT inside the script leaves only the script, so the count is checked before the
    // readings are indexed.
    ASSERT_EQ(readings.size(), 3u);
    // 20 * log10(0.5) = -6.02, shown as -6.
    EXPECT_EQ(readings[0].value, -6) << "a tone at half of full scale peaks at -6 dB";
    EXPECT_EQ(readings[0].text, "-6 dB");
    // Silence has no finite level in dB, so the meter shows a fixed -60 and a word instead of a
    // number.
    EXPECT_EQ(readings[1].value, -60);
    EXPECT_EQ(readings[1].text, "silent");
    EXPECT_EQ(readings[2].text, "The device is busy.");
}

TEST(AcmMetrics, ReportsTheLargestFormatOnlyForNoObject)
{
    uint32_t n = 0;
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &n), MMSYSERR_NOERROR);
    EXPECT_EQ(n, sizeof(WAVEFORMATEX));
    // Its address merely serves as a handle that is not null.
    int object = 0;
    // A marker: the refused calls below must leave it as it is, which the last check confirms.
    n = 7;
    EXPECT_EQ(acmMetrics(&object, ACM_METRIC_MAX_SIZE_FORMAT, &n), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmMetrics(nullptr, 51, &n), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(n, 7u);
}
