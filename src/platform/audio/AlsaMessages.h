#pragma once

// ALSA's library writes its own diagnostics ("ALSA lib pcm.c:... Unknown PCM default") to standard error. Where
// standard error is the program's report (a recording from the command line), they are kept out: the wave input
// says in its own words why a device could not be used.

namespace audio {

// From now on, for the whole process.
void QuietAlsaLibraryMessages();

} // namespace audio
