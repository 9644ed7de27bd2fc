/*
 * Carries out file operations on paths that Drives::hostPath has translated, so a path it refuses
 * does not reach a system call. The free functions test, delete and measure by path, while RawFile
 * owns an open descriptor, with -1 meaning closed. Reads and writes pass their own offset to pread
 * and pwrite, so no file position is shared between calls. Where a Status is returned, a system
 * error becomes a code and a message built from errno.
 */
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
    // Copied into a string at once, since a later strerror call may overwrite the buffer.
    return std::strerror(err);
}

} // namespace

bool fileExists(const Drives& drives, std::string_view path)
{
    platform::Result<HostPath> host = drives.hostPath(path);
    if (!host.ok() || host->nullDevice)
        return false;
    struct stat st { };
    // lstat looks at the link itself, so a dangling symbolic link counts as existing. A failure
    // for another reason, such as a denied directory, also reads as false.
    return lstat(host->path.c_str(), &st) == 0;
}

platform::Status deleteFile(const Drives& drives, std::string_view path)
{
    platform::Result<HostPath> host = drives.hostPath(path);
    if (!host.ok())
        return host.status();
    if (host->nullDevice)
        return {};
    auto refused = [&](int err) {
        return platform::Status(platform::codeFromErrno(err),
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot delete %1: %2."), path, systemReason(err)));
    };
    struct stat st { };
    if (lstat(host->path.c_str(), &st) != 0) {
        // A file that is already gone counts as deleted. ENOTDIR is the same case: a parent in the
        // path is not a directory, so nothing can exist below it.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return refused(errno);
    }
    if (S_ISDIR(st.st_mode))
        return refused(EISDIR);
    if (unlink(host->path.c_str()) != 0)
        return refused(errno);
    return {};
}

std::optional<uint64_t> fileSize(const Drives& drives, std::string_view path)
{
    platform::Result<HostPath> host = drives.hostPath(path);
    if (!host.ok() || host->nullDevice)
        return std::nullopt;
    struct stat st { };
    // Unlike fileExists, stat follows links and gives the size of the target. Directories and
    // devices give nothing.
    if (stat(host->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return uint64_t(st.st_size);
}

platform::Result<RawFile> RawFile::open(const Drives& drives, std::string_view path, Mode mode)
{
    platform::Result<HostPath> host = drives.hostPath(path);
    if (!host.ok())
        return host.status();
    auto refused = [&](int err) {
        return platform::Status(platform::codeFromErrno(err),
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot open %1: %2."), path, systemReason(err)));
    };
    const char* target = host->nullDevice ? "/dev/null" : host->path.c_str();
    // Without O_CREAT or O_TRUNC, both modes need an existing file and keep its contents.
    // O_CLOEXEC keeps the descriptor out of programs this process executes.
    int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    int fd;
    do
        fd = ::open(target, flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refused(errno);
    struct stat st { };
    // Opening a directory read-only succeeds, so it has to be caught afterwards. The descriptor is
    // closed here because no RawFile owns it yet.
    if (!host->nullDevice && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return refused(EISDIR);
    }
    return RawFile(fd, std::string(path));
}

RawFile::RawFile(RawFile&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
{
    // Leaves one owner, or both destructors would close the same descriptor.
    other.m_fd = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    // Without this test a self-move would close its own file. An error from closing the old file
    // is dropped, so a caller who needs it must call close() first.
    if (this != &other) {
        (void)close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

RawFile::~RawFile()
{
    (void)close();
}

platform::Status RawFile::failure(const char* what, int err) const
{
    return platform::Status(platform::codeFromErrno(err), ui::localizedWith(what, m_path, systemReason(err)));
}

platform::Status RawFile::close()
{
    if (m_fd < 0)
        return {};
    int fd = m_fd;
    // Cleared before the system call, so a second close(), or the destructor after it, does
    // nothing and returns Ok.
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0)
        return failure(QT_TRANSLATE_NOOP("Vidolan", "Cannot write %1: %2."), errno);
    return {};
}

// Repeats until the buffer is full or the file ends, so a count below out.size() means end of
// file, not an error. In a 100-byte file, 50 bytes asked at offset 80 give 20.
platform::Result<size_t> RawFile::readAt(uint64_t offset, std::span<std::byte> out) const
{
    if (m_fd < 0)
        return failure(QT_TRANSLATE_NOOP("Vidolan", "Cannot read %1: %2."), EBADF);
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = pread(m_fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(QT_TRANSLATE_NOOP("Vidolan", "Cannot read %1: %2."), errno);
        }
        if (n == 0)
            break; // end of file
        done += size_t(n);
    }
    return done;
}

platform::Status RawFile::writeAt(uint64_t offset, std::span<const std::byte> data)
{
    if (m_fd < 0)
        return failure(QT_TRANSLATE_NOOP("Vidolan", "Cannot write %1: %2."), EBADF);
    size_t done = 0;
    while (done < data.size()) {
        // pwrite may take fewer bytes than offered, so the loop carries on from done. If a later
        // round fails, the earlier bytes may already be in the file, and the status does not say
        // how many.
        ssize_t n = pwrite(m_fd, data.data() + done, data.size() - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(QT_TRANSLATE_NOOP("Vidolan", "Cannot write %1: %2."), errno);
        }
        done += size_t(n);
    }
    return {};
}

std::optional<uint64_t> RawFile::size() const
{
    struct stat st { };
    // Asked of the system at each call, so it follows writes that lengthen the file.
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return std::nullopt;
    return uint64_t(st.st_size);
}

} // namespace files
