#include "platform/codec/HuffyuvCompressor.h"

#include "platform/codec/Compvars.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/HuffyuvSettingsDlg.h"
#endif
#include "platform/codec/LibavDecoder.h"
#include "platform/codec/LibavEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

uint32_t packHuffyuvSettings(const HuffyuvSettings& s)
{
    return s.prediction == HuffyuvPrediction::Plane ? 1 : 0;
}

HuffyuvSettings unpackHuffyuvSettings(uint32_t state)
{
    HuffyuvSettings s;
    if (state == 1)
        s.prediction = HuffyuvPrediction::Plane;
    return s;
}

namespace {

EncoderSetup huffyuvSetup(const RgbInput& in, const HuffyuvSettings& s)
{
    EncoderSetup setup;
    setup.codec = "huffyuv";
    // libavcodec's names for HuffYUV's two RGB layouts (both stored B, G, R[, A] in the stream).
    setup.pixelFormat = in.bitCount == 32 ? "bgra" : "rgb24";
    setup.gopSize = 1; // intra-only codec
    setup.threads = 1; // its threads work on whole frames, which would hold frames back
    setup.options = { { "pred", s.prediction == HuffyuvPrediction::Plane ? "plane" : "left" } };
    return setup;
}

class HuffyuvInstance final : public CompressorInstance {
public:
    int32_t formatSize(const BITMAPINFOHEADER& in) override
    {
        std::vector<uint8_t> extra;
        if (!huffmanTables(in, extra))
            return ICERR_BADFORMAT;
        return int32_t(sizeof(BITMAPINFOHEADER) + extra.size());
    }

    int32_t format(const BITMAPINFOHEADER& in, BITMAPINFO& out) override
    {
        std::vector<uint8_t> extra;
        RgbInput layout;
        if (!describeRgbInput(in, HuffyuvMaxDimension, layout) || !huffmanTables(in, extra))
            return ICERR_BADFORMAT;
        // As ffmpeg writes it: positive height (HuffYUV RGB is coded bottom-up, as a DIB), the input's depth.
        BITMAPINFOHEADER h;
        h.biSize = uint32_t(sizeof(BITMAPINFOHEADER) + extra.size());
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(layout.bitCount);
        h.biCompression = FOURCC_HFYU;
        // The tables are fixed for the stream, so a frame unlike the first can code to more than its raw size
        // (codes are at most 32 bits, four times a byte).
        h.biSizeImage = uint32_t(
            std::min<int64_t>(int64_t(layout.width) * layout.height * (layout.bitCount / 8) * 4 + 65536, UINT32_MAX));
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + sizeof h, extra.data(), extra.size());
        return ICERR_OK;
    }

    void setState(uint32_t state) override { m_settings = unpackHuffyuvSettings(state); }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        end();
        RgbInput layout;
        if (!describeRgbInput(in, HuffyuvMaxDimension, layout))
            return false;
        m_settings = unpackHuffyuvSettings(settings.state);
        return m_encoder.open(layout, huffyuvSetup(layout, m_settings));
    }

    const uint8_t* compress(Frame& frame) override
    {
        return m_encoder.encode(frame.bits, true, frame.size, frame.isKey);
    }

    void end() override { m_encoder.close(); }

private:
    bool huffmanTables(const BITMAPINFOHEADER& in, std::vector<uint8_t>& extra)
    {
        RgbInput layout;
        if (!describeRgbInput(in, HuffyuvMaxDimension, layout))
            return false;
        LibavEncoder probe;
        if (!probe.open(layout, huffyuvSetup(layout, m_settings)))
            return false;
        extra = probe.extradata();
        return !extra.empty();
    }

    HuffyuvSettings m_settings;
    LibavEncoder m_encoder;
};

class Huffyuv final : public Compressor {
public:
    Huffyuv()
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = FOURCC_HFYU;
        m_info.name = "HuffYUV";
        m_info.description = "HuffYUV lossless RGB (libavcodec)";
        m_info.capabilities = 0; // lossless, every frame a key frame
        m_info.defaultQuality = ICQUALITY_HIGH;
        m_info.defaultKeyFrameEvery = 1;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override { return std::make_unique<HuffyuvInstance>(); }

    bool selfTest() const override
    {
        // Three frames of a 50x34 picture with noise in it, at each depth and prediction, bottom-up: each must
        // come back at once and exactly. The 32-bit frames have their unused byte set, to show it does not leak
        // into the picture.
        constexpr int w = 50, h = 34;
        for (const int bits : { 24, 32 })
            for (const auto prediction : { HuffyuvPrediction::Left, HuffyuvPrediction::Plane })
                if (!roundTrips(w, h, bits, prediction))
                    return false;
        return true;
    }

#ifdef VIDOLAN_CODEC_HAS_UI
    bool hasSettingsDialog() const override
    {
        return true;
    }
    bool configure(QWidget* owner, uint32_t& state) const override
    {
        return runHuffyuvSettingsDlg(owner, state);
    }
#endif

private:
    static bool roundTrips(int w, int h, int bits, HuffyuvPrediction prediction)
    {
        BITMAPINFOHEADER in;
        in.biWidth = w, in.biHeight = h, in.biBitCount = uint16_t(bits);
        HuffyuvInstance instance;
        instance.setState(packHuffyuvSettings({ prediction }));
        const int32_t formatBytes = instance.formatSize(in);
        if (formatBytes <= int32_t(sizeof(BITMAPINFOHEADER)))
            return false;
        std::vector<uint8_t> format(static_cast<size_t>(formatBytes));
        if (instance.format(in, *reinterpret_cast<BITMAPINFO*>(format.data())) != ICERR_OK)
            return false;
        const std::vector<uint8_t> extra(format.begin() + sizeof(BITMAPINFOHEADER), format.end());
        LibavDecoder decoder;
        Settings settings;
        settings.state = packHuffyuvSettings({ prediction });
        if (!decoder.open("huffyuv", w, h, extra, FOURCC_HFYU) || !instance.begin(in, settings))
            return false;
        const size_t pixelBytes = size_t(bits / 8);
        const size_t stride = (size_t(w) * pixelBytes + 3) & ~size_t(3);
        uint32_t noise = 12345;
        for (int n = 0; n < 3; ++n) {
            std::vector<uint8_t> bottomUp(stride * h);
            for (auto& byte : bottomUp) {
                noise = noise * 1103515245u + 12345u;
                byte = uint8_t((&byte - bottomUp.data()) / 7 + n * 40 + (noise >> 27));
            }
            Frame frame;
            frame.bits = bottomUp.data();
            const uint8_t* data = instance.compress(frame);
            int dw = 0, dh = 0;
            std::vector<uint8_t> decoded;
            if (!data || !frame.isKey || !decoder.decode(data, frame.size, dw, dh, decoded) || dw != w || dh != h)
                return false;
            for (int row = 0; row < h; ++row)
                for (int x = 0; x < w; ++x)
                    if (std::memcmp(&decoded[(size_t(row) * w + x) * 3],
                            &bottomUp[size_t(h - 1 - row) * stride + size_t(x) * pixelBytes], 3)
                        != 0)
                        return false;
        }
        instance.end();
        return true;
    }

    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeHuffyuvCompressor()
{
    return std::make_shared<Huffyuv>();
}

} // namespace codec
