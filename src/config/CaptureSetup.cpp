/*
 * Converts video and sound formats to the text used in a settings file and back. Both parsers cut
 * the text into parts with take, convert them with number, and return nothing if a part does not
 * fit, so a caller never gets a half-filled format.
 */
#include "config/CaptureSetup.h"

#include <charconv>
#include <string_view>

namespace config {

namespace {

// The whole text must be one decimal number: empty text, trailing characters, a leading blank or
// plus sign, and values beyond 32 bits all give nothing.
std::optional<int32_t> number(std::string_view s)
{
    int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc {} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// The text up to `separator`, consumed with it; the whole rest when there is none.
std::string_view take(std::string_view& text, char separator)
{
    const size_t at = text.find(separator);
    std::string_view part = text.substr(0, at);
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    // Skipping blanks after the separator lets the parts of "48000 Hz, 16 bit" begin at their
    // first character.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return part;
}

} // namespace

std::string VideoFormatText(const VideoFormatSetting& format)
{
    return std::to_string(format.width) + "x" + std::to_string(format.height) + " " + format.pixelFormat;
}

std::optional<VideoFormatSetting> ParseVideoFormat(const std::string& text)
{
    std::string_view rest = text;
    // For "1920x1080 RGB24" this leaves "RGB24" in rest; the next call takes "1920" and leaves
    // "1080" in size.
    std::string_view size = take(rest, ' ');
    std::string_view width = take(size, 'x');
    VideoFormatSetting format;
    auto w = number(width);
    auto h = number(size);
    // Without an "x" the height is empty and fails in number; a second word after the pixel format
    // is refused too.
    if (!w || !h || rest.empty() || rest.find(' ') != std::string_view::npos)
        return std::nullopt;
    format.width = *w;
    format.height = *h;
    format.pixelFormat = std::string(rest);
    return format;
}

std::string SoundFormatText(const SoundFormatSetting& format)
{
    const std::string channels = format.channels == 1 ? "mono"
        : format.channels == 2                        ? "stereo"
                                                      : std::to_string(format.channels) + " channels";
    return std::to_string(format.samplesPerSec) + " Hz, " + std::to_string(format.bitsPerSample) + " bit, " + channels;
}

std::optional<SoundFormatSetting> ParseSoundFormat(const std::string& text)
{
    std::string_view rest = text;
    std::string_view rate = take(rest, ',');
    std::string_view bits = take(rest, ',');
    std::string_view channels = rest;
    // Reads a number, exactly one blank and the given unit, so "16 bit" gives 16 while "16 bits"
    // gives nothing.
    auto unit = [](std::string_view part, std::string_view name) -> std::optional<int32_t> {
        const size_t blank = part.find(' ');
        if (blank == std::string_view::npos || part.substr(blank + 1) != name)
            return std::nullopt;
        return number(part.substr(0, blank));
    };
    SoundFormatSetting format;
    auto r = unit(rate, "Hz");
    auto b = unit(bits, "bit");
    // Other counts are spelled out as in "6 channels"; a surplus comma stays in this last part and
    // makes it fail.
    std::optional<int32_t> c = channels == "mono" ? 1 : channels == "stereo" ? 2 : unit(channels, "channels");
    if (!r || !b || !c)
        return std::nullopt;
    format = { *r, *b, *c };
    return format;
}

} // namespace config
