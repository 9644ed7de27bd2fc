#pragma once

// Gets a file that is being written onto the disk behind its writer, without making the writer wait:
//   - write(): the kernel writes a range of the file to the disk; once it is there, its pages are dropped from the
//     page cache (a recording of hours must not fill the memory with a file nobody reads back, nor pile up dirty
//     data that the kernel then makes the writer wait for);
//   - sync(): the file's data and the metadata needed to read it back (its size, its blocks) are forced to the
//     disk, as fdatasync does, so that a power cut keeps what was written up to then.
// Both run on the kernel's io_uring workers; the writer's thread only submits them and, at its next call, looks at
// what has finished. When more than maxInFlight ranges are still being written (the disk is slower than the data),
// write() waits for the oldest: the kernel would otherwise stall the writer anyway, later and for longer.
//
// Without io_uring (an old kernel, or one that refuses it to this process) the same happens in the writer's
// thread: each range is started with sync_file_range and waited for two ranges later, and sync() calls fdatasync,
// which then has little left to write.
//
// The file descriptor stays the caller's. Not thread-safe: one thread uses an instance.

#include <cstdint>
#include <deque>
#include <memory>

namespace avifile {

class WriteBack {
public:
    static constexpr size_t maxInFlight = 256;

    explicit WriteBack(int fd);
    ~WriteBack(); // work still running completes in the kernel; nothing waits for it
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    bool asynchronous() const { return m_ring != nullptr; }

    // Writes bytes [from, to) of the file to the disk; then drops the pages in [dropFrom, to) (none when
    // dropFrom >= to). Returns the first error (a positive errno) of finished work, 0 when none.
    int write(uint64_t from, uint64_t to, uint64_t dropFrom);

    // Forces data and size to the disk; when an earlier sync is still running, as soon as that one ends (at the
    // next call that looks at finished work). Returns as write() does.
    int sync();

    // Takes in what has finished, without waiting (with `block`, waits until nothing runs). Returns as write().
    int poll(bool block = false);

private:
    struct Range {
        uint64_t from, to, dropFrom;
    };
    void finished(uint64_t id, int result);
    void drop(const Range& range);
    int takeError();

    int m_fd { -1 };
    struct Ring;
    std::unique_ptr<Ring> m_ring;
    size_t m_inFlight { 0 }; // ranges submitted and not finished
    std::deque<Range> m_started; // without io_uring: started, oldest first, not yet waited for
    void submitWantedSync();

    bool m_syncRunning { false };
    bool m_syncWanted { false }; // asked for since the running sync started
    int m_error { 0 };
};

} // namespace avifile
