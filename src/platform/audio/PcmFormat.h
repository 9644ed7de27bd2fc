#pragma once

// PCM formats of the wave input: 8000 to 48000 samples per second, 8 bit (unsigned) or 16 bit (signed,
// little-endian), mono or stereo, interleaved, as WAVEFORMATEX records.

#include "platform/records/Records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

constexpr uint32_t MinSamplesPerSec = 8000;
constexpr uint32_t MaxSamplesPerSec = 48000;
constexpr std::array<uint32_t, 7> StandardRates { 8000, 11025, 16000, 22050, 32000, 44100, 48000 };

// A complete PCM record: block align and byte rate derived, cbSize 0. The arguments are not checked.
records::WAVEFORMATEX makePcmFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels);

// Empty when the record is a PCM format we capture; otherwise a sentence saying what is wrong
// ("16-bit stereo needs a block align of 4 bytes, not 2.").
std::string validatePcmFormat(const records::WAVEFORMATEX& format);

// "44.100 kHz, 16 Bit, Stereo", "8.000 kHz, 8 Bit, Mono": the text of a format chooser.
std::string describeFormat(const records::WAVEFORMATEX& format);

// Every standard rate x {8, 16} bits x {mono, stereo}: 28 formats, rate ascending, then bits, then channels.
std::vector<records::WAVEFORMATEX> allPcmFormats();

// The buffer length used when a capture asks for 0 bytes: half a second of audio, at least 10240 bytes,
// rounded down to whole blocks.
uint32_t defaultBufferBytes(const records::WAVEFORMATEX& format);

// Whether two records describe the same PCM format (tag, channels, rate, bits, align, byte rate).
bool sameFormat(const records::WAVEFORMATEX& a, const records::WAVEFORMATEX& b);

// The loudest sample of `bytes` of PCM data in `format`, as a fraction of full scale (0 to 1); 0 for a format
// of other than 8, 16, 24 or 32 bits.
double pcmPeak(const records::WAVEFORMATEX& format, const void* data, uint32_t bytes);

} // namespace audio
