#pragma once

// Start-up milestones for measuring how long a start takes (bench/startup): with VIDOLAN_TRACE_STARTUP set in
// the environment, the first time each milestone is reached one line goes to standard error,
//   vidolan: startup: <milestone> at <seconds on CLOCK_MONOTONIC>
// so that whoever started the program can subtract the moment it did. Without the variable nothing is written.

namespace ui {

// `milestone` is a fixed text ("window shown"); any thread.
void TraceStartup(const char* milestone);

} // namespace ui
