#include "platform/fs/Files.h"

#include "platform/translate/Translate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

std::string systemReason(int err)
{
    return std::strerror(err);
}

} // namespace

bool fileExists(const Drives& drives, std::string_view path)
{
    HostPath host = drives.hostPath(path);
    if (!host.ok() || host.nullDevice)
        return false;
    struct stat st { };
    return lstat(host.path.c_str(), &st) == 0;
}

DeleteResult deleteFile(const Drives& drives, std::string_view path)
{
    HostPath host = drives.hostPath(path);
    if (host.nullDevice)
        return { DeleteOutcome::Absent, 0, {} };
    if (!host.ok())
        return { DeleteOutcome::Failed, EINVAL, host.error };
    struct stat st { };
    if (lstat(host.path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return { DeleteOutcome::Absent, 0, {} };
        int err = errno;
        return { DeleteOutcome::Failed, err,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot delete %1: %2."), path, systemReason(err)) };
    }
    if (S_ISDIR(st.st_mode))
        return { DeleteOutcome::Failed, EISDIR,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot delete %1: %2."), path, systemReason(EISDIR)) };
    if (unlink(host.path.c_str()) != 0) {
        int err = errno;
        return { DeleteOutcome::Failed, err,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot delete %1: %2."), path, systemReason(err)) };
    }
    return { DeleteOutcome::Deleted, 0, {} };
}

std::optional<uint64_t> fileSize(const Drives& drives, std::string_view path)
{
    HostPath host = drives.hostPath(path);
    if (!host.ok() || host.nullDevice)
        return std::nullopt;
    struct stat st { };
    if (stat(host.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return uint64_t(st.st_size);
}

RawFile::OpenResult RawFile::open(const Drives& drives, std::string_view path, Mode mode)
{
    HostPath host = drives.hostPath(path);
    if (!host.ok())
        return { RawFile(), EINVAL, host.error };
    const char* target = host.nullDevice ? "/dev/null" : host.path.c_str();
    int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    int fd;
    do
        fd = ::open(target, flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        return { RawFile(), err,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot open %1: %2."), path, systemReason(err)) };
    }
    struct stat st { };
    if (!host.nullDevice && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return { RawFile(), EISDIR,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot open %1: %2."), path, systemReason(EISDIR)) };
    }
    return { RawFile(fd), 0, {} };
}

RawFile::RawFile(RawFile&& other) noexcept
    : m_fd(other.m_fd)
    , m_lastError(other.m_lastError)
{
    other.m_fd = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_lastError = other.m_lastError;
        other.m_fd = -1;
    }
    return *this;
}

RawFile::~RawFile()
{
    close();
}

bool RawFile::close()
{
    if (m_fd < 0)
        return true;
    int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

std::optional<size_t> RawFile::readAt(uint64_t offset, std::span<std::byte> out) const
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return std::nullopt;
    }
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = pread(m_fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return std::nullopt;
        }
        if (n == 0)
            break; // end of file
        done += size_t(n);
    }
    return done;
}

bool RawFile::writeAt(uint64_t offset, std::span<const std::byte> data)
{
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = pwrite(m_fd, data.data() + done, data.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

std::optional<uint64_t> RawFile::size() const
{
    struct stat st { };
    if (m_fd < 0 || fstat(m_fd, &st) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return std::nullopt;
    }
    return uint64_t(st.st_size);
}

} // namespace files
