#include "platform/codec/Ffv1Compressor.h"

#include "platform/codec/Compvars.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/Ffv1SettingsDlg.h"
#endif
#include "platform/codec/LibavDecoder.h"
#include "platform/codec/LibavEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

uint32_t packFfv1Settings(const Ffv1Settings& s)
{
    const Ffv1Settings defaults;
    if (s == defaults)
        return 0;
    return uint32_t(s.slices & 0xff) | (uint32_t(s.largeContext ? 2 : 1) << 8) | (uint32_t(s.rangeCoder ? 2 : 1) << 10);
}

Ffv1Settings unpackFfv1Settings(uint32_t state)
{
    Ffv1Settings s;
    const int slices = int(state & 0xff);
    if (std::find(Ffv1SliceCounts.begin(), Ffv1SliceCounts.end(), slices) != Ffv1SliceCounts.end())
        s.slices = slices;
    s.largeContext = ((state >> 8) & 3) == 2;
    s.rangeCoder = ((state >> 10) & 3) == 2;
    return s;
}

namespace {

EncoderSetup ffv1Setup(const Ffv1Settings& s)
{
    EncoderSetup setup;
    setup.codec = "ffv1";
    setup.pixelFormat = "bgr0";
    setup.gopSize = 1; // every frame a key frame
    setup.options = {
        { "level", "3" },
        { "slices", std::to_string(s.slices) },
        { "slicecrc", "1" },
        { "context", s.largeContext ? "1" : "0" },
        { "coder", s.rangeCoder ? "range_tab" : "rice" },
    };
    return setup;
}

class Ffv1Instance final : public CompressorInstance {
public:
    int32_t formatSize(const BITMAPINFOHEADER& in) override
    {
        std::vector<uint8_t> extra;
        if (!configurationRecord(in, extra))
            return ICERR_BADFORMAT;
        return int32_t(sizeof(BITMAPINFOHEADER) + extra.size());
    }

    int32_t format(const BITMAPINFOHEADER& in, BITMAPINFO& out) override
    {
        std::vector<uint8_t> extra;
        RgbInput layout;
        if (!describeRgbInput(in, Ffv1MaxDimension, layout) || !configurationRecord(in, extra))
            return ICERR_BADFORMAT;
        BITMAPINFOHEADER h;
        h.biSize = uint32_t(sizeof(BITMAPINFOHEADER) + extra.size());
        h.biWidth = layout.width;
        h.biHeight = layout.height; // FFV1 codes the picture top-down
        h.biPlanes = 1;
        h.biBitCount = uint16_t(layout.bitCount);
        h.biCompression = FOURCC_FFV1;
        // Incompressible frames come out a little larger than the picture.
        h.biSizeImage = uint32_t(std::min<int64_t>(int64_t(layout.width) * layout.height * 4 + 65536, UINT32_MAX));
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + sizeof h, extra.data(), extra.size());
        return ICERR_OK;
    }

    void setState(uint32_t state) override { m_settings = unpackFfv1Settings(state); }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        end();
        RgbInput layout;
        if (!describeRgbInput(in, Ffv1MaxDimension, layout))
            return false;
        m_settings = unpackFfv1Settings(settings.state);
        return m_encoder.open(layout, ffv1Setup(m_settings));
    }

    const uint8_t* compress(Frame& frame) override
    {
        return m_encoder.encode(frame.bits, true, frame.size, frame.isKey);
    }

    void end() override { m_encoder.close(); }

private:
    // The codec's global header for `in` with the current settings: the stream format carries it.
    bool configurationRecord(const BITMAPINFOHEADER& in, std::vector<uint8_t>& extra)
    {
        RgbInput layout;
        if (!describeRgbInput(in, Ffv1MaxDimension, layout))
            return false;
        LibavEncoder probe;
        if (!probe.open(layout, ffv1Setup(m_settings)))
            return false;
        extra = probe.extradata();
        return !extra.empty();
    }

    Ffv1Settings m_settings;
    LibavEncoder m_encoder;
};

class Ffv1 final : public Compressor {
public:
    Ffv1()
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = FOURCC_FFV1;
        m_info.name = "FFV1";
        m_info.description = "FFV1 lossless (libavcodec)";
        m_info.capabilities = 0; // lossless, every frame a key frame
        m_info.defaultQuality = ICQUALITY_HIGH;
        m_info.defaultKeyFrameEvery = 1;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override { return std::make_unique<Ffv1Instance>(); }

    bool selfTest() const override
    {
        // Three frames of a 48x32 picture with noise in it, bottom-up BGR as drivers deliver it, with more
        // slices than rows of macro-blocks would suggest: each must come back at once and exactly.
        constexpr int w = 48, h = 32;
        BITMAPINFOHEADER in;
        in.biWidth = w, in.biHeight = h, in.biBitCount = 24;
        Ffv1Instance instance;
        const int32_t formatBytes = instance.formatSize(in);
        if (formatBytes <= int32_t(sizeof(BITMAPINFOHEADER)))
            return false;
        std::vector<uint8_t> format(static_cast<size_t>(formatBytes));
        if (instance.format(in, *reinterpret_cast<BITMAPINFO*>(format.data())) != ICERR_OK)
            return false;
        const std::vector<uint8_t> extra(format.begin() + sizeof(BITMAPINFOHEADER), format.end());
        LibavDecoder decoder;
        if (!decoder.open("ffv1", w, h, extra) || !instance.begin(in, Settings {}))
            return false;
        uint32_t noise = 12345;
        for (int n = 0; n < 3; ++n) {
            std::vector<uint8_t> bottomUp(size_t(w) * h * 3);
            for (auto& byte : bottomUp) {
                noise = noise * 1103515245u + 12345u;
                byte = uint8_t((&byte - bottomUp.data()) / 7 + n * 40 + (noise >> 28));
            }
            Frame frame;
            frame.bits = bottomUp.data();
            const uint8_t* data = instance.compress(frame);
            int dw = 0, dh = 0;
            std::vector<uint8_t> decoded;
            if (!data || !frame.isKey || !decoder.decode(data, frame.size, dw, dh, decoded) || dw != w || dh != h)
                return false;
            for (int row = 0; row < h; ++row)
                if (std::memcmp(&decoded[size_t(row) * w * 3], &bottomUp[size_t(h - 1 - row) * w * 3], w * 3) != 0)
                    return false;
        }
        instance.end();
        return true;
    }

#ifdef VIDOLAN_CODEC_HAS_UI
    bool hasSettingsDialog() const override
    {
        return true;
    }
    bool configure(QWidget* owner, uint32_t& state) const override
    {
        return runFfv1SettingsDlg(owner, state);
    }
#endif

private:
    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeFfv1Compressor()
{
    return std::make_shared<Ffv1>();
}

} // namespace codec
