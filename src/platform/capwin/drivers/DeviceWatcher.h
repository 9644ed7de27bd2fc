#pragma once

// Watches a device folder (/dev) for video nodes that appear or go, with inotify, and calls back on the thread
// that made the watcher (through its Qt event loop) once per batch of changes. Without inotify it watches
// nothing and says so in error().

#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

class QSocketNotifier;

namespace capwin {

class DeviceWatcher final : public QObject {
public:
    using Changed = std::function<void()>;

    DeviceWatcher(std::filesystem::path devDir, Changed onChange, QObject* parent = nullptr);
    ~DeviceWatcher() override;
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    const std::string& error() const { return m_error; }

private:
    void readEvents();

    std::filesystem::path m_dir;
    Changed m_onChange;
    int m_fd { -1 };
    QSocketNotifier* m_notifier { nullptr };
    std::string m_error;
};

} // namespace capwin
