/*
 * Holds one pointer to the current run's record; scopes save and restore it, so nested scopes must
 * end in reverse order.
 */
#include "capture/CaptureRunState.h"

namespace capture {

namespace {

const CaptureRunStateRecord* currentRun = nullptr;

} // namespace

const CaptureRunStateRecord* CurrentCaptureRunState()
{
    return currentRun;
}

CurrentRunScope::CurrentRunScope(const CaptureRunStateRecord& run)
    : m_previous(currentRun)
{
    currentRun = &run;
}

CurrentRunScope::~CurrentRunScope()
{
    currentRun = m_previous;
}

} // namespace capture
