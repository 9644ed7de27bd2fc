/*
 * Keeps a locked set of the milestone texts already reached, so a repeat prints nothing, whichever
 * thread or pointer it comes from.
 */
#include "platform/ui/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace ui {

void TraceStartup(const char* milestone)
{
    static const bool enabled = std::getenv("VIDOLAN_TRACE_STARTUP") != nullptr;
    if (!enabled)
        return;
    // Taken before the lock, so waiting for another thread does not shift it.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    static std::mutex lock;
    static std::set<std::string> reached;
    std::lock_guard<std::mutex> hold(lock);
    if (!reached.insert(milestone).second)
        return;
    std::fprintf(stderr, "vidolan: startup: %s at %.6f\n", milestone, double(now.tv_sec) + now.tv_nsec * 1e-9);
    std::fflush(stderr);
}

} // namespace ui
