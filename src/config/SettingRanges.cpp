/*
 * Repeats FrameRateRange's flag choice in words, so both must change together.
 */
#include "config/SettingRanges.h"

namespace config {

std::string DescribeFrameRateRange(int32_t sessionFlags)
{
    return (sessionFlags & SessionSecsPerFrame) ? "0 to 86400 seconds per frame" : "0 to 1000 frames per second";
}

} // namespace config
