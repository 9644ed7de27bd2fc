// Reading the headers of an AVI file: every size is checked against its list and the file, so a truncated or
// damaged file gives a reason, never a read out of bounds.

#include "platform/avifile/Bytes.h"
#include "platform/avifile/FileImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace avifile {

using namespace records;
using bytes::get32;
using bytes::tag;
using bytes::tagText;

namespace {

// Caps the buffer that a damaged size field can make readHeaders allocate, at 16 MiB.
constexpr uint64_t kMaxHeaderList = 16u << 20;
constexpr size_t kMaxStreams = 256;
constexpr int kMaxTopChunks = 4096;

// True only when all the bytes were read. pread may return fewer than asked, so the loop goes on
// from where it stopped; an interrupted call is repeated, and the end of the file counts as
// failure.
bool readAt(int fd, uint64_t offset, void* out, size_t size)
{
    auto* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// A view into the buffer being walked: data points behind the 8-byte chunk header and is valid
// only while that buffer lives, so callbacks copy what they keep.
struct Chunk {
    FOURCC id;
    const uint8_t* data;
    uint32_t size;
};

// Walks the chunks of a list's data. Returns an error text, or empty when every chunk lies inside.
template <typename F> std::string forEachChunk(const uint8_t* data, size_t size, const char* where, F&& f)
{
    size_t off = 0;
    // off must not exceed size here, or the unsigned subtraction wraps; the break below sees to
    // that. With size 11 and a chunk of 3 bytes, off becomes 8 + 3 + 1 = 12.
    while (size - off >= 8) {
        FOURCC id = get32(data + off);
        uint32_t n = get32(data + off + 4);
        if (n > size - off - 8)
            return "chunk '" + tagText(id) + "' runs past the end of its " + where;
        std::string err = f(Chunk { id, data + off + 8, n });
        if (!err.empty())
            return err;
        off += 8 + uint64_t(n) + (n & 1);
        if (off > size)
            break; // the pad byte of the last chunk may be missing
    }
    return {};
}

// Fills stream from the chunks of one strl list, passed without its list type. Only strh is
// required, other chunks are skipped, and number serves the error texts alone.
std::string parseStrl(const uint8_t* data, size_t size, StreamState& stream, int number)
{
    bool haveStrh = false;
    std::string err = forEachChunk(data, size, "stream list", [&](const Chunk& c) -> std::string {
        if (c.id == tag("strh")) {
            // The first 48 bytes reach through dwSampleSize, so only the frame rectangle can be
            // missing.
            if (c.size < 48)
                return "the header of stream " + std::to_string(number) + " is too short";
            AVIStreamHeader h;
            std::memcpy(&h, c.data, std::min<size_t>(c.size, sizeof h));
            // A short header may have supplied part of the rectangle, so it is cleared as a whole.
            if (c.size < sizeof h)
                h.rcFrame = {};
            AVISTREAMINFO& i = stream.info;
            i.fccType = h.fccType;
            i.fccHandler = h.fccHandler;
            i.dwFlags = h.dwFlags;
            i.wPriority = h.wPriority;
            i.wLanguage = h.wLanguage;
            i.dwScale = h.dwScale;
            i.dwRate = h.dwRate;
            i.dwStart = h.dwStart;
            i.dwLength = h.dwLength;
            i.dwInitialFrames = h.dwInitialFrames;
            i.dwSuggestedBufferSize = h.dwSuggestedBufferSize;
            i.dwQuality = h.dwQuality;
            i.dwSampleSize = h.dwSampleSize;
            i.rcFrame = { h.rcFrame.left, h.rcFrame.top, h.rcFrame.right, h.rcFrame.bottom };
            haveStrh = true;
        } else if (c.id == tag("strf")) {
            stream.format.assign(c.data, c.data + c.size);
        } else if (c.id == tag("strn")) {
            // Keeps one byte for the terminator: a longer name is cut, and a zero byte inside the
            // chunk ends it earlier.
            size_t n = std::min<size_t>(c.size, sizeof stream.info.szName - 1);
            n = std::find(c.data, c.data + n, uint8_t(0)) - c.data;
            std::memcpy(stream.info.szName, c.data, n);
            stream.info.szName[n] = 0;
        }
        return {};
    });
    if (!err.empty())
        return err;
    if (!haveStrh)
        return "stream " + std::to_string(number) + " has no 'strh' header";
    return {};
}

} // namespace

// Finds the hdrl list among the top-level chunks, loads it whole and parses it from memory. It
// needs an open fd, appends to streams without clearing it, and on a later error leaves what was
// already parsed in place.
std::string FileImpl::readHeaders()
{
    struct stat st { };
    if (fstat(fd, &st) != 0)
        return std::strerror(errno);
    const uint64_t fileSize = uint64_t(st.st_size);
    uint8_t riff[12];
    if (fileSize < 12 || !readAt(fd, 0, riff, 12))
        return "the file is too short to be an AVI file";
    if (get32(riff) != tag("RIFF") || get32(riff + 8) != tag("AVI "))
        return "not a RIFF AVI file";
    // Held in 64 bits so that adding 8 cannot wrap. A size of 1992 in a file of 5000 bytes ends
    // the walk at 2000.
    uint64_t riffSize = get32(riff + 4);
    // A file cut short before its sizes were written carries 0: then the file's size bounds the walk.
    uint64_t riffEnd = riffSize >= 4 ? std::min(fileSize, 8 + riffSize) : fileSize;

    std::vector<uint8_t> hdrl;
    uint64_t pos = 12;
    for (int n = 0;; ++n) {
        uint8_t h[12];
        if (n >= kMaxTopChunks || pos + 12 > riffEnd || !readAt(fd, pos, h, 12))
            return "no 'hdrl' header list";
        uint32_t size = get32(h + 4);
        if (get32(h) == tag("LIST") && get32(h + 8) == tag("hdrl")) {
            // size includes the 4-byte list type, so a smaller value would make size - 4 wrap
            // below. All limits are tested before the buffer is resized.
            if (size < 4 || pos + 8 + size > fileSize)
                return "the header list runs past the end of the file";
            if (size > kMaxHeaderList)
                return "the header list is too large";
            hdrl.resize(size - 4);
            if (!readAt(fd, pos + 12, hdrl.data(), hdrl.size()))
                return "the header list cannot be read";
            break;
        }
        if (get32(h) == tag("LIST") && get32(h + 8) == tag("movi"))
            return "no 'hdrl' header list before the data";
        pos += 8 + uint64_t(size) + (size & 1);
    }

    bool haveAvih = false;
    std::string err = forEachChunk(hdrl.data(), hdrl.size(), "header list", [&](const Chunk& c) -> std::string {
        if (c.id == tag("avih")) {
            if (c.size < sizeof(MainAVIHeader))
                return "the main header is too short";
            std::memcpy(&mainHeader, c.data, sizeof mainHeader);
            haveAvih = true;
        } else if (c.id == tag("LIST") && c.size >= 4 && get32(c.data) == tag("strl")) {
            if (streams.size() >= kMaxStreams)
                return "too many streams";
            StreamState s;
            std::string e = parseStrl(c.data + 4, c.size - 4, s, int(streams.size()));
            if (!e.empty())
                return e;
            streams.push_back(std::move(s));
        }
        return {};
    });
    if (!err.empty())
        return err;
    // Only avih is demanded here: a header list without any strl succeeds and adds no streams.
    if (!haveAvih)
        return "no 'avih' main header";
    return {};
}

} // namespace avifile
