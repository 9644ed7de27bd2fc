#include "platform/fs/RecordingLock.h"

#include "platform/translate/Translate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

struct flock wholeFile(short type)
{
    struct flock range { };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

} // namespace

std::filesystem::path RecordingLock::lockFileOf(const std::filesystem::path& file)
{
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

RecordingLock::RecordingLock(int fd, std::filesystem::path lockFile)
    : m_fd(fd)
    , m_lockFile(std::move(lockFile))
{
}

RecordingLock::~RecordingLock()
{
    // Removed while still held, so no other process can take this file's lock and find it gone; and only while
    // the name is still ours.
    struct stat opened {
    }, named {};
    if (::fstat(m_fd, &opened) == 0 && ::stat(m_lockFile.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino)
        ::unlink(m_lockFile.c_str());
    ::close(m_fd);
}

platform::Result<std::unique_ptr<RecordingLock>> RecordingLock::lock(const std::filesystem::path& file, pid_t* holder)
{
    const std::filesystem::path lockFile = lockFileOf(file);
    auto cannotLock = [&](int err) {
        return platform::Status(platform::codeFromErrno(err),
            ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "Cannot lock %1: %2."), lockFile.string(), std::strerror(err)));
    };
    // A holder that gives the lock up removes the file: the lock taken on the removed file is no lock, so
    // try again on the one now in its place. A few rounds are plenty; each round means another process moved.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return cannotLock(errno);
        struct flock range = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_SETLK, &range) != 0) {
            const int error = errno;
            if (error != EACCES && error != EAGAIN) {
                ::close(fd);
                return cannotLock(error);
            }
            struct flock held = wholeFile(F_WRLCK);
            const bool known = ::fcntl(fd, F_GETLK, &held) == 0;
            ::close(fd);
            if (known && held.l_type == F_UNLCK)
                continue; // given up in between
            if (holder)
                *holder = known ? held.l_pid : 0;
            return platform::Status(platform::Code::Busy,
                ui::localizedWith(
                    QT_TRANSLATE_NOOP("Vidolan", "%1 is being recorded by another process."), file.string()));
        }
        struct stat opened {
        }, named {};
        if (::fstat(fd, &opened) == 0 && ::stat(lockFile.c_str(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino)
            return std::unique_ptr<RecordingLock>(new RecordingLock(fd, lockFile));
        ::close(fd);
    }
    return platform::Status(platform::Code::IoError,
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot lock %1: it keeps changing."), lockFile.string()));
}

} // namespace files
