#pragma once

// H.264 ('H264') through libavcodec's libx264 encoder, for long recordings in little space.
//
// AVI has no reordering, so there are no B-frames, and every frame given comes out at once, in order, as one
// chunk of its own (zerolatency: no lookahead, threads on slices of a frame rather than on several frames).
// Each IDR frame is a key frame, and only those: the stream writer flags them in the index, so players seek to
// them. Every IDR frame carries the sequence and picture parameter sets in-band (Annex B), so each file of a
// session, which starts with an IDR frame, plays from its first frame without a global header.
//
// Input: BI_RGB 24 or 32 bits, bottom-up or top-down, even sides; converted to 4:2:0 YUV, BT.601, video range,
// and tagged so.
//
// The chooser's controls:
//   quality 0..10000 maps to the constant rate factor CRF = 51 * (10000 - lQ) / 10000, rounded (lower CRF is
//     better; the default, CRF 23, is lQ 5490);
//   a key frame every N frames is the IDR interval (0: only the first frame, and whatever the caller forces);
//   the data rate in KB per second (1024 bytes) caps the bit rate with a one-second buffer (VBV); 0: no cap.
// The requested size per frame is not used: x264 meets a rate over a buffer, not a size per frame.
//
// Own settings (the settings dialog; packed into COMPVARS lpState): the x264 speed preset, from "ultrafast" to
// "medium"; default "veryfast", which keeps 1080p at 30 frames per second on two cores with a margin on light
// and on heavy sensor noise (superfast is faster on clean pictures but slower on noisy ones, and larger).

#include "platform/codec/Compressor.h"

#include <array>
#include <memory>

namespace codec {

constexpr records::FOURCC FOURCC_H264 = records::makeFourCC("H264");

constexpr std::array<const char*, 6> H264Presets { "ultrafast", "superfast", "veryfast", "faster", "fast", "medium" };
constexpr int H264DefaultPreset = 2;

// CRF 0..51 for lQ on the 0..10000 scale (ICQUALITY_DEFAULT is resolved by the manager before this).
int crfFromICQuality(int32_t lQ);
// The settings word: 0 is the default preset; otherwise the preset's index + 1.
int h264PresetFromState(uint32_t state);
uint32_t h264StateFromPreset(int preset);

constexpr int H264MaxDimension = 8192;

std::shared_ptr<const Compressor> makeH264Compressor();

} // namespace codec
