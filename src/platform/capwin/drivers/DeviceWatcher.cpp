/*
 * Turns inotify events on one folder into a callback: the constructor hands the descriptor to a
 * socket notifier, whose signal runs readEvents. If setup fails, only the error text is left and
 * the callback never runs.
 */
#include "platform/capwin/drivers/DeviceWatcher.h"

#include "platform/translate/Translate.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace capwin {

DeviceWatcher::DeviceWatcher(std::filesystem::path devDir, Changed onChange, QObject* parent)
    : QObject(parent)
    , m_dir(std::move(devDir))
    , m_onChange(std::move(onChange))
{
    // Non-blocking because readEvents reads until nothing is left; a blocking descriptor would
    // hang the event loop there.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A node's permissions are set just after it appears (udev): IN_ATTRIB tells of that too.
    if (m_fd < 0 || inotify_add_watch(m_fd, m_dir.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot watch %1 for cameras that come and go: %2."),
            m_dir.string(), std::strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

DeviceWatcher::~DeviceWatcher()
{
    // Deleted by hand: as a child it would go only in ~QObject, after its descriptor was closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void DeviceWatcher::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool video = false;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len && std::strncmp(e->name, "video", 5) == 0)
                video = true;
            // Records vary in length: "video0", padded to 16 bytes, puts the next one 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    // Called after the drain, so a node's queued create and attribute events give one call.
    if (video && m_onChange)
        m_onChange();
}

} // namespace capwin
