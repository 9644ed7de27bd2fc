#pragma once

// A libavcodec decoder that turns our compressors' packets back into pictures: B, G, R bytes, rows top-down.
// The self-tests check their round trip with it, and the chooser's preview shows what a player would.

#include "platform/codec/Compressor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace codec {

class LibavDecoder {
public:
    LibavDecoder();
    ~LibavDecoder();
    LibavDecoder(const LibavDecoder&) = delete;
    LibavDecoder& operator=(const LibavDecoder&) = delete;

    // Opens the decoder named `codec` ("ffv1", "h264", "huffyuv") for pictures of the stream format's size (FFV1
    // needs it before the first frame), with the stream's global header, if it has one, and its FOURCC where the
    // decoder reads the coded layout from it.
    bool open(const std::string& codec, int width, int height, const std::vector<uint8_t>& extradata = {},
        uint32_t fourcc = 0);
    // Decodes one packet into `bgr` (width * height * 3 bytes); false on a decode error or when the decoder
    // gave no picture for this packet.
    bool decode(const uint8_t* data, int32_t size, int& width, int& height, std::vector<uint8_t>& bgr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Compressor::decodePreview for a compressor on libavcodec: decodes one packet with the decoder `codec`, sized,
// tagged and given the global header from the output format `format` (a BITMAPINFOHEADER and what follows it).
bool decodeLibavPreview(const std::string& codec, const std::vector<uint8_t>& format, const uint8_t* data, int32_t size,
    DecodedPicture& picture);

} // namespace codec
