#include "platform/avifile/WriteBack.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>

namespace avifile {

namespace {

// What a completion stands for.
enum : uint64_t {
    RangeDone = 1, // the last request of a range: written (and dropped)
    RangeWritten = 2, // the write of a range whose pages are dropped next (only its error matters)
    Synced = 3,
};
constexpr unsigned kRingEntries = 32;
constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;

// Only a failed write counts; a file system without these calls (EINVAL, ESPIPE, ENOSYS) just goes without, and a
// page drop cancelled after a failed write has already had its error reported.
bool isWriteError(int err)
{
    return err == EIO || err == ENOSPC || err == EDQUOT;
}

} // namespace

struct WriteBack::Ring {
    io_uring ring {};
};

WriteBack::WriteBack(int fd)
    : m_fd(fd)
{
    auto ring = std::make_unique<Ring>();
    // Room for every completion of the ranges that may be in flight (two each) and a sync, so that a disk
    // catching up at once never overflows the completion queue.
    io_uring_params params {};
    params.flags = IORING_SETUP_CQSIZE;
    params.cq_entries = unsigned(2 * maxInFlight + 8);
    if (io_uring_queue_init_params(kRingEntries, &ring->ring, &params) == 0)
        m_ring = std::move(ring);
}

WriteBack::~WriteBack()
{
    if (m_ring)
        io_uring_queue_exit(&m_ring->ring);
}

int WriteBack::takeError()
{
    int e = m_error;
    m_error = 0;
    return e;
}

void WriteBack::finished(uint64_t id, int result)
{
    if (result < 0 && isWriteError(-result) && !m_error)
        m_error = -result;
    if (id == Synced)
        m_syncRunning = false;
    else if (id == RangeDone && m_inFlight > 0)
        --m_inFlight;
}

void WriteBack::drop(const Range& r)
{
    if (r.to > r.dropFrom)
        (void)posix_fadvise(m_fd, off_t(r.dropFrom), off_t(r.to - r.dropFrom), POSIX_FADV_DONTNEED);
}

int WriteBack::poll(bool block)
{
    if (!m_ring)
        return takeError();
    io_uring_cqe* cqe = nullptr;
    while (io_uring_peek_cqe(&m_ring->ring, &cqe) == 0 && cqe) {
        finished(cqe->user_data, cqe->res);
        io_uring_cqe_seen(&m_ring->ring, cqe);
    }
    submitWantedSync();
    while (block && (m_inFlight > 0 || m_syncRunning)) {
        if (io_uring_wait_cqe(&m_ring->ring, &cqe) != 0 || !cqe)
            break;
        finished(cqe->user_data, cqe->res);
        io_uring_cqe_seen(&m_ring->ring, cqe);
        submitWantedSync();
    }
    return takeError();
}

void WriteBack::submitWantedSync()
{
    if (!m_syncWanted || m_syncRunning)
        return;
    if (io_uring_sqe* sqe = io_uring_get_sqe(&m_ring->ring)) {
        io_uring_prep_fsync(sqe, m_fd, IORING_FSYNC_DATASYNC);
        io_uring_sqe_set_data64(sqe, Synced);
        if (io_uring_submit(&m_ring->ring) >= 1) {
            m_syncRunning = true;
            m_syncWanted = false;
        }
    }
}

int WriteBack::write(uint64_t from, uint64_t to, uint64_t dropFrom)
{
    if (to <= from || m_fd < 0)
        return takeError();
    const Range range { from, to, dropFrom };
    if (!m_ring) {
        if (sync_file_range(m_fd, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE) != 0 && isWriteError(errno)
            && !m_error)
            m_error = errno;
        m_started.push_back(range);
        // The range started two ranges ago has had that long to reach the disk: rarely a wait.
        while (m_started.size() > 2) {
            const Range& r = m_started.front();
            if (sync_file_range(m_fd, off_t(r.from), off_t(r.to - r.from), kWriteAndWait) != 0 && isWriteError(errno)
                && !m_error)
                m_error = errno;
            drop(r);
            m_started.pop_front();
        }
        return takeError();
    }
    poll(false);
    // The disk lags behind by more than it should: wait for it here rather than in the kernel's throttling.
    io_uring_cqe* cqe = nullptr;
    while (m_inFlight >= maxInFlight && io_uring_wait_cqe(&m_ring->ring, &cqe) == 0 && cqe) {
        finished(cqe->user_data, cqe->res);
        io_uring_cqe_seen(&m_ring->ring, cqe);
    }
    const bool dropping = to > dropFrom;
    if (io_uring_sq_space_left(&m_ring->ring) < 2)
        io_uring_submit(&m_ring->ring);
    io_uring_sqe* write = io_uring_get_sqe(&m_ring->ring);
    io_uring_sqe* dropPages = write && dropping ? io_uring_get_sqe(&m_ring->ring) : nullptr;
    if (!write || (dropping && !dropPages) || to - from > UINT32_MAX) {
        // No room to ask (or more than one request takes): started here, its pages left to the kernel.
        if (write)
            io_uring_prep_nop(write);
        if (dropPages)
            io_uring_prep_nop(dropPages);
        (void)sync_file_range(m_fd, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
        io_uring_submit(&m_ring->ring);
        return takeError();
    }
    // Written and waited for by a kernel worker, then (linked, so only once on the disk) dropped from the cache.
    io_uring_prep_sync_file_range(write, m_fd, unsigned(to - from), from, kWriteAndWait);
    io_uring_sqe_set_data64(write, dropping ? RangeWritten : RangeDone);
    if (dropping) {
        write->flags |= IOSQE_IO_LINK;
        io_uring_prep_fadvise(dropPages, m_fd, dropFrom, off_t(to - dropFrom), POSIX_FADV_DONTNEED);
        io_uring_sqe_set_data64(dropPages, RangeDone);
    }
    ++m_inFlight;
    io_uring_submit(&m_ring->ring);
    return takeError();
}

int WriteBack::sync()
{
    if (!m_ring) {
        // In the writer's thread, then: short, since all but the newest ranges are on the disk already.
        if (fdatasync(m_fd) != 0 && isWriteError(errno) && !m_error)
            m_error = errno;
        return takeError();
    }
    // A sync still running may have started before the latest writes: this one follows as soon as it ends, or
    // the durable point would fall a whole refresh further behind.
    m_syncWanted = true;
    poll(false);
    return takeError();
}

} // namespace avifile
