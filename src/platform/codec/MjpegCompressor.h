#pragma once

// Motion JPEG ('MJPG') on libjpeg-turbo. Every frame is a complete baseline JPEG with 4:2:2 chroma, so every
// frame is a key frame; players read the frames of an AVI as plain JPEG images.
//
// Inputs, each on its fastest path:
//   BI_RGB 24 bit (bottom-up when biHeight > 0, top-down when < 0): tjCompress2 with TJPF_BGR (TJFLAG_BOTTOMUP).
//   BI_RGB 32 bit, same orientation rules: tjCompress2 with TJPF_BGRX.
//   'YUY2' / 'YUYV' 16 bit, rows top-down: split into Y, U, V planes and tjCompressFromYUVPlanes with TJSAMP_422,
//     which skips colour conversion and downsampling. The split also stretches video-range YUY2 (BT.601, luma
//     16..235) to JPEG's full range, so players show the camera's black as black.
// Compressed input ('MJPG' and other FourCCs) is declined by the format query: it needs no recompression, and a
// compressed frame's length is not passed with the frame, so it could not even be copied safely.
//
// Quality: lQ on the 0..10000 scale maps to JPEG quality lQ / 100, rounded, clamped to 1..100; the default
// (ICQUALITY_DEFAULT) is 8500, JPEG quality 85. The requested frame size and the data rate are not used: the
// compressor is driven by quality alone (it does not claim CapDataRate).

#include "platform/codec/Compressor.h"

#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_MJPG = records::makeFourCC("MJPG");
constexpr records::FOURCC FOURCC_YUY2 = records::makeFourCC("YUY2");
constexpr records::FOURCC FOURCC_YUYV = records::makeFourCC("YUYV");

// JPEG quality 1..100 for lQ on the 0..10000 scale.
int jpegQualityFromICQuality(int32_t lQ);

// Largest width or height taken.
constexpr int MjpegMaxDimension = 16384;

std::shared_ptr<const Compressor> makeMjpegCompressor();

} // namespace codec
