#include "platform/clock/SyncTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace timing {

namespace {

// Open to the process's end and never closed: a thread may still trace while statics are destroyed, and line
// buffering leaves nothing unwritten.
struct TraceFile {
    FILE* file { nullptr };
    std::mutex lock;
    TraceFile()
    {
        // Not inherited by the programs this one starts ("e": close on exec).
        if (const char* path = std::getenv("VIDOLAN_TRACE_SYNC"); path && *path)
            file = std::fopen(path, "we");
        // Line by line, so a recording that ends badly keeps its trace to the end.
        if (file)
            std::setvbuf(file, nullptr, _IOLBF, 0);
    }
};

TraceFile& traceFile()
{
    static TraceFile* trace = new TraceFile;
    return *trace;
}

} // namespace

bool syncTraceOn()
{
    static const bool on = traceFile().file != nullptr;
    return on;
}

void syncTrace(const char* format, ...)
{
    if (!syncTraceOn())
        return;
    TraceFile& t = traceFile();
    std::lock_guard<std::mutex> hold(t.lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(t.file, format, args);
    va_end(args);
    std::fputc('\n', t.file);
}

} // namespace timing
