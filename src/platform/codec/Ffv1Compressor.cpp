/*
 * Packs FFV1's slice count, context model and coder into one settings word and turns that word
 * into the options libavcodec encodes with. The registry entry describes the codec, opens
 * instances and edits the word by dialog or by name, holding no settings itself. Each instance
 * unpacks the word in setState() and keeps the result, from which setup() builds the encoder
 * options. The word must therefore reach an instance before its encoder is set up.
 */
#include "platform/codec/Ffv1Compressor.h"

#include "platform/codec/Compvars.h"
#include "platform/codec/LibavDecoder.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/Ffv1SettingsDlg.h"
#endif
#include "platform/codec/LibavInstance.h"

#include <algorithm>
#include <string>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

// Settings equal to the defaults collapse to 0, so an untouched choice and one set back by hand
// give the same word.
uint32_t packFfv1Settings(const Ffv1Settings& s)
{
    const Ffv1Settings defaults;
    if (s == defaults)
        return 0;
    // Bits 0-7 hold the slice count, bits 8-9 the context and bits 10-11 the coder, with 1 for off
    // and 2 for on. 24 slices with the large context and Rice coding give 24 + 512 + 1024 = 0x618.
    return uint32_t(s.slices & 0xff) | (uint32_t(s.largeContext ? 2 : 1) << 8) | (uint32_t(s.rangeCoder ? 2 : 1) << 10);
}

Ffv1Settings unpackFfv1Settings(uint32_t state)
{
    Ffv1Settings s;
    const int slices = int(state & 0xff);
    // A count outside the list, including the 0 of an empty word, leaves the default of 16 in
    // place.
    if (std::find(Ffv1SliceCounts.begin(), Ffv1SliceCounts.end(), slices) != Ffv1SliceCounts.end())
        s.slices = slices;
    // Just the value 2 switches a flag on; 0, 1 and 3 read as off, which is how word 0 yields the
    // defaults here too.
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

class Ffv1Instance final : public LosslessLibavInstance {
public:
    void setState(uint32_t state) override { m_settings = unpackFfv1Settings(state); }

private:
    int maxSide() const override { return Ffv1MaxDimension; }

    EncoderSetup setup(const RgbInput&) const override { return ffv1Setup(m_settings); }

    // The size is summed in 64 bits and capped before narrowing: 48 x 32 gives 6144 + 65536 =
    // 71680 bytes.
    BITMAPINFOHEADER formatHeader(const RgbInput& layout) const override
    {
        BITMAPINFOHEADER h;
        h.biWidth = layout.width;
        h.biHeight = layout.height; // FFV1 codes the picture top-down
        h.biPlanes = 1;
        h.biBitCount = uint16_t(layout.bitCount);
        h.biCompression = FOURCC_FFV1;
        // Incompressible frames come out a little larger than the picture.
        h.biSizeImage = uint32_t(std::min<int64_t>(int64_t(layout.width) * layout.height * 4 + 65536, UINT32_MAX));
        return h;
    }

    // Holds the defaults until setState() is called.
    Ffv1Settings m_settings;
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
        Ffv1Instance instance;
        return losslessRoundTrip(instance, 0, 48, 32, 24, 4, "ffv1");
    }

    bool decodePreview(
        const std::vector<uint8_t>& format, const uint8_t* data, int32_t size, DecodedPicture& picture) const override
    {
        return decodeLibavPreview("ffv1", format, data, size, picture);
    }

    std::vector<NamedSetting> namedSettings(uint32_t state) const override
    {
        const Ffv1Settings s = unpackFfv1Settings(state);
        std::vector<std::string> slices;
        // unpackFfv1Settings() lets through listed counts alone, so the loop always finds a match:
        // state 0 means 16 slices, index 5.
        int current = 0;
        for (size_t i = 0; i < Ffv1SliceCounts.size(); ++i) {
            slices.push_back(std::to_string(Ffv1SliceCounts[i]));
            if (Ffv1SliceCounts[i] == s.slices)
                current = int(i);
        }
        // The order of settings and of their choices is a contract with withNamedSetting(), which
        // addresses both by index.
        return { { "slices", slices, current }, { "context", { "small", "large" }, s.largeContext ? 1 : 0 },
            { "coder", { "golomb", "range" }, s.rangeCoder ? 1 : 0 } };
    }
    // An unknown setting number or an out-of-range slice choice changes no setting, but the word
    // is still repacked and so normalised. From state 0, setting 0 with choice 6 gives 24 slices,
    // 0x518.
    uint32_t withNamedSetting(uint32_t state, size_t setting, int choice) const override
    {
        Ffv1Settings s = unpackFfv1Settings(state);
        if (setting == 0 && choice >= 0 && size_t(choice) < Ffv1SliceCounts.size())
            s.slices = Ffv1SliceCounts[size_t(choice)];
        else if (setting == 1)
            s.largeContext = choice == 1;
        else if (setting == 2)
            s.rangeCoder = choice == 1;
        return packFfv1Settings(s);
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
