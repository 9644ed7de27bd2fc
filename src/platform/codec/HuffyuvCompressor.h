#pragma once

// HuffYUV ('HFYU'), the classic lossless codec, through libavcodec: each pixel is predicted from its neighbours
// and the residue Huffman-coded with tables fixed for the stream. It is simpler and faster than Ut Video and its
// files are larger, but it is packed RGB, which every player that knows HuffYUV shows (VLC 3 cannot show planar
// RGB Ut Video). Every frame is a key frame, so the key-frame, quality and data-rate controls of the chooser do
// not apply.
//
// Input: BI_RGB 24 or 32 bits, bottom-up or top-down, coded as ffmpeg writes HuffYUV RGB in AVI: 24-bit frames
// as 24-bit HuffYUV, 32-bit ones as 32-bit (the unused byte is coded as opaque alpha). The file decodes to
// exactly the frames that were given. Its Huffman tables follow the BITMAPINFOHEADER of the stream format;
// decoders need them.
//
// libavcodec's HuffYUV encoder threads only across frames, which would hold frames back; it therefore runs on
// one thread, and the capture loop keeps the other core.
//
// Own settings (the settings dialog; packed into COMPVARS lpState by packHuffyuvSettings): the prediction, left
// (the default, fastest) or plane. HuffYUV's median prediction works on YUV only; its RGB streams cannot use it.

#include "platform/codec/Compressor.h"

#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_HFYU = records::makeFourCC("HFYU");

enum class HuffyuvPrediction { Left, Plane };

struct HuffyuvSettings {
    HuffyuvPrediction prediction { HuffyuvPrediction::Left };
    bool operator==(const HuffyuvSettings&) const = default;
};

// The settings word: 0 is the defaults; an unknown value reads as the default.
uint32_t packHuffyuvSettings(const HuffyuvSettings& settings);
HuffyuvSettings unpackHuffyuvSettings(uint32_t state);

constexpr int HuffyuvMaxDimension = 16384;

std::shared_ptr<const Compressor> makeHuffyuvCompressor();

} // namespace codec
