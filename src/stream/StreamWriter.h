#pragma once

// The stream writers: capture-window callbacks that write every frame and audio buffer of a recording into the
// session's current file, count what they wrote in the run state, move to the next file when the current one
// is full and stop the capture after the last file. One video writer and at most one wave writer are installed,
// chosen once from the session kind, audio and software compression.

#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Compvars.h"

#include <QPointer>
#include <string>

namespace stream {

// What the writers reach besides the run state: the main window's capture window (stopped after the last
// file) and the chosen compressor.
struct WriterContext {
    QPointer<capwin::CaptureWindow> captureWindow;
    codec::COMPVARS* compVars { nullptr };
    bool keyFrameDue { false }; // the next compressed frame starts a file: it must be a key frame
};
extern WriterContext writerContext;

bool WaveSizeLimitCallback(capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr);
bool WaveTimeLimitCallback(capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr);
bool VideoWithAudioCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool CompressedVideoWithAudioCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool VideoSizeLimitCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool VideoTimeLimitCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool CompressedVideoCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool TimeLapseCallback(capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);

// The stamp of a time-lapse frame: "Fri, Jan 01, 1999 01:02:03PM, #0".
std::string TimeLapseStamp(const timing::LocalTime& now, int32_t frame);

// Installs the writers for the session kind on the capture window (the wave callback was cleared before).
void InstallStreamWriters(
    capwin::CaptureWindow& cap, bool withAudio, bool timeLimit, bool softwareCompress, bool secsPerFrame);

} // namespace stream
