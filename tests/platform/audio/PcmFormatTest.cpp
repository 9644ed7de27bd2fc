/*
 * Checks the pure functions on PCM format records: building one, listing them, validating,
 * describing and choosing a default buffer length. The expected numbers are written out by hand,
 * so they don't repeat the arithmetic under test.
 */
#include "platform/audio/PcmFormat.h"

#include <gtest/gtest.h>

using audio::makePcmFormat;
using records::WAVEFORMATEX;

TEST(PcmFormat, BuildsRecordsWithDerivedAlignAndRate)
{
    WAVEFORMATEX f = makePcmFormat(44100, 16, 2);
    EXPECT_EQ(f.wFormatTag, records::WAVE_FORMAT_PCM);
    // Two channels of 2 bytes make a 4-byte block, and 44100 of those a second make 176400 bytes.
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(makePcmFormat(8000, 8, 1).nBlockAlign, 1);
    EXPECT_EQ(makePcmFormat(8000, 8, 1).nAvgBytesPerSec, 8000u);
}

TEST(PcmFormat, EveryListedFormatIsValidAndDistinct)
{
    auto formats = audio::allPcmFormats();
    ASSERT_EQ(formats.size(), 28u);
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(audio::validatePcmFormat(formats[i]), "") << audio::describeFormat(formats[i]);
        // With j below i each pair is compared once and no format with itself.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(audio::sameFormat(formats[i], formats[j]));
    }
    // Unary plus copies the field: EXPECT_EQ takes references, which must not bind to a packed record's fields.
    EXPECT_EQ(+formats.front().nSamplesPerSec, 8000u);
    EXPECT_EQ(+formats.back().nSamplesPerSec, 48000u);
    EXPECT_EQ(+formats.back().nChannels, 2);
    EXPECT_EQ(+formats.back().wBitsPerSample, 16);
}

TEST(PcmFormat, ValidationNamesWhatIsWrong)
{
    // Each case spoils one field of a valid 44100 Hz, 16-bit stereo record, and the message has to
    // contain `mentions`. Numbers appear in decimal, so tag 0x55 is reported as 85.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*spoil)(WAVEFORMATEX&);
        const char* mentions;
    };
    const Case cases[] = {
        { "compressed tag", [](WAVEFORMATEX& f) { f.wFormatTag = 0x55; }, "format tag 85" },
        { "three channels", [](WAVEFORMATEX& f) { f.nChannels = 3; }, "3 channels" },
        { "no channels", [](WAVEFORMATEX& f) { f.nChannels = 0; }, "0 channels" },
        { "12-bit samples", [](WAVEFORMATEX& f) { f.wBitsPerSample = 12; }, "not 12" },
        { "rate too low", [](WAVEFORMATEX& f) { f.nSamplesPerSec = 7999; }, "7999 Hz" },
        { "rate too high", [](WAVEFORMATEX& f) { f.nSamplesPerSec = 48001; }, "48001 Hz" },
        { "block align", [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }, "block align of 4 bytes, not 2" },
        { "byte rate", [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 44100; }, "176400" },
        { "extra data", [](WAVEFORMATEX& f) { f.cbSize = 2; }, "2 bytes" },
    };
    for (const auto& c : cases) {
        WAVEFORMATEX f = makePcmFormat(44100, 16, 2);
        c.spoil(f);
        std::string message = audio::validatePcmFormat(f);
        EXPECT_NE(message.find(c.mentions), std::string::npos) << c.what << ": " << message;
    }
    // Rates between the usual ones are fine: devices offer them.
    EXPECT_EQ(audio::validatePcmFormat(makePcmFormat(12000, 8, 1)), "");
}

TEST(PcmFormat, DescriptionsForTheChooser)
{
    EXPECT_EQ(audio::describeFormat(makePcmFormat(44100, 16, 2)), "44.100 kHz, 16 Bit, Stereo");
    EXPECT_EQ(audio::describeFormat(makePcmFormat(8000, 8, 1)), "8.000 kHz, 8 Bit, Mono");
    // The rate is in kHz with three decimals, so 11025 Hz loses no digit.
    EXPECT_EQ(audio::describeFormat(makePcmFormat(11025, 16, 1)), "11.025 kHz, 16 Bit, Mono");
}

TEST(PcmFormat, DefaultBufferIsHalfASecondOfWholeBlocksAndAtLeast10K)
{
    // Half of 176400 bytes a second is 88200, already a whole number of 4-byte blocks. For 8000
    // Hz, 8-bit mono the half is 4000, so the minimum of 10240 applies.
    EXPECT_EQ(audio::defaultBufferBytes(makePcmFormat(44100, 16, 2)), 88200u);
    EXPECT_EQ(audio::defaultBufferBytes(makePcmFormat(8000, 8, 1)), 10240u); // 4000 would be less
    EXPECT_EQ(audio::defaultBufferBytes(makePcmFormat(11025, 16, 1)), 11024u); // 11025 rounded to whole samples
    EXPECT_EQ(audio::defaultBufferBytes(makePcmFormat(22050, 16, 2)) % 4, 0u);
}
