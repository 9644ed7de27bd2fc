#include "platform/audio/ToneSource.h"

#include "platform/audio/PcmFormat.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using audio::makePcmFormat;
using audio::ReadStatus;

namespace {

std::vector<int16_t> samples16(const std::vector<std::byte>& bytes)
{
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

int signChanges(const std::vector<int16_t>& interleaved, int channels, int channel)
{
    int changes = 0;
    int previous = 0;
    for (size_t i = channel; i < interleaved.size(); i += channels) {
        int sign = interleaved[i] > 0 ? 1 : interleaved[i] < 0 ? -1 : 0;
        if (sign != 0) {
            if (previous != 0 && sign != previous)
                ++changes;
            previous = sign;
        }
    }
    return changes;
}

} // namespace

TEST(ToneSource, SampleCountsMatchVirtualTimeExactly)
{
    // 1000 frames at 11025 Hz is 90702.9... microseconds: the rounding must not drift over many buffers.
    timing::VirtualClock clock({}, 5000);
    audio::ToneSource tone(clock);
    ASSERT_EQ(tone.open(makePcmFormat(11025, 16, 1), 2000, 4).text(), "");
    EXPECT_EQ(tone.bufferBytes(), 2000u);
    EXPECT_EQ(tone.bufferCount(), 4u);
    ASSERT_TRUE(tone.start());
    std::vector<std::byte> buffer(2000);
    for (uint64_t k = 1; k <= 500; ++k) {
        audio::ReadResult r = tone.read(buffer);
        ASSERT_EQ(r.status, ReadStatus::Ok);
        ASSERT_EQ(r.bytes, 2000u);
        const int64_t elapsed = clock.nowMicros() - 5000;
        // The buffer completes at the first microsecond that holds k * 1000 samples, not later.
        ASSERT_EQ(uint64_t(elapsed) * 11025 / 1000000, k * 1000) << "buffer " << k;
        ASSERT_LT(uint64_t(elapsed - 1) * 11025 / 1000000, k * 1000) << "buffer " << k;
        ASSERT_EQ(r.timestampMicros, 5000 + int64_t((k - 1) * 1000 * 1000000 / 11025));
    }
    EXPECT_EQ(tone.framesDelivered(), 500000u);
}

TEST(ToneSource, ReadyOnlyWhenTheBufferIsDueAndNoWaitThen)
{
    timing::VirtualClock clock;
    audio::ToneSource tone(clock);
    ASSERT_EQ(tone.open(makePcmFormat(8000, 8, 1), 800, 2).text(), ""); // 100 ms buffers
    EXPECT_FALSE(tone.bufferReady()); // not started
    ASSERT_TRUE(tone.start());
    EXPECT_EQ(tone.nextBufferDueMicros(), 100000);
    clock.advanceMicros(99999);
    EXPECT_FALSE(tone.bufferReady());
    clock.advanceMicros(250001); // 350 ms: the consumer is late by more than two buffers
    EXPECT_TRUE(tone.bufferReady());
    std::vector<std::byte> buffer(800);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(tone.read(buffer).status, ReadStatus::Ok);
    EXPECT_EQ(clock.nowMicros(), 350000); // the late buffers were already there: no time passed
    EXPECT_FALSE(tone.bufferReady());
    EXPECT_EQ(tone.overruns(), 0u);

    // A restart counts from the new start time.
    ASSERT_TRUE(tone.start());
    EXPECT_EQ(tone.framesDelivered(), 0u);
    EXPECT_EQ(tone.nextBufferDueMicros(), 450000);
}

TEST(ToneSource, SineFrequencyPerChannelWithContinuousPhase)
{
    timing::VirtualClock clock;
    audio::ToneSource tone(clock);
    ASSERT_EQ(tone.open(makePcmFormat(44100, 16, 2), 4410 * 4, 2).text(), ""); // 100 ms buffers
    ASSERT_TRUE(tone.start());
    std::vector<std::byte> all;
    std::vector<std::byte> buffer(tone.bufferBytes());
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(tone.read(buffer).status, ReadStatus::Ok);
        all.insert(all.end(), buffer.begin(), buffer.end());
    }
    std::vector<int16_t> s = samples16(all);
    ASSERT_EQ(s.size(), 88200u);
    // One second: a sine of f Hz changes sign 2f times (give or take the ends).
    EXPECT_NEAR(signChanges(s, 2, 0), 880, 1);
    EXPECT_NEAR(signChanges(s, 2, 1), 1320, 1);
    int16_t peak = 0;
    for (int16_t v : s)
        peak = std::max<int16_t>(peak, std::abs(v));
    EXPECT_NEAR(peak, 16384, 20); // amplitude 0.5
    // Phase continues across buffers: samples at and around a buffer seam follow the formula.
    for (size_t n : { size_t(0), size_t(4409), size_t(4410), size_t(44099) }) {
        double left = std::sin(2 * M_PI * 440.0 * double(n) / 44100.0) * 0.5 * 32767;
        double right = std::sin(2 * M_PI * 660.0 * double(n) / 44100.0) * 0.5 * 32767;
        EXPECT_NEAR(s[2 * n], left, 1.0) << n;
        EXPECT_NEAR(s[2 * n + 1], right, 1.0) << n;
    }
}

TEST(ToneSource, EightBitSamplesAreUnsignedAroundTheMiddle)
{
    timing::VirtualClock clock;
    audio::ToneSource tone(clock, { { 1000.0, 2000.0 }, 1.0 });
    ASSERT_EQ(tone.open(makePcmFormat(8000, 8, 1), 0, 1).text(), "");
    EXPECT_EQ(tone.bufferBytes(), 10240u); // the default length
    ASSERT_TRUE(tone.start());
    std::vector<std::byte> buffer(tone.bufferBytes());
    ASSERT_EQ(tone.read(buffer).status, ReadStatus::Ok);
    // 1000 Hz at 8000 Hz: eight samples a period, 0, +0.707, +1, +0.707, 0, ...
    const int expected[8] = { 128, 218, 255, 218, 128, 38, 1, 38 };
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(int(uint8_t(buffer[n])), expected[n % 8]) << n;
}

TEST(ToneSource, RefusesBadUse)
{
    timing::VirtualClock clock;
    audio::ToneSource tone(clock);
    std::string why = tone.open(makePcmFormat(96000, 16, 2), 0, 1).text();
    EXPECT_NE(why.find("96000"), std::string::npos) << why;
    EXPECT_FALSE(tone.start());

    ASSERT_EQ(tone.open(makePcmFormat(8000, 16, 2), 1001, 2).text(), "");
    EXPECT_EQ(tone.bufferBytes(), 1000u); // whole blocks of 4 bytes
    std::vector<std::byte> buffer(1000);
    EXPECT_EQ(tone.read(buffer).status, ReadStatus::NotRunning);
    ASSERT_TRUE(tone.start());
    std::vector<std::byte> small(999);
    EXPECT_EQ(tone.read(small).status, ReadStatus::Error);
    EXPECT_EQ(clock.nowMicros(), 0); // nothing was waited for
    tone.stop();
    EXPECT_EQ(tone.read(buffer).status, ReadStatus::NotRunning);
}
