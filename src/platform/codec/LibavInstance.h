#pragma once

// What the lossless compressors on libavcodec (FFV1, HuffYUV) share: an instance whose stream format carries the
// encoder's global header, and the self-test round trip that checks every frame comes back at once and exactly.
// Each compressor keeps its own encoder setup, format fields and settings.

#include "platform/codec/Compressor.h"
#include "platform/codec/LibavEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace codec {

// Every frame a key frame, coded as it comes; the stream format is BITMAPINFOHEADER plus the global header.
class LosslessLibavInstance : public CompressorInstance {
public:
    int32_t formatSize(const records::BITMAPINFOHEADER& in) override;
    int32_t format(const records::BITMAPINFOHEADER& in, records::BITMAPINFO& out) override;
    // Takes settings.state through setState(), as the dialog left it.
    bool begin(const records::BITMAPINFOHEADER& in, const Settings& settings) override;
    const uint8_t* compress(Frame& frame) override;
    void end() override;

protected:
    // The largest side the codec takes.
    virtual int maxSide() const = 0;
    // The encoder for frames of `in` with the current settings.
    virtual EncoderSetup setup(const RgbInput& in) const = 0;
    // The stream format's header for `in`, all but biSize, which format() sets.
    virtual records::BITMAPINFOHEADER formatHeader(const RgbInput& in) const = 0;

private:
    // The codec's global header for `in` with the current settings: the stream format carries it.
    bool globalHeader(const records::BITMAPINFOHEADER& in, std::vector<uint8_t>& extra);

    LibavEncoder m_encoder;
};

// Sends three frames of a w x h picture with noise in it (bottom-up, `bits` deep, rows padded to 4, noise from
// the top `noiseBits` bits of a generator) through `instance` with settings `state`, and decodes each with
// libavcodec's `decoder` (given the stream format's global header and `fourcc`): true when every frame comes
// back at once, as a key frame, with the same B, G, R bytes.
bool losslessRoundTrip(CompressorInstance& instance, uint32_t state, int w, int h, int bits, int noiseBits,
    const std::string& decoder, uint32_t fourcc = 0);

} // namespace codec
