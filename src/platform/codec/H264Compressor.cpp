/*
 * Translates the chooser's settings into x264 options and passes frames through a LibavEncoder.
 * H264 describes the codec and keeps no stream state; each open() gives a new H264Instance, which
 * owns its encoder and is driven by begin, compress for each frame, then end. The format queries
 * need no begin, because they depend on the input header alone. They and begin share
 * describeInput, so they accept the same picture layouts. selfTest takes the same path and decodes
 * what comes out.
 */
#include "platform/codec/H264Compressor.h"

#include "platform/codec/Compvars.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/H264SettingsDlg.h"
#endif
#include "platform/codec/LibavDecoder.h"
#include "platform/codec/LibavEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

int crfFromICQuality(int32_t lQ)
{
    // Adding half the divisor rounds to the nearest CRF: for 5490, 51 * 4510 = 230010, plus 5000
    // is 235010, which divides to 23. The clamp keeps the result within 0..51 for any input, so a
    // negative quality gives 51.
    const int q = std::clamp(lQ, 0, ICQUALITY_HIGH);
    return (51 * (ICQUALITY_HIGH - q) + ICQUALITY_HIGH / 2) / ICQUALITY_HIGH;
}

int h264PresetFromState(uint32_t state)
{
    // Word 1 is "ultrafast" (index 0) and 6 is "medium" (index 5); 0 and unknown words give the
    // default. The range test comes before the cast, so a huge word cannot turn into a negative
    // index.
    return state >= 1 && state <= H264Presets.size() ? int(state) - 1 : H264DefaultPreset;
}

uint32_t h264StateFromPreset(int preset)
{
    // The default preset, index 2, is stored as 0 and not as 3, although h264PresetFromState reads
    // both as index 2. Indices outside the table also become 0.
    return preset == H264DefaultPreset || preset < 0 || preset >= int(H264Presets.size()) ? 0 : uint32_t(preset + 1);
}

namespace {

bool describeInput(const BITMAPINFOHEADER& in, RgbInput& layout)
{
    // 4:2:0 chroma covers 2x2 pixels: odd sides are not taken.
    return describeRgbInput(in, H264MaxDimension, layout) && layout.width % 2 == 0 && layout.height % 2 == 0;
}

EncoderSetup h264Setup(const Settings& s)
{
    EncoderSetup setup;
    setup.codec = "libx264";
    setup.pixelFormat = "yuv420p";
    setup.videoRangeBt601 = true;
    setup.frameRate = s.framesPerSecond;
    setup.gopSize = s.keyFrameEvery > 0 ? s.keyFrameEvery : -1;
    // Kilobytes become bits: 500 KB/s is 500 * 1024 * 8 = 4096000 bits per second. Widening first
    // matters, since from 262144 KB/s on the product no longer fits a signed 32-bit integer.
    setup.maxBitRate = int64_t(s.dataRateKBps) * 1024 * 8;
    // format() hands out a bare header, so a decoder must find the parameter sets in the stream,
    // which repeat-headers provides. The zeros stop x264 from reordering frames or holding them
    // back for lookahead, as compress has to return each frame at once.
    std::string params = "repeat-headers=1:annexb=1:bframes=0:rc-lookahead=0:sync-lookahead=0";
    // x264 has a default key-frame interval of its own (250), so a setting of 0 has to lift it
    // explicitly.
    if (s.keyFrameEvery <= 0)
        params += ":keyint=infinite";
    setup.options = {
        { "preset", H264Presets[size_t(h264PresetFromState(s.state))] },
        { "tune", "zerolatency" },
        { "crf", std::to_string(crfFromICQuality(s.quality)) },
        { "forced-idr", "1" },
        { "x264-params", params },
    };
    return setup;
}

class H264Instance final : public CompressorInstance {
public:
    int32_t formatSize(const BITMAPINFOHEADER& in) override
    {
        RgbInput layout;
        return describeInput(in, layout) ? int32_t(sizeof(BITMAPINFOHEADER)) : ICERR_BADFORMAT;
    }

    int32_t format(const BITMAPINFOHEADER& in, BITMAPINFO& out) override
    {
        RgbInput layout;
        if (!describeInput(in, layout))
            return ICERR_BADFORMAT;
        BITMAPINFOHEADER h;
        h.biSize = sizeof(BITMAPINFOHEADER); // no global header: the parameter sets travel in-band
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = FOURCC_H264;
        // At the largest sides this is 8192 * 8192 * 3 = 201326592, which fits the 32-bit field.
        h.biSizeImage = uint32_t(int64_t(layout.width) * layout.height * 3); // beyond what x264 ever makes
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        return ICERR_OK;
    }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        // Closing first lets begin restart an instance that is already running, and leaves no old
        // encoder open if the new input is refused.
        end();
        RgbInput layout;
        return describeInput(in, layout) && m_encoder.open(layout, h264Setup(settings));
    }

    const uint8_t* compress(Frame& frame) override
    {
        // The pixels and forceKey go in; size and isKey are filled in for the caller. selfTest
        // treats a null result as failure.
        return m_encoder.encode(frame.bits, frame.forceKey, frame.size, frame.isKey);
    }

    void end() override { m_encoder.close(); }

private:
    LibavEncoder m_encoder;
};

// Signal-to-noise ratio in decibels, for 8-bit samples. b must be at least as long as a, so
// selfTest compares the picture dimensions first. Equal buffers would divide by zero and give 99
// instead. The limit of 30 dB there means a mean squared error of about 65, or some 8 levels per
// sample.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    const double mse = sum / double(a.size());
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

class H264 final : public Compressor {
public:
    H264()
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = FOURCC_H264;
        m_info.name = "H.264";
        m_info.description = "H.264 (libx264)";
        // These are the three controls that h264Setup reads, as crf, GOP size and bit-rate cap.
        m_info.capabilities = CapQuality | CapKeyFrames | CapDataRate;
        m_info.defaultQuality = 5490; // CRF 23, x264's own default
        m_info.defaultKeyFrameEvery = 250;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override { return std::make_unique<H264Instance>(); }

    bool selfTest() const override
    {
        // Eight frames of a moving 64x48 ramp with an IDR interval of 4: every frame comes back at once and
        // decodes close to its source, and frames 0 and 4 are key frames.
        constexpr int w = 64, h = 48;
        BITMAPINFOHEADER in;
        in.biWidth = w, in.biHeight = h, in.biBitCount = 24;
        H264Instance instance;
        LibavDecoder decoder;
        Settings settings;
        settings.quality = 5490;
        settings.keyFrameEvery = 4;
        if (!decoder.open("h264", w, h) || !instance.begin(in, settings))
            return false;
        for (int n = 0; n < 8; ++n) {
            // The encoder gets the rows bottom-up, as the positive biHeight says; the decoded
            // picture is compared with the upright copy.
            std::vector<uint8_t> bottomUp(size_t(w) * h * 3), upright(bottomUp.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The largest value is 16 + 63 + 94 + 60 + 21 = 254; a ninth frame would
                        // reach 257 and wrap.
                        const auto v = uint8_t(16 + x + y * 2 + c * 30 + n * 3); // no wrap: smooth everywhere
                        upright[(size_t(y) * w + x) * 3 + c] = v;
                        bottomUp[(size_t(h - 1 - y) * w + x) * 3 + c] = v;
                    }
            Frame frame;
            frame.bits = bottomUp.data();
            frame.forceKey = n % 4 == 0;
            const uint8_t* data = instance.compress(frame);
            int dw = 0, dh = 0;
            std::vector<uint8_t> decoded;
            // x264 may add an IDR frame at a scene change, never leave out one that is due.
            if (!data || (frame.forceKey && !frame.isKey) || !decoder.decode(data, frame.size, dw, dh, decoded)
                || dw != w || dh != h || psnr(decoded, upright) < 30.0)
                return false;
        }
        instance.end();
        return true;
    }

    bool decodePreview(
        const std::vector<uint8_t>& format, const uint8_t* data, int32_t size, DecodedPicture& picture) const override
    {
        return decodeLibavPreview("h264", format, data, size, picture);
    }

    std::vector<NamedSetting> namedSettings(uint32_t state) const override
    {
        return { { "preset", std::vector<std::string>(H264Presets.begin(), H264Presets.end()),
            h264PresetFromState(state) } };
    }
    uint32_t withNamedSetting(uint32_t state, size_t setting, int choice) const override
    {
        // The preset is setting 0, its place in namedSettings; other numbers leave the word
        // unchanged, and a choice outside the list selects the default.
        return setting == 0 ? h264StateFromPreset(choice) : state;
    }

#ifdef VIDOLAN_CODEC_HAS_UI
    bool hasSettingsDialog() const override
    {
        return true;
    }
    bool configure(QWidget* owner, uint32_t& state) const override
    {
        return runH264SettingsDlg(owner, state);
    }
#endif

private:
    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeH264Compressor()
{
    return std::make_shared<H264>();
}

} // namespace codec
