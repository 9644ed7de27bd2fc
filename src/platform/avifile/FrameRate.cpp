#include "platform/avifile/FrameRate.h"

#include <cmath>
#include <numeric>

namespace avifile {

namespace {

// The period, in whole microseconds, that a rate of num / den frames a second is asked for as.
uint64_t periodOf(uint64_t num, uint64_t den)
{
    return (2'000'000 * den + num) / (2 * num); // 1,000,000 * den / num, rounded half up
}

} // namespace

StreamRate streamRateForPeriod(uint32_t period)
{
    if (period == 0)
        return { 1000000, 0 };
    const double fps = 1e6 / period;
    // The candidates nearest the period's rate: whole, half and NTSC rates.
    const uint64_t whole = uint64_t(std::llround(fps));
    const uint64_t half = uint64_t(std::llround(fps * 2));
    const uint64_t ntsc = uint64_t(std::llround(fps * 1.001));
    struct Candidate {
        uint64_t num, den;
    };
    const Candidate candidates[] = { { whole, 1 }, { half, 2 }, { ntsc * 1000, 1001 } };
    for (const Candidate& c : candidates) {
        if (c.num == 0 || periodOf(c.num, c.den) != period)
            continue;
        const uint64_t g = std::gcd(c.num, c.den);
        const uint64_t num = c.num / g, den = c.den / g;
        // Scaled so that dwRate is a multiple of 1,000,000 (the least such multiple of num).
        const uint64_t k = 1'000'000 / std::gcd(num, uint64_t(1'000'000));
        if (num * k <= UINT32_MAX && den * k <= UINT32_MAX)
            return { uint32_t(num * k), uint32_t(den * k) };
        if (num <= UINT32_MAX && den <= UINT32_MAX)
            return { uint32_t(num), uint32_t(den) };
    }
    return { 1000000, period };
}

} // namespace avifile
