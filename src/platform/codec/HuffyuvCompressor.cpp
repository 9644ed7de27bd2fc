#include "platform/codec/HuffyuvCompressor.h"

#include "platform/codec/Compvars.h"
#include "platform/codec/LibavDecoder.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/HuffyuvSettingsDlg.h"
#endif
#include "platform/codec/LibavInstance.h"

#include <algorithm>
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

class HuffyuvInstance final : public LosslessLibavInstance {
public:
    void setState(uint32_t state) override { m_settings = unpackHuffyuvSettings(state); }

private:
    int maxSide() const override { return HuffyuvMaxDimension; }

    EncoderSetup setup(const RgbInput& layout) const override { return huffyuvSetup(layout, m_settings); }

    BITMAPINFOHEADER formatHeader(const RgbInput& layout) const override
    {
        // As ffmpeg writes it: positive height (HuffYUV RGB is coded bottom-up, as a DIB), the input's depth.
        BITMAPINFOHEADER h;
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(layout.bitCount);
        h.biCompression = FOURCC_HFYU;
        // The tables are fixed for the stream, so a frame unlike the first can code to more than its raw size
        // (codes are at most 32 bits, four times a byte).
        h.biSizeImage = uint32_t(
            std::min<int64_t>(int64_t(layout.width) * layout.height * (layout.bitCount / 8) * 4 + 65536, UINT32_MAX));
        return h;
    }

    HuffyuvSettings m_settings;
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

    bool decodePreview(
        const std::vector<uint8_t>& format, const uint8_t* data, int32_t size, DecodedPicture& picture) const override
    {
        return decodeLibavPreview("huffyuv", format, data, size, picture);
    }

    std::vector<NamedSetting> namedSettings(uint32_t state) const override
    {
        const bool plane = unpackHuffyuvSettings(state).prediction == HuffyuvPrediction::Plane;
        return { { "prediction", { "left", "plane" }, plane ? 1 : 0 } };
    }
    uint32_t withNamedSetting(uint32_t state, size_t setting, int choice) const override
    {
        if (setting != 0)
            return state;
        return packHuffyuvSettings({ choice == 1 ? HuffyuvPrediction::Plane : HuffyuvPrediction::Left });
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
        HuffyuvInstance instance;
        return losslessRoundTrip(instance, packHuffyuvSettings({ prediction }), w, h, bits, 5, "huffyuv", FOURCC_HFYU);
    }

    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeHuffyuvCompressor()
{
    return std::make_shared<Huffyuv>();
}

} // namespace codec
