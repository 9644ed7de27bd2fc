#pragma once

// FFV1 ('FFV1'), the lossless codec of archives (RFC 9043), through libavcodec: version 3 with slices and a
// CRC per slice, so a damaged slice is found and the rest of the frame still decodes. Every frame is a key
// frame: each decodes on its own, damage never spreads to the next one, and any frame is a seek point; it costs
// about 1% in size. The key-frame, quality and data-rate controls of the chooser therefore do not apply.
//
// Input: BI_RGB 24 or 32 bits, bottom-up or top-down, coded as RGB (bgr0, with FFV1's reversible colour
// transform): the file decodes to exactly the frames that were given. Its configuration record (the codec's
// global header) follows the BITMAPINFOHEADER of the stream format, as AVI readers expect.
//
// Own settings (the settings dialog; packed into COMPVARS lpState by packFfv1Settings):
//   slices 1, 4, 6, 9, 12, 16 or 24 (more slices: more threads can work on one frame; default 16),
//   context model small or large (large: smaller files on big frames, slower to adapt; default small),
//   coder Golomb-Rice (fast, the default) or range coder (a few percent smaller, slower).

#include "platform/codec/Compressor.h"

#include <array>
#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_FFV1 = records::makeFourCC("FFV1");

struct Ffv1Settings {
    int slices { 16 };
    bool largeContext { false };
    bool rangeCoder { false };
    bool operator==(const Ffv1Settings&) const = default;
};

constexpr std::array<int, 7> Ffv1SliceCounts { 1, 4, 6, 9, 12, 16, 24 };

// The settings word: 0 is the defaults; an unknown slice count reads as the default.
uint32_t packFfv1Settings(const Ffv1Settings& settings);
Ffv1Settings unpackFfv1Settings(uint32_t state);

constexpr int Ffv1MaxDimension = 16384;

std::shared_ptr<const Compressor> makeFfv1Compressor();

} // namespace codec
