/*
 * Words the ranges for messages about refused values; the frame rate's text picks its range and
 * its unit by the same session flag.
 */
#include "config/SettingRanges.h"

#include <charconv>
#include <limits>

namespace config {

namespace {

// The shortest text that reads back as the same double, with a '.' whatever the locale.
std::string number(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc {} ? std::string(buffer, end) : std::string("?");
}

} // namespace

std::string DescribeRange(SettingRange<int32_t> range)
{
    // A top of int32_t's maximum means no limit.
    if (range.high == std::numeric_limits<int32_t>::max())
        return "must be " + std::to_string(range.low) + " or more";
    return "must be " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string DescribeRange(SettingRange<double> range)
{
    return "must be " + number(range.low) + " to " + number(range.high);
}

std::string DescribeFrameRateRange(int32_t sessionFlags)
{
    const SettingRange<double> range = FrameRateRange(sessionFlags);
    return number(range.low) + " to " + number(range.high)
        + ((sessionFlags & SessionSecsPerFrame) ? " seconds per frame" : " frames per second");
}

} // namespace config
