/*
 * Feeds made-up picture and sound buffers to SignalWatch and checks when it reports silence, a
 * frozen picture or a black one. The helpers build formats and headers, then pass buffers to
 * frame() or sound() at a fixed pace, so times in the expected texts can be worked out from buffer
 * counts. Each watch is set up by start() with the formats and a warning time in seconds before
 * any buffer goes in. A lasting fault then shows in the current warning, and in the summary even
 * after it has ended.
 */
#include "capture/SignalWatch.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using capture::SignalWatch;

// biSizeImage is width * height * bits / 8 with no row padding, which suits the 64-pixel rows used
// here: 64 * 3 = 192 bytes is already a multiple of 4. feedFrames takes its buffer size from it,
// for compressed formats too.
records::BITMAPINFOHEADER videoFormat(uint32_t compression, uint16_t bits, int width = 64, int height = 48)
{
    records::BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = bits;
    f.biCompression = compression;
    f.biSizeImage = uint32_t(width * height * bits / 8);
    return f;
}

// The block size and byte rate are derived from the other values so that they agree: 16-bit mono
// at 8,000 Hz gives 2 bytes a block and 16,000 bytes a second.
records::WAVEFORMATEX pcm(uint16_t bits, uint16_t channels = 1, uint32_t rate = 8000)
{
    records::WAVEFORMATEX f;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// The four letters as a FOURCC, the first one in the lowest byte.
constexpr uint32_t YUY2 = 0x32595559;

// Feeds a second of frames at 10 fps from `seconds` on, each made by `fill(frameIndex, bytes)`.
void feedFrames(SignalWatch& watch, const records::BITMAPINFOHEADER& f, double from, double to,
    const std::function<void(int, std::vector<uint8_t>&)>& fill)
{
    // One buffer serves all frames, so fill has to write every byte it wants changed.
    std::vector<uint8_t> bytes(f.biSizeImage);
    // The end is exclusive: 0.0 to 12.0 gives frames 0 to 119, the last stamped 11,900 ms. The
    // index follows from the time, so a later call that starts where the last one ended continues
    // the sequence. Rounding keeps a product such as 12.5 * 10 from losing a frame.
    for (int i = int(std::lround(from * 10)); i < int(std::lround(to * 10)); ++i) {
        fill(i, bytes);
        capwin::VIDEOHDR hdr;
        hdr.lpData = bytes.data();
        hdr.dwBufferLength = hdr.dwBytesUsed = uint32_t(bytes.size());
        hdr.dwTimeCaptured = uint32_t(i * 100);
        watch.frame(hdr);
    }
}

// Feeds 16-bit mono sound at 8 kHz in 0.1 s buffers, each sample `level` of full scale (alternating sign).
void feedSound(SignalWatch& watch, double seconds, double level)
{
    // 800 samples are 0.1 s at 8,000 Hz.
    std::vector<int16_t> samples(800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i % 2 ? -1 : 1) * level * 32767);
    // These headers get no capture time, so the exact times expected by the tests have to come
    // from the amount of sound fed.
    for (int b = 0; b < int(std::lround(seconds * 10)); ++b) {
        capwin::WAVEHDR hdr;
        hdr.lpData = reinterpret_cast<char*>(samples.data());
        hdr.dwBufferLength = hdr.dwBytesRecorded = uint32_t(samples.size() * 2);
        watch.sound(hdr);
    }
}

TEST(SignalWatchTest, PeaksOfEverySampleWidthAreFractionsOfFullScale)
{
    const uint8_t eight[] = { 128, 192, 64 }; // unsigned: 0, +64, -64
    // The result is the largest distance from the middle in either direction: 64 / 128 = 0.5.
    EXPECT_NEAR(capture::PeakOf(pcm(8), eight, sizeof eight), 0.5, 1e-9);
    // -32,768 is full scale exactly; its positive counterpart does not fit 16 bits, so the
    // magnitude needs a wider type.
    const int16_t sixteen[] = { 0, -32768, 100 };
    EXPECT_NEAR(capture::PeakOf(pcm(16), sixteen, sizeof sixteen), 1.0, 1e-9);
    // Three bytes a sample, lowest first. The sign has to be extended from the top byte: read as
    // unsigned, 0xE00000 would be the larger value and give a wrong peak.
    const uint8_t twentyFour[] = { 0, 0, 0x40, 0, 0, 0xE0 }; // +0x400000 (half), -0x200000 (quarter)
    EXPECT_NEAR(capture::PeakOf(pcm(24), twentyFour, sizeof twentyFour), 0.5, 1e-9);
    // 2^29 / 2^31 = 0.25, the larger of the two.
    const int32_t thirtyTwo[] = { 1 << 29, -(1 << 28) };
    EXPECT_NEAR(capture::PeakOf(pcm(32), thirtyTwo, sizeof thirtyTwo), 0.25, 1e-9);
    // No data gives 0 even though a length is passed.
    EXPECT_EQ(capture::PeakOf(pcm(16), nullptr, 10), 0.0);
}

TEST(SignalWatchTest, SilenceWarnsOnceWhenItHasLastedTheWarningTimeAndTheLevelFollowsTheSound)
{
    SignalWatch watch;
    std::vector<std::string> warnings;
    watch.onWarning = [&](const std::string& line) { warnings.push_back(line); };
    const records::WAVEFORMATEX sound = pcm(16);
    watch.start(videoFormat(YUY2, 16), &sound, 10);
    ASSERT_TRUE(watch.watchesSound());

    // Half of full scale is 20 * log10(0.5) = -6.02 dB.
    feedSound(watch, 2.0, 0.5);
    EXPECT_NEAR(watch.soundLevelDb(), -6.0, 0.1);
    feedSound(watch, 9.9, 0.0);
    EXPECT_EQ(watch.soundLevelDb(), SignalWatch::SilentDb);
    EXPECT_TRUE(warnings.empty()) << "9.9 s of silence is not yet 10";
    EXPECT_EQ(watch.currentWarning(), "");
    // Silence began at 2.0 s and now adds up to 14.9 s. The callback's line was made when it
    // reached 10.0 s, while currentWarning keeps counting.
    feedSound(watch, 5.0, 0.0);
    ASSERT_EQ(warnings.size(), 1u) << "said once, not at every buffer";
    EXPECT_EQ(warnings[0], "Warning: the sound has been silent for 10.0 s (since 2.0 s).");
    EXPECT_EQ(watch.currentWarning(), "Warning: the sound has been silent for 14.9 s (since 2.0 s).");

    // Sound again ends the warning; a quiet input (below -60 dB) is silence too.
    feedSound(watch, 1.0, 0.01);
    EXPECT_EQ(watch.currentWarning(), "");
    // 0.0005 is about -66 dB. These 12 s make a second silence, but the longest stays at 14.9 s.
    feedSound(watch, 12.0, 0.0005);
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(watch.summaryLines(),
        std::vector<std::string> {
            "Warning: the sound was silent for 10 s or more, 2 time(s), first at 2.0 s (longest 14.9 s)." });
}

TEST(SignalWatchTest, FrozenAndBlackPicturesOfEachFormatAreToldApart)
{
    struct Case {
        const char* name;
        records::BITMAPINFOHEADER format;
        std::function<void(int, std::vector<uint8_t>&)> fill;
        std::vector<std::string> summary;
    };
    // Mid-range values from 64 to 191 that step by one each frame, so the picture is neither black
    // nor the same as the one before.
    auto moving = [](int i, std::vector<uint8_t>& b) {
        for (size_t j = 0; j < b.size(); ++j)
            b[j] = uint8_t(64 + (j + size_t(i)) % 128);
    };
    auto still = [](int, std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), uint8_t(90)); };
    // Dark noise, as a camera with its lens covered gives: never the same frame twice.
    auto dark = [](int i, std::vector<uint8_t>& b) {
        // Values stay between 0 and 8, dark enough to count as black, and the pattern shifts from
        // frame to frame so that the frozen check does not fire as well.
        for (size_t j = 0; j < b.size(); ++j)
            b[j] = uint8_t((j * 7 + size_t(i) * 13) % 9);
    };
    // Both faults start with frame 0 and are last seen in frame 119, at 11.9 s.
    const std::string frozen
        = "Warning: the picture did not change for 10 s or more, 1 time(s), first at 0.0 s (longest 11.9 s).";
    const std::string black
        = "Warning: the picture was black for 10 s or more, 1 time(s), first at 0.0 s (longest 11.9 s).";
    const std::vector<Case> cases {
        { "RGB24 moving", videoFormat(0, 24), moving, {} },
        { "RGB24 still", videoFormat(0, 24), still, { frozen } },
        { "RGB24 dark", videoFormat(0, 24), dark, { black } },
        { "RGB32 dark", videoFormat(0, 32), dark, { black } },
        { "YUY2 still", videoFormat(YUY2, 16), still, { frozen } },
        { "YUY2 dark", videoFormat(YUY2, 16), dark, { black } },
        // Compressed frames are only compared: the same bytes are the same picture; an all-black one is frozen.
        { "MJPG still", videoFormat(0x47504A4D, 24), still, { frozen } },
        { "MJPG dark", videoFormat(0x47504A4D, 24), dark, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalWatch watch;
        // Without a sound format the watch leaves sound out, so no silence can appear in the
        // summary.
        watch.start(c.format, nullptr, 10);
        EXPECT_FALSE(watch.watchesSound());
        feedFrames(watch, c.format, 0.0, 12.0, c.fill);
        EXPECT_EQ(watch.summaryLines(), c.summary);
    }
}

TEST(SignalWatchTest, APictureThatMovesAgainEndsTheWarningAndZeroNeverWarns)
{
    const records::BITMAPINFOHEADER f = videoFormat(YUY2, 16);
    auto fill = [](int i, std::vector<uint8_t>& b) {
        // Still from frame 10 to 129 (12 s), then moving.
        const int shown = i < 10 ? i : i < 130 ? 10 : i;
        // Values run from 40 to 139, so no frame is black. Frame 130 jumps from 50 to 70, which
        // ends the still stretch.
        std::fill(b.begin(), b.end(), uint8_t(40 + shown % 100));
    };
    SignalWatch watch;
    watch.start(f, nullptr, 10);
    // The last frame fed is 124, at 12.4 s; the picture has stood still since frame 10 at 1.0 s,
    // which makes 11.4 s.
    feedFrames(watch, f, 0.0, 12.5, fill);
    EXPECT_EQ(watch.currentWarning(), "Warning: the picture has not changed for 11.4 s (since 1.0 s).");
    // Frames 125 to 129 are still the same picture; movement returns at frame 130. The summary
    // keeps the ended stretch.
    feedFrames(watch, f, 12.5, 14.0, fill);
    EXPECT_EQ(watch.currentWarning(), "");
    EXPECT_EQ(watch.summaryLines().size(), 1u);

    // Starting the same watch again clears its earlier summary, and frame times begin at 0 once
    // more.
    watch.start(f, nullptr, 0);
    feedFrames(watch, f, 0.0, 14.0, fill);
    EXPECT_TRUE(watch.summaryLines().empty()) << "a warning time of 0 never warns";
}

} // namespace
