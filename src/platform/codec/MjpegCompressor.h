#pragma once

// Motion JPEG ('MJPG') on libjpeg-turbo. Every frame is one complete baseline JPEG with 4:2:2 chroma, so every
// frame is a key frame; players read the frames of an AVI as plain JPEG images.
//
// Inputs:
//   BI_RGB 24 bit (bottom-up when biHeight > 0, top-down when < 0), read as BGR rows in place.
//   BI_RGB 32 bit, same orientation rules, read as BGRX.
//   'YUY2' / 'YUYV' 16 bit, rows top-down: split into Y, U, V planes and fed to the encoder as raw 4:2:2 data,
//     which skips colour conversion and downsampling. The split also stretches video-range YUY2 (BT.601, luma
//     16..235) to JPEG's full range, so players show the camera's black as black.
// Compressed input ('MJPG' and other FourCCs) is declined by the format query: it needs no recompression, and a
// compressed frame's length is not passed with the frame, so it could not even be copied safely.
//
// Quality: lQ on the 0..10000 scale maps to JPEG quality lQ / 100, rounded, clamped to 1..100; the default
// (ICQUALITY_DEFAULT) is 7500, JPEG quality 75: with our quantisation tables about the frame sizes that quality 85
// gave with the standard ones, 2 to 6 dB closer to the source. The requested frame size and the data rate are not used:
// the compressor is driven by quality alone (it does not claim CapDataRate).
//
// Quantisation: by default a table of our own for fidelity to the source (JpegStrip.cpp says why), chroma a little
// finer than luma, scaled by the quality as libjpeg scales its tables; or the JPEG standard's example tables.
//
// Settings (the settings word in COMPVARS lpState, made by the settings dialog behind the chooser's
// "Configure..."; 0 is the defaults):
//   optimised Huffman tables: each frame's own code tables, built from the frame's statistics; frames are
//     smaller at the same quality, for some more CPU. On by default.
//   strips: a large frame is cut into horizontal strips of whole MCU rows, encoded at once on threads of the
//     instance's own; the strips join into one JPEG, separated by restart markers (one restart interval per strip),
//     so the frame is still a single baseline JPEG that every decoder reads. With optimised tables all strips
//     share the tables built from the whole frame's statistics.

#include "platform/codec/Compressor.h"

#include <cstdint>
#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_MJPG = records::makeFourCC("MJPG");
constexpr records::FOURCC FOURCC_YUY2 = records::makeFourCC("YUY2");
constexpr records::FOURCC FOURCC_YUYV = records::makeFourCC("YUYV");

// JPEG quality 1..100 for lQ on the 0..10000 scale.
int jpegQualityFromICQuality(int32_t lQ);

// Largest width or height taken.
constexpr int MjpegMaxDimension = 16384;
// Most strips a frame is cut into.
constexpr int MjpegMaxStrips = 16;

struct MjpegOptions {
    bool optimiseHuffman { true };
    bool standardTables { false }; // the JPEG standard's example quantisation tables instead of ours for fidelity
    int strips { 0 }; // 0: chosen from the frame size and the processors; 1: no strips
};

// The settings word for these options, and back. Bit 0: standard Huffman tables (not optimised); bit 1: the
// standard quantisation tables; bits 8..12: the strip count (0: automatic, at most MjpegMaxStrips). Bits it does
// not know are ignored, so 0 and any word of a later version still give a working compressor.
uint32_t mjpegStateWord(const MjpegOptions& options);
MjpegOptions mjpegOptionsFromStateWord(uint32_t state);
// How many strips a frame of this size is cut into with these options.
int mjpegStripCount(const MjpegOptions& options, int width, int height);

std::shared_ptr<const Compressor> makeMjpegCompressor();

} // namespace codec
