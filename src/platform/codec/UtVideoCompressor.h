#pragma once

// Ut Video ('ULRG'), a fast lossless codec, through libavcodec: each plane of the picture is predicted from its
// neighbours and the residue Huffman-coded, in slices of rows. It codes a 1080p frame about three times faster
// than FFV1 for files 10 to 15% larger, so lossless recordings keep 30 frames per second on two cores. Every
// frame is a key frame, so the key-frame, quality and data-rate controls of the chooser do not apply.
//
// Input: BI_RGB 24 or 32 bits, bottom-up or top-down, coded as planar RGB ('ULRG', as ffmpeg writes it in AVI;
// the unused fourth byte of 32-bit frames is not kept): the file decodes to exactly the frames that were given.
// Its 16-byte configuration record follows the BITMAPINFOHEADER of the stream format; decoders need it.
//
// libavcodec's Ut Video encoder threads only across frames, which would hold frames back; it therefore runs on
// one thread, and the capture loop keeps the other core.
//
// Own settings (the settings dialog; packed into COMPVARS lpState by packUtVideoSettings): the prediction,
// none, left (the default, fastest) or median (a few percent smaller, a little slower).

#include "platform/codec/Compressor.h"

#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_ULRG = records::makeFourCC("ULRG");

enum class UtVideoPrediction { None, Left, Median };

struct UtVideoSettings {
    UtVideoPrediction prediction { UtVideoPrediction::Left };
    bool operator==(const UtVideoSettings&) const = default;
};

// The settings word: 0 is the defaults; an unknown value reads as the default.
uint32_t packUtVideoSettings(const UtVideoSettings& settings);
UtVideoSettings unpackUtVideoSettings(uint32_t state);

constexpr int UtVideoMaxDimension = 16384;

std::shared_ptr<const Compressor> makeUtVideoCompressor();

} // namespace codec
