#include "app/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace app {

namespace {

int writeEnd = -1; // the handler may touch nothing else
std::atomic<bool> signalled { false };
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a flag it may touch");

void onSignal(int signal)
{
    const int savedErrno = errno;
    // The next stop signal of any kind takes its default course; one that another thread took at the same
    // instant too.
    for (int s : StopSignalNumbers)
        ::signal(s, SIG_DFL);
    if (signalled.exchange(true)) {
        ::raise(signal);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

bool isStopSignal(int signal)
{
    return std::find(StopSignalNumbers.begin(), StopSignalNumbers.end(), signal) != StopSignalNumbers.end();
}

// The descriptor moved to 3 or above (closing the old one), or -1.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

} // namespace

std::string StopSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGUSR1:
        return "SIGUSR1";
    default:
        return "signal " + std::to_string(signal);
    }
}

void OpenClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

StopSignals::StopSignals(std::function<void(int)> onStop)
    : m_onStop(std::move(onStop))
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe, no stop by signal: the signals keep their default
    // Never on a standard descriptor, whatever the program was started with: what is written there would be
    // read back as a signal.
    m_pipe[0] = aboveStandard(m_pipe[0]);
    m_pipe[1] = aboveStandard(m_pipe[1]);
    if (m_pipe[0] < 0 || m_pipe[1] < 0) {
        for (int& fd : m_pipe)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        return;
    }
    writeEnd = m_pipe[1];
    signalled = false;
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readPipe(); });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : StopSignalNumbers)
        sigaddset(&action.sa_mask, s); // one handler at a time, so both cannot reset and write at once
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < StopSignalNumbers.size(); ++i)
        sigaction(StopSignalNumbers[i], &action, &m_old[i]);
}

StopSignals::~StopSignals()
{
    if (m_pipe[0] < 0)
        return;
    for (size_t i = 0; i < StopSignalNumbers.size(); ++i)
        sigaction(StopSignalNumbers[i], &m_old[i], nullptr);
    m_notifier.reset();
    writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::readPipe()
{
    unsigned char byte = 0;
    // Only what the handler writes counts: anything else in the pipe is no signal.
    while (::read(m_pipe[0], &byte, 1) == 1)
        if (m_onStop && isStopSignal(byte))
            m_onStop(byte);
}

} // namespace app
