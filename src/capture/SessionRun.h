#pragma once

// Pieces of a session run that need no window: the requested frame period, each file's results and the
// summary's text.

#include "capture/CaptureRunState.h"
#include "config/SessionTable.h"

#include <cstdint>
#include <string>

namespace capture {

// Microseconds per frame for a rate; 0 below 0.0001 frames per second.
uint32_t RateToMicroSecPerFrame(double rate);

// What the run knows of one written file once the recording has ended.
struct FileEnd {
    FileResult stored; // what the writers stored when they left the file (nothing for the file the run ended in)
    bool endedHere { false }; // the recording ended while this file was current
    bool withAudio { false };
    bool secsPerFrame { false }; // a time lapse
    double sampleFps { 0.0 };
    double audioSampleRate { 0.0 };
    uint32_t audioSamples { 0 }; // sound samples the writers gave the file
    platform::Code writeError { platform::Code::Ok }; // the first write its disk refused
    uint32_t keptFrames { 0 }; // what the completed file holds
    uint32_t keptSamples { 0 };
    // For the file the recording ended in: its frames, the capture's clock and drop count at the end, the drops
    // when the file began, and the seconds the earlier files lasted.
    int32_t fileFrames { 0 };
    uint32_t elapsedMs { 0 };
    uint32_t droppedTotal { 0 };
    uint32_t fileStartDropped { 0 };
    double earlierSeconds { 0.0 };
};

struct FileOutcome {
    FileResult result; // frames written, frames dropped and seconds, as the summary gives them
    int32_t framesLost { 0 }; // frames counted for the file that its disk did not keep
};

// A file's results: with sound it lasts as long as its sound; without, as many frame periods as it holds frames
// at the sample's rate (a time lapse by the capture's clock). A file its disk refused counts only what it kept.
FileOutcome FinishFileResult(const FileEnd& file);

// One line per file up to the last one written: "<name>:  <n> Frames captured (<d> dropped) in <s> seconds
// (<r> FPS)\n"; the rate falls back to the sample's when a file lasted no time.
std::string CaptureSummaryText(const CaptureRunStateRecord& s, const config::SessionInfo& session);

// The summary's last line for a recording with sound: which input it came from ("Sound input: ALSA default\n"),
// the synthetic tone said to be one.
std::string SoundInputSummaryLine(const std::string& inputName);

} // namespace capture
