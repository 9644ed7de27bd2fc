#pragma once

// SIGINT and SIGTERM as a request to stop, delivered on the UI thread: the handler only writes to a pipe, and the
// event loop (which the capture loop keeps running between frames) reads it and calls `onStop`. A second signal of
// either kind ends the program at once, as the signal's default does, for a recording that does not stop.

#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <signal.h>

namespace app {

class StopSignals {
public:
    // Takes over SIGINT and SIGTERM until destroyed; `onStop` gets the signal's number.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void readPipe();

    std::function<void(int)> m_onStop;
    int m_pipe[2] { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
};

} // namespace app
