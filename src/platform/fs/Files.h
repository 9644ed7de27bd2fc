#pragma once

// File operations of the program, on its own paths (see Drives.h). Each translates the path first; a path
// that cannot be translated fails with that reason. The null device "nul" is never a file: it does not exist,
// is never deleted and has no size; opening it gives the null device.

#include "platform/fs/Drives.h"
#include "platform/records/Status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace files {

// True when something exists at the path (a file, a directory, a dangling link), false otherwise and for "nul".
bool fileExists(const Drives& drives, std::string_view path);

// Deletes the file at the path. Ok also when nothing was there (and for "nul"). Failures: the path cannot be
// used, it names a directory, or the system refuses ("Cannot delete <path>: <the system's reason>.").
platform::Status deleteFile(const Drives& drives, std::string_view path);

// The size in bytes of a regular file; nothing when it does not exist, is not a regular file, or is "nul".
std::optional<uint64_t> fileSize(const Drives& drives, std::string_view path);

// Raw byte access to an existing file: never created or truncated, no text translation. Owns its descriptor.
// Failures name the file by the path it was opened with, and give the system's reason.
class RawFile {
public:
    enum class Mode { Read, ReadWrite };

    // "Cannot open <path>: <the system's reason>." when it does not exist, is a directory or is refused.
    static platform::Result<RawFile> open(const Drives& drives, std::string_view path, Mode mode);

    RawFile() = default;
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile();

    bool isOpen() const { return m_fd >= 0; }

    // Reads up to out.size() bytes at `offset` and gives how many; fewer only at the end of the file.
    platform::Result<size_t> readAt(uint64_t offset, std::span<std::byte> out) const;

    // Writes all of `data` at `offset`, or fails.
    platform::Status writeAt(uint64_t offset, std::span<const std::byte> data);

    std::optional<uint64_t> size() const;

    // Closes now; a close failure (a late write error) fails. Ok when not open.
    platform::Status close();

private:
    RawFile(int fd, std::string path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }

    platform::Status failure(const char* what, int err) const;

    int m_fd { -1 };
    std::string m_path; // as the program named it, for messages
};

} // namespace files
