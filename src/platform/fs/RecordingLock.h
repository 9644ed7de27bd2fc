#pragma once

// One recorder per file: a lock on a file that is being recorded, so that a second recorder (a second start by
// hand, cron and a timer at once) is refused before it deletes what the first one writes.
//
// The lock is a POSIX record lock on a hidden file beside the recorded one, ".<name>.lock", which exists while the
// lock is held and is removed when it is given up. It is taken on the lock file rather than the recorded file
// because a recording deletes and recreates its files; a lock file left by a killed recorder holds no lock and is
// taken over. The kernel knows the holder's process id, so a refusal can name it.

#include "platform/records/Status.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace files {

class RecordingLock {
public:
    // Locks `file` (a host path) for this process. A process never conflicts with itself. Failures: Busy when
    // another process records the file (`holder`, when given, receives its id, 0 when it cannot be known); any
    // other code when no lock could be made (a folder that cannot be written).
    static platform::Result<std::unique_ptr<RecordingLock>> lock(
        const std::filesystem::path& file, pid_t* holder = nullptr);

    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    // ".Capture0.avi.lock" beside "Capture0.avi".
    static std::filesystem::path lockFileOf(const std::filesystem::path& file);

private:
    RecordingLock(int fd, std::filesystem::path lockFile);

    int m_fd { -1 };
    std::filesystem::path m_lockFile;
};

} // namespace files
