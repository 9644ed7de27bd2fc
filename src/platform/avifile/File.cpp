#include "platform/avifile/File.h"

#include "platform/avifile/Bytes.h"
#include "platform/avifile/FileImpl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace avifile {

using namespace records;
using bytes::put16;
using bytes::put32;
using bytes::put64;
using bytes::putRecord;
using bytes::tag;

namespace {

constexpr uint32_t kMoviData = kHeaderRegion + 8; // the 'movi' FourCC of the first RIFF: idx1 offsets count from it
constexpr uint32_t kOdmlBytes = 12 + 8 + sizeof(ODMLExtendedAVIHeader);
constexpr uint64_t kRiffStartBytes = 24; // 'RIFF' size 'AVIX' 'LIST' size 'movi'
constexpr uint32_t kStdIndexHeader = sizeof(AVISTDINDEX);

// RIFF pads chunk data to an even length, while the size field keeps the real one: 5 bytes are
// stored as size 5 and occupy 6.
uint32_t even(uint64_t n)
{
    return uint32_t(n + (n & 1));
}

uint32_t saturate32(double v)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(std::ceil(v));
}

int16_t clamp16(int32_t v)
{
    return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

FOURCC chunkIdFor(int index, FOURCC type)
{
    // Stream 0 with video gives "00dc", stream 12 with audio "12wb". The id has room for two
    // digits, so the limit of 100 streams in createStream() must hold.
    const char* suffix = type == streamtypeAUDIO ? "wb" : type == streamtypeTEXT ? "tx" : "dc";
    char id[4] = { char('0' + index / 10), char('0' + index % 10), suffix[0], suffix[1] };
    return makeFourCC(std::string_view(id, 4));
}

FOURCC ixIdFor(int index)
{
    char id[4] = { 'i', 'x', char('0' + index / 10), char('0' + index % 10) };
    return makeFourCC(std::string_view(id, 4));
}

// Larger single writes cost the kernel more CPU per byte (it copies and accounts a whole call at once) and hold
// the file's lock longer; 1 MiB pieces keep both small.
constexpr size_t kMaxWrite = 1u << 20;

// Write-back windows: small enough that the dirty data of a recording stays a few tens of MiB (the kernel
// otherwise lets it grow to a share of memory and then stalls the writer while it catches up), large enough
// that the calls cost nothing beside the writes.
constexpr uint64_t kWriteBackWindow = 4u << 20;
constexpr uint64_t kPage = 4096;

Result writeParts(int fd, uint64_t offset, iovec* parts, int count)
{
    while (count > 0) {
        iovec slice[4];
        int n = 0;
        size_t total = 0;
        // Cuts the parts into a slice of at most 1 MiB. For an 8-byte header and 3 MiB of data the
        // first slice is the header and 1 MiB - 8 bytes of data; the parts themselves are then
        // moved on below, so the caller's array is used up.
        for (int i = 0; i < count && n < 4 && total < kMaxWrite; ++i) {
            size_t take = std::min(parts[i].iov_len, kMaxWrite - total);
            slice[n++] = { parts[i].iov_base, take };
            total += take;
        }
        ssize_t w = pwritev(fd, slice, n, off_t(offset));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return resultFromErrno(errno);
        }
        if (w == 0)
            return Result::IoError;
        offset += uint64_t(w);
        // Steps over finished parts, and over empty ones: after the 8 header bytes of a chunk with
        // no data, w is 0 and the 0-byte part is passed too. Left in place it would give a
        // zero-length write, which counts as an error above.
        while (count > 0 && size_t(w) >= parts->iov_len) {
            w -= ssize_t(parts->iov_len);
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + w;
            parts->iov_len -= size_t(w);
        }
    }
    return Result::Ok;
}

} // namespace

Result resultFromErrno(int err)
{
    // A quota or a file size limit counts as a full disk, so release() then also tries to make
    // room by dropping chunks.
    return (err == ENOSPC || err == EFBIG || err == EDQUOT) ? Result::DiskFull : Result::IoError;
}

namespace {

const char* describe(Result result)
{
    switch (result) {
    case Result::Ok:
        return "OK";
    case Result::FileFull:
        return "The file is full: its header has no room to index more data";
    case Result::DiskFull:
        return "The disk is full";
    case Result::IoError:
        return "The file could not be written";
    case Result::InvalidArgument:
        return "Invalid size, count or stream description";
    case Result::BadPosition:
        return "The position lies before the end of the stream or too far beyond it";
    case Result::NotWritable:
        return "The file or stream cannot be changed now";
    case Result::HeaderFull:
        return "The streams and their formats do not fit in the file header";
    case Result::Released:
        return "The file has been released";
    case Result::NotFound:
    case Result::AccessDenied:
    case Result::Busy:
        break; // not the file services' own: their failures name the file themselves
    }
    return "Unknown result";
}

} // namespace

platform::Status statusOf(Result result)
{
    return result == Result::Ok ? platform::Status() : platform::Status(result, describe(result));
}

// ---- FileImpl: writing ---------------------------------------------------------------------------------------

FileImpl::FileImpl(Mode m, std::filesystem::path p, WriterOptions o)
    : mode(m)
    , path(std::move(p))
    , options(o)
{
    // With 0 entries fitsInRiff() would refuse even the first chunk of an empty RIFF.
    options.maxIndexEntries = std::max<uint32_t>(options.maxIndexEntries, 1);
}

FileImpl::~FileImpl()
{
    if (!released)
        release();
}

uint32_t FileImpl::fixedHeaderBytes() const
{
    // The RIFF and hdrl list starts take 12 bytes each and avih 8 + 56, so 88. A stream with a
    // 40-byte format adds 12 + 64 + 8 + 40 + 32 = 156, the odml list 268 and the JUNK header 8:
    // 520 bytes for one such stream, before super index entries.
    uint64_t n = 12 + 12 + 8 + sizeof(MainAVIHeader);
    for (const StreamState& s : streams)
        n += 12 + 8 + sizeof(AVIStreamHeader) + 8 + even(s.format.size()) + sizeof(AVISUPERINDEX);
    n += kOdmlBytes + 8; // the odml list and the smallest JUNK chunk
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

Result FileImpl::checkHeaderFits() const
{
    uint64_t need = uint64_t(fixedHeaderBytes()) + 16 * streams.size(); // at least one index entry each
    return need <= kHeaderRegion ? Result::Ok : Result::HeaderFull;
}

platform::Result<Stream> FileImpl::createStream(const std::shared_ptr<FileImpl>& self, const AVISTREAMINFO& info)
{
    if (released)
        return statusOf(Result::Released);
    if (mode != Mode::Create || m_frozen)
        return statusOf(Result::NotWritable);
    if (streams.size() >= 100)
        return statusOf(Result::HeaderFull);
    StreamState s;
    s.info = info;
    s.info.dwLength = 0;
    int index = int(streams.size());
    s.chunkId = chunkIdFor(index, info.fccType);
    s.ixId = ixIdFor(index);
    streams.push_back(std::move(s));
    if (checkHeaderFits() != Result::Ok) {
        streams.pop_back();
        return statusOf(Result::HeaderFull);
    }
    return Stream(self, index);
}

Result FileImpl::setFormat(int stream, const void* format, int32_t size)
{
    if (released)
        return Result::Released;
    if (mode != Mode::Create || m_frozen)
        return Result::NotWritable;
    if (size < 0 || (size > 0 && !format))
        return Result::InvalidArgument;
    StreamState& s = streams[size_t(stream)];
    std::vector<uint8_t> previous = std::move(s.format);
    s.format.assign(static_cast<const uint8_t*>(format), static_cast<const uint8_t*>(format) + size);
    if (checkHeaderFits() != Result::Ok) {
        s.format = std::move(previous);
        return Result::HeaderFull;
    }
    return Result::Ok;
}

AVISTREAMINFO FileImpl::currentInfo(int stream) const
{
    const StreamState& s = streams[size_t(stream)];
    AVISTREAMINFO info = s.info;
    if (mode == Mode::Create) {
        // Counted values replace the caller's; the suggested buffer size stays the caller's until
        // a chunk with data is stored.
        info.dwLength = s.length;
        if (s.maxChunk)
            info.dwSuggestedBufferSize = s.maxChunk;
    }
    return info;
}

namespace {

AVIStreamHeader streamHeaderOf(const AVISTREAMINFO& info)
{
    AVIStreamHeader strh;
    strh.fccType = info.fccType;
    strh.fccHandler = info.fccHandler;
    strh.dwFlags = info.dwFlags;
    strh.wPriority = info.wPriority;
    strh.wLanguage = info.wLanguage;
    strh.dwInitialFrames = info.dwInitialFrames;
    strh.dwScale = info.dwScale;
    strh.dwRate = info.dwRate;
    strh.dwStart = info.dwStart;
    strh.dwLength = info.dwLength;
    strh.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
    strh.dwQuality = info.dwQuality;
    strh.dwSampleSize = info.dwSampleSize;
    strh.rcFrame = { clamp16(info.rcFrame.left), clamp16(info.rcFrame.top), clamp16(info.rcFrame.right),
        clamp16(info.rcFrame.bottom) };
    return strh;
}

} // namespace

// The header region as the file stands now: the layout drawn in File.h, up to the 'movi' list's header.
void FileImpl::buildHeader(uint8_t* out) const
{
    std::memset(out, 0, kFirstChunk);
    // Closed on release too, when it is the only RIFF: its movi list then ends before 'idx1'.
    bool firstClosed = m_riffIndex > 0 || m_riff0Size > 0;
    uint64_t riffSize = firstClosed ? m_riff0Size : end - 8;
    uint64_t moviSize = firstClosed ? m_movi0Size : end - kMoviData;

    put32(out + 0, tag("RIFF"));
    put32(out + 4, uint32_t(riffSize));
    put32(out + 8, tag("AVI "));
    put32(out + 12, tag("LIST"));
    put32(out + 20, tag("hdrl"));
    put32(out + 24, tag("avih"));
    put32(out + 28, sizeof(MainAVIHeader));
    putRecord(out + 32, currentMainHeader(firstClosed));
    uint32_t p = 32 + sizeof(MainAVIHeader);

    for (size_t i = 0; i < streams.size(); ++i)
        p = putStreamList(out, p, int(i));

    const auto video = std::find_if(
        streams.begin(), streams.end(), [](const StreamState& s) { return s.info.fccType == streamtypeVIDEO; });
    ODMLExtendedAVIHeader dmlh;
    dmlh.dwTotalFrames = video != streams.end() ? video->length : 0;
    put32(out + p, tag("LIST"));
    put32(out + p + 4, kOdmlBytes - 8);
    put32(out + p + 8, tag("odml"));
    put32(out + p + 12, tag("dmlh"));
    put32(out + p + 16, sizeof dmlh);
    putRecord(out + p + 20, dmlh);
    p += kOdmlBytes;

    put32(out + 16, p - 20); // the hdrl list ends here; the padding follows it
    put32(out + p, tag("JUNK"));
    put32(out + p + 4, kHeaderRegion - p - 8);

    put32(out + kHeaderRegion, tag("LIST"));
    put32(out + kHeaderRegion + 4, uint32_t(moviSize));
    put32(out + kHeaderRegion + 8, tag("movi"));
}

MainAVIHeader FileImpl::currentMainHeader(bool firstClosed) const
{
    const StreamState* video = nullptr;
    for (const StreamState& s : streams)
        if (s.info.fccType == streamtypeVIDEO) {
            video = &s;
            break;
        }
    MainAVIHeader avih;
    double bytesPerSec = 0;
    uint32_t suggested = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const StreamState& s = streams[i];
        double secs = s.seconds(s.length);
        if (secs > 0)
            bytesPerSec += double(s.dataBytes) / secs;
        suggested = std::max(suggested, currentInfo(int(i)).dwSuggestedBufferSize);
    }
    if (video) {
        if (video->info.dwRate)
            avih.dwMicroSecPerFrame
                = uint32_t(std::llround(1e6 * double(video->info.dwScale) / double(video->info.dwRate)));
        avih.dwTotalFrames = firstClosed ? video->firstRiffLength : video->length;
        if (video->format.size() >= sizeof(BITMAPINFOHEADER)) {
            BITMAPINFOHEADER bih;
            std::memcpy(&bih, video->format.data(), sizeof bih);
            avih.dwWidth = uint32_t(std::abs(int64_t(bih.biWidth)));
            avih.dwHeight = uint32_t(std::abs(int64_t(bih.biHeight)));
        } else {
            avih.dwWidth = uint32_t(std::max(0, video->info.rcFrame.right - video->info.rcFrame.left));
            avih.dwHeight = uint32_t(std::max(0, video->info.rcFrame.bottom - video->info.rcFrame.top));
        }
    }
    avih.dwMaxBytesPerSec = saturate32(bytesPerSec);
    // 'idx1' is written when the first RIFF closes; until then only the super indexes lead to the chunks.
    avih.dwFlags = (firstClosed ? AVIF_HASINDEX : 0) | AVIF_ISINTERLEAVED | AVIF_TRUSTCKTYPE;
    avih.dwStreams = uint32_t(streams.size());
    avih.dwSuggestedBufferSize = suggested;
    return avih;
}

// One stream's 'LIST' 'strl': 'strh', 'strf' (padded to an even size) and 'indx' with room for m_capacity entries.
uint32_t FileImpl::putStreamList(uint8_t* out, uint32_t p, int stream) const
{
    const StreamState& s = streams[size_t(stream)];
    uint32_t fmt = even(s.format.size());
    uint32_t indxData = sizeof(AVISUPERINDEX) - 8 + 16 * m_capacity;
    put32(out + p, tag("LIST"));
    put32(out + p + 4, 4 + 8 + sizeof(AVIStreamHeader) + 8 + fmt + 8 + indxData);
    put32(out + p + 8, tag("strl"));
    p += 12;

    put32(out + p, tag("strh"));
    put32(out + p + 4, sizeof(AVIStreamHeader));
    putRecord(out + p + 8, streamHeaderOf(currentInfo(stream)));
    p += 8 + sizeof(AVIStreamHeader);

    put32(out + p, tag("strf"));
    put32(out + p + 4, uint32_t(s.format.size()));
    if (!s.format.empty())
        std::memcpy(out + p + 8, s.format.data(), s.format.size());
    p += 8 + fmt;

    AVISUPERINDEX indx;
    indx.cb = indxData;
    // The closed RIFFs' indexes, then the open RIFF's as far as its slot holds it.
    const bool open = s.slotAt != 0 && s.slotEntries > 0;
    indx.nEntriesInUse = uint32_t(std::min<size_t>(s.super.size() + (open ? 1 : 0), m_capacity));
    indx.dwChunkId = s.chunkId;
    putRecord(out + p, indx);
    p += sizeof(AVISUPERINDEX);
    for (uint32_t e = 0; e < indx.nEntriesInUse; ++e)
        putRecord(out + p + 16 * e,
            e < s.super.size() ? s.super[e]
                               : AVISUPERINDEXENTRY { s.slotAt, kStdIndexHeader + 8 * s.slotEntries, s.slotDuration });
    return p + 16 * m_capacity;
}

Result FileImpl::writeAt(uint64_t offset, const void* data, size_t size)
{
    if (size == 0)
        return Result::Ok; // an extension RIFF without chunks closes with nothing to append
    iovec part { const_cast<void*>(data), size };
    return put(offset, &part, 1);
}

// Every write of the file comes here: the header page and the first chunk bytes in it through the ordinary
// descriptor, the data behind it gathered for direct writes while those are in use.
Result FileImpl::put(uint64_t offset, iovec* parts, int count)
{
    if (!m_direct)
        return writeParts(fd, offset, parts, count);
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    if (offset + total <= m_direct->from())
        return writeParts(fd, offset, parts, count);
    if (offset < m_direct->from() && m_direct->end() == m_direct->from()) {
        // The first bytes behind the header page's end: split there.
        std::vector<iovec> below, above;
        uint64_t at = offset;
        for (int i = 0; i < count; ++i) {
            const uint64_t n = parts[i].iov_len;
            const uint64_t cut = std::clamp<uint64_t>(m_direct->from() - std::min(at, m_direct->from()), 0, n);
            auto* base = static_cast<uint8_t*>(parts[i].iov_base);
            if (cut > 0)
                below.push_back({ base, size_t(cut) });
            if (cut < n)
                above.push_back({ base + cut, size_t(n - cut) });
            at += n;
        }
        if (Result r = writeParts(fd, offset, below.data(), int(below.size())); r != Result::Ok)
            return r;
        return put(m_direct->from(), above.data(), int(above.size()));
    }
    if (offset < m_direct->end()) {
        // A change to bytes already written (sizes in a RIFF header): small, made contiguous here.
        std::vector<uint8_t> bytes;
        bytes.reserve(total);
        for (int i = 0; i < count; ++i)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(parts[i].iov_base),
                static_cast<const uint8_t*>(parts[i].iov_base) + parts[i].iov_len);
        if (offset + total > m_direct->end()) {
            leaveDirect();
            iovec part { bytes.data(), bytes.size() };
            return writeParts(fd, offset, &part, 1);
        }
        size_t below = 0;
        if (offset < m_direct->from()) { // across the header page's end
            below = size_t(m_direct->from() - offset);
            iovec part { bytes.data(), below };
            if (Result r = writeParts(fd, offset, &part, 1); r != Result::Ok)
                return r;
        }
        return directResult(m_direct->overwrite(offset + below, bytes.data() + below, bytes.size() - below));
    }
    // Room is reserved first, so that a full disk is met by an ordinary write, which says so before it takes
    // anything.
    if (!m_direct->reserve(offset + total)) {
        leaveDirect();
        return writeParts(fd, offset, parts, count);
    }
    return directResult(m_direct->append(offset, parts, count));
}

Result FileImpl::directResult(int err)
{
    if (!err && !m_direct->shouldLeave())
        return Result::Ok;
    // Whatever went wrong, the data went out the ordinary way (or its error is returned), and a disk that fell
    // behind takes the rest through the page cache.
    leaveDirect();
    return err ? resultFromErrno(err) : Result::Ok;
}

void FileImpl::leaveDirect()
{
    if (!m_direct)
        return;
    noteWriteBackError(m_direct->leave(end));
    m_direct.reset();
    m_writeBackFrom = std::max(m_writeBackFrom, end);
    // What was gathered is in the file now: the veil spans it too.
    if (m_veilAt != 0 && m_veilAt + 8 <= end)
        (void)extendVeil(end);
}

Result FileImpl::fail(Result r)
{
    if (r == Result::Ok)
        return r;
    if (firstError == Result::Ok)
        firstError = r;
    // Whatever a failed write left behind the last stored chunk goes, so that a later chunk with a zero
    // payload (left as a hole) really reads as zeros.
    leaveDirect();
    if (fd >= 0)
        (void)!ftruncate(fd, off_t(end));
    return r;
}

Result FileImpl::freeze()
{
    if (checkHeaderFits() != Result::Ok)
        return Result::HeaderFull;
    m_capacity = streams.empty() ? 0 : (kHeaderRegion - fixedHeaderBytes()) / uint32_t(16 * streams.size());
    m_riffIndex = 0;
    m_riffStart = 0;
    m_moviStart = kHeaderRegion;
    end = kFirstChunk;
    uint8_t header[kFirstChunk];
    buildHeader(header);
    if (Result r = writeAt(0, header, sizeof header); r != Result::Ok)
        return fail(r);
    if (options.directWrites)
        m_direct = DirectAppender::open(path, fd, DirectAppender::kAlign);
    m_frozen = true;
    m_refreshedEnd = end;
    m_refreshedClock = now();
    return Result::Ok;
}

uint64_t FileImpl::indexBytesAfter(int stream, uint32_t chunks) const
{
    const StreamState& s = streams[size_t(stream)];
    // Bytes the indexes would take if the RIFF were closed after `chunks` more. For the first
    // chunk of a new file: 8 for its entry, 32 for the ix header, 8 for the idx1 header and 16 for
    // its idx1 entry, 64 in total.
    uint64_t n = m_pendingIx + 8ull * chunks + ((s.ix.empty() && chunks) ? kStdIndexHeader : 0);
    if (m_riffIndex == 0)
        n += 8 + 16ull * (m_idx1.size() + chunks);
    return n;
}

bool FileImpl::fitsInRiff(int stream, uint64_t chunkBytes, uint32_t chunks) const
{
    const StreamState& s = streams[size_t(stream)];
    if (s.ix.size() + chunks > options.maxIndexEntries)
        return false;
    uint64_t limit = m_riffIndex == 0 ? options.firstRiffLimit : options.extensionRiffLimit;
    // Room for the indexes is reserved before the chunk is accepted, so closeRiff() can still
    // write them within the limit.
    return (end - m_riffStart) + chunkBytes + indexBytesAfter(stream, chunks) <= limit;
}

void FileImpl::record(int stream, uint64_t chunkAt, uint32_t size, uint32_t flags, uint32_t duration)
{
    StreamState& s = streams[size_t(stream)];
    if (s.ix.empty())
        m_pendingIx += kStdIndexHeader;
    // The two indexes count differently: this one from the RIFF start to the data, idx1 from the
    // 'movi' FourCC to the chunk header. In the first RIFF a chunk at 5000 is stored here as 5008.
    // Sizes come from non-negative 32-bit integers, so bit 31 is free for the delta frame mark.
    s.ix.push_back(
        { uint32_t(chunkAt + 8 - m_riffStart), size | ((flags & AVIIF_KEYFRAME) ? 0 : AVISTDINDEX_DELTAFRAME) });
    m_pendingIx += 8;
    s.ixDuration += duration;
    if (m_riffIndex == 0)
        m_idx1.push_back({ s.chunkId, flags, uint32_t(chunkAt - kMoviData), size });
    s.length += duration;
    s.dataBytes += size;
    s.maxChunk = std::max(s.maxChunk, size);
}

Result FileImpl::closeRiff(bool startNext)
{
    if (Result r = unveil(); r != Result::Ok)
        return r;
    std::vector<uint8_t> buf;
    buf.reserve(m_pendingIx + (m_riffIndex == 0 ? 8 + 16 * m_idx1.size() : 0) + kRiffStartBytes);
    std::vector<std::pair<size_t, AVISUPERINDEXENTRY>> supers;
    auto append = [&buf](const void* p, size_t n) {
        buf.insert(buf.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    for (size_t i = 0; i < streams.size(); ++i) {
        const StreamState& s = streams[i];
        if (s.ix.empty())
            continue;
        AVISTDINDEX ix;
        ix.fcc = s.ixId;
        ix.cb = uint32_t(sizeof(AVISTDINDEX) - 8 + 8 * s.ix.size());
        ix.nEntriesInUse = uint32_t(s.ix.size());
        ix.dwChunkId = s.chunkId;
        ix.qwBaseOffset = m_riffStart;
        supers.push_back({ i, { end + buf.size(), ix.cb + 8, s.ixDuration } });
        append(&ix, sizeof ix);
        append(s.ix.data(), 8 * s.ix.size());
    }
    uint64_t moviEnd = end + buf.size();
    if (m_riffIndex == 0) {
        uint8_t h[8];
        put32(h, tag("idx1"));
        put32(h + 4, uint32_t(16 * m_idx1.size()));
        append(h, 8);
        append(m_idx1.data(), 16 * m_idx1.size());
    }
    uint64_t riffEnd = end + buf.size();
    if (startNext) {
        uint8_t h[kRiffStartBytes];
        put32(h, tag("RIFF"));
        put32(h + 4, 16);
        put32(h + 8, tag("AVIX"));
        put32(h + 12, tag("LIST"));
        put32(h + 16, 4);
        put32(h + 20, tag("movi"));
        append(h, sizeof h);
    }
    if (Result r = writeAt(end, buf.data(), buf.size()); r != Result::Ok)
        return fail(r);
    if (m_riffIndex > 0) {
        uint8_t size[4];
        put32(size, uint32_t(riffEnd - m_riffStart - 8));
        Result r = writeAt(m_riffStart + 4, size, 4);
        put32(size, uint32_t(moviEnd - m_moviStart - 8));
        if (r == Result::Ok)
            r = writeAt(m_moviStart + 4, size, 4);
        if (r != Result::Ok)
            return fail(r);
    }

    for (auto& [i, entry] : supers)
        streams[i].super.push_back(entry);
    // The slots now hold a part of what the final indexes hold: they become padding once the header no longer
    // leads to them.
    std::vector<uint64_t> slots;
    for (StreamState& s : streams) {
        if (s.slotAt)
            slots.push_back(s.slotAt);
        s.slotAt = 0;
        s.slotCapacity = s.slotEntries = s.slotDuration = 0;
    }
    for (StreamState& s : streams) {
        s.ix.clear();
        s.ixDuration = 0;
        if (m_riffIndex == 0)
            s.firstRiffLength = s.length;
    }
    m_pendingIx = 0;
    if (m_riffIndex == 0) {
        m_riff0Size = riffEnd - 8;
        m_movi0Size = moviEnd - kMoviData;
        std::vector<AVIINDEXENTRY>().swap(m_idx1);
    }
    end = riffEnd;
    if (startNext) {
        ++m_riffIndex;
        m_riffStart = riffEnd;
        m_moviStart = riffEnd + 12;
        end = riffEnd + kRiffStartBytes;
    }
    Result r = refresh();
    if (r == Result::Ok)
        r = retire(slots);
    return r;
}

Result FileImpl::roll()
{
    // A RIFF needs one super index slot per stream. With 50 slots, RIFF 48 may still be followed
    // by 49, the fiftieth counted from 0, and after that the file is full.
    if (uint32_t(m_riffIndex) + 1 >= m_capacity)
        return Result::FileFull;
    return closeRiff(true);
}

Result FileImpl::appendChunk(int stream, const void* data, uint32_t size, uint32_t flags, uint32_t duration)
{
    uint64_t chunkBytes = 8 + even(size);
    if (!fitsInRiff(stream, chunkBytes, 1)) {
        bool riffHasChunks = std::any_of(streams.begin(), streams.end(), [](auto& s) { return !s.ix.empty(); });
        if (!riffHasChunks)
            return Result::InvalidArgument; // no RIFF could hold it
        if (Result r = roll(); r != Result::Ok)
            return r;
        if (!fitsInRiff(stream, chunkBytes, 1))
            return Result::InvalidArgument;
    }
    uint8_t header[8];
    put32(header, streams[size_t(stream)].chunkId);
    put32(header + 4, size);
    const bool veils = m_veilAt == 0;
    if (veils) {
        std::memcpy(m_veiled, header, 8);
        put32(header, tag("JUNK"));
        put32(header + 4, uint32_t(chunkBytes - 8));
    }
    Result r;
    if (data) {
        static const uint8_t pad = 0;
        iovec parts[3] = { { header, 8 }, { const_cast<void*>(data), size }, { const_cast<uint8_t*>(&pad), 1 } };
        r = put(end, parts, (size & 1) ? 3 : 2);
    } else {
        r = writeAt(end, header, 8); // the zero payload stays a hole
    }
    if (r == Result::Ok && !veils)
        r = extendVeil(end + chunkBytes);
    if (r == Result::Ok && veils) {
        m_veilAt = end;
        m_veilSpan = end + chunkBytes;
        if (m_direct)
            r = extendVeil(m_veilSpan);
    }
    if (r != Result::Ok)
        return fail(r);
    record(stream, end, size, flags, duration);
    end += chunkBytes;
    return Result::Ok;
}

// What was written since the last refresh is veiled from readers that walk the movi list, as ffmpeg does: it
// reads every chunk it finds, whatever the header and the indexes say, while GStreamer and VLC read what the
// indexes lead to. The first chunk after a refresh is written with a JUNK header that spans every chunk behind
// it; the next refresh indexes them all and gives that chunk its own header back. So a file cut off between two
// refreshes reads the same in every program: what its header describes.
Result FileImpl::extendVeil(uint64_t to)
{
    // With direct writes the file's size runs ahead of its data (the reservation), and a crash leaves zeros
    // behind the data: the veil spans them too, to the file's end, so that a reader walking the movi list skips
    // to the end rather than through megabytes of zeros (VLC takes minutes). It then changes only with the
    // reservation, not with every chunk (a page-cache write of a page read back from the disk, each time).
    if (m_direct) {
        to = std::max(to, m_direct->reservedTo());
        if (to == m_veilSpan)
            return Result::Ok;
    }
    m_veilSpan = to;
    uint8_t size[4];
    put32(size, uint32_t(to - m_veilAt - 8));
    return writeAt(m_veilAt + 4, size, 4);
}

Result FileImpl::unveil()
{
    if (m_veilAt == 0)
        return Result::Ok;
    if (m_veilAt + 8 <= end) {
        if (Result r = writeAt(m_veilAt, m_veiled, 8); r != Result::Ok)
            return fail(r);
        noteRewritten(m_veilAt, m_veilAt + 8);
    }
    m_veilAt = 0;
    return Result::Ok;
}

Result FileImpl::appendEmptyChunks(int stream, uint32_t count)
{
    std::vector<uint8_t> buf;
    const StreamState& s = streams[size_t(stream)];
    while (count > 0) {
        uint64_t limit = m_riffIndex == 0 ? options.firstRiffLimit : options.extensionRiffLimit;
        uint64_t used = (end - m_riffStart) + indexBytesAfter(stream, 1) - 8 - (m_riffIndex == 0 ? 16 : 0);
        uint64_t perChunk = 8 + 8 + (m_riffIndex == 0 ? 16 : 0);
        uint64_t n = used < limit ? (limit - used) / perChunk : 0;
        n = std::min<uint64_t>(
            { n, count, 8192, options.maxIndexEntries - std::min<uint64_t>(s.ix.size(), options.maxIndexEntries) });
        if (n == 0) {
            bool riffHasChunks = std::any_of(streams.begin(), streams.end(), [](auto& t) { return !t.ix.empty(); });
            if (!riffHasChunks)
                return Result::InvalidArgument;
            if (Result r = roll(); r != Result::Ok)
                return r;
            continue;
        }
        buf.resize(8 * n);
        for (uint64_t i = 0; i < n; ++i) {
            put32(buf.data() + 8 * i, s.chunkId);
            put32(buf.data() + 8 * i + 4, 0);
        }
        const bool veils = m_veilAt == 0;
        if (veils) {
            std::memcpy(m_veiled, buf.data(), 8);
            put32(buf.data(), tag("JUNK"));
            put32(buf.data() + 4, uint32_t(8 * n - 8));
        }
        Result r = writeAt(end, buf.data(), buf.size());
        if (r == Result::Ok && !veils)
            r = extendVeil(end + 8 * n);
        if (r == Result::Ok && veils) {
            m_veilAt = end;
            m_veilSpan = end + 8 * n;
            if (m_direct)
                r = extendVeil(m_veilSpan);
        }
        if (r != Result::Ok)
            return fail(r);
        for (uint64_t i = 0; i < n; ++i)
            record(stream, end + 8 * i, 0, 0, 1);
        end += 8 * n;
        count -= uint32_t(n);
    }
    return Result::Ok;
}

Result FileImpl::write(int stream, int32_t position, int32_t samples, const void* data, int32_t size, uint32_t flags,
    int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (released)
        return Result::Released;
    if (mode != Mode::Create)
        return Result::NotWritable;
    if (size < 0 || samples < 0)
        return Result::InvalidArgument;
    if (position < 0)
        return Result::BadPosition;
    if (!m_frozen)
        if (Result r = freeze(); r != Result::Ok)
            return r;
    StreamState& s = streams[size_t(stream)];
    if (uint32_t(position) < s.length)
        return Result::BadPosition;
    uint32_t gap = uint32_t(position) - s.length;
    if (gap > options.maxGap)
        return Result::BadPosition;
    Result r = Result::Ok;
    if (s.wholeChunks()) {
        if (samples != 1)
            return Result::InvalidArgument;
        if (gap)
            r = appendEmptyChunks(stream, gap);
        if (r == Result::Ok)
            r = appendChunk(stream, data, uint32_t(size), flags, 1);
    } else {
        uint64_t gapBytes = uint64_t(gap) * s.info.dwSampleSize;
        if (gapBytes > (1u << 28))
            return Result::BadPosition;
        if (gap) {
            // Silence: zero bytes (left as a hole) for signed samples; 8-bit PCM is unsigned, silent at 0x80.
            std::vector<uint8_t> unsignedSilence;
            if (s.isEightBitPcm())
                unsignedSilence.assign(size_t(gapBytes), 0x80);
            r = appendChunk(stream, unsignedSilence.empty() ? nullptr : unsignedSilence.data(), uint32_t(gapBytes),
                AVIIF_KEYFRAME, gap);
        }
        if (r == Result::Ok)
            r = appendChunk(stream, data, uint32_t(size), flags, uint32_t(samples));
    }
    if (r != Result::Ok)
        return r;
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten)
        *bytesWritten = size;
    maybeRefresh();
    if (m_direct) {
        double t = 0;
        for (const StreamState& st : streams)
            t = std::max(t, st.seconds(st.length));
        if (t > 0)
            m_direct->setDataRate(double(end - kFirstChunk) / t);
        noteWriteBackError(m_direct->poll());
        if (m_direct->shouldLeave())
            leaveDirect();
    } else if (end - m_writeBackFrom >= kWriteBackWindow)
        startWriteBack(false);
    return Result::Ok;
}

double FileImpl::now() const
{
    if (options.clock)
        return options.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FileImpl::maybeRefresh()
{
    double t = 0;
    for (const StreamState& s : streams)
        t = std::max(t, s.seconds(s.length));
    // A stream's first data is described at once: a reader (or a crash) sees the recording from its first
    // frame on, not a second later.
    bool firstData = false;
    for (StreamState& s : streams)
        if (s.dataBytes > 0 && !s.dataInHeader)
            firstData = s.dataInHeader = true;
    if (firstData || t - m_refreshedAt >= options.refreshSeconds || end - m_refreshedEnd >= options.refreshBytes
        || (options.durableSeconds > 0 && now() - m_refreshedClock >= options.durableSeconds))
        refresh();
}

// Turns index slots the header no longer leads to into padding.
Result FileImpl::retire(const std::vector<uint64_t>& slots)
{
    for (uint64_t at : slots) {
        if (at + 4 > end)
            continue; // given up with the chunks before it
        uint8_t junk[4];
        put32(junk, tag("JUNK"));
        if (Result r = writeAt(at, junk, 4); r != Result::Ok)
            return fail(r);
        noteRewritten(at, at + 4);
    }
    return Result::Ok;
}

void FileImpl::noteRewritten(uint64_t from, uint64_t to)
{
    if (from < m_writeBackFrom)
        m_rewritten.push_back({ from, std::min(to, m_writeBackFrom) });
}

// Indexes the open RIFF's chunks so far, each stream's in its slot: the new entries are written behind those
// already there, then the JUNK behind them and last the chunk's header, so the slot reads as a whole index at
// every moment. A stream whose entries outgrow the slot gets a new one, twice as large, at the end of the data
// (the old one is retired once the header leads to the new one). Answers FileFull, having changed nothing that
// the header leads to, when a new slot would not fit in the RIFF.
Result FileImpl::indexOpenRiff(std::vector<uint64_t>& retired)
{
    const uint64_t limit = m_riffIndex == 0 ? options.firstRiffLimit : options.extensionRiffLimit;
    for (StreamState& s : streams) {
        const uint32_t n = uint32_t(s.ix.size());
        if (n == 0 || (s.slotAt && n == s.slotEntries))
            continue;
        AVISTDINDEX ix;
        ix.fcc = s.ixId;
        ix.cb = uint32_t(kStdIndexHeader - 8 + 8 * n);
        ix.nEntriesInUse = n;
        ix.dwChunkId = s.chunkId;
        ix.qwBaseOffset = m_riffStart;
        if (!s.slotAt || n > s.slotCapacity) {
            const uint32_t capacity = std::min(std::max(2 * n, 512u), std::max(options.maxIndexEntries, n));
            const uint64_t bytes = kStdIndexHeader + 8ull * capacity + 8;
            if ((end - m_riffStart) + bytes + indexBytesAfter(0, 0) > limit)
                return Result::FileFull;
            std::vector<uint8_t> slot(bytes, 0);
            putRecord(slot.data(), ix);
            std::memcpy(slot.data() + kStdIndexHeader, s.ix.data(), 8ull * n);
            put32(slot.data() + kStdIndexHeader + 8 * n, tag("JUNK"));
            put32(slot.data() + kStdIndexHeader + 8 * n + 4, 8 * (capacity - n));
            if (Result r = writeAt(end, slot.data(), slot.size()); r != Result::Ok)
                return fail(r);
            if (s.slotAt)
                retired.push_back(s.slotAt);
            s.slotAt = end;
            s.slotCapacity = capacity;
            end += bytes;
        } else {
            const uint32_t from = std::min(s.slotEntries, n);
            const uint64_t entries = s.slotAt + kStdIndexHeader;
            uint8_t junk[8];
            put32(junk, tag("JUNK"));
            put32(junk + 4, 8 * (s.slotCapacity - n));
            uint8_t head[kStdIndexHeader];
            putRecord(head, ix);
            Result r = writeAt(entries + 8 * from, s.ix.data() + from, 8ull * (n - from));
            if (r == Result::Ok)
                r = writeAt(entries + 8ull * n, junk, sizeof junk);
            if (r == Result::Ok)
                r = writeAt(s.slotAt, head, sizeof head);
            if (r != Result::Ok)
                return fail(r);
            noteRewritten(s.slotAt, entries + 8ull * n + sizeof junk);
        }
        s.slotEntries = n;
        s.slotDuration = s.ixDuration;
    }
    return Result::Ok;
}

Result FileImpl::refresh()
{
    std::vector<uint64_t> retired;
    if (Result r = indexOpenRiff(retired); r != Result::Ok) {
        // No room for a larger slot: the header stays as the last refresh left it, and the RIFF closes soon.
        return r == Result::FileFull ? Result::Ok : r;
    }
    if (Result r = unveil(); r != Result::Ok)
        return r;
    Result r = Result::Ok;
    if (m_riffIndex > 0) {
        uint8_t size[4];
        put32(size, uint32_t(end - m_riffStart - 8));
        r = writeAt(m_riffStart + 4, size, 4);
        put32(size, uint32_t(end - m_moviStart - 8));
        if (r == Result::Ok)
            r = writeAt(m_moviStart + 4, size, 4);
    }
    // The header may only describe data that is in the file: with direct writes, it is written (and waited
    // for) first. A process killed before the header write leaves the previous header, which is also true.
    if (r == Result::Ok && m_direct)
        r = directResult(m_direct->durablePoint());
    uint8_t header[kFirstChunk];
    buildHeader(header);
    if (r == Result::Ok)
        r = writeAt(0, header, sizeof header);
    double t = 0;
    for (const StreamState& s : streams)
        t = std::max(t, s.seconds(s.length));
    m_refreshedAt = t;
    m_refreshedEnd = end;
    m_refreshedClock = now();
    if (r == Result::Ok)
        r = retire(retired);
    if (r == Result::Ok)
        startWriteBack(true);
    return fail(r);
}

void FileImpl::noteWriteBackError(int err)
{
    if (err && firstError == Result::Ok)
        firstError = resultFromErrno(err);
}

// Sends the chunks written since the last call to the disk (and with `refreshed` the header page and the open
// RIFF's sizes, then the file's data and size as a whole), without waiting: the disk works while the capture goes
// on. The header page and the open RIFF's first pages stay cached, since refreshes rewrite them.
void FileImpl::startWriteBack(bool refreshed)
{
    if (fd < 0)
        return;
    if (!m_writeBack)
        m_writeBack = std::make_unique<WriteBack>(fd);
    if (m_direct) {
        // The data is not in the page cache: only the header page needs writing.
        m_writeBackFrom = end;
    } else if (end > m_writeBackFrom) {
        uint64_t dropFrom = std::max(m_writeBackFrom, kPage);
        const uint64_t riffPage = m_riffStart & ~(kPage - 1);
        if (dropFrom < riffPage + 2 * kPage && end > riffPage)
            dropFrom = std::max(dropFrom, riffPage + 2 * kPage);
        // The veil's header is written again with every chunk until the next refresh.
        if (m_veilAt >= m_writeBackFrom && m_veilAt < end)
            dropFrom = std::max(dropFrom, (m_veilAt & ~(kPage - 1)) + kPage);
        noteWriteBackError(m_writeBack->write(m_writeBackFrom, end, dropFrom));
        m_writeBackFrom = end;
    }
    if (refreshed) {
        // Index slots updated in place: kept in the cache, as the next refresh writes them again.
        for (auto [from, to] : m_rewritten)
            noteWriteBackError(m_writeBack->write(from, to, to));
        m_rewritten.clear();
        noteWriteBackError(m_writeBack->write(0, kFirstChunk, kFirstChunk));
        if (m_riffIndex > 0)
            noteWriteBackError(m_writeBack->write(m_riffStart, m_moviStart + 12, m_moviStart + 12));
        // Without this the data may be on the disk while the file's size there still says it is empty.
        noteWriteBackError(m_writeBack->sync());
    }
}

// Frees room for the indexes on a full disk by giving up the newest chunks of the current RIFF.
Result FileImpl::dropLastChunk()
{
    if (streams.empty())
        return Result::IoError;
    uint64_t target = indexBytesAfter(0, 0) + (64u << 10);
    uint64_t freed = 0;
    while (freed < target) {
        int last = -1;
        for (size_t i = 0; i < streams.size(); ++i)
            if (!streams[i].ix.empty()
                && (last < 0 || streams[i].ix.back().dwOffset > streams[size_t(last)].ix.back().dwOffset))
                last = int(i);
        if (last < 0)
            break;
        StreamState& s = streams[size_t(last)];
        AVISTDINDEXENTRY e = s.ix.back();
        s.ix.pop_back();
        m_pendingIx -= 8 + (s.ix.empty() ? kStdIndexHeader : 0);
        uint32_t size = e.dwSize & ~AVISTDINDEX_DELTAFRAME;
        uint32_t duration = s.wholeChunks() ? 1 : size / s.info.dwSampleSize;
        s.ixDuration -= duration;
        s.length -= duration;
        s.dataBytes -= size;
        if (m_riffIndex == 0 && !m_idx1.empty())
            m_idx1.pop_back();
        uint64_t at = m_riffStart + e.dwOffset - 8;
        freed += end - at;
        end = at;
    }
    if (freed == 0)
        return Result::IoError;
    if (m_veilAt + 8 > end)
        m_veilAt = 0; // given up with the chunks it veiled
    if (ftruncate(fd, off_t(end)) != 0)
        return resultFromErrno(errno);
    return Result::Ok;
}

Result FileImpl::release()
{
    if (released)
        return Result::Released;
    released = true;
    Result r = Result::Ok;
    if (mode == Mode::Create && fd >= 0) {
        if (!m_frozen)
            r = freeze();
        if (m_frozen) {
            r = closeRiff(false);
            for (int tries = 0; r == Result::DiskFull && tries < 64; ++tries) {
                if (dropLastChunk() != Result::Ok)
                    break;
                r = closeRiff(false);
            }
            leaveDirect();
            if (ftruncate(fd, off_t(end)) != 0 && r == Result::Ok)
                r = fail(resultFromErrno(errno));
            // The closing indexes and header went to the disk with the last refresh; nothing waits for them.
            if (m_writeBack)
                noteWriteBackError(m_writeBack->poll());
        }
    }
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    return r;
}

// ---- Handles --------------------------------------------------------------------------------------------------

Stream::Stream(std::shared_ptr<FileImpl> file, int index)
    : m_file(std::move(file))
    , m_index(index)
{
}

AVISTREAMINFO Stream::info() const
{
    return m_file ? m_file->currentInfo(m_index) : AVISTREAMINFO {};
}

int32_t Stream::start() const
{
    return m_file ? int32_t(m_file->streams[size_t(m_index)].info.dwStart) : 0;
}

int32_t Stream::formatSize(int32_t) const
{
    return m_file ? int32_t(m_file->streams[size_t(m_index)].format.size()) : 0;
}

platform::Status Stream::readFormat(int32_t, void* buffer, int32_t* size) const
{
    if (!m_file)
        return statusOf(Result::Released);
    if (!size)
        return statusOf(Result::InvalidArgument);
    const std::vector<uint8_t>& format = m_file->streams[size_t(m_index)].format;
    if (!buffer) {
        *size = int32_t(format.size());
        return {};
    }
    if (*size < 0)
        return statusOf(Result::InvalidArgument);
    int32_t n = std::min<int32_t>(*size, int32_t(format.size()));
    if (n > 0)
        std::memcpy(buffer, format.data(), size_t(n));
    *size = n;
    return {};
}

platform::Status Stream::setFormat(int32_t position, const void* format, int32_t size)
{
    if (!m_file)
        return statusOf(Result::Released);
    if (position != 0)
        return statusOf(Result::InvalidArgument);
    return statusOf(m_file->setFormat(m_index, format, size));
}

platform::Status Stream::write(int32_t position, int32_t samples, const void* data, int32_t bytes, uint32_t flags,
    int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (!m_file)
        return statusOf(Result::Released);
    return statusOf(m_file->write(m_index, position, samples, data, bytes, flags, samplesWritten, bytesWritten));
}

void Stream::release()
{
    m_file.reset();
    m_index = -1;
}

File::File(std::shared_ptr<FileImpl> impl)
    : m_impl(std::move(impl))
{
}

File::~File()
{
    // Stream handles may still hold the FileImpl, so waiting for its destructor could leave the
    // file open. Their later writes return Released.
    if (m_impl && !m_impl->released)
        m_impl->release();
}

platform::Result<std::unique_ptr<File>> File::open(
    const std::filesystem::path& path, Mode mode, const WriterOptions& options)
{
    auto impl = std::make_shared<FileImpl>(mode, path, options);
    if (mode == Mode::Create) {
        impl->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (impl->fd < 0) {
            const int error = errno;
            // "No such file or directory" about a file being created means its folder: say which.
            std::error_code ec;
            const std::filesystem::path folder = path.parent_path();
            if (error == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, ec))
                return platform::Status(platform::Code::NotFound,
                    "Can't create " + path.string() + ": " + std::strerror(error) + " (the folder " + folder.string()
                        + " does not exist).");
            return platform::Status(
                platform::codeFromErrno(error), "Can't create " + path.string() + ": " + std::strerror(error));
        }
    } else {
        impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (impl->fd < 0) {
            const int error = errno;
            return platform::Status(
                platform::codeFromErrno(error), "Can't open " + path.string() + ": " + std::strerror(error));
        }
        std::string error = impl->readHeaders();
        if (!error.empty()) {
            impl->release();
            return platform::Status(platform::Code::InvalidArgument, path.string() + ": " + error);
        }
    }
    return std::make_unique<File>(std::move(impl));
}

Stream File::getStream(FOURCC type, int index) const
{
    if (!m_impl || m_impl->released || index < 0)
        return {};
    // `index` counts streams of the wanted type and goes down on a match alone, by short-circuit:
    // for audio index 1 in a file with video, audio, audio the result is stream 2.
    for (size_t i = 0; i < m_impl->streams.size(); ++i)
        if (m_impl->streams[i].info.fccType == type && index-- == 0)
            return Stream(m_impl, int(i));
    return {};
}

int File::streamCount() const
{
    return m_impl ? int(m_impl->streams.size()) : 0;
}

platform::Result<Stream> File::createStream(const AVISTREAMINFO& info)
{
    return m_impl->createStream(m_impl, info);
}

platform::Status File::firstError() const
{
    return statusOf(m_impl->firstError);
}

platform::Status File::release()
{
    return statusOf(m_impl->release());
}

uint64_t File::size() const
{
    return m_impl->end;
}

} // namespace avifile
