/*
 * Builds, checks, describes and compares PCM WAVEFORMATEX records, and measures the peak of sample
 * data. The functions keep no state and depend on each other only through the record.
 * makePcmFormat() derives the block align and byte rate that validatePcmFormat() later recomputes
 * and compares, so the two must keep the same arithmetic.
 */
#include "platform/audio/PcmFormat.h"

#include "platform/translate/Translate.h"

#include <algorithm>
#include <cstdio>

namespace audio {

// 44100 Hz, 16 bits and 2 channels give a block align of 2 * 16 / 8 = 4 and a byte rate of 176400.
records::WAVEFORMATEX makePcmFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels)
{
    records::WAVEFORMATEX f;
    f.wFormatTag = records::WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = samplesPerSec;
    f.wBitsPerSample = bitsPerSample;
    f.nBlockAlign = uint16_t(channels * bitsPerSample / 8);
    f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

// Returns at the first fault. The order matters: channels, bits and rate are limited first, so the
// align and byte rate derived from them below cannot overflow (at most 48000 * 4 = 192000), and
// the layout can only be mono or stereo.
std::string validatePcmFormat(const records::WAVEFORMATEX& f)
{
    if (f.wFormatTag != records::WAVE_FORMAT_PCM)
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Only PCM audio (format tag 1) can be captured, not format tag %1."),
            std::to_string(f.wFormatTag));
    if (f.nChannels != 1 && f.nChannels != 2)
        return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Audio must be mono or stereo, not %1 channels."),
            std::to_string(f.nChannels));
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Audio samples must have 8 or 16 bits, not %1."),
            std::to_string(f.wBitsPerSample));
    if (f.nSamplesPerSec < MinSamplesPerSec || f.nSamplesPerSec > MaxSamplesPerSec)
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The audio sample rate must lie between 8000 and 48000 Hz, not %1 Hz."),
            std::to_string(f.nSamplesPerSec));
    const uint16_t align = uint16_t(f.nChannels * f.wBitsPerSample / 8);
    const char* layout
        = f.nChannels == 1 ? QT_TRANSLATE_NOOP("Vidolan", "mono") : QT_TRANSLATE_NOOP("Vidolan", "stereo");
    if (f.nBlockAlign != align)
        return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1-bit %2 needs a block align of %3 bytes, not %4."),
            std::to_string(f.wBitsPerSample), ui::localized(layout), std::to_string(align),
            std::to_string(f.nBlockAlign));
    if (f.nAvgBytesPerSec != f.nSamplesPerSec * align)
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The audio byte rate must be %1 bytes per second, not %2."),
            std::to_string(f.nSamplesPerSec * align), std::to_string(f.nAvgBytesPerSec));
    if (f.cbSize != 0)
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "A PCM format carries no extra data, but %1 bytes are announced."),
            std::to_string(f.cbSize));
    return {};
}

std::string describeFormat(const records::WAVEFORMATEX& f)
{
    char text[64];
    // The remainder is padded to three digits, so 22050 reads "22.050" and 8000 reads "8.000". The
    // temporary string for other channel counts lives until the call ends.
    std::snprintf(text, sizeof text, "%u.%03u kHz, %u Bit, %s", unsigned(f.nSamplesPerSec / 1000),
        unsigned(f.nSamplesPerSec % 1000), unsigned(f.wBitsPerSample),
        f.nChannels == 1       ? "Mono"
            : f.nChannels == 2 ? "Stereo"
                               : (std::to_string(f.nChannels) + " Channels").c_str());
    return text;
}

std::vector<records::WAVEFORMATEX> allPcmFormats()
{
    std::vector<records::WAVEFORMATEX> formats;
    for (uint32_t rate : StandardRates)
        for (uint16_t bits : { 8, 16 })
            for (uint16_t channels : { 1, 2 })
                formats.push_back(makePcmFormat(rate, bits, channels));
    return formats;
}

// 11025 Hz, 16-bit stereo has 44100 bytes per second; half is 22050, cut to 22048 for blocks of 4.
// An align of 0 counts as 1 to keep the remainder defined, and the last max() returns one block
// where rounding down would leave 0.
uint32_t defaultBufferBytes(const records::WAVEFORMATEX& f)
{
    uint32_t align = f.nBlockAlign ? f.nBlockAlign : 1;
    uint32_t bytes = std::max<uint32_t>(f.nAvgBytesPerSec / 2, 10240);
    bytes -= bytes % align;
    return std::max(bytes, align);
}

// cbSize is left out of the comparison.
bool sameFormat(const records::WAVEFORMATEX& a, const records::WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec
        && a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign
        && a.nAvgBytesPerSec == b.nAvgBytesPerSec;
}

double pcmPeak(const records::WAVEFORMATEX& f, const void* data, uint32_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    const int width = f.wBitsPerSample / 8;
    if (!p || width < 1 || width > 4)
        return 0.0;
    // 64 bits wide, so that negating the lowest 32-bit sample does not overflow.
    int64_t peak = 0;
    // Channels are not told apart, and an incomplete sample at the end is ignored.
    for (uint32_t i = 0; i + uint32_t(width) <= bytes; i += uint32_t(width)) {
        int64_t v;
        switch (width) {
        case 1:
            v = int64_t(p[i]) - 128; // 8-bit PCM is unsigned
            break;
        case 2:
            v = int16_t(uint16_t(p[i] | p[i + 1] << 8));
            break;
        case 3:
            // The three bytes go into the top of the word, so that the arithmetic shift back by 8
            // extends the sign.
            v = int32_t(uint32_t(p[i] << 8 | p[i + 1] << 16 | uint32_t(p[i + 2]) << 24)) >> 8;
            break;
        default:
            v = int32_t(uint32_t(p[i] | p[i + 1] << 8 | p[i + 2] << 16 | uint32_t(p[i + 3]) << 24));
            break;
        }
        peak = std::max(peak, v < 0 ? -v : v);
    }
    // Full scale is the magnitude of the most negative value: for 16 bits, -32768 gives 1.0 and
    // 32767 just under it.
    const double full = double(int64_t(1) << (8 * width - 1));
    return std::min(1.0, double(peak) / full);
}

} // namespace audio
