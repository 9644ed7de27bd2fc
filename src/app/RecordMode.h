#pragma once

// `vidolan --record`: the capture command of File > Capture, run in the main window on a platform without a
// display, with nobody to answer: the same sample, files, limits, timer waits, cycles, header rewrites and summary.

#include "app/CommandLine.h"
#include "platform/fs/Environment.h"

namespace app {

// Exit status of a recording.
enum RecordExit : int {
    RecordedCleanly = 0, // every enabled session recorded without error
    RecordedWithErrors = 1,
    FailedToStart = 2, // the settings, the drives or a session kept a recording from starting
};

// Runs the recording the command line asks for; the QApplication exists. Returns the exit status.
int RunRecording(const CommandLine& line, const files::HostEnvironment& env);

// `vidolan --still FILE`: the driver's picture once it shows one, saved as File > Save Still saves it.
// 0 when saved, 2 when there was no picture or the file could not be written (said on standard error).
int SaveStillFromCommandLine(const CommandLine& line, const files::HostEnvironment& env);

} // namespace app
