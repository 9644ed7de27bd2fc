// The wave input against the kernel's ALSA loopback card: the default device (dsnoop, whose ring is smaller
// than a half-second buffer) and the sound played into the loopback's other end.

#include "MediaTools.h"
#include "platform/audio/AlsaWaveInput.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace {

TEST(AlsaDevice, DefaultDeliversBuffersLargerThanItsRing)
{
    timing::SystemClock clock;
    auto opened = audio::openWaveInput(clock);
    ASSERT_EQ(opened.kind, audio::WaveInputKind::Alsa) << opened.alsaError;
    auto& input = *opened.input;
    // 0.5 s at 22,050 Hz, 8-bit mono: 11,025 frames, more than dsnoop's ring holds.
    ASSERT_EQ(input.open(audio::makePcmFormat(22050, 8, 1), 11025, 4).text(), "");
    ASSERT_EQ(input.start().text(), "");
    std::vector<std::byte> buffer(input.bufferBytes());
    auto begin = std::chrono::steady_clock::now();
    int buffers = 0;
    // As the capture loop asks: is one ready? If so, read it.
    while (buffers < 4 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
        if (!input.bufferReady()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        auto r = input.read(buffer);
        ASSERT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
        EXPECT_EQ(r.bytes, 11025u);
        ++buffers;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(buffers, 4);
    EXPECT_LT(seconds, 3.5); // two seconds of sound, and some slack for the emulated machine
    input.close();
}

TEST(AlsaDevice, TheCardsInputsAreListedAndEachRecords)
{
    auto inputs = audio::listSoundInputs();
    std::string names;
    for (const auto& i : inputs)
        names += i.name + "; ";
    std::printf("sound inputs listed: %s\n", names.c_str());
    for (const char* want : { "default", "hw:CARD=Loopback,DEV=0", "plughw:CARD=Loopback,DEV=0", "tone" })
        EXPECT_NE(names.find(std::string(want) + ";"), std::string::npos) << want << " missing from " << names;
    // Every input listed offers formats, opens in one and delivers a buffer.
    timing::SystemClock clock;
    for (const auto& i : inputs) {
        SCOPED_TRACE(i.name);
        auto opened = audio::openWaveInput(clock, i.name);
        ASSERT_TRUE(opened.input);
        auto& input = *opened.input;
        auto formats = input.supportedFormats();
        ASSERT_FALSE(formats.empty()) << input.lastError();
        ASSERT_EQ(input.open(formats.back(), 0, 4).text(), "");
        ASSERT_EQ(input.start().text(), "");
        std::vector<std::byte> buffer(input.bufferBytes());
        auto r = input.read(buffer);
        EXPECT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
        input.close();
    }
}

TEST(AlsaDevice, CapturesWhatIsPlayedIntoTheLoopback)
{
    // A 440 Hz tone into the loopback's playback end.
    auto started = mediatools::run("speaker-test -D plughw:Loopback,1,0 -c 1 -r 22050 -t sine -f 440 "
                                   ">/dev/null 2>&1 & echo $!");
    int player = std::atoi(started.output.c_str());
    ASSERT_GT(player, 0);
    timing::SystemClock clock;
    audio::AlsaWaveInput input(clock, "plughw:Loopback,0,0");
    ASSERT_EQ(input.open(audio::makePcmFormat(22050, 16, 1), 4410, 4).text(), "");
    ASSERT_EQ(input.start().text(), "");
    std::vector<std::byte> buffer(input.bufferBytes());
    double peak = 0;
    // The player may take a while to start on a loaded emulated machine: up to five seconds of sound.
    for (int i = 0; i < 50 && peak <= 3000; ++i) {
        auto r = input.read(buffer);
        ASSERT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
        const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
        for (size_t k = 0; k < r.bytes / 2; ++k)
            peak = std::max(peak, std::abs(double(s[k])));
    }
    ::kill(player, SIGTERM);
    EXPECT_GT(peak, 3000) << "the tone did not arrive";
}

// A raw input takes no 8-bit 22,050 Hz mono, the default format: it records in a format it has, converted.
TEST(AlsaDevice, ARawInputRecordsTheDefaultFormat)
{
    auto started = mediatools::run("speaker-test -D hw:Loopback,1,2 -c 2 -r 48000 -F S16_LE -t sine -f 440 "
                                   ">/dev/null 2>&1 & echo $!");
    int player = std::atoi(started.output.c_str());
    ASSERT_GT(player, 0);
    ::sleep(1);
    timing::SystemClock clock;
    audio::AlsaWaveInput input(clock, "hw:CARD=Loopback,DEV=0,SUBDEV=2");
    ASSERT_EQ(input.open(audio::makePcmFormat(22050, 8, 1), 2205, 4).text(), "");
    ASSERT_EQ(input.start().text(), "");
    std::vector<std::byte> buffer(input.bufferBytes());
    int peak = 0;
    const int64_t begun = clock.nowMicros();
    for (int i = 0; i < 20; ++i) {
        auto r = input.read(buffer);
        ASSERT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
        ASSERT_EQ(r.bytes, 2205u);
        for (auto b : buffer)
            peak = std::max(peak, std::abs(int(uint8_t(b)) - 128));
    }
    const double seconds = double(clock.nowMicros() - begun) / 1e6;
    ::kill(player, SIGTERM);
    // Two seconds of sound at its rate, and the tone in it.
    EXPECT_NEAR(seconds, 1.9, 0.3);
    EXPECT_GT(peak, 20) << "the tone did not arrive";
}

// Each buffer's capture time is ALSA's (status time less delay), so a converting input's true rate shows in its
// times: `default` asked for 22,050 Hz from a 48 kHz card delivers a little fewer samples per real second than it
// says. A buffer's first sample was taken at least the buffer's length before the buffer could be read.
TEST(AlsaDevice, BufferTimesAreWhenTheSoundWasTaken)
{
    auto started = mediatools::run("speaker-test -D hw:Loopback,1,0 -c 2 -r 48000 -F S16_LE -t sine -f 440 "
                                   ">/dev/null 2>&1 & echo $!");
    int player = std::atoi(started.output.c_str());
    ASSERT_GT(player, 0);
    ::sleep(1);
    timing::SystemClock clock;
    audio::AlsaWaveInput input(clock, "default");
    ASSERT_EQ(input.open(audio::makePcmFormat(22050, 8, 1), 11025, 4).text(), "");
    ASSERT_EQ(input.start().text(), "");
    std::vector<std::byte> buffer(input.bufferBytes());
    uint64_t samples = 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    int64_t first = 0;
    for (int i = 0; i < 20; ++i) {
        auto r = input.read(buffer);
        const int64_t readAt = clock.nowMicros();
        ASSERT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
        EXPECT_LE(r.timestampMicros, readAt - 500000 + 5000) << "buffer " << i;
        EXPECT_GE(r.timestampMicros, readAt - 500000 - 200000) << "buffer " << i;
        if (i == 0)
            first = r.timestampMicros;
        const double x = double(samples), y = double(r.timestampMicros - first);
        ++n;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        samples += r.bytes;
    }
    ::kill(player, SIGTERM);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::printf(
        "default at 22,050 Hz from the 48 kHz loopback: %.1f samples per second by its buffer times\n", 1e6 / slope);
    EXPECT_NEAR(1e6 / slope, 22050, 50);
}

} // namespace
