#pragma once

// Pieces of a session run that need no window: the requested frame period and the summary's text.

#include "config/SessionTable.h"

#include <cstdint>
#include <string>

namespace capture {

// Microseconds per frame for a rate; 0 below 0.0001 frames per second.
uint32_t RateToMicroSecPerFrame(double rate);

// One line per file up to the last one written: "<name>:  <n> Frames captured (<d> dropped) in <s> seconds
// (<r> FPS)\n"; the rate falls back to the sample's when a file lasted no time.
std::string CaptureSummaryText(const config::SessionInfo& session);

// The summary's last line for a recording with sound: which input it came from ("Sound input: ALSA default\n"),
// the synthetic tone said to be one.
std::string SoundInputSummaryLine(const std::string& inputName);

} // namespace capture
