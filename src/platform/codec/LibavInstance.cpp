/*
 * Implements the shared part of the lossless compressors: format queries, the sequence calls and a
 * round-trip test. The derived class supplies the size limit, encoder setup and header fields;
 * this code turns them into a stream format by opening a short-lived encoder and reading its
 * global header. A sequence runs on the separate member encoder, from begin() through compress()
 * to end(). Both encoders take their configuration from setup(), so the state must be the same at
 * the format query and at begin() for header and frames to match.
 */
#include "platform/codec/LibavInstance.h"

#include "platform/codec/Compvars.h"
#include "platform/codec/LibavDecoder.h"

#include <cstring>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

int32_t LosslessLibavInstance::formatSize(const BITMAPINFOHEADER& in)
{
    std::vector<uint8_t> extra;
    if (!globalHeader(in, extra))
        return ICERR_BADFORMAT;
    return int32_t(sizeof(BITMAPINFOHEADER) + extra.size());
}

int32_t LosslessLibavInstance::format(const BITMAPINFOHEADER& in, BITMAPINFO& out)
{
    std::vector<uint8_t> extra;
    RgbInput layout;
    if (!describeRgbInput(in, maxSide(), layout) || !globalHeader(in, extra))
        return ICERR_BADFORMAT;
    BITMAPINFOHEADER h = formatHeader(layout);
    // biSize covers the header and the codec's bytes behind it: 40 + 30 bytes give 70. The buffer
    // must hold at least what formatSize() returned for the same input and state.
    h.biSize = uint32_t(sizeof(BITMAPINFOHEADER) + extra.size());
    std::memcpy(&out.bmiHeader, &h, sizeof h);
    // Starts right behind the header, where a BITMAPINFO would have its colour table.
    std::memcpy(reinterpret_cast<uint8_t*>(&out) + sizeof h, extra.data(), extra.size());
    return ICERR_OK;
}

bool LosslessLibavInstance::begin(const BITMAPINFOHEADER& in, const Settings& settings)
{
    end();
    RgbInput layout;
    if (!describeRgbInput(in, maxSide(), layout))
        return false;
    // setup() is passed just the layout, so the state has to be in the instance before it is
    // called.
    setState(settings.state);
    return m_encoder.open(layout, setup(layout));
}

const uint8_t* LosslessLibavInstance::compress(Frame& frame)
{
    return m_encoder.encode(frame.bits, true, frame.size, frame.isKey);
}

void LosslessLibavInstance::end()
{
    m_encoder.close();
}

bool LosslessLibavInstance::globalHeader(const BITMAPINFOHEADER& in, std::vector<uint8_t>& extra)
{
    RgbInput layout;
    if (!describeRgbInput(in, maxSide(), layout))
        return false;
    // A local encoder, so that asking for the format does not close a sequence running on
    // m_encoder.
    LibavEncoder probe;
    if (!probe.open(layout, setup(layout)))
        return false;
    extra = probe.extradata();
    // A codec without a global header counts as failure here, and formatSize() and format() then
    // report ICERR_BADFORMAT.
    return !extra.empty();
}

bool losslessRoundTrip(CompressorInstance& instance, uint32_t state, int w, int h, int bits, int noiseBits,
    const std::string& decoderName, uint32_t fourcc)
{
    BITMAPINFOHEADER in;
    in.biWidth = w, in.biHeight = h, in.biBitCount = uint16_t(bits);
    instance.setState(state);
    const int32_t formatBytes = instance.formatSize(in);
    // Catches negative error codes as well as a format with no global header behind it.
    if (formatBytes <= int32_t(sizeof(BITMAPINFOHEADER)))
        return false;
    std::vector<uint8_t> format(static_cast<size_t>(formatBytes));
    if (instance.format(in, *reinterpret_cast<BITMAPINFO*>(format.data())) != ICERR_OK)
        return false;
    const std::vector<uint8_t> extra(format.begin() + sizeof(BITMAPINFOHEADER), format.end());
    LibavDecoder decoder;
    Settings settings;
    settings.state = state;
    if (!decoder.open(decoderName, w, h, extra, fourcc) || !instance.begin(in, settings))
        return false;
    const size_t pixelBytes = size_t(bits / 8);
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes give (15 + 3) & ~3 = 16.
    const size_t stride = (size_t(w) * pixelBytes + 3) & ~size_t(3);
    uint32_t noise = 12345;
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> bottomUp(stride * h);
        for (auto& byte : bottomUp) {
            noise = noise * 1103515245u + 12345u;
            // A slow ramp, shifted by 40 per frame, plus the generator's top bits: noiseBits = 3
            // shifts by 29 and adds 0 to 7. noiseBits must be 1 to 32, since shifting a 32-bit
            // value by 32 is undefined. Padding bytes are filled too but not compared.
            byte = uint8_t((&byte - bottomUp.data()) / 7 + n * 40 + (noise >> (32 - noiseBits)));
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

} // namespace codec
