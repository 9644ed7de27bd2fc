#pragma once

// How a platform service says that it failed: a code the caller can act on and a sentence for the user.
//
// A member that can fail returns a Status, or a Result<T> when it gives something on success. The code says
// what the caller may do differently (move on to the next file, report a full disk, refuse a busy device); the
// text says everything else, in the user's language, naming the file or device and the system's reason. A
// success has the code Ok and no text.

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

enum class Code : uint8_t {
    Ok,
    InvalidArgument, // a value the service cannot use: a bad path, size, format or description
    NotFound, // nothing by that name: no such file, folder, drive or device
    AccessDenied, // the system does not let this user do it
    Busy, // someone else holds it: a device in use, a file another recorder records
    DiskFull, // no space left (or the process's file size limit): nothing of the write was kept
    IoError, // the system or the device failed
    // The AVI file services':
    FileFull, // the header's index capacity is used up: move on to the next file
    BadPosition, // a position before the stream's end, or a gap too long to fill
    NotWritable, // a stream or file opened for reading, or streams added after data was written
    HeaderFull, // the streams and formats do not fit in the file header
    Released, // the file or stream handle was released
};

// The code of a failed system call's errno.
constexpr Code codeFromErrno(int err)
{
    switch (err) {
    case 0:
        return Code::Ok;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return Code::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return Code::AccessDenied;
    case EBUSY:
    case ETXTBSY:
        return Code::Busy;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Code::DiskFull;
    case EINVAL:
    case EISDIR:
        return Code::InvalidArgument;
    default:
        return Code::IoError;
    }
}

class [[nodiscard]] Status {
public:
    // Success.
    Status() = default;

    // A failure; `code` is not Ok.
    Status(Code code, std::string text)
        : m_code(code)
        , m_text(std::move(text))
    {
        assert(code != Code::Ok);
    }

    bool ok() const { return m_code == Code::Ok; }
    explicit operator bool() const { return ok(); }
    Code code() const { return m_code; }
    // For the user; empty on success.
    const std::string& text() const { return m_text; }

    // A status is its code to a caller that acts on it ("if (written == Code::FileFull)").
    friend bool operator==(const Status& status, Code code) { return status.m_code == code; }

private:
    Code m_code { Code::Ok };
    std::string m_text;
};

// A value on success, else the Status that says why there is none.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }

    // A failure: `failure` is not Ok.
    Result(Status failure)
        : m_status(std::move(failure))
    {
        assert(!m_status.ok());
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only on success: asking a failure for its value is a fault of the caller, and throws.
    T& value() & { return m_value.value(); }
    const T& value() const& { return m_value.value(); }
    T&& value() && { return std::move(m_value.value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Ok on success.
    const Status& status() const { return m_status; }
    Code code() const { return m_status.code(); }
    // For the user; empty on success.
    const std::string& error() const { return m_status.text(); }

private:
    std::optional<T> m_value;
    Status m_status;
};

} // namespace platform
