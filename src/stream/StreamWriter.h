#pragma once

// The stream writers: capture-window callbacks that write every frame and audio buffer of a recording into the
// session's current file, count what they wrote in the run's record, move to the next file when the current one
// is full and stop the capture after the last file. One video writer and at most one wave writer are installed,
// chosen once from the session kind, audio and software compression.

#include "capture/CaptureRunState.h"
#include "capture/StatusDlg.h"
#include "config/SessionTable.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Compvars.h"
#include "stream/SubtitleSidecar.h"

#include <QPointer>
#include <string>

namespace stream {

// What the writers of one run work on: the run's record and its session, the capture window they stop after the
// last file, the chosen compressor, the status window whose file name they change, and a time lapse's subtitle
// files. The run owns it for its whole length; InstallStreamWriters binds it into the callbacks.
struct WriterContext {
    WriterContext(capture::CaptureRunStateRecord& runState, const config::SessionInfo& runSession)
        : state(runState)
        , session(runSession)
    {
    }
    WriterContext(const WriterContext&) = delete;
    WriterContext& operator=(const WriterContext&) = delete;

    capture::CaptureRunStateRecord& state;
    const config::SessionInfo& session;
    QPointer<capwin::CaptureWindow> captureWindow;
    codec::COMPVARS* compVars { nullptr };
    capture::CStatusDlg* statusDlg { nullptr }; // none: no window shows the current file
    SubtitleSidecars subtitleSidecars;
    bool keyFrameDue { false }; // the next compressed frame starts a file: it must be a key frame
};

bool WaveSizeLimitCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr);
bool WaveTimeLimitCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr);
bool VideoWithAudioCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool CompressedVideoWithAudioCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool VideoSizeLimitCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool VideoTimeLimitCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool CompressedVideoCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);
bool TimeLapseCallback(WriterContext& w, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr);

// The stamp of a time-lapse frame: "Fri, Jan 01, 1999 01:02:03PM, #0".
std::string TimeLapseStamp(const timing::LocalTime& now, int32_t frame);

// Installs the writers for the session kind on the capture window, bound to `w` (the wave callback was cleared
// before).
void InstallStreamWriters(capwin::CaptureWindow& cap, WriterContext& w, bool withAudio, bool timeLimit,
    bool softwareCompress, bool secsPerFrame);

} // namespace stream
