#pragma once

// SIGINT, SIGTERM, SIGHUP (a closed terminal or ssh session), SIGQUIT and SIGUSR1 as a request to stop, delivered
// on the UI thread: the handler only writes to a pipe, and the event loop (which the capture loop keeps running
// between frames) reads it and calls `onStop`. A second signal of any of them ends the program at once, as the
// signal's default does, for a recording that does not stop.

#include <QSocketNotifier>
#include <array>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>

namespace app {

// The signals that stop, in the order they are taken over.
constexpr std::array<int, 5> StopSignalNumbers { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 };

// "SIGHUP" for SIGHUP; a number for a signal outside the list.
std::string StopSignalName(int signal);

// Opens /dev/null on each of the standard descriptors 0 to 2 that is closed, so that no file or pipe the program
// opens later takes its number and receives what is meant for standard output or error. Call first in main().
void OpenClosedStandardDescriptors();

class StopSignals {
public:
    // Takes over the stop signals until destroyed; `onStop` gets the signal's number.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void readPipe();

    std::function<void(int)> m_onStop;
    int m_pipe[2] { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, StopSignalNumbers.size()> m_old {};
};

} // namespace app
