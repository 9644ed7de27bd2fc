#pragma once

// One libavcodec video encoder fed with the frames our compressors take (BI_RGB, 24 or 32 bits, bottom-up or
// top-down), giving exactly one packet per frame, at once. The compressors on libavcodec (FFV1, H.264) are
// settings around this.
//
// Why one packet per frame: the sequence-compression call promises the data of the frame it was given, and the
// stream writer stores it at that frame's position. An encoder that holds frames back (B-frames, lookahead,
// frame threads) would hand out an older frame's data, shifting the file's timeline. encode() therefore checks
// that the packet it returns carries the frame's own timestamp and fails otherwise; encoders must be configured
// without delay (x264: zerolatency, sliced threads, no B-frames), and the compressors' self-tests check that.

#include "platform/records/Records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace codec {

// An uncompressed RGB input format as our libavcodec compressors take it.
struct RgbInput {
    int width { 0 };
    int height { 0 }; // rows, always positive
    int bitCount { 24 }; // 24 (B, G, R) or 32 (B, G, R, unused)
    bool bottomUp { true }; // biHeight > 0: the first row in memory is the bottom of the picture
    int stride { 0 }; // bytes per row, padded to 4
};

// Describes `in` when it is BI_RGB with 24 or 32 bits and sides from 2 to maxSide; false otherwise.
bool describeRgbInput(const records::BITMAPINFOHEADER& in, int maxSide, RgbInput& out);

// What to open: a libavcodec encoder by name, the pixel format it is fed, and its settings.
struct EncoderSetup {
    std::string codec; // "ffv1", "libx264"
    std::string pixelFormat; // "bgr0", "yuv420p"
    int gopSize { 0 }; // the codec's key-frame interval (its own meaning of 0; -1 leaves the codec's own)
    double frameRate { 30 }; // frames per second, for rate control; each frame is one tick
    int threads { 0 }; // 0: as many as the machine has
    bool sliceThreads { true }; // threads work on slices of one frame, which adds no delay
    int64_t maxBitRate { 0 }; // bits per second the rate control keeps below, 0: none
    bool videoRangeBt601 { false }; // tag the stream as BT.601 video range (the YUV conversion's matrix)
    std::vector<std::pair<std::string, std::string>> options; // the codec's private options
};

class LibavEncoder {
public:
    LibavEncoder();
    ~LibavEncoder();
    LibavEncoder(const LibavEncoder&) = delete;
    LibavEncoder& operator=(const LibavEncoder&) = delete;

    // Opens the encoder and the conversion for frames of `in`; closes what was open. false when libavcodec
    // refuses (unknown codec or option value, size it cannot code).
    bool open(const RgbInput& in, const EncoderSetup& setup);
    void close();
    bool isOpen() const;

    // The codec's global header (FFV1's configuration record), empty when it has none.
    std::vector<uint8_t> extradata() const;

    // Encodes one frame of the opened format. forceKey asks for a key frame (an IDR frame for H.264) where the
    // codec takes the request. Returns the packet's data, valid until the next encode(), close() or open(), or
    // nullptr when the encoder failed or did not return this frame's packet at once.
    const uint8_t* encode(const void* bits, bool forceKey, int32_t& size, bool& isKey);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace codec
