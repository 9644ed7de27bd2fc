#pragma once

// The state of one session run, shared by the run, the sample and stream callbacks and the status display.

#include "platform/capwin/CaptureRecords.h"

namespace capture {

struct CaptureRunStateRecord {
    capwin::CAPSTATUS captureStatus; // the capture window's status as last read
};

extern CaptureRunStateRecord CaptureRunState;

} // namespace capture
