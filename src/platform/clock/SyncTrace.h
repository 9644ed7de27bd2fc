#pragma once

// The capture's time decisions, for finding where picture and sound part: with VIDOLAN_TRACE_SYNC=FILE in the
// environment, each sound input reading, each sound period's time against the sound's line, each frame's slot
// and where the file starts go to FILE, one line each, the kind first ("alsa", "sound", "frame", "start",
// "fill"). bench/sync/sound-times.py sets them against a recording of flash_beep. Without the variable nothing
// is written and each call costs one test of a flag.

namespace timing {

bool syncTraceOn();
// One line (without its newline) in the manner of printf; any thread.
void syncTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace timing
