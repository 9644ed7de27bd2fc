#pragma once

// File operations of the program, on its own paths (see Drives.h). Each translates the path first; a path
// that cannot be translated fails with that reason. The null device "nul" is never a file: it does not exist,
// is never deleted and has no size; opening it gives the null device.

#include "platform/fs/Drives.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace files {

// True when something exists at the path (a file, a directory, a dangling link), false otherwise and for "nul".
bool fileExists(const Drives& drives, std::string_view path);

enum class DeleteOutcome {
    Deleted,
    Absent, // nothing was there: nothing to do
    Failed, // it exists but could not be deleted; see message
};

struct DeleteResult {
    DeleteOutcome outcome { DeleteOutcome::Absent };
    int errorCode { 0 }; // errno of the failure
    std::string message; // for Failed: "Cannot delete <path>: <the system's reason>." (a directory is refused)

    bool ok() const { return outcome != DeleteOutcome::Failed; }
};

DeleteResult deleteFile(const Drives& drives, std::string_view path);

// The size in bytes of a regular file; nothing when it does not exist, is not a regular file, or is "nul".
std::optional<uint64_t> fileSize(const Drives& drives, std::string_view path);

// Raw byte access to an existing file: never created or truncated, no text translation. Owns its descriptor.
class RawFile {
public:
    enum class Mode { Read, ReadWrite };

    struct OpenResult;
    static OpenResult open(const Drives& drives, std::string_view path, Mode mode);

    RawFile() = default;
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile();

    bool isOpen() const { return m_fd >= 0; }

    // Reads up to out.size() bytes at `offset`; fewer only at the end of the file. Nothing on a read error.
    std::optional<size_t> readAt(uint64_t offset, std::span<std::byte> out) const;

    // Writes all of `data` at `offset`, or fails (false) with errno kept in lastError().
    bool writeAt(uint64_t offset, std::span<const std::byte> data);

    std::optional<uint64_t> size() const;

    // Closes now; a close failure (a late write error) gives false.
    bool close();

    int lastError() const { return m_lastError; }

private:
    explicit RawFile(int fd)
        : m_fd(fd)
    {
    }

    int m_fd { -1 };
    mutable int m_lastError { 0 };
};

struct RawFile::OpenResult {
    RawFile file; // open on success
    int errorCode { 0 };
    std::string message; // "Cannot open <path>: <the system's reason>." on failure

    bool ok() const { return file.isOpen(); }
};

} // namespace files
