#pragma once

// Forces a file's data and the metadata needed to read it (its size, its blocks) to the disk in the background,
// the way fdatasync would, without blocking the caller: the request goes to the kernel through io_uring, which
// runs it on its own workers, and the next request looks at how the previous one ended. Requests made while one
// is still running are skipped: the running one already covers most of what they would.
//
// Without io_uring (an old kernel, or one that refuses it to this process) requests do nothing, and only the
// write-back that the writer starts itself protects the data.
//
// Not thread-safe: one thread uses an instance.

#include <memory>

namespace avifile {

class DiskSync {
public:
    DiskSync();
    ~DiskSync(); // a request still running completes in the kernel; nothing waits for it here
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    bool available() const { return m_ring != nullptr; }

    // Starts syncing fd's data unless a request is still running. Returns the error (a positive errno) that a
    // finished earlier request reported, 0 when none.
    int request(int fd);

    // Waits until no request is running; returns its error as request() does.
    int wait();

private:
    int reap(bool block);

    struct Ring;
    std::unique_ptr<Ring> m_ring;
    bool m_running { false };
};

} // namespace avifile
