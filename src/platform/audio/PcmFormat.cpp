#include "platform/audio/PcmFormat.h"

#include <algorithm>
#include <cstdio>

namespace audio {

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

std::string validatePcmFormat(const records::WAVEFORMATEX& f)
{
    if (f.wFormatTag != records::WAVE_FORMAT_PCM)
        return "Only PCM audio (format tag 1) can be captured, not format tag " + std::to_string(f.wFormatTag) + ".";
    if (f.nChannels != 1 && f.nChannels != 2)
        return "Audio must be mono or stereo, not " + std::to_string(f.nChannels) + " channels.";
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return "Audio samples must have 8 or 16 bits, not " + std::to_string(f.wBitsPerSample) + ".";
    if (f.nSamplesPerSec < MinSamplesPerSec || f.nSamplesPerSec > MaxSamplesPerSec)
        return "The audio sample rate must lie between 8000 and 48000 Hz, not " + std::to_string(f.nSamplesPerSec)
            + " Hz.";
    const uint16_t align = uint16_t(f.nChannels * f.wBitsPerSample / 8);
    const char* layout = f.nChannels == 1 ? "mono" : "stereo";
    if (f.nBlockAlign != align)
        return std::to_string(f.wBitsPerSample) + "-bit " + layout + " needs a block align of " + std::to_string(align)
            + " bytes, not " + std::to_string(f.nBlockAlign) + ".";
    if (f.nAvgBytesPerSec != f.nSamplesPerSec * align)
        return "The audio byte rate must be " + std::to_string(f.nSamplesPerSec * align) + " bytes per second, not "
            + std::to_string(f.nAvgBytesPerSec) + ".";
    if (f.cbSize != 0)
        return "A PCM format carries no extra data, but " + std::to_string(f.cbSize) + " bytes are announced.";
    return {};
}

std::string describeFormat(const records::WAVEFORMATEX& f)
{
    char text[64];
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

uint32_t defaultBufferBytes(const records::WAVEFORMATEX& f)
{
    uint32_t align = f.nBlockAlign ? f.nBlockAlign : 1;
    uint32_t bytes = std::max<uint32_t>(f.nAvgBytesPerSec / 2, 10240);
    bytes -= bytes % align;
    return std::max(bytes, align);
}

bool sameFormat(const records::WAVEFORMATEX& a, const records::WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec
        && a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign
        && a.nAvgBytesPerSec == b.nAvgBytesPerSec;
}

} // namespace audio
