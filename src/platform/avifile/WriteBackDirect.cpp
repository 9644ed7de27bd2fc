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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Copies into a buffer the CPU never reads again (the disk's DMA does): streaming stores where there are some,
// which neither read the buffer's lines first nor push the caller's data out of the caches.
void copyToBuffer(uint8_t* to, const uint8_t* from, size_t n)
{
#if defined(__SSE2__)
    if (n >= 4096) {
        for (; (reinterpret_cast<uintptr_t>(to) & 15) != 0 && n > 0; --n)
            *to++ = *from++;
        for (; n >= 64; n -= 64, to += 64, from += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
        }
        _mm_sfence(); // ordered before the write that hands the buffer to the kernel
    }
#endif
    std::memcpy(to, from, n);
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
    std::vector<iovec> registered;
    for (Buffer& b : d->m_buffers) {
        if (posix_memalign(reinterpret_cast<void**>(&b.data), kAlign, kBufferBytes) != 0)
            return nullptr;
        registered.push_back({ b.data, kBufferBytes });
    }
    // Buffers registered once are not looked up and pinned again for every write (a good part of the kernel's
    // cost of a write). The registration counts against the locked-memory limit: without it, plain writes.
    d->m_registered = io_uring_register_buffers(&d->m_ring->ring, registered.data(), unsigned(registered.size())) == 0;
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
    // The reservation moves the file's size along: a direct write inside the size goes to the disk alongside
    // the others, while one past it (which the file system makes wait for the disk, under the file's lock,
    // with a journal entry each) runs one at a time, at a fifth of the rate. Until the file is completed, a
    // reader (or a crash) finds zeros behind the data: where the header's sizes say nothing is.
    if (::fallocate(m_fd, 0, off_t(m_reservedTo), off_t(to - m_reservedTo)) != 0)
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

// Sends the current buffer's whole blocks (and as `last` says its last partial block too) to
// the disk and starts the next buffer with the bytes of the partial block, which a later write writes again.
int DirectAppender::submit(Tail last)
{
    const size_t whole = size_t(alignDown(m_fill));
    size_t bytes = last != Tail::None ? size_t(alignUp(m_fill)) : whole;
    // Behind the data the file holds the reservation's zeros, where a reader walking the chunks would step
    // through megabytes (VLC for minutes): the padding says 'JUNK' up to the file's end instead. The data
    // written next overwrites it.
    const uint64_t dataEnd = m_stageStart + m_fill;
    const bool filler = last == Tail::Filled && (dataEnd & 1) == 0 && alignUp(m_fill + 8) <= kBufferBytes
        && m_reservedTo >= dataEnd + 8 && m_reservedTo - dataEnd - 8 <= UINT32_MAX;
    if (filler)
        bytes = size_t(alignUp(m_fill + 8));
    if (bytes == 0)
        return takeError();
    std::memset(m_current->data + m_fill, 0, bytes - m_fill);
    if (filler) {
        m_fillerEnd = dataEnd + 8;
        const uint32_t size = uint32_t(m_reservedTo - dataEnd - 8);
        std::memcpy(m_current->data + m_fill, "JUNK", 4);
        for (int i = 0; i < 4; ++i)
            m_current->data[m_fill + 4 + size_t(i)] = uint8_t(size >> (8 * i));
    }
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
        if (m_registered)
            io_uring_prep_write_fixed(
                sqe, m_directFd, m_current->data, unsigned(bytes), m_stageStart, int(m_current - m_buffers.data()));
        else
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
    if (gap > kBufferBytes && m_fillerEnd > end()) {
        // The gap begins on the last durable point's filler: zeros over it, the gap's own.
        const size_t n = size_t(m_fillerEnd - end());
        std::memset(m_current->data + m_fill, 0, n);
        m_fill += n;
        gap -= n;
    }
    if (gap > kBufferBytes) {
        if (int e = submit(Tail::Zeros)) // the zeros are the gap's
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
            if (int e = submit(Tail::None))
                return e;
    }
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(parts[i].iov_base);
        size_t left = parts[i].iov_len;
        while (left > 0) {
            const size_t n = std::min(left, kBufferBytes - m_fill);
            copyToBuffer(m_current->data + m_fill, p, n);
            m_fill += n;
            p += n;
            left -= n;
            if (m_fill == kBufferBytes)
                if (int e = submit(Tail::None))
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
    if (int e = submit(Tail::Filled))
        return e;
    reap(true);
    // A finished direct write is on the disk, but the blocks it filled were reserved ones, and that they now hold
    // data is only a note in the journal: a header written before the journal commits can outlive its data, which
    // a power cut then turns to zeros (30 of 233 frames in one cut in about a dozen). So the commit comes first.
    if (!m_error && ::fdatasync(m_fd) != 0)
        noteError(errno);
    return takeError();
}

int DirectAppender::leave(uint64_t end)
{
    reap(true);
    noteError(pwriteAll(m_fd, m_current->data, m_fill, m_stageStart));
    m_stageStart += m_fill;
    m_fill = 0;
    // A filler behind the data may lie where the caller's data ends later (a payload left as a hole): zeros.
    if (m_fillerEnd > m_stageStart) {
        static const uint8_t zeros[8] {};
        noteError(pwriteAll(m_fd, zeros, size_t(m_fillerEnd - m_stageStart), m_stageStart));
    }
    // The blocks reserved beyond the data (and beyond what the caller has counted, which may be more: a payload
    // left as a hole) are given back, whole blocks only; the caller's truncation sets the size.
    const uint64_t unused = alignUp(std::max(end, m_stageStart));
    if (m_reservedTo > unused)
        (void)::fallocate(
            m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(unused), off_t(m_reservedTo - unused));
    m_reservedTo = unused;
    // The size the reservation gave the file goes too: ordinary writes go on from the data's end.
    struct stat st { };
    const uint64_t size = std::max(end, m_stageStart);
    if (::fstat(m_fd, &st) == 0 && uint64_t(st.st_size) > size && ::ftruncate(m_fd, off_t(size)) != 0)
        noteError(errno);
    return takeError();
}

} // namespace avifile
