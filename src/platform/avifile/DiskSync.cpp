/*
 * Runs at most one fdatasync-like request at a time through a small io_uring queue. m_running
 * marks the one in flight: request() first collects a finished one through reap(), then submits
 * the next, so an error surfaces one call later or in wait().
 */
#include "platform/avifile/DiskSync.h"

#include <liburing.h>

namespace avifile {

struct DiskSync::Ring {
    io_uring ring {};
};

DiskSync::DiskSync()
{
    auto ring = std::make_unique<Ring>();
    if (io_uring_queue_init(2, &ring->ring, 0) == 0)
        m_ring = std::move(ring);
}

DiskSync::~DiskSync()
{
    if (m_ring)
        io_uring_queue_exit(&m_ring->ring);
}

int DiskSync::reap(bool block)
{
    if (!m_ring || !m_running)
        return 0;
    io_uring_cqe* cqe = nullptr;
    int r = block ? io_uring_wait_cqe(&m_ring->ring, &cqe) : io_uring_peek_cqe(&m_ring->ring, &cqe);
    if (r != 0 || !cqe)
        return 0; // still running (or the wait was interrupted: asked again next time)
    // Read before io_uring_cqe_seen(), which hands the slot back to the kernel; a failure arrives
    // here as a negative errno.
    const int result = cqe->res;
    io_uring_cqe_seen(&m_ring->ring, cqe);
    m_running = false;
    return result < 0 ? -result : 0;
}

int DiskSync::request(int fd)
{
    if (!m_ring)
        return 0;
    const int error = reap(false);
    if (m_running)
        return error;
    io_uring_sqe* sqe = io_uring_get_sqe(&m_ring->ring);
    if (!sqe)
        return error;
    io_uring_prep_fsync(sqe, fd, IORING_FSYNC_DATASYNC);
    if (io_uring_submit(&m_ring->ring) == 1)
        m_running = true;
    return error;
}

int DiskSync::wait()
{
    return reap(true);
}

} // namespace avifile
