#include "platform/audio/AlsaWaveInput.h"

#include "platform/audio/PcmFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using audio::makePcmFormat;
using audio::ReadStatus;

namespace {

// An ALSA configuration of our own: the file plugin reads capture data from `infile`, its null slave
// stands in for the sound card, so the real ALSA capture path runs without hardware.
std::string fileCaptureConfig(const std::filesystem::path& infile)
{
    return "pcm.filecap { type file slave { pcm { type null } } file \"/dev/null\" infile \"" + infile.string()
        + "\" format \"raw\" }\n";
}

// Gives each test a temporary directory of its own, which TearDown deletes with everything in it.
class AlsaFileCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vidolan-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes `bytes` pseudo-random bytes to in.raw and keeps a copy in m_raw for the comparison. A
    // second call replaces both, so a capture has to be finished with one file before the next is
    // written.
    std::filesystem::path writeRaw(size_t bytes)
    {
        std::vector<char> data(bytes);
        uint32_t x = 12345;
        for (auto& b : data) { // not periodic, so a skipped or repeated period shows
            x = x * 1103515245 + 12345;
            // The low bits of such a generator repeat after a few steps, so the byte is taken from
            // bits 16 to 23.
            b = char(x >> 16);
        }
        m_raw = data;
        std::filesystem::path path = m_dir / "in.raw";
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        return path;
    }

    std::filesystem::path m_dir;
    // What the last writeRaw put into the file, byte for byte.
    std::vector<char> m_raw;
    timing::VirtualClock m_clock;
};

} // namespace

TEST_F(AlsaFileCapture, DeliversTheFileBytesInOrder)
{
    struct Case {
        records::WAVEFORMATEX format;
        uint32_t bufferBytes;
        uint32_t bufferCount;
    };
    // Buffer lengths that are not a power of two, and one buffer ring as the capture may ask.
    const Case cases[] = {
        { makePcmFormat(44100, 16, 2), 1764, 4 },
        { makePcmFormat(8000, 8, 1), 1000, 1 },
        { makePcmFormat(22050, 16, 1), 0, 3 },
    };
    for (const auto& c : cases) {
        uint32_t expectedBytes = c.bufferBytes ? c.bufferBytes : audio::defaultBufferBytes(c.format);
        const size_t buffers = 7;
        std::filesystem::path raw = writeRaw(expectedBytes * buffers);
        audio::AlsaWaveInput capture(m_clock, "filecap", fileCaptureConfig(raw));
        ASSERT_EQ(capture.open(c.format, c.bufferBytes, c.bufferCount).text(), "") << audio::describeFormat(c.format);
        EXPECT_EQ(capture.bufferBytes(), expectedBytes);
        ASSERT_EQ(capture.start().text(), "");
        std::vector<char> got;
        std::vector<std::byte> buffer(capture.bufferBytes());
        for (size_t i = 0; i < buffers; ++i) {
            audio::ReadResult r = capture.read(buffer);
            ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
            ASSERT_EQ(r.bytes, expectedBytes);
            const char* p = reinterpret_cast<const char*>(buffer.data());
            got.insert(got.end(), p, p + r.bytes);
        }
        EXPECT_TRUE(got == m_raw) << audio::describeFormat(c.format);
        EXPECT_EQ(capture.overruns(), 0u);
        capture.stop();
        capture.close();
        EXPECT_EQ(capture.bufferBytes(), 0u);
    }
}

TEST_F(AlsaFileCapture, ListsFormatsAndRefusesBadOnes)
{
    audio::AlsaWaveInput capture(m_clock, "filecap", fileCaptureConfig(writeRaw(4096)));
    EXPECT_EQ(capture.probe().text(), "");
    auto formats = capture.supportedFormats();
    EXPECT_FALSE(formats.empty());
    EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
        [](const auto& f) { return audio::sameFormat(f, makePcmFormat(44100, 16, 2)); }));

    records::WAVEFORMATEX bad = makePcmFormat(44100, 16, 2);
    bad.nBlockAlign = 3;
    std::string why = capture.open(bad, 0, 2).text();
    EXPECT_NE(why.find("\"filecap\""), std::string::npos) << why;
    EXPECT_NE(why.find("block align"), std::string::npos) << why;
    EXPECT_FALSE(capture.start());
    std::vector<std::byte> buffer(64);
    EXPECT_EQ(capture.read(buffer).status, ReadStatus::NotRunning);
}

TEST(AlsaWaveInput, AFailingInputIsItsOwnErrorAndTheToneIsChosenByName)
{
    timing::VirtualClock clock;
    audio::AlsaWaveInput missing(clock, "vidolan_no_such_pcm", "pcm.other { type null }\n");
    const platform::Status probed = missing.probe();
    const std::string& why = probed.text();
    EXPECT_NE(why.find("vidolan_no_such_pcm"), std::string::npos) << why;
    EXPECT_NE(missing.open(makePcmFormat(8000, 8, 1), 0, 2).text(), "");

    // A named input that fails stays that input: opening it tells ALSA's reason, no tone stands in.
    audio::OpenedWaveInput named = audio::openWaveInput(clock, "vidolan_no_such_pcm");
    ASSERT_TRUE(named.input);
    EXPECT_EQ(named.kind, audio::WaveInputKind::Alsa);
    EXPECT_EQ(named.name, "ALSA vidolan_no_such_pcm");
    EXPECT_NE(named.alsaError.find("vidolan_no_such_pcm"), std::string::npos);
    std::string error = named.input->open(makePcmFormat(22050, 8, 1), 0, 2).text();
    EXPECT_NE(error.find("cannot be opened for capture: "), std::string::npos) << error;

    audio::OpenedWaveInput tone = audio::openWaveInput(clock, "tone");
    EXPECT_EQ(tone.kind, audio::WaveInputKind::Tone);
    EXPECT_EQ(tone.name, "tone");
    EXPECT_EQ(tone.input->supportedFormats().size(), 28u);

    // The default input is the tone only on a machine without any sound card, and then says why.
    audio::OpenedWaveInput byDefault = audio::openWaveInput(clock);
    if (audio::anySoundCard()) {
        EXPECT_EQ(byDefault.kind, audio::WaveInputKind::Alsa);
    } else {
        EXPECT_EQ(byDefault.kind, audio::WaveInputKind::Tone);
        EXPECT_NE(byDefault.alsaError.find("\"default\""), std::string::npos) << byDefault.alsaError;
    }
}

// Builds a configuration that names the plugin library and defines the device "dev" with it.
// `options` goes in verbatim as key and value pairs, such as "ring_bytes 2048".
std::string pluginConfig(const std::string& options)
{
    return std::string("pcm_type.vidolanxrun { lib \"") + VIDOLAN_OVERRUN_PLUGIN + "\" }\n"
        + "pcm.dev { type vidolanxrun " + options + " }\n";
}

TEST(AlsaWaveInput, BuffersLargerThanTheDevicesRingAreAssembledFromPeriods)
{
    timing::VirtualClock clock;
    // A ring of 1024 frames, as dsnoop's fixed one, and buffers of 3000 frames.
    audio::AlsaWaveInput capture(clock, "dev", pluginConfig("ring_bytes 2048"));
    ASSERT_EQ(capture.open(makePcmFormat(8000, 16, 1), 6000, 2).text(), "");
    ASSERT_EQ(capture.start().text(), "");
    std::vector<std::byte> buffer(capture.bufferBytes());
    uint16_t expected = 0;
    for (int i = 0; i < 3; ++i) {
        bool ready = false;
        for (int poll = 0; poll < 1000 && !(ready = capture.bufferReady()); ++poll) { }
        ASSERT_TRUE(ready) << "buffer " << i << " never became ready";
        audio::ReadResult r = capture.read(buffer);
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        ASSERT_EQ(r.bytes, 6000u);
        const auto* p = reinterpret_cast<const uint16_t*>(buffer.data());
        for (int k = 0; k < 3000; ++k, ++expected)
            ASSERT_EQ(p[k], expected) << "buffer " << i << " sample " << k;
    }
    EXPECT_EQ(capture.overruns(), 0u);
}

TEST(AlsaWaveInput, AnInputThatDeliversNothingForASecondIsAnError)
{
    timing::SystemClock clock;
    audio::AlsaWaveInput capture(clock, "dev", pluginConfig("stall_after 4"));
    ASSERT_EQ(capture.open(makePcmFormat(8000, 16, 1), 512, 4).text(), "");
    ASSERT_EQ(capture.start().text(), "");
    std::vector<std::byte> buffer(capture.bufferBytes());
    audio::ReadResult r;
    int good = 0;
    auto begin = std::chrono::steady_clock::now();
    while ((r = capture.read(buffer)).status == ReadStatus::Ok && good < 100)
        ++good;
    auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GT(good, 0);
    ASSERT_EQ(r.status, ReadStatus::Error);
    EXPECT_NE(r.error.find("\"dev\" delivered no sound for a second"), std::string::npos) << r.error;
    EXPECT_LT(waited, std::chrono::seconds(3));
    // The capture loop asks first whether a buffer is ready: a silent input is, so the error reaches it.
    EXPECT_TRUE(capture.bufferReady());
}

TEST(AlsaWaveInput, OverrunIsCountedAndCaptureGoesOn)
{
    timing::VirtualClock clock;
    const std::string config = std::string("pcm_type.vidolanxrun { lib \"") + VIDOLAN_OVERRUN_PLUGIN + "\" }\n"
        + "pcm.xrun { type vidolanxrun xrun_at 9 lost 1000 }\n";
    audio::AlsaWaveInput capture(clock, "xrun", config);
    ASSERT_EQ(capture.open(makePcmFormat(8000, 16, 1), 512, 3).text(), "");
    ASSERT_EQ(capture.start().text(), "");
    std::vector<uint16_t> samples;
    std::vector<size_t> marked; // samples whose time says frames were lost before them
    std::vector<std::byte> buffer(capture.bufferBytes());
    for (int i = 0; i < 12; ++i) {
        audio::ReadResult r = capture.read(buffer);
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        ASSERT_EQ(r.bytes, 512u);
        for (const audio::FrameTime& t : r.times)
            if (t.afterLoss)
                marked.push_back(samples.size() + t.frame);
        const auto* p = reinterpret_cast<const uint16_t*>(buffer.data());
        samples.insert(samples.end(), p, p + 256);
    }
    EXPECT_EQ(capture.overruns(), 1u);
    // Every sample arrives in order; the one gap is what the device lost, and the time after it says so.
    std::vector<size_t> gaps;
    for (size_t i = 1; i < samples.size(); ++i) {
        uint16_t step = uint16_t(samples[i] - samples[i - 1]);
        if (step != 1) {
            gaps.push_back(i);
            EXPECT_EQ(step, 1001) << "at sample " << i;
        }
    }
    EXPECT_EQ(gaps.size(), 1u);
    EXPECT_EQ(marked, gaps);
    EXPECT_EQ(samples.front(), 0);
}

// ALSA's `null` input delivers silence as fast as it is read: without a limit a recording from it wrote 2 GB in
// seconds. Sound far ahead of the time that passed is refused, with the reason.
TEST(AlsaWaveInput, AnInputFarAheadOfTimeIsAnError)
{
    timing::SystemClock clock;
    audio::AlsaWaveInput capture(clock, "nothing", "pcm.nothing { type null }\n");
    ASSERT_EQ(capture.open(makePcmFormat(44100, 16, 2), 0, 4).text(), "");
    ASSERT_EQ(capture.start().text(), "");
    std::vector<std::byte> buffer(capture.bufferBytes());
    audio::ReadResult r;
    int good = 0;
    const auto begin = std::chrono::steady_clock::now();
    // 200 buffers are 100 s of sound.
    while (good < 200 && (r = capture.read(buffer)).status == ReadStatus::Ok)
        ++good;
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(r.status, ReadStatus::Error) << good << " buffers read";
    EXPECT_NE(r.error.find("\"nothing\" delivered"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("would fill the disk"), std::string::npos) << r.error;
    // What it gave before: the limit's five seconds and at most a buffer more.
    EXPECT_LE(good, 11);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(capture.bufferReady());
}
