#pragma once

// Appends a file's data through a second descriptor opened with O_DIRECT: the bytes are gathered in a few aligned
// buffers, and each full buffer is written by the kernel straight from it (io_uring), without the page cache.
// Nothing is copied into the cache, no pages are allocated, written back and dropped again: that was most of a
// recording's CPU when frames arrive already compressed. The writer's thread only copies into the buffer.
//
// Durability: durablePoint() hands everything gathered so far to the disk, its last partial block too, and waits
// until it is written and its blocks are committed (fdatasync); what the caller writes next (the header that
// describes the data) can then rely on it. Behind the data, the padding then reads as
// one AVI 'JUNK' chunk reaching the file's end (the reservation), until the next data overwrites it.
//
// Space is reserved ahead of the data (fallocate, the file's size with it), so a full disk is found out while the
// writer can still say so: reserve() fails, and the caller goes on without this class (leave()), through the
// ordinary descriptor, to the last byte that fits. The same for a file system without O_DIRECT or without
// reservations, or a process whose file size limit is near.
//
// Bytes before from() (the header page) are never written here. Not thread-safe: one thread uses an instance.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sys/uio.h>
#include <vector>

namespace avifile {

class DirectAppender {
public:
    static constexpr uint64_t kAlign = 4096; // offsets, lengths and buffer addresses of direct writes
    static constexpr size_t kBufferBytes = 2u << 20;
    static constexpr size_t kBuffers = 6;

    // nullptr where direct writing is not available for this file (then the caller writes as before). `fd` is
    // the caller's ordinary descriptor of the file; `from` (a multiple of kAlign) the first byte this class writes.
    static std::unique_ptr<DirectAppender> open(const std::filesystem::path& path, int fd, uint64_t from);
    ~DirectAppender(); // waits for its writes; call leave() first to have what is gathered written too
    DirectAppender(const DirectAppender&) = delete;
    DirectAppender& operator=(const DirectAppender&) = delete;

    uint64_t from() const { return m_from; }
    // The caller should leave: a direct write was refused (its data then went the ordinary way), or the disk
    // fell behind a recording faster than it, every buffer waiting for it. Direct writes go one after another,
    // and the page cache takes in a burst faster than the disk, which they cannot.
    bool shouldLeave() const { return m_shouldLeave; }

    // The recording's data rate (bytes per second of its streams' time). With every buffer waiting for the disk,
    // a rate well below what the direct writes have reached means the data comes faster than real time (a
    // replay, a virtual clock): then the writer waits; otherwise the caller is told to leave.
    void setDataRate(double bytesPerSecond) { m_dataRate = bytesPerSecond; }
    // Where the next append must begin: the file's data ends here.
    uint64_t end() const { return m_stageStart + m_fill; }
    // The file's size while this writes it: the end of the reservation.
    uint64_t reservedTo() const { return m_reservedTo; }

    // Reserves room for the file up to `upTo` (and some way beyond). false: no room (or no way to reserve): the
    // caller leaves, before appending anything past what is reserved.
    bool reserve(uint64_t upTo);

    // Appends bytes at `offset` (>= end(); what lies between is zeros). Returns 0 or a positive errno of this or
    // an earlier write.
    int append(uint64_t offset, const iovec* parts, int count);

    // Writes bytes at `offset` < end() into the data: into the gathered buffer where they fall in it, otherwise
    // through the ordinary descriptor once no direct write of those blocks runs. Returns as append().
    int overwrite(uint64_t offset, const void* data, size_t size);

    // Writes everything gathered and waits until it is written. Returns as append().
    int durablePoint();

    // Takes in finished writes without waiting. Returns as append().
    int poll();

    // Writes what is gathered through the ordinary descriptor after every direct write has finished, and gives
    // back the reservation beyond `end`; the caller then writes on as before. Returns as append().
    int leave(uint64_t end);

private:
    DirectAppender() = default;
    struct Buffer {
        uint8_t* data { nullptr };
        uint64_t at { 0 }; // file offset of data[0] while in flight
        size_t bytes { 0 };
        bool inFlight { false };
    };
    // The current buffer's last partial block: kept for the next write (None), or written too, padded with
    // zeros, or with the filler that reads as a 'JUNK' chunk to the file's end.
    enum class Tail { None, Zeros, Filled };
    int submit(Tail tail);
    void reap(bool block);
    int waitFor(uint64_t from, uint64_t to); // until no direct write of [from, to) runs
    Buffer* freeBuffer(); // waits for one when all are in flight
    void noteError(int err);
    int takeError();

    int m_fd { -1 }; // the caller's
    int m_directFd { -1 };
    uint64_t m_from { 0 };
    struct Ring;
    std::unique_ptr<Ring> m_ring;
    std::vector<Buffer> m_buffers;
    Buffer* m_current { nullptr };
    uint64_t m_stageStart { 0 }; // file offset of the current buffer's first byte (a multiple of kAlign)
    size_t m_fill { 0 }; // bytes gathered in the current buffer
    uint64_t m_reservedTo { 0 };
    uint64_t m_fillerEnd { 0 }; // the end of the last filler written behind the data
    size_t m_inFlight { 0 };
    int m_error { 0 };
    bool m_registered { false }; // m_buffers registered with the ring, in order
    bool m_shouldLeave { false };
    double m_dataRate { 0 };
    // The disk's rate as the direct writes see it: bytes written over the time some write was in flight.
    uint64_t m_bytesDone { 0 };
    double m_busySeconds { 0 };
    double m_busySince { 0 };
};

} // namespace avifile
