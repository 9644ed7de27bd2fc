/*
 * Holds the shared recording settings and resets three of them, leaving buffer and cycle counts
 * alone.
 */
#include "config/CaptureOptions.h"

namespace config {

CaptureOptionsRecord CaptureOptions;

void SetCaptureOptionDefaults()
{
    CaptureOptions.audioInterleaveSeconds = DefaultAudioInterleaveSeconds;
    CaptureOptions.optionFlags = DefaultOptionFlags;
    CaptureOptions.statusDisplay = StatusWindow;
}

} // namespace config
