#include "platform/fs/RecordingLock.h"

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

RecordingLock::Result RecordingLock::lock(const std::filesystem::path& file)
{
    const std::filesystem::path lockFile = lockFileOf(file);
    Result result;
    // A holder that gives the lock up removes the file: the lock taken on the removed file is no lock, so
    // try again on the one now in its place. A few rounds are plenty; each round means another process moved.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            result.error = std::strerror(errno);
            return result;
        }
        struct flock range = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_SETLK, &range) != 0) {
            const int error = errno;
            if (error != EACCES && error != EAGAIN) {
                ::close(fd);
                result.error = std::strerror(error);
                return result;
            }
            struct flock holder = wholeFile(F_WRLCK);
            const bool known = ::fcntl(fd, F_GETLK, &holder) == 0;
            ::close(fd);
            if (known && holder.l_type == F_UNLCK)
                continue; // given up in between
            result.outcome = Outcome::HeldByOther;
            result.holder = known ? holder.l_pid : 0;
            return result;
        }
        struct stat opened {
        }, named {};
        if (::fstat(fd, &opened) == 0 && ::stat(lockFile.c_str(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino) {
            result.outcome = Outcome::Locked;
            result.lock.reset(new RecordingLock(fd, lockFile));
            return result;
        }
        ::close(fd);
    }
    result.error = "the lock file keeps changing";
    return result;
}

} // namespace files
