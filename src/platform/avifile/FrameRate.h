#pragma once

// The rate a video stream's header states, dwRate / dwScale frames per second, for a frame period given in whole
// microseconds. Periods are rounded: 30 frames a second is asked for as 33,333 us and NTSC's 30000/1001 as
// 33,367 us. Stated as 1,000,000 / period, such a file claims 30.0003 or 29.9698 frames a second, and readers
// that take the container's rate (ffprobe's avg_frame_rate) disagree with the codec's own timing (H.264's 30/1).
// So a period that is the rounding of a whole rate (N/1), a half rate (N/2) or an NTSC rate (N*1000/1001) gets
// that rate exactly; any other keeps 1,000,000 / period.
//
// The exact fraction is scaled up to a time base of at least 1 MHz (30/1 as 3,000,000 / 100,000): a later
// rewrite of dwScale alone, which keeps dwRate, then still sets a measured rate to within a millionth.

#include <cstdint>

namespace avifile {

struct StreamRate {
    uint32_t rate { 1000000 }; // dwRate
    uint32_t scale { 0 }; // dwScale
};

StreamRate streamRateForPeriod(uint32_t microSecPerFrame);

} // namespace avifile
