/*
 * Holds the single options record and sets four of its fields to defaults, leaving buffer and
 * cycle counts untouched.
 */
#include "config/CaptureOptions.h"

namespace config {

CaptureOptionsRecord CaptureOptions;

void SetCaptureOptionDefaults()
{
    CaptureOptions.audioInterleaveSeconds = DefaultAudioInterleaveSeconds;
    CaptureOptions.optionFlags = DefaultOptionFlags;
    CaptureOptions.statusDisplay = StatusWindow;
    CaptureOptions.warnAfterSeconds = DefaultWarnAfterSeconds;
}

} // namespace config
