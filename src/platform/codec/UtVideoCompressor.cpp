/*
 * Offers lossless RGB compression through libavcodec's Ut Video encoder and can check itself by a
 * round trip. UtVideo describes the codec and opens UtVideoInstance objects, each with its own
 * settings and encoder. A caller sets the state, asks formatSize and then format for the stream
 * header with the configuration record behind it, and puts its compress calls between begin and
 * end. The format queries and begin both build their encoder from utVideoSetup, so the record fits
 * the frames as long as the state is the same.
 */
#include "platform/codec/UtVideoCompressor.h"

#include "platform/codec/Compvars.h"
#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/UtVideoSettingsDlg.h"
#endif
#include "platform/codec/LibavDecoder.h"
#include "platform/codec/LibavEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

// The word is the enum position plus one, so None gives 1 and Median 3. Left is the default and
// gives 0; 2 is not produced here, though unpackUtVideoSettings reads it as Left.
uint32_t packUtVideoSettings(const UtVideoSettings& s)
{
    if (s == UtVideoSettings {})
        return 0;
    return uint32_t(s.prediction) + 1;
}

UtVideoSettings unpackUtVideoSettings(uint32_t state)
{
    UtVideoSettings s;
    // The range is tested before the cast, so 0 and values above 3 leave the default Left in
    // place.
    if (state >= 1 && state <= 3)
        s.prediction = UtVideoPrediction(state - 1);
    return s;
}

namespace {

const char* predictionName(UtVideoPrediction p)
{
    switch (p) {
    case UtVideoPrediction::None:
        return "none";
    case UtVideoPrediction::Median:
        return "median";
    case UtVideoPrediction::Left:
        break;
    }
    return "left";
}

EncoderSetup utVideoSetup(const UtVideoSettings& s)
{
    EncoderSetup setup;
    setup.codec = "utvideo";
    setup.pixelFormat = "gbrp"; // 'ULRG'
    setup.gopSize = 1; // intra-only codec
    setup.threads = 1; // its threads work on whole frames, which would hold frames back
    setup.options = { { "pred", predictionName(s.prediction) } };
    return setup;
}

class UtVideoInstance final : public CompressorInstance {
public:
    // Opens a whole encoder just to learn the length of the record, and does so with the current
    // m_settings, so setState has to come first when they differ from the defaults.
    int32_t formatSize(const BITMAPINFOHEADER& in) override
    {
        std::vector<uint8_t> extra;
        if (!configurationRecord(in, extra))
            return ICERR_BADFORMAT;
        return int32_t(sizeof(BITMAPINFOHEADER) + extra.size());
    }

    // The buffer behind out must hold at least the bytes formatSize returned for the same input
    // and state, because the record is copied directly behind the header.
    int32_t format(const BITMAPINFOHEADER& in, BITMAPINFO& out) override
    {
        std::vector<uint8_t> extra;
        RgbInput layout;
        if (!describeRgbInput(in, UtVideoMaxDimension, layout) || !configurationRecord(in, extra))
            return ICERR_BADFORMAT;
        // As ffmpeg writes it: positive height (Ut Video codes the picture top-down), 24 bits for 'ULRG'.
        BITMAPINFOHEADER h;
        h.biSize = uint32_t(sizeof(BITMAPINFOHEADER) + extra.size());
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = FOURCC_ULRG;
        // Incompressible frames come out a little larger than the picture (Huffman tables, slice offsets).
        h.biSizeImage = uint32_t(std::min<int64_t>(int64_t(layout.width) * layout.height * 4 + 65536, UINT32_MAX));
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + sizeof h, extra.data(), extra.size());
        return ICERR_OK;
    }

    void setState(uint32_t state) override { m_settings = unpackUtVideoSettings(state); }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        // An instance may be begun again without a call to end, so the old encoder is closed
        // first. settings.state then replaces whatever setState left: a header asked for earlier
        // fits the stream only if both carried the same state.
        end();
        RgbInput layout;
        if (!describeRgbInput(in, UtVideoMaxDimension, layout))
            return false;
        m_settings = unpackUtVideoSettings(settings.state);
        return m_encoder.open(layout, utVideoSetup(m_settings));
    }

    const uint8_t* compress(Frame& frame) override
    {
        return m_encoder.encode(frame.bits, true, frame.size, frame.isKey);
    }

    void end() override { m_encoder.close(); }

private:
    // Uses an encoder of its own, so a format query between begin and end leaves the running
    // m_encoder alone. An empty record counts as a failure.
    bool configurationRecord(const BITMAPINFOHEADER& in, std::vector<uint8_t>& extra)
    {
        RgbInput layout;
        if (!describeRgbInput(in, UtVideoMaxDimension, layout))
            return false;
        LibavEncoder probe;
        if (!probe.open(layout, utVideoSetup(m_settings)))
            return false;
        extra = probe.extradata();
        return !extra.empty();
    }

    UtVideoSettings m_settings;
    LibavEncoder m_encoder;
};

class UtVideo final : public Compressor {
public:
    UtVideo()
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = FOURCC_ULRG;
        m_info.name = "Ut Video";
        m_info.description = "Ut Video lossless RGB (libavcodec)";
        m_info.capabilities = 0; // lossless, every frame a key frame
        m_info.defaultQuality = ICQUALITY_HIGH;
        m_info.defaultKeyFrameEvery = 1;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override { return std::make_unique<UtVideoInstance>(); }

    bool selfTest() const override
    {
        // Three frames of a 48x258 picture with noise in it, bottom-up 32-bit BGRx (the unused byte set, to show
        // it is dropped, not coded), at each prediction: each must come back at once and exactly. 258 rows make
        // two slices of uneven height; a single slice would decode even with a wrong configuration record.
        constexpr int w = 48, h = 258;
        BITMAPINFOHEADER in;
        in.biWidth = w, in.biHeight = h, in.biBitCount = 32;
        for (const auto prediction : { UtVideoPrediction::None, UtVideoPrediction::Left, UtVideoPrediction::Median }) {
            UtVideoInstance instance;
            instance.setState(packUtVideoSettings({ prediction }));
            const int32_t formatBytes = instance.formatSize(in);
            // One test catches both an error code, which is negative, and a header with no record
            // behind it.
            if (formatBytes <= int32_t(sizeof(BITMAPINFOHEADER)))
                return false;
            std::vector<uint8_t> format(static_cast<size_t>(formatBytes));
            if (instance.format(in, *reinterpret_cast<BITMAPINFO*>(format.data())) != ICERR_OK)
                return false;
            const std::vector<uint8_t> extra(format.begin() + sizeof(BITMAPINFOHEADER), format.end());
            LibavDecoder decoder;
            Settings settings;
            settings.state = packUtVideoSettings({ prediction });
            if (!decoder.open("utvideo", w, h, extra, FOURCC_ULRG) || !instance.begin(in, settings))
                return false;
            // The seed restarts for each prediction and runs on over its frames, so each
            // prediction codes the same three pictures.
            uint32_t noise = 12345;
            for (int n = 0; n < 3; ++n) {
                std::vector<uint8_t> bottomUp(size_t(w) * h * 4);
                for (auto& byte : bottomUp) {
                    // A linear congruential step in wrapping 32-bit arithmetic. Its top five bits
                    // add 0 to 31 to a ramp that rises by one every nine bytes, and n shifts the
                    // whole by 40 per frame, so the picture is partly predictable and partly
                    // noise.
                    noise = noise * 1103515245u + 12345u;
                    byte = uint8_t((&byte - bottomUp.data()) / 9 + n * 40 + (noise >> 27));
                }
                Frame frame;
                frame.bits = bottomUp.data();
                const uint8_t* data = instance.compress(frame);
                int dw = 0, dh = 0;
                std::vector<uint8_t> decoded;
                if (!data || !frame.isKey || !decoder.decode(data, frame.size, dw, dh, decoded) || dw != w || dh != h)
                    return false;
                // Decoded rows run top-down with 3 bytes a pixel, the input's bottom-up with 4, so
                // decoded row 0 is compared with input row 257 and the fourth byte is left out.
                for (int row = 0; row < h; ++row)
                    for (int x = 0; x < w; ++x)
                        if (std::memcmp(
                                &decoded[(size_t(row) * w + x) * 3], &bottomUp[(size_t(h - 1 - row) * w + x) * 4], 3)
                            != 0)
                            return false;
            }
            instance.end();
        }
        return true;
    }

#ifdef VIDOLAN_CODEC_HAS_UI
    bool hasSettingsDialog() const override
    {
        return true;
    }
    bool configure(QWidget* owner, uint32_t& state) const override
    {
        return runUtVideoSettingsDlg(owner, state);
    }
#endif

private:
    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeUtVideoCompressor()
{
    return std::make_shared<UtVideo>();
}

} // namespace codec
