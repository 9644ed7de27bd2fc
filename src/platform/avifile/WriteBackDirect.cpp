#include "platform/avifile/WriteBackDirect.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avifile {

namespace {

constexpr uint64_t kReserveStep = 64u << 20;

uint64_t alignDown(uint64_t v)
{
    return v & ~(DirectAppender::kAlign - 1);
}

uint64_t alignUp(uint64_t v)
{
    return alignDown(v + DirectAppender::kAlign - 1);
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int pwriteAll(int fd, const uint8_t* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t w = ::pwrite(fd, data, size, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        data += w;
        size -= size_t(w);
        offset += uint64_t(w);
    }
    return 0;
}

} // namespace

struct DirectAppender::Ring {
    io_uring ring {};
};

std::unique_ptr<DirectAppender> DirectAppender::open(const std::filesystem::path& path, int fd, uint64_t from)
{
    if (fd < 0 || from % kAlign != 0)
        return nullptr;
    // The same file, not whatever the name points at now.
    const int direct = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    struct stat a {
    }, b {};
    if (direct < 0)
        return nullptr;
    if (::fstat(fd, &a) != 0 || ::fstat(direct, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino
        || !S_ISREG(b.st_mode)) {
        ::close(direct);
        return nullptr;
    }
    std::unique_ptr<DirectAppender> d(new DirectAppender);
    d->m_fd = fd;
    d->m_directFd = direct;
    d->m_from = from;
    auto ring = std::make_unique<Ring>();
    if (io_uring_queue_init(16, &ring->ring, 0) != 0)
        return nullptr;
    d->m_ring = std::move(ring);
    d->m_buffers.resize(kBuffers);
    for (Buffer& b : d->m_buffers)
        if (posix_memalign(reinterpret_cast<void**>(&b.data), kAlign, kBufferBytes) != 0)
            return nullptr;
    d->m_current = &d->m_buffers[0];
    d->m_stageStart = from;
    d->m_reservedTo = from;
    // A file system that cannot reserve room would leave a full disk to be found by a write already taken.
    if (!d->reserve(from + 1))
        return nullptr;
    return d;
}

DirectAppender::~DirectAppender()
{
    if (m_ring) {
        reap(true);
        io_uring_queue_exit(&m_ring->ring);
    }
    for (Buffer& b : m_buffers)
        std::free(b.data);
    if (m_directFd >= 0)
        ::close(m_directFd);
}

void DirectAppender::noteError(int err)
{
    if (err && !m_error)
        m_error = err;
}

int DirectAppender::takeError()
{
    const int e = m_error;
    m_error = 0;
    return e;
}

bool DirectAppender::reserve(uint64_t upTo)
{
    // The last stretch below the process's file size limit (which may change) is left to ordinary writes,
    // which stop exactly at it; direct writes of whole blocks would go past it, and fail only later.
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && alignUp(upTo) + kReserveStep > uint64_t(limit.rlim_cur))
        return false;
    if (upTo <= m_reservedTo)
        return true;
    const uint64_t to = alignUp(upTo) + kReserveStep;
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, off_t(m_reservedTo), off_t(to - m_reservedTo)) != 0)
        return false;
    m_reservedTo = to;
    return true;
}

void DirectAppender::reap(bool block)
{
    io_uring_cqe* cqe = nullptr;
    for (;;) {
        const int got
            = block && m_inFlight > 0 ? io_uring_wait_cqe(&m_ring->ring, &cqe) : io_uring_peek_cqe(&m_ring->ring, &cqe);
        if (got != 0 || !cqe)
            break;
        Buffer& b = m_buffers[size_t(io_uring_cqe_get_data64(cqe))];
        const int res = cqe->res;
        io_uring_cqe_seen(&m_ring->ring, cqe);
        --m_inFlight;
        b.inFlight = false;
        m_bytesDone += b.bytes;
        if (m_inFlight == 0)
            m_busySeconds += seconds() - m_busySince;
        if (res != int(b.bytes)) {
            // The data is still here: written the ordinary way instead, so nothing gathered is lost.
            m_shouldLeave = true;
            noteError(pwriteAll(m_fd, b.data, b.bytes, b.at));
        }
        if (!block && m_inFlight == 0)
            break;
    }
}

int DirectAppender::poll()
{
    reap(false);
    return takeError();
}

int DirectAppender::waitFor(uint64_t from, uint64_t to)
{
    auto overlaps = [&] {
        return std::any_of(m_buffers.begin(), m_buffers.end(),
            [&](const Buffer& b) { return b.inFlight && b.at < to && from < b.at + b.bytes; });
    };
    while (m_inFlight > 0 && overlaps()) {
        io_uring_cqe* cqe = nullptr;
        if (io_uring_wait_cqe(&m_ring->ring, &cqe) != 0)
            break;
        reap(false);
    }
    return takeError();
}

DirectAppender::Buffer* DirectAppender::freeBuffer()
{
    for (;;) {
        reap(false);
        for (Buffer& b : m_buffers)
            if (!b.inFlight && &b != m_current)
                return &b;
        const double busy = m_busySeconds + (m_inFlight ? seconds() - m_busySince : 0);
        const double diskRate = busy > 0 && m_bytesDone >= 4 * kBufferBytes ? double(m_bytesDone) / busy : 0;
        // Until both rates are known the writer waits: a few buffers' time.
        if (m_dataRate > 0 && diskRate > 0 && m_dataRate >= 0.7 * diskRate)
            m_shouldLeave = true;
        io_uring_cqe* cqe = nullptr;
        if (io_uring_wait_cqe(&m_ring->ring, &cqe) != 0)
            return nullptr;
        reap(false);
    }
}

// Sends the current buffer's whole blocks (with `withTail` its last partial block too, padded with zeros) to
// the disk and starts the next buffer with the bytes of the partial block, which a later write writes again.
int DirectAppender::submit(bool withTail)
{
    const size_t whole = size_t(alignDown(m_fill));
    const size_t bytes = withTail ? size_t(alignUp(m_fill)) : whole;
    if (bytes == 0)
        return takeError();
    std::memset(m_current->data + m_fill, 0, bytes - m_fill);
    Buffer* next = freeBuffer();
    if (!next) {
        noteError(EIO);
        return takeError();
    }
    const size_t tail = m_fill - whole;
    std::memcpy(next->data, m_current->data + whole, tail);
    m_current->at = m_stageStart;
    m_current->bytes = bytes;
    io_uring_sqe* sqe = io_uring_get_sqe(&m_ring->ring);
    if (!sqe) {
        io_uring_submit(&m_ring->ring);
        sqe = io_uring_get_sqe(&m_ring->ring);
    }
    if (sqe) {
        io_uring_prep_write(sqe, m_directFd, m_current->data, unsigned(bytes), m_stageStart);
        io_uring_sqe_set_data64(sqe, uint64_t(m_current - m_buffers.data()));
        m_current->inFlight = true;
        if (m_inFlight++ == 0)
            m_busySince = seconds();
        io_uring_submit(&m_ring->ring);
    } else {
        noteError(pwriteAll(m_fd, m_current->data, bytes, m_stageStart));
    }
    m_current = next;
    m_stageStart += whole;
    m_fill = tail;
    return takeError();
}

int DirectAppender::append(uint64_t offset, const iovec* parts, int count)
{
    reap(false);
    if (offset < end())
        return EINVAL;
    // A gap is zeros: small ones are gathered, a long one (silence left as a hole) is skipped over.
    uint64_t gap = offset - end();
    if (gap > kBufferBytes) {
        if (int e = submit(true))
            return e;
        if (int e = waitFor(m_stageStart, m_stageStart + kAlign))
            return e;
        m_stageStart = alignDown(offset);
        m_fill = size_t(offset - m_stageStart);
        std::memset(m_current->data, 0, m_fill);
        gap = 0;
    }
    while (gap > 0) {
        const size_t n = size_t(std::min<uint64_t>(gap, kBufferBytes - m_fill));
        std::memset(m_current->data + m_fill, 0, n);
        m_fill += n;
        gap -= n;
        if (m_fill == kBufferBytes)
            if (int e = submit(false))
                return e;
    }
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(parts[i].iov_base);
        size_t left = parts[i].iov_len;
        while (left > 0) {
            const size_t n = std::min(left, kBufferBytes - m_fill);
            std::memcpy(m_current->data + m_fill, p, n);
            m_fill += n;
            p += n;
            left -= n;
            if (m_fill == kBufferBytes)
                if (int e = submit(false))
                    return e;
        }
    }
    return takeError();
}

int DirectAppender::overwrite(uint64_t offset, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (offset + size > end())
        return EINVAL;
    if (offset + size > m_stageStart) {
        const uint64_t at = std::max(offset, m_stageStart);
        std::memcpy(m_current->data + (at - m_stageStart), p + (at - offset), size_t(offset + size - at));
        size = size_t(at - offset);
    }
    if (size == 0)
        return takeError();
    // Below the buffer: on the disk or on its way. The page is read back before the change, so the direct
    // write of those blocks must have finished.
    if (int e = waitFor(alignDown(offset), alignUp(offset + size)))
        return e;
    noteError(pwriteAll(m_fd, p, size, offset));
    return takeError();
}

int DirectAppender::durablePoint()
{
    if (int e = submit(true))
        return e;
    reap(true);
    return takeError();
}

int DirectAppender::leave(uint64_t end)
{
    reap(true);
    noteError(pwriteAll(m_fd, m_current->data, m_fill, m_stageStart));
    m_stageStart += m_fill;
    m_fill = 0;
    // The blocks reserved beyond the data (and beyond what the caller has counted, which may be more: a payload
    // left as a hole) are given back, whole blocks only; the caller's truncation sets the size.
    const uint64_t unused = alignUp(std::max(end, m_stageStart));
    if (m_reservedTo > unused)
        (void)::fallocate(
            m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(unused), off_t(m_reservedTo - unused));
    m_reservedTo = unused;
    return takeError();
}

} // namespace avifile
