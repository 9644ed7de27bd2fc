/*
 * Moves the capture options between the global CaptureOptions and the dialog's controls, by way of
 * member fields. OnInitDialog fills the fields from the options and pushes them to the controls;
 * OnOK pulls the controls back, parses and clamps the texts, and only then closes. DoDataExchange
 * is the one table that pairs controls with fields for both directions. The free functions turn
 * numbers into text and back without depending on the locale, and the number readers ignore
 * whatever follows the number, such as the " sec" unit.
 */
#include "config/OptionsDlg.h"

#include "config/CaptureOptions.h"
#include "config/SettingRanges.h"
#include "res/ResourceIds.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

namespace config {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view skipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.substr(i);
}

} // namespace

std::string FormatInterleave(double seconds)
{
    // Not printf: Qt puts the process into the user's locale, which may write a decimal comma.
    char digits[64];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    // A number too long for the buffer, such as 1e100 written out in full, shows as 0.00.
    std::string number = ec == std::errc {} ? std::string(digits, end) : std::string("0.00");
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), ' ');
    return number + " sec";
}

bool ReadLeadingNumber(std::string_view text, double& value)
{
    text = skipBlanks(text);
    bool negative = false;
    // The sign is taken by hand because from_chars does not accept a leading plus.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
        // from_chars reads a minus itself, so without this test "+-5" would pass as a number.
        if (!text.empty() && (text[0] == '+' || text[0] == '-'))
            return false;
    }
    double number = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end == text.data())
        return false;
    // Digits were found but do not fit a double, as in "1e999". Like the other failures, this
    // leaves the caller's value untouched.
    if (ec == std::errc::result_out_of_range)
        return false;
    value = negative ? -number : number;
    return true;
}

int ReadLeadingInteger(std::string_view text)
{
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Counted towards the negative end, which holds one more value than the positive one.
    constexpr int64_t least = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // 64 bits leave room for the step that crosses the limit: after "214748364", one more 9
        // gives -2147483649, which is then pulled back to -2147483648 and ends the loop.
        value = value * 10 - (c - '0');
        if (value < least) {
            value = least;
            break;
        }
    }
    // The negative end has no positive counterpart in 32 bits: "2147483648" counts to -2147483648
    // and so becomes 2147483647, while "-2147483648" is returned exactly.
    if (!negative)
        value = value < -int64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : -value;
    return static_cast<int>(value);
}

COptionsDlg::COptionsDlg(StatusWindowSwitch statusWindow)
    : ui::Dialog(res::IDD_OPTIONS)
    , m_statusWindow(std::move(statusWindow))
{
    onClicked(res::IDC_DEFAULT_INTERLEAVE, [this] { OnDefaultInterleave(); });
}

void COptionsDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.control(res::IDC_INTERLEAVE, m_cbInterleave);
    dx.check(res::IDC_CAPTURE_SUMMARY, m_bCaptureSummary);
    dx.check(res::IDC_PREALLOCATE, m_bPreallocate);
    dx.check(res::IDC_SYNC_VIDEO_TO_AUDIO, m_bSyncVideoToAudio);
    dx.check(res::IDC_WARN_OVERWRITE, m_bWarnOverwrite);
    dx.check(res::IDC_PROMPT_BEFORE_CAPTURE, m_bPromptBeforeCapture);
    dx.check(res::IDC_DEFAULT_INTERLEAVE, m_bDefaultInterleave);
    dx.comboText(res::IDC_INTERLEAVE, m_strInterleave);
    dx.check(res::IDC_SAMPLE_HEADER, m_bSampleHeader);
    dx.check(res::IDC_SET_CAPTURED_RATE, m_bSetCapturedRate);
    dx.text(res::IDC_VIDEO_BUFFERS, m_strVideoBuffers);
    dx.text(res::IDC_AUDIO_BUFFERS, m_strAudioBuffers);
    dx.text(res::IDC_CYCLES, m_strCycles);
    dx.radio(res::IDC_STATUS_WINDOW, m_nStatusDisplay);
}

bool COptionsDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    // The list entries below come from the same formatter, so a stored 0.5 reads exactly like the
    // entry "0.50 sec".
    m_strInterleave = FormatInterleave(CaptureOptions.audioInterleaveSeconds);

    const int32_t flags = CaptureOptions.optionFlags;
    // Reduces a flag bit of any value to the checked or unchecked state that a box takes.
    auto state = [flags](int32_t flag) { return (flags & flag) ? ui::BST_CHECKED : ui::BST_UNCHECKED; };
    m_bCaptureSummary = state(OptCaptureSummary);
    m_bPreallocate = state(OptPreallocate);
    m_bSyncVideoToAudio = state(OptSyncVideoToAudio);
    m_bWarnOverwrite = state(OptWarnOverwrite);
    m_bPromptBeforeCapture = state(OptPromptBeforeCapture);
    m_bDefaultInterleave = state(OptDefaultInterleave);
    m_bSampleHeader = state(OptSampleHeader);
    m_bSetCapturedRate = state(OptSetCapturedRate);
    m_nStatusDisplay = CaptureOptions.statusDisplay;

    m_strVideoBuffers = std::to_string(CaptureOptions.videoBufferCount);
    m_strAudioBuffers = std::to_string(CaptureOptions.audioBufferCount);
    m_strCycles = std::to_string(CaptureOptions.cycleCount);

    // 0.25 to 2.00 seconds in steps of 0.05; counted in hundredths so that no step drifts.
    for (int hundredths = 25; hundredths <= 200; hundredths += 5)
        m_cbInterleave.AddString(FormatInterleave(hundredths / 100.0));

    // The list can be used only while the default interleave is not ticked; OnDefaultInterleave
    // keeps to the same rule after each click.
    m_cbInterleave.EnableWindow(!m_bDefaultInterleave);

    // Comes after the fields and the list entries are set, since this is what carries the fields
    // to the controls.
    UpdateData(false);
    BringWindowToTop();
    return true;
}

void COptionsDlg::OnDefaultInterleave()
{
    // Fetches the box's new state first; the field still holds the one from before the click.
    UpdateData(true);
    m_cbInterleave.EnableWindow(!m_bDefaultInterleave);
    UpdateData(false);
}

void COptionsDlg::OnOK()
{
    // When the exchange fails, the dialog stays open and CaptureOptions is not touched.
    if (!UpdateData(true))
        return;

    // No selection shows no text: the length stays as it was.
    ReadLeadingNumber(m_cbInterleave.GetWindowText(), CaptureOptions.audioInterleaveSeconds);

    // The switch is empty by default, and calling an empty std::function throws.
    if (m_statusWindow)
        m_statusWindow(m_nStatusDisplay == StatusWindow);
    CaptureOptions.statusDisplay = m_nStatusDisplay;

    // The flags are rebuilt from zero, so a bit without a row here is cleared on OK. A new option
    // needs its row here as well as its lines in DoDataExchange and OnInitDialog.
    const std::pair<int, int32_t> boxes[] = {
        { m_bPromptBeforeCapture, OptPromptBeforeCapture },
        { m_bCaptureSummary, OptCaptureSummary },
        { m_bPreallocate, OptPreallocate },
        { m_bWarnOverwrite, OptWarnOverwrite },
        { m_bDefaultInterleave, OptDefaultInterleave },
        { m_bSyncVideoToAudio, OptSyncVideoToAudio },
        { m_bSampleHeader, OptSampleHeader },
        { m_bSetCapturedRate, OptSetCapturedRate },
    };
    int32_t flags = 0;
    for (const auto& [checked, flag] : boxes)
        if (checked)
            flags |= flag;
    CaptureOptions.optionFlags = flags;

    // Forced into range without a message, as the session page does with its input.
    CaptureOptions.videoBufferCount = VideoBufferCountRange.clamp(ReadLeadingInteger(m_strVideoBuffers));
    // A text without digits reads as 0 and goes through the same clamp, so an emptied field still
    // ends up within the range.
    CaptureOptions.audioBufferCount = AudioBufferCountRange.clamp(ReadLeadingInteger(m_strAudioBuffers));
    CaptureOptions.cycleCount = CycleCountRange.clamp(ReadLeadingInteger(m_strCycles));

    // Last, once every option has been stored, so whoever sees the dialog end with OK finds the
    // new values in place.
    EndDialog(ui::IDOK);
}

} // namespace config
