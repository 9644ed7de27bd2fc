/*
 * Silences the ALSA library's own diagnostics by installing an error handler that discards them.
 */
#include "platform/audio/AlsaMessages.h"

#include <alsa/asoundlib.h>

namespace audio {

namespace {

void ignore(const char*, int, const char*, int, const char*, ...) { }

} // namespace

void QuietAlsaLibraryMessages()
{
    snd_lib_error_set_handler(ignore);
}

} // namespace audio
