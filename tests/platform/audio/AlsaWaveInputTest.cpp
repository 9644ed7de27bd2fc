#include "platform/audio/AlsaWaveInput.h"

#include "platform/audio/PcmFormat.h"

#include <algorithm>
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

class AlsaFileCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vidolan-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path writeRaw(size_t bytes)
    {
        std::vector<char> data(bytes);
        uint32_t x = 12345;
        for (auto& b : data) { // not periodic, so a skipped or repeated period shows
            x = x * 1103515245 + 12345;
            b = char(x >> 16);
        }
        m_raw = data;
        std::filesystem::path path = m_dir / "in.raw";
        std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        return path;
    }

    std::filesystem::path m_dir;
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
        ASSERT_EQ(capture.open(c.format, c.bufferBytes, c.bufferCount), "") << audio::describeFormat(c.format);
        EXPECT_EQ(capture.bufferBytes(), expectedBytes);
        ASSERT_TRUE(capture.start()) << capture.lastError();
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
    EXPECT_EQ(capture.probe(), "");
    auto formats = capture.supportedFormats();
    EXPECT_FALSE(formats.empty());
    EXPECT_TRUE(std::any_of(formats.begin(), formats.end(),
        [](const auto& f) { return audio::sameFormat(f, makePcmFormat(44100, 16, 2)); }));

    records::WAVEFORMATEX bad = makePcmFormat(44100, 16, 2);
    bad.nBlockAlign = 3;
    std::string why = capture.open(bad, 0, 2);
    EXPECT_NE(why.find("\"filecap\""), std::string::npos) << why;
    EXPECT_NE(why.find("block align"), std::string::npos) << why;
    EXPECT_FALSE(capture.start());
    std::vector<std::byte> buffer(64);
    EXPECT_EQ(capture.read(buffer).status, ReadStatus::NotRunning);
}

TEST(AlsaWaveInput, MissingDeviceFallsBackToTheToneSource)
{
    timing::VirtualClock clock;
    audio::AlsaWaveInput missing(clock, "vidolan_no_such_pcm", "pcm.other { type null }\n");
    std::string why = missing.probe();
    EXPECT_NE(why.find("vidolan_no_such_pcm"), std::string::npos) << why;
    EXPECT_NE(missing.open(makePcmFormat(8000, 8, 1), 0, 2), "");

    audio::OpenedWaveInput opened = audio::openWaveInput(clock, "vidolan_no_such_pcm");
    ASSERT_TRUE(opened.input);
    EXPECT_EQ(opened.kind, audio::WaveInputKind::Tone);
    EXPECT_EQ(opened.name, "tone");
    EXPECT_NE(opened.alsaError.find("vidolan_no_such_pcm"), std::string::npos);
    EXPECT_EQ(opened.input->supportedFormats().size(), 28u);
}

TEST(AlsaWaveInput, OverrunIsCountedAndCaptureGoesOn)
{
    timing::VirtualClock clock;
    const std::string config = std::string("pcm_type.vidolanxrun { lib \"") + VIDOLAN_OVERRUN_PLUGIN + "\" }\n"
        + "pcm.xrun { type vidolanxrun xrun_at 9 lost 1000 }\n";
    audio::AlsaWaveInput capture(clock, "xrun", config);
    ASSERT_EQ(capture.open(makePcmFormat(8000, 16, 1), 512, 3), "");
    ASSERT_TRUE(capture.start()) << capture.lastError();
    std::vector<uint16_t> samples;
    std::vector<std::byte> buffer(capture.bufferBytes());
    for (int i = 0; i < 12; ++i) {
        audio::ReadResult r = capture.read(buffer);
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.error;
        ASSERT_EQ(r.bytes, 512u);
        const auto* p = reinterpret_cast<const uint16_t*>(buffer.data());
        samples.insert(samples.end(), p, p + 256);
    }
    EXPECT_EQ(capture.overruns(), 1u);
    // Every sample arrives in order; the one gap is what the device lost.
    int gaps = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        uint16_t step = uint16_t(samples[i] - samples[i - 1]);
        if (step != 1) {
            ++gaps;
            EXPECT_EQ(step, 1001) << "at sample " << i;
        }
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(samples.front(), 0);
}
