/*
 * Walks the RIFF chunks at the start of an AVI file and records where its header structures lie,
 * copying nothing but each stream's type and a few sizes. readLayout steps over the top-level
 * chunks itself and hands the hdrl list, and the strl and odml lists inside it, to walk, whose
 * callbacks fill one HeaderLayout. A failure in an inner list travels outwards as false, with its
 * reason already stored, and ends as nullopt.
 */
#include "platform/avifile/Layout.h"

#include "platform/avifile/Bytes.h"

namespace avifile {

using bytes::get32;
using bytes::tag;
using bytes::tagText;

namespace {

// Returns false so that a caller can store the reason and give up in one statement; with a null
// error pointer the text is dropped.
bool fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// Calls f(tag offset, id, size) for each chunk in [begin, end); false when one runs past end.
template <typename F> bool walk(std::span<const uint8_t> b, size_t begin, size_t end, std::string* error, F&& f)
{
    size_t p = begin;
    // Testing end >= 8 first keeps end - 8 from wrapping. Fewer than 8 bytes left over end the
    // walk without an error.
    while (end >= 8 && p <= end - 8) {
        uint32_t id = get32(&b[p]);
        uint32_t size = get32(&b[p + 4]);
        if (size > end - p - 8)
            return fail(error, "chunk '" + tagText(id) + "' at " + std::to_string(p) + " runs past its list");
        if (!f(p, id, size))
            return false;
        // An odd size is followed by a pad byte: a chunk at 24 with size 5 puts the next one at 24
        // + 8 + 5 + 1 = 38.
        p += 8 + size_t(size) + (size & 1);
    }
    return true;
}

} // namespace

std::optional<HeaderLayout> readLayout(std::span<const uint8_t> b, std::string* error)
{
    if (b.size() < 12 || get32(&b[0]) != tag("RIFF") || get32(&b[8]) != tag("AVI ")) {
        fail(error, "not the start of a RIFF AVI file");
        return std::nullopt;
    }
    HeaderLayout layout;
    bool ok = true;
    size_t p = 12;
    // Only the hdrl list must lie wholly inside the bytes given; another chunk that reaches beyond
    // them just ends the loop.
    while (ok && p + 12 <= b.size()) {
        uint32_t id = get32(&b[p]);
        uint32_t size = get32(&b[p + 4]);
        uint32_t type = get32(&b[p + 8]);
        if (id == tag("LIST") && type == tag("movi")) {
            layout.movi = int(p);
            break;
        }
        if (id == tag("LIST") && type == tag("hdrl")) {
            if (size < 4 || size > b.size() - p - 8) {
                fail(error, "the hdrl list runs past the bytes given");
                return std::nullopt;
            }
            layout.hdrl = int(p);
            ok = walk(b, p + 12, p + 8 + size, error, [&](size_t at, uint32_t cid, uint32_t csize) {
                uint32_t ltype = csize >= 4 ? get32(&b[at + 8]) : 0;
                if (cid == tag("avih")) {
                    layout.avih = int(at);
                } else if (cid == tag("LIST") && ltype == tag("strl")) {
                    StreamLayout s;
                    s.strl = int(at);
                    bool inner = walk(b, at + 12, at + 8 + csize, error, [&](size_t sat, uint32_t sid, uint32_t ssize) {
                        if (sid == tag("strh")) {
                            s.strh = int(sat);
                            if (ssize >= 4)
                                s.fccType = get32(&b[sat + 8]);
                        } else if (sid == tag("strf")) {
                            s.strf = int(sat);
                            s.strfSize = ssize;
                        } else if (sid == tag("indx")) {
                            s.indx = int(sat);
                            // The entries follow 24 fixed bytes and take 16 bytes each, so a chunk
                            // of 4120 bytes has room for (4120 - 24) / 16 = 256.
                            s.indxCapacity = ssize >= 24 ? (ssize - 24) / 16 : 0;
                        }
                        return true;
                    });
                    layout.streams.push_back(s);
                    return inner;
                } else if (cid == tag("LIST") && ltype == tag("odml")) {
                    layout.odml = int(at);
                    return walk(b, at + 12, at + 8 + csize, error, [&](size_t oat, uint32_t oid, uint32_t) {
                        if (oid == tag("dmlh"))
                            layout.dmlh = int(oat);
                        return true;
                    });
                }
                return true;
            });
        } else if (id == tag("JUNK") && layout.hdrl >= 0 && layout.junk < 0) {
            layout.junk = int(p);
        }
        p += 8 + size_t(size) + (size & 1);
    }
    if (!ok)
        return std::nullopt;
    if (layout.hdrl < 0) {
        fail(error, "no hdrl list");
        return std::nullopt;
    }
    return layout;
}

} // namespace avifile
