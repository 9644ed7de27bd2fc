#include "platform/clock/SyncTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace timing {

namespace {

struct TraceFile {
    FILE* file { nullptr };
    std::mutex lock;
    TraceFile()
    {
        if (const char* path = std::getenv("VIDOLAN_TRACE_SYNC"); path && *path)
            file = std::fopen(path, "w");
        // Line by line, so a recording that ends badly keeps its trace to the end.
        if (file)
            std::setvbuf(file, nullptr, _IOLBF, 0);
    }
    ~TraceFile()
    {
        if (file)
            std::fclose(file);
    }
};

TraceFile& traceFile()
{
    static TraceFile trace;
    return trace;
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
