/*
 * Holds the single definition behind the header's extern declaration of the run state.
 */
#include "capture/CaptureRunState.h"

namespace capture {

CaptureRunStateRecord CaptureRunState;

} // namespace capture
