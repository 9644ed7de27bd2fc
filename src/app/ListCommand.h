#pragma once

// `vidolan --list`: what this machine offers a recording, as lines of a settings file: the capture drivers
// with their video formats and frame rates, the compressors with their own settings, the sound inputs with the
// formats they record. Every line is a comment or a `key = value` line that a settings file takes as it stands.

#include "platform/fs/Environment.h"

#include <cstdio>

namespace app {

// Writes the list to `out`; the QApplication exists. Returns the exit status (0).
int RunList(const files::HostEnvironment& env, std::FILE* out);

} // namespace app
