// The wave input against the kernel's ALSA loopback card: the default device (dsnoop, whose ring is smaller
// than a half-second buffer) and the sound played into the loopback's other end.

#include "BeepPlayer.h"
#include "MediaTools.h"
#include "platform/audio/AlsaWaveInput.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/capwin/CaptureLoop.h"
#include "platform/clock/Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The sound's time line against a known signal: a BeepPlayer (flash_beep's) plays a beep into the loopback's
// playback side at each whole second of the monotonic clock, and each input's capture times, fitted as a recording fits
// them, must put every beep's first sample at its second. The raw input (no plugin), plughw (rate conversion) and
// `default` (dsnoop, then conversion): a converting input delivers a little fewer samples per real second than it says,
// and its times must show it.
TEST(AlsaDevice, SoundTimesPutEachBeepAtItsSecond)
{
    struct Case {
        const char* input;
        records::WAVEFORMATEX format;
    };
    const Case cases[] = {
        { "hw:CARD=Loopback,DEV=0,SUBDEV=0", audio::makePcmFormat(48000, 16, 2) },
        { "plughw:CARD=Loopback,DEV=0,SUBDEV=0", audio::makePcmFormat(22050, 8, 1) },
        { "default", audio::makePcmFormat(22050, 8, 1) },
    };
    constexpr int Seconds = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Beeps at each whole second of the monotonic clock from two seconds on.
        const int64_t start = devices::nextStartNanos();
        devices::BeepPlayer beeper("hw:CARD=Loopback,DEV=1,SUBDEV=0", start, start + int64_t(Seconds + 3) * 1000000000);
        ASSERT_TRUE(beeper.playing()) << beeper.error();
        const double t0 = double(start) / 1e9;
        timing::SystemClock clock;
        audio::AlsaWaveInput input(clock, c.input);
        ASSERT_EQ(input.open(c.format, c.format.nAvgBytesPerSec / 2, 4).text(), "");
        ASSERT_EQ(input.start().text(), "");
        std::vector<std::byte> buffer(input.bufferBytes());
        const uint32_t align = c.format.nBlockAlign;
        capwin::SoundClock line(c.format.nSamplesPerSec);
        std::vector<std::pair<uint64_t, int64_t>> points;
        std::vector<uint64_t> onsets; // the sample each beep starts at
        uint64_t samples = 0;
        int64_t lastLoud = -1;
        const uint64_t rate = c.format.nSamplesPerSec;
        while (samples < uint64_t(Seconds) * rate) {
            auto r = input.read(buffer);
            ASSERT_EQ(r.status, audio::ReadStatus::Ok) << r.error;
            const int64_t readAt = clock.nowMicros();
            // A buffer's first sample was taken at least the buffer's length before it could be read.
            EXPECT_LE(r.timestampMicros, readAt - 500000 + 5000);
            EXPECT_GE(r.timestampMicros, readAt - 500000 - 200000);
            for (const auto& t : r.times) {
                line.add(samples + t.frame, t.micros);
                points.emplace_back(samples + t.frame, t.micros);
            }
            const uint32_t n = r.bytes / align;
            for (uint32_t i = 0; i < n; ++i) {
                const auto* p = reinterpret_cast<const uint8_t*>(buffer.data()) + size_t(i) * align;
                const int level = c.format.wBitsPerSample == 8 ? std::abs(int(p[0]) - 128) * 256
                                                               : std::abs(int(int16_t(uint16_t(p[0] | p[1] << 8))));
                if (level <= 8000)
                    continue;
                // A beep under way when the capture began is not an onset.
                const int64_t at = int64_t(samples + i);
                if (at > int64_t(rate / 10) && (lastLoud < 0 || at - lastLoud > int64_t(rate / 2)))
                    onsets.push_back(uint64_t(at));
                lastLoud = at;
            }
            samples += n;
        }
        input.stop();
        // How far the times stray from their line.
        double square = 0;
        for (const auto& [x, y] : points)
            square += std::pow(double(y) - line.timeOf(double(x)), 2);
        const double jitterMs = std::sqrt(square / std::max<size_t>(points.size(), 1)) / 1000;
        std::vector<double> offsets;
        for (uint64_t at : onsets) {
            const double t = line.timeOf(double(at)) / 1e6;
            offsets.push_back((t - std::round(t - t0) - t0) * 1000);
        }
        ASSERT_GE(offsets.size(), size_t(Seconds - 3)) << "beeps missing";
        std::string list;
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < offsets.size(); ++i) {
            list += " " + std::to_string(int(std::lround(offsets[i])));
            sx += double(i);
            sy += offsets[i];
            sxx += double(i) * double(i);
            sxy += double(i) * offsets[i];
        }
        const double k = double(offsets.size());
        const double perMinute = (k * sxy - sx * sy) / (k * sxx - sx * sx) * 60;
        std::printf("alsa-diag %s: %.2f samples per second, %zu times (jitter %.1f ms), beeps at%s ms, "
                    "%.1f ms a minute\n",
            c.input, line.rate(), points.size(), jitterMs, list.c_str(), perMinute);
        // Each beep where it was played: the generator's own timing varies by a millisecond or two.
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_LE(std::abs(offsets[i]), 5.0) << "beep " << i;
        EXPECT_NEAR(line.rate(), c.format.nSamplesPerSec, c.format.nSamplesPerSec / 400.0);
    }
}

} // namespace
