#pragma once

// The short sample a session records before its real recording: what the driver really delivers (frame rate,
// frame size, audio buffers) and the stream headers and formats every file of the session is made from.

#include "capture/CaptureRunState.h"
#include "platform/avifile/AviRecords.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/codec/Compvars.h"
#include "platform/fs/Drives.h"

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// What the run keeps of the sample for its own duration.
struct SampleFormats {
    records::AVISTREAMINFO sampleVideoInfo {};
    std::vector<uint8_t> sampleVideoFormat; // a BITMAPINFO
    std::vector<uint8_t> compressedFormat; // the compressor's output BITMAPINFO; only when compressing
    records::AVISTREAMINFO sampleAudioInfo {};
    std::vector<uint8_t> sampleAudioFormat; // a WAVEFORMATEX
    int32_t sampleAudioFormatSize { 0 };
};

// The frames a sample measures: half the session's rate, at least 5.
uint32_t SampleFrameCount(double frameRate);

// Whether the sample must record frames, or the header of the file the capture window would make is all it
// needs: frames measure the compressor's speed (software compression), the sound input's buffers and the frame
// size that shortens the size limits (with sound), and make the header that "Convert to sample header" copies.
// Otherwise the header alone gives what the run takes from the sample (frame rate, formats, stream headers)
// and the recording starts without waiting for the sample's frames: half a second, or five in a time lapse.
bool SampleNeedsFrames(bool withAudio, bool softwareCompress, int32_t optionFlags);

// Counts the sample's frames in the run's record and stops the capture after sampleFrameCount of them.
bool SampleVideoCallback(CaptureRunStateRecord& s, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
// Notes the length of the driver's audio buffers.
bool SampleWaveCallback(CaptureRunStateRecord& s, capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr);

// Frames a second the compressor of `compVars` reaches on `frames` (in `format`, a BITMAPINFO), measured here
// over at least half a second; 0 when it cannot compress them.
double CompressorFramesPerSecond(const codec::COMPVARS& compVars, const std::vector<uint8_t>& format,
    const std::vector<std::vector<uint8_t>>& frames);

// Reads the sample file `firstFile` back: stream headers and formats into `out`, the frame rate and the data
// rates into the run's record `s`, the audio buffer size into `parms`; with `compVars` (compressing) the compressor's
// output format. With `compVars` also the compressor's speed on the sample's frames: a box says so before the
// recording when it is below the session's rate. False, after a box saying why, when the file has no usable
// video stream.
bool MeasureSample(CaptureRunStateRecord& s, const files::Drives& drives, const std::string& firstFile, bool withAudio,
    capwin::CAPTUREPARMS& parms, const codec::COMPVARS* compVars, SampleFormats& out);

} // namespace capture
