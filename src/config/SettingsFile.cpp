/*
 * Turns the sessions, the options and a recording's set-up into lines of "key = value" and back.
 * FormatSettings spells the keys on the way out, and keysFor and addSetupKeys spell them again on
 * the way in, so a key changed on one side must change on the other. Reading collects the text
 * with poll and read, then ParseSettings fills copies through a table of functions; the global
 * sessionTable and CaptureOptions are assigned only after the whole text was accepted. Saving
 * formats these same globals and renames a finished temporary file over the old one.
 */
#include "config/SettingsFile.h"

#include "config/SettingRanges.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace config {

namespace {

constexpr int32_t KnownSessionFlags = SessionTimeLimit | SessionEnabled | SessionTimerEnabled | SessionSecsPerFrame;
constexpr int32_t KnownOptionFlags = OptPromptBeforeCapture | OptCaptureSummary | OptPreallocate | OptWarnOverwrite
    | OptDefaultInterleave | OptSyncVideoToAudio | OptSampleHeader | OptSetCapturedRate;
constexpr size_t MaxSettingsBytes = 1 << 20; // far beyond any real file; refuses to read a wrong file whole

bool isBlank(char c)
{
    // A carriage return counts as blank, so a line ending in CR LF loses its CR in trim, although
    // ParseSettings splits at '\n' alone.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The shortest text that from_chars reads back as the same double, independent of the locale:
// 29.97 is written as "29.97".
std::string formatDouble(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc {} ? std::string(buffer, end) : std::string("0");
}

// The cast to unsigned writes the bits without a minus sign: SessionEnabled with
// SessionTimerEnabled, 2 + 4, gives "0x6". An int32_t has at most eight hex digits, so the buffer
// cannot run out.
std::string formatHex(int32_t value)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, uint32_t(value), 16);
    return "0x" + std::string(buffer, end);
}

// Accepts the text only if all of it is one number: "12x" stops short of the end, and "3000000000"
// overflows int32_t, so both give nullopt. Blanks must be trimmed off before.
std::optional<int32_t> parseInteger(std::string_view s, bool hexAllowed)
{
    int base = 10;
    // A bare "0x" does not count as a prefix; it goes on as decimal, stops at the x and is
    // refused. The length test also leaves at least one digit place for front() below.
    if (hexAllowed && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
        // from_chars takes a minus sign itself, so without this test "0x-5" would be read as -5.
        if (s.front() == '-' || s.front() == '+')
            return std::nullopt;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc {} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view s)
{
    double value = 0.0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan" as numbers; isfinite turns them away here, before a
    // range is asked.
    if (s.empty() || ec != std::errc {} || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A value is trimmed when read and loses one pair of outer quotes, so a name with a blank or a
// quote at either end needs a pair of its own to come back unchanged. Blanks inside survive
// without it, and an empty name is written as nothing after the '='.
bool needsQuotes(std::string_view name)
{
    return !name.empty()
        && (isBlank(name.front()) || isBlank(name.back()) || name.front() == '"' || name.back() == '"');
}

// One key of the file: its text, and what it does with a value (an empty result means accepted).
struct Key {
    std::string name;
    // Holds a reference to the field it fills, so it must not outlive the record that was given to
    // keysFor or addSetupKeys.
    std::function<std::string(std::string_view)> apply;
};

// Builds the function for a whole-number key. The range is captured by value and the target by
// reference; a refused value leaves the target as it was, and the text returned continues a
// message that begins with the key's name.
std::function<std::string(std::string_view)> integerIn(int32_t& target, SettingRange<int32_t> range, bool hex = false)
{
    return [&target, range, hex](std::string_view value) -> std::string {
        auto n = parseInteger(value, hex);
        if (!n)
            return "is not a whole number";
        if (!range.contains(*n))
            return DescribeRange(range);
        target = *n;
        return {};
    };
}

std::function<std::string(std::string_view)> numberIn(double& target, SettingRange<double> range)
{
    return [&target, range](std::string_view value) -> std::string {
        auto d = parseDouble(value);
        if (!d)
            return "is not a number";
        if (!range.contains(*d))
            return DescribeRange(range);
        target = *d;
        return {};
    };
}

std::function<std::string(std::string_view)> flagsOf(int32_t& target, int32_t known)
{
    return [&target, known](std::string_view value) -> std::string {
        auto n = parseInteger(value, true);
        if (!n)
            return "is not a whole number";
        // Any bit outside the known ones refuses the whole value: the session flags add up to 0xf,
        // so 0x10 fails. A negative number fails too, through its high bits.
        if (*n & ~known)
            return "holds unknown flags";
        target = *n;
        return {};
    };
}

// Takes off one outer pair only, so a name that has quotes itself, written as ""a"", comes back as
// "a" with its own pair. A single quote character is too short to be a pair and stays.
std::string unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string quotedIfNeeded(const std::string& text)
{
    return needsQuotes(text) ? "\"" + text + "\"" : text;
}

// Checks the value in a local first, so the optional stays unset unless the value is accepted.
// That keeps "not given" apart from a given 0.
std::function<std::string(std::string_view)> optionalIn(std::optional<int32_t>& target, SettingRange<int32_t> range)
{
    return [&target, range](std::string_view value) -> std::string {
        int32_t n = 0;
        if (std::string why = integerIn(n, range)(value); !why.empty())
            return why;
        target = n;
        return {};
    };
}

std::function<std::string(std::string_view)> textOf(std::optional<std::string>& target)
{
    return [&target](std::string_view value) -> std::string {
        std::string text = unquoted(value);
        if (text.find('\0') != std::string::npos)
            return "holds a NUL character";
        target = std::move(text);
        return {};
    };
}

// The keys of a recording's set-up; whether what they name exists is for the main window to say.
void addSetupKeys(std::vector<Key>& keys, CaptureSetup& setup)
{
    // The test for an empty name comes after textOf has stored it. The refusal makes ParseSettings
    // drop the whole new set-up, so the empty name does not reach the caller.
    keys.push_back({ "driver.name", [&setup](std::string_view value) -> std::string {
                        if (std::string why = textOf(setup.driverName)(value); !why.empty())
                            return why;
                        return setup.driverName->empty() ? "needs a driver's name" : "";
                    } });
    keys.push_back({ "driver.node", textOf(setup.driverNode) });
    keys.push_back({ "video.format", [&setup](std::string_view value) -> std::string {
                        auto format = ParseVideoFormat(std::string(value));
                        if (!format)
                            return "is not \"width x height pixel format\" (as in 1920x1080 RGB24)";
                        if (!VideoSideRange.contains(format->width) || !VideoSideRange.contains(format->height))
                            return "must have sides of " + std::to_string(VideoSideRange.low) + " to "
                                + std::to_string(VideoSideRange.high) + " pixels";
                        setup.videoFormat = format;
                        return {};
                    } });
    // The value is kept as it stands, without taking quotes off; FormatSettings likewise writes it
    // without adding them.
    keys.push_back({ "compressor", [&setup](std::string_view value) -> std::string {
                        if (value.empty())
                            return "needs a compressor's FourCC, or none";
                        setup.compressor = std::string(value);
                        return {};
                    } });
    keys.push_back({ "compressor.quality", optionalIn(setup.quality, CompressorQualityRange) });
    keys.push_back({ "compressor.keyFrameEvery", optionalIn(setup.keyFrameEvery, KeyFrameEveryRange) });
    keys.push_back({ "compressor.dataRate", optionalIn(setup.dataRate, DataRateRange) });
    keys.push_back({ "sound.input", [&setup](std::string_view value) -> std::string {
                        if (std::string why = textOf(setup.soundInput)(value); !why.empty())
                            return why;
                        return setup.soundInput->empty() ? "needs an input's name" : "";
                    } });
    // The optional has three states: not given, yes and no. FormatSettings writes the line only
    // for the last two.
    keys.push_back({ "start.withTheseSettings", [&setup](std::string_view value) -> std::string {
                        if (value != "yes" && value != "no")
                            return "must be yes or no";
                        setup.startWithThese = value == "yes";
                        return {};
                    } });
    keys.push_back({ "sound.format", [&setup](std::string_view value) -> std::string {
                        auto format = ParseSoundFormat(std::string(value));
                        if (!format)
                            return "is not \"rate Hz, bits bit, mono or stereo\" (as in 48000 Hz, 16 bit, stereo)";
                        if (!SoundRateRange.contains(format->samplesPerSec))
                            return "must have a rate of " + std::to_string(SoundRateRange.low) + " to "
                                + std::to_string(SoundRateRange.high) + " Hz";
                        // Tested against the two values rather than SoundBitsRange, which would
                        // let 12 through.
                        if (format->bitsPerSample != 8 && format->bitsPerSample != 16)
                            return "must have 8 or 16 bits";
                        if (!SoundChannelsRange.contains(format->channels))
                            return "must be mono or stereo";
                        setup.soundFormat = format;
                        return {};
                    } });
}

// A compressor's own setting: "compressor." and a word of letters and digits.
bool isCompressorSettingKey(std::string_view key)
{
    // Needs at least one character after the dot, and a further dot fails the letter-and-digit
    // test. "compressor.quality" matches as well, so ParseSettings must look among the known keys
    // first.
    constexpr std::string_view prefix = "compressor.";
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix)
        return false;
    // isalnum is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127; hence the cast.
    for (char c : key.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Pairs every option and session key with a function that writes straight into the records passed
// in, so these must stay in place while the table is used. Names count from 1 and indexes from 0:
// sessions[0].fileLimits[1] is "session1.file2.limit".
std::vector<Key> keysFor(SessionArray& sessions, CaptureOptionsRecord& options)
{
    std::vector<Key> keys;
    keys.push_back({ "options.flags", flagsOf(options.optionFlags, KnownOptionFlags) });
    keys.push_back(
        { "options.audioInterleaveSeconds", numberIn(options.audioInterleaveSeconds, AudioInterleaveSecondsRange) });
    keys.push_back({ "options.statusDisplay", integerIn(options.statusDisplay, StatusDisplayRange) });
    keys.push_back({ "options.videoBufferCount", integerIn(options.videoBufferCount, VideoBufferCountRange) });
    keys.push_back({ "options.audioBufferCount", integerIn(options.audioBufferCount, AudioBufferCountRange) });
    keys.push_back({ "options.cycleCount", integerIn(options.cycleCount, CycleCountRange) });
    keys.push_back({ "options.warnAfterSeconds", integerIn(options.warnAfterSeconds, WarnAfterSecondsRange) });

    for (int s = 0; s < SessionCount; ++s) {
        SessionInfo& r = sessions[s];
        const std::string prefix = "session" + std::to_string(s + 1) + ".";
        keys.push_back({ prefix + "fileCount", integerIn(r.fileCount, FileCountRange) });
        // Its range depends on the session's kind, which may come on a later line: checked at the end.
        keys.push_back({ prefix + "frameRate", numberIn(r.frameRate, { -HUGE_VAL, HUGE_VAL }) });
        for (int i = 0; i < MaxSessionFiles; ++i) {
            const std::string file = prefix + "file" + std::to_string(i + 1) + ".";
            // The lambda below captures this reference by reference, which binds it to the array
            // inside the session and not to the loop's variable, so it can be called after the
            // loop has ended.
            auto& slot = r.fileNames[i];
            keys.push_back({ file + "name", [&slot](std::string_view value) -> std::string {
                                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                                    value = value.substr(1, value.size() - 2);
                                // ~/ is the home folder, as in a shell: a file written for any user's home.
                                std::string expanded;
                                if (value.substr(0, 2) == "~/") {
                                    // This runs after the quotes are off, so a quoted name that
                                    // begins with ~/ is expanded too.
                                    expanded = files::HostEnvironment::fromProcess().home.string();
                                    if (expanded.empty())
                                        return "starts with ~/ but there is no home folder ($HOME)";
                                    // Leaves out the '~' but keeps the slash: with the home
                                    // /home/me, "~/a.avi" becomes "/home/me/a.avi".
                                    expanded += value.substr(1);
                                    // From here value is a view of expanded, which is why that
                                    // string is declared outside this block: the memcpy further
                                    // down still reads it.
                                    value = expanded;
                                }
                                // Measured after the expansion, because the slot stores the full
                                // path. Of its 128 bytes 127 are for the name, which leaves one
                                // for the terminating NUL.
                                if (value.size() > size_t(FileNameLength - 1))
                                    return "is longer than " + std::to_string(FileNameLength - 1) + " bytes";
                                if (value.find('\0') != std::string_view::npos)
                                    return "holds a NUL character";
                                // Clears what a longer earlier name left behind and provides the
                                // NUL after the new one, since memcpy copies the name's bytes
                                // alone. All refusals come before this, so they leave the old name
                                // whole.
                                slot.fill('\0');
                                std::memcpy(slot.data(), value.data(), value.size());
                                return {};
                            } });
            keys.push_back({ file + "limit", integerIn(r.fileLimits[i], FileLimitRange) });
        }
        keys.push_back({ prefix + "maxSessionMinutes", integerIn(r.maxSessionMinutes, MaxSessionMinutesRange) });
        keys.push_back({ prefix + "timerDevice", integerIn(r.timerDevice, TimerDeviceRange) });
        keys.push_back({ prefix + "flags", flagsOf(r.flags, KnownSessionFlags) });
        keys.push_back({ prefix + "timerMonth", integerIn(r.timerMonth, TimerMonthRange) });
        keys.push_back({ prefix + "timerDate", integerIn(r.timerDate, TimerDateRange) });
        keys.push_back({ prefix + "timerWeekday", integerIn(r.timerWeekday, TimerWeekdayRange) });
        keys.push_back({ prefix + "timerHour", integerIn(r.timerHour, TimerHourRange) });
        keys.push_back({ prefix + "timerMinute", integerIn(r.timerMinute, TimerMinuteRange) });
        keys.push_back({ prefix + "timerSecond", integerIn(r.timerSecond, TimerSecondRange) });
    }
    return keys;
}

std::string systemReason(int error)
{
    return std::generic_category().message(error);
}

} // namespace

std::filesystem::path SettingsFilePath(const files::HostEnvironment& env)
{
    return files::settingsFolder(env) / "settings";
}

std::string FormatSettings(const SessionArray& sessions, const CaptureOptionsRecord& options, const CaptureSetup& setup)
{
    std::string out = "# Vidolan settings: written by File > Save Settings, read by File > Load Settings.\n";
    auto line = [&out](const std::string& key, const std::string& value) { out += key + " = " + value + "\n"; };
    // An empty set-up writes none of these lines. Otherwise each part is tested for being given,
    // not for its value, so a quality of 0 is written and read back as 0.
    if (!setup.empty()) {
        // What was recorded with, found again by name (`vidolan --list` shows what else there is).
        if (setup.driverName)
            line("driver.name", quotedIfNeeded(*setup.driverName));
        if (setup.driverNode && !setup.driverNode->empty())
            line("driver.node", quotedIfNeeded(*setup.driverNode));
        if (setup.videoFormat)
            line("video.format", VideoFormatText(*setup.videoFormat));
        if (setup.compressor)
            line("compressor", *setup.compressor);
        if (setup.quality)
            line("compressor.quality", std::to_string(*setup.quality));
        if (setup.keyFrameEvery)
            line("compressor.keyFrameEvery", std::to_string(*setup.keyFrameEvery));
        if (setup.dataRate)
            line("compressor.dataRate", std::to_string(*setup.dataRate));
        // Puts back the "compressor." that ParseSettings cuts off these names.
        for (const auto& [name, value] : setup.compressorSettings)
            line("compressor." + name, value);
        if (setup.soundInput)
            line("sound.input", quotedIfNeeded(*setup.soundInput));
        if (setup.soundFormat)
            line("sound.format", SoundFormatText(*setup.soundFormat));
        if (setup.startWithThese)
            line("start.withTheseSettings", *setup.startWithThese ? "yes" : "no");
        out += "\n";
    }
    line("options.flags", formatHex(options.optionFlags));
    line("options.audioInterleaveSeconds", formatDouble(options.audioInterleaveSeconds));
    line("options.statusDisplay", std::to_string(options.statusDisplay));
    line("options.videoBufferCount", std::to_string(options.videoBufferCount));
    line("options.audioBufferCount", std::to_string(options.audioBufferCount));
    line("options.cycleCount", std::to_string(options.cycleCount));
    line("options.warnAfterSeconds", std::to_string(options.warnAfterSeconds));
    for (int s = 0; s < SessionCount; ++s) {
        const SessionInfo& r = sessions[s];
        const std::string prefix = "session" + std::to_string(s + 1) + ".";
        out += "\n";
        line(prefix + "fileCount", std::to_string(r.fileCount));
        line(prefix + "frameRate", formatDouble(r.frameRate));
        for (int i = 0; i < MaxSessionFiles; ++i) {
            const std::string file = prefix + "file" + std::to_string(i + 1) + ".";
            // strnlen stops at the end of the slot, so a name that fills it without a NUL is not
            // read past its 128 bytes.
            const std::string name(r.fileNames[i].data(), strnlen(r.fileNames[i].data(), FileNameLength));
            // There is no escape for a line break, which would split the entry in two;
            // SaveSettings refuses such file names before it formats anything.
            line(file + "name", needsQuotes(name) ? "\"" + name + "\"" : name);
            line(file + "limit", std::to_string(r.fileLimits[i]));
        }
        line(prefix + "maxSessionMinutes", std::to_string(r.maxSessionMinutes));
        line(prefix + "timerDevice", std::to_string(r.timerDevice));
        line(prefix + "flags", formatHex(r.flags));
        line(prefix + "timerMonth", std::to_string(r.timerMonth));
        line(prefix + "timerDate", std::to_string(r.timerDate));
        line(prefix + "timerWeekday", std::to_string(r.timerWeekday));
        line(prefix + "timerHour", std::to_string(r.timerHour));
        line(prefix + "timerMinute", std::to_string(r.timerMinute));
        line(prefix + "timerSecond", std::to_string(r.timerSecond));
    }
    return out;
}

// For callers without use for the set-up. Its keys are still checked, so a fault in one refuses
// the text here as well.
std::string ParseSettings(
    std::string_view text, const std::string& fileName, SessionArray& sessions, CaptureOptionsRecord& options)
{
    CaptureSetup setup;
    return ParseSettings(text, fileName, sessions, options, setup);
}

// Returns an empty string when the text is accepted, else a message naming the file and, where
// there is one, the line. It stops at the first fault, and the caller's sessions, options and
// set-up then keep their values.
std::string ParseSettings(std::string_view text, const std::string& fileName, SessionArray& sessions,
    CaptureOptionsRecord& options, CaptureSetup& setup)
{
    // Editors on other systems begin a UTF-8 file with a byte order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // The copies start from the caller's values, so a session or option key missing from the text
    // keeps its present value. The set-up starts empty instead, so that a missing part counts as
    // not given.
    SessionArray newSessions = sessions;
    CaptureOptionsRecord newOptions = options;
    CaptureSetup newSetup;
    std::map<std::string, std::function<std::string(std::string_view)>, std::less<>> keys;
    // These functions write into newSessions, newOptions and newSetup, which must therefore stay
    // in place until the last line has been read.
    std::vector<Key> known = keysFor(newSessions, newOptions);
    addSetupKeys(known, newSetup);
    for (Key& key : known)
        keys.emplace(std::move(key.name), std::move(key.apply));

    std::map<std::string, int, std::less<>> lineOf; // the line of each key given
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // A last line without '\n' gives npos, and npos + 1 wraps to 0: without this case nothing
        // would be removed and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A '#' starts a comment only at the front of a line; later in the line it belongs to the
        // key or the value.
        if (line.empty() || line.front() == '#')
            continue;

        auto fault
            = [&](const std::string& why) { return fileName + ", line " + std::to_string(lineNumber) + ": " + why; };
        // Splits at the first '=', so a value may contain further ones.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return fault("expected \"key = value\"");
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        auto it = keys.find(key);
        if (it == keys.end() && !isCompressorSettingKey(key))
            return fault("unknown key \"" + std::string(key) + "\"");
        // Records the line and finds repeats in one step, since emplace does not replace an entry.
        // A key given twice is refused even with the same value; the line numbers serve the checks
        // after the loop.
        if (!lineOf.emplace(std::string(key), lineNumber).second)
            return fault("\"" + std::string(key) + "\" is given twice");
        if (it == keys.end()) {
            // The compressor's own settings differ from one compressor to the next: checked with it.
            if (value.empty())
                return fault("\"" + std::string(key) + "\" needs a value");
            // Stored without the prefix: "compressor.abc = 5" is kept as abc and 5.
            newSetup.compressorSettings.emplace_back(
                std::string(key.substr(std::string_view("compressor.").size())), std::string(value));
            continue;
        }
        // The reason continues the sentence begun by the key: a cycle count of 10000 gives
        // "options.cycleCount" must be 0 to 9999, after the file and the line.
        if (std::string why = it->second(value); !why.empty())
            return fault("\"" + std::string(key) + "\" " + why);
    }
    // A frame rate's range depends on the session's kind, which may be given on a later line.
    for (int i = 0; i < SessionCount; ++i) {
        const SessionInfo& r = newSessions[size_t(i)];
        // The flags are final by now. A rate of 2000 passes with SessionSecsPerFrame set, as
        // seconds up to 86400, but is refused without it, where 1000 frames per second is the top.
        if (FrameRateRange(r.flags).contains(r.frameRate))
            continue;
        const std::string prefix = "session" + std::to_string(i + 1) + ".";
        // Blames the line that gave the rate. If none did, the flags line is named, as it may have
        // changed the kind under a rate kept from before; with neither in the text the message has
        // no line.
        auto at = lineOf.find(prefix + "frameRate");
        if (at == lineOf.end())
            at = lineOf.find(prefix + "flags");
        const std::string where = at == lineOf.end() ? "" : ", line " + std::to_string(at->second);
        return fileName + where + ": \"" + prefix + "frameRate\" must be " + DescribeFrameRateRange(r.flags);
    }
    // Gives the set-up the line numbers of its own keys. rfind with position 0 tests for a prefix;
    // "compressor" stands without a dot to cover the plain key as well as the dotted ones.
    for (const auto& [key, line] : lineOf)
        if (key.rfind("driver.", 0) == 0 || key.rfind("video.", 0) == 0 || key.rfind("compressor", 0) == 0
            || key.rfind("sound.", 0) == 0 || key.rfind("start.", 0) == 0)
            newSetup.lines[key] = line;
    // Reached only when every line and every frame rate was accepted, so the caller gets all of
    // the new values or none.
    sessions = newSessions;
    options = newOptions;
    setup = std::move(newSetup);
    return {};
}

// Writes a temporary file beside the target and renames it over the target at the end, so a
// failure on the way leaves the old file as it was. Returns an empty string on success, else the
// system's reason.
std::string WriteFileReplacing(const std::filesystem::path& path, std::string_view text)
{
    // mkstemp needs the six X at the end and overwrites them in place with the name it chose.
    // Being in the same folder keeps the file on the target's file system, which rename requires.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return systemReason(errno);
    // Takes the error as an argument, so errno is read before close and unlink can change it.
    auto fail = [&](int error) {
        close(fd);
        unlink(temp.c_str());
        return systemReason(error);
    };
    for (size_t done = 0; done < text.size();) {
        // write may take fewer bytes than offered, so done moves on by what was taken and the loop
        // offers the rest. An interrupted call is simply repeated.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += size_t(n);
    }
    // mkstemp makes the file private; a settings file reads like any other of the user's files.
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0)
        return fail(errno);
    // Does not go through fail, which would close the descriptor a second time.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        return systemReason(error);
    }
    // Comes after fsync and close, so the name moves to the new file only once its data has been
    // handed to the disk.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        return systemReason(error);
    }
    return {};
}

SettingsResult SaveSettings(const files::HostEnvironment& env, const CaptureSetup& setup)
{
    SettingsResult result { SettingsStatus::Ok, SettingsFilePath(env), {} };
    // Looks through the names before anything touches the disk, since each must fit on one line of
    // the file. One bad name refuses the whole save and leaves an existing file alone.
    for (const SessionInfo& r : sessionTable)
        for (const auto& name : r.fileNames)
            for (char c : std::string_view(name.data(), strnlen(name.data(), FileNameLength)))
                if (c == '\n' || c == '\r') {
                    result.status = SettingsStatus::Error;
                    result.message
                        = "Cannot save the settings to " + result.path.string() + ": a file name holds a line break.";
                    return result;
                }
    std::error_code ec;
    // A folder that already exists is no error here. With ec a failure is reported rather than
    // thrown, and the next statement then skips the writing.
    std::filesystem::create_directories(result.path.parent_path(), ec);
    std::string why
        = ec ? ec.message() : WriteFileReplacing(result.path, FormatSettings(sessionTable, CaptureOptions, setup));
    if (!why.empty()) {
        result.status = SettingsStatus::Error;
        result.message = "Cannot save the settings to " + result.path.string() + ": " + why + ".";
    }
    return result;
}

namespace {

// Reads and parses without changing the globals. An empty keepWaiting waits for as long as it
// takes; otherwise it is asked whenever a wait brings no data, and false ends the reading.
ReadSettingsResult readSettingsText(const std::filesystem::path& path, const std::function<bool()>& keepWaiting)
{
    // Starts from the present settings, which ParseSettings keeps for the keys that the file
    // leaves out.
    ReadSettingsResult read { { SettingsStatus::Ok, path, {} }, sessionTable, CaptureOptions, {} };
    SettingsResult& result = read.result;
    auto error = [&](const std::string& why) {
        result.status = SettingsStatus::Error;
        result.message = why;
        return read;
    };
    // Not blocking: a FIFO without a writer would hold open() itself, where nothing can stop the wait.
    const int fd = open(result.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file gets its own status and no message, so that each caller can decide
        // whether it is an error.
        if (errno == ENOENT) {
            result.status = SettingsStatus::NoFile;
            return read;
        }
        return error("Cannot read the settings from " + result.path.string() + ": " + systemReason(errno) + ".");
    }
    std::string text;
    char buffer[8192];
    int readError = 0;
    for (;;) {
        // Read only what poll says is there: a FIFO that no writer has opened yet reads as its end.
        pollfd ready { fd, POLLIN, 0 };
        // With keepWaiting the wait wakes every 100 ms to ask it; -1 waits without a limit.
        const int polled = poll(&ready, 1, keepWaiting ? 100 : -1);
        if (polled < 0 && errno != EINTR) {
            readError = errno;
            break;
        }
        if (polled <= 0) {
            if (keepWaiting && !keepWaiting()) {
                // EINTR serves as the mark for "stopped". A real interruption never lands in
                // readError, because poll and read both go round again on it.
                readError = EINTR;
                break;
            }
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so read can still find nothing after poll reported it
        // ready; that means waiting again, not failing.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            readError = errno;
            break;
        }
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
        // Ends the reading soon after the limit is passed: text holds at most 1048576 bytes before
        // an append and gains up to 8192 by it. A file of exactly 1048576 bytes is still accepted.
        if (text.size() > MaxSettingsBytes)
            break;
    }
    close(fd);
    if (readError == EINTR)
        return error("Stopped before the settings were read from " + result.path.string() + ".");
    if (readError)
        return error("Cannot read the settings from " + result.path.string() + ": " + systemReason(readError) + ".");
    if (text.size() > MaxSettingsBytes)
        return error(result.path.string() + " is too large to be a settings file.");
    std::string why = ParseSettings(text, result.path.string(), read.sessions, read.options, read.setup);
    // The message already names the file and, where known, the line, so it is passed on without
    // the usual opening.
    if (!why.empty())
        return error(why);
    return read;
}

// Takes the sessions and options over into the globals, and only on Ok. The set-up was checked
// along the way but is not handed on; ReadSettings is the way to get it.
SettingsResult readSettings(const std::filesystem::path& path, const std::function<bool()>& keepWaiting)
{
    ReadSettingsResult read = readSettingsText(path, keepWaiting);
    if (read.result.status == SettingsStatus::Ok) {
        sessionTable = read.sessions;
        CaptureOptions = read.options;
    }
    return read.result;
}

} // namespace

// Hands back everything that was read, the set-up included, and leaves the globals alone, so the
// caller decides what to take over.
ReadSettingsResult ReadSettings(const std::filesystem::path& path, const std::function<bool()>& keepWaiting)
{
    return readSettingsText(path, keepWaiting);
}

// NoFile passes through unchanged: the user's own settings file need not exist, and the present
// values then stay.
SettingsResult LoadSettings(const files::HostEnvironment& env)
{
    return readSettings(SettingsFilePath(env), {});
}

// Here the caller named the file, so a missing one becomes an error with a message, unlike in
// LoadSettings.
SettingsResult LoadSettingsFile(const std::filesystem::path& path, const std::function<bool()>& keepWaiting)
{
    SettingsResult result = readSettings(path, keepWaiting);
    if (result.status == SettingsStatus::NoFile) {
        result.status = SettingsStatus::Error;
        result.message = "Cannot read the settings from " + path.string() + ": " + systemReason(ENOENT) + ".";
    }
    return result;
}

} // namespace config
