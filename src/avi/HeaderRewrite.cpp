#include "avi/HeaderRewrite.h"

#include "platform/avifile/Layout.h"
#include "platform/fs/Files.h"
#include "platform/records/Records.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace avi {

HeaderBuffer sampleHeader {};

namespace {

// The 'LIST' header of the 'movi' list follows the header region; the first chunk follows that.
constexpr int FirstChunk = HeaderSize + 12;
constexpr int JunkSizeBase = HeaderSize - 8; // JUNK size = this - the JUNK tag's position

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint32_t fourCC(std::string_view s)
{
    return records::makeFourCC(s);
}

std::span<std::byte> asBytes(std::span<uint8_t> b)
{
    return { reinterpret_cast<std::byte*>(b.data()), b.size() };
}

std::span<const std::byte> asBytes(std::span<const uint8_t> b)
{
    return { reinterpret_cast<const std::byte*>(b.data()), b.size() };
}

// The tag's first byte for a FindTag result, -1 when not found.
int tagAt(int found)
{
    return found < 0 ? -1 : found - 4;
}

// The positions of the conversion's tags (first byte of each tag) in one header, as the searches found them.
struct Tags {
    int avih { -1 };
    int vids { -1 };
    int strf { -1 };
    int auds { -1 };
};

bool chunkHolds(std::span<const uint8_t> b, int chunk, uint32_t bytes)
{
    return chunk >= 0 && get32(&b[size_t(chunk) + 4]) >= bytes;
}

// Whether the sample's header can stand for the file's: the searches found the structures the layouts name
// (not a stray match inside other data), the streams agree, and the sample can carry the file's indexes.
bool sampleFits(std::span<const uint8_t> file, const avifile::HeaderLayout& lf, const Tags& tf,
    std::span<const uint8_t> sample, const avifile::HeaderLayout& ls, const Tags& ts, int junk, bool withAudio)
{
    if (lf.movi != HeaderSize)
        return false;
    if (ls.junk != junk || junk > JunkSizeBase)
        return false;

    std::vector<uint32_t> expected { fourCC("vids") };
    if (withAudio)
        expected.push_back(fourCC("auds"));
    auto types = [](const avifile::HeaderLayout& l) {
        std::vector<uint32_t> t;
        for (const auto& s : l.streams)
            t.push_back(s.fccType);
        return t;
    };
    std::vector<uint32_t> sampleTypes = types(ls), fileTypes = types(lf);
    if (sampleTypes != expected)
        return false;
    // A seconds-per-frame session's file has a text stream behind the video; the sample has none.
    if (fileTypes != expected) {
        expected.push_back(fourCC("txts"));
        if (fileTypes != expected)
            return false;
    }

    // The searches must have found these very structures, with room for the fields the rewrite touches.
    for (auto [b, l, t] : { std::tuple { file, &lf, &tf }, std::tuple { sample, &ls, &ts } }) {
        const auto& video = l->streams[0];
        if (t->avih != l->avih || !chunkHolds(b, l->avih, 56))
            return false;
        if (t->vids != video.strh + 8 || !chunkHolds(b, video.strh, 36))
            return false;
        if (t->strf != video.strf || !chunkHolds(b, video.strf, 40))
            return false;
        if (withAudio) {
            const auto& audio = l->streams[1];
            if (t->auds != audio.strh + 8 || !chunkHolds(b, audio.strh, 48))
                return false;
        }
    }

    // The frames must keep their size, and audio its format and rate: the new header describes the file's data.
    const auto& fv = lf.streams[0];
    const auto& sv = ls.streams[0];
    for (int field : { 12, 16 }) // biWidth, biHeight, from the 'strf' tag
        if (get32(&file[size_t(fv.strf + field)]) != get32(&sample[size_t(sv.strf + field)]))
            return false;
    // The new header keeps the sample's video format chunk: a file whose format is longer (a codec's global
    // header behind the bitmap, as FFV1's configuration record) would lose it and no longer decode.
    if (fv.strfSize != sv.strfSize)
        return false;
    if (withAudio) {
        const auto& fa = lf.streams[1];
        const auto& sa = ls.streams[1];
        if (fa.strfSize != sa.strfSize
            || std::memcmp(&file[size_t(fa.strf + 8)], &sample[size_t(sa.strf + 8)], fa.strfSize) != 0)
            return false;
        for (int field : { 28, 32, 52 }) // dwScale, dwRate, dwSampleSize, from the 'strh' tag
            if (get32(&file[size_t(fa.strh + field)]) != get32(&sample[size_t(sa.strh + field)]))
                return false;
    }

    if ((ls.dmlh >= 0 && !chunkHolds(sample, ls.dmlh, 4)) || (lf.dmlh >= 0 && !chunkHolds(file, lf.dmlh, 4)))
        return false;

    // Every super-index entry of the file must find room in the sample's 'indx' of the same stream.
    for (size_t i = 0; i < ls.streams.size(); ++i) {
        const auto& f = lf.streams[i];
        const auto& s = ls.streams[i];
        if ((f.indx >= 0 && !chunkHolds(file, f.indx, 24)) || (s.indx >= 0 && !chunkHolds(sample, s.indx, 24)))
            return false;
        uint32_t inUse = f.indx >= 0 ? get32(&file[size_t(f.indx + 12)]) : 0;
        if (inUse > f.indxCapacity)
            return false;
        if (inUse > 0 && (s.indx < 0 || s.indxCapacity < inUse))
            return false;
    }
    return true;
}

// Lays the file's super index of each kept stream, and its total frame count, onto the new header.
void keepIndexes(std::span<const uint8_t> file, const avifile::HeaderLayout& lf, std::span<uint8_t> header,
    const avifile::HeaderLayout& ls)
{
    for (size_t i = 0; i < ls.streams.size(); ++i) {
        const auto& f = lf.streams[i];
        const auto& s = ls.streams[i];
        if (s.indx < 0)
            continue;
        uint8_t* to = &header[size_t(s.indx)];
        std::memset(to + 32, 0, 16 * size_t(s.indxCapacity)); // the sample's own entries point into the sample
        if (f.indx < 0) {
            put32(to + 12, 0); // nEntriesInUse
            continue;
        }
        const uint8_t* from = &file[size_t(f.indx)];
        uint32_t inUse = get32(from + 12);
        std::memcpy(to + 8, from + 8, 24); // wLongsPerEntry .. dwReserved: the index's description
        std::memcpy(to + 32, from + 32, 16 * size_t(inUse));
    }
    if (ls.dmlh >= 0) {
        uint32_t total = lf.dmlh >= 0 ? get32(&file[size_t(lf.dmlh + 8)])
                                      : get32(&file[size_t(lf.streams[0].strh + 8 + 32)]); // the video's dwLength
        put32(&header[size_t(ls.dmlh + 8)], total);
    }
}

Rewrite writeHeader(files::RawFile& file, std::span<const uint8_t> header)
{
    if (!file.writeAt(0, asBytes(header)).ok())
        return Rewrite::WriteFailed;
    return file.close().ok() ? Rewrite::Written : Rewrite::WriteFailed;
}

std::optional<size_t> readSample(
    const files::Drives& drives, std::string_view path, HeaderBuffer& header, const std::function<void()>& cannotOpen)
{
    auto opened = files::RawFile::open(drives, path, files::RawFile::Mode::Read);
    if (!opened.ok()) {
        cannotOpen();
        return std::nullopt;
    }
    HeaderBuffer read {};
    platform::Result<size_t> n = opened->readAt(0, asBytes(std::span<uint8_t>(read)));
    (void)opened->close(); // read only: nothing to lose
    if (!n)
        return std::nullopt;
    std::copy_n(read.begin(), *n, header.begin());
    return *n;
}

const char* const CantOpenSample = "Can't open sample avi";

} // namespace

int FindTag(std::string_view tag, std::span<const uint8_t> buffer, int start, int end)
{
    const int length = int(tag.size());
    const int size = int(std::min<size_t>(buffer.size(), size_t(INT32_MAX - 1)));
    if (length == 0 || start < 0 || start > size - length)
        return -1;
    auto windowMatches
        = [&](int behind) { return std::memcmp(buffer.data() + behind - length, tag.data(), size_t(length)) == 0; };
    int p = start + length;
    if (windowMatches(p))
        return p;
    const int stop = std::min(end, size + 1); // the window never reaches past the buffer
    for (++p; p < stop; ++p)
        if (windowMatches(p))
            return p;
    return -1;
}

const char* describe(Rewrite result)
{
    switch (result) {
    case Rewrite::Written:
        return "The header was rewritten";
    case Rewrite::CannotOpen:
        return "The file cannot be opened";
    case Rewrite::ReadFailed:
        return "The file's header cannot be read";
    case Rewrite::TagMissing:
        return "A header structure is missing";
    case Rewrite::LayoutMismatch:
        return "The sample's header does not fit the file";
    case Rewrite::InvalidRate:
        return "The frame rate cannot be stored";
    case Rewrite::WriteFailed:
        return "Writing the header failed";
    }
    return "Unknown result";
}

std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, const ui::Dialog* owner, HeaderBuffer& header)
{
    return readSample(drives, path, header, [owner] { ui::MessageBox(owner, CantOpenSample, "Error"); });
}

std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, QWidget* owner, HeaderBuffer& header)
{
    return readSample(drives, path, header, [owner] { ui::MessageBox(owner, CantOpenSample, "Error"); });
}

std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, std::nullptr_t, HeaderBuffer& header)
{
    return readSample(drives, path, header, [] { ui::MessageBox(nullptr, CantOpenSample, "Error"); });
}

Rewrite ConvertToSampleHeader(
    const files::Drives& drives, std::string_view path, bool withAudio, const HeaderBuffer& sample)
{
    auto opened = files::RawFile::open(drives, path, files::RawFile::Mode::ReadWrite);
    if (!opened.ok())
        return Rewrite::CannotOpen;
    files::RawFile& raw = opened.value();

    // The file's own header and the 'movi' list header behind it.
    std::array<uint8_t, FirstChunk> own {};
    platform::Result<size_t> n = raw.readAt(0, asBytes(std::span<uint8_t>(own)));
    if (!n)
        return Rewrite::ReadFailed;
    std::span<const uint8_t> f(own.data(), HeaderSize);
    HeaderBuffer t = sample;

    // Each search after the first starts at an offset found in the sample and is used for the file as well.
    Tags tf, ts;
    ts.avih = tagAt(FindTag("avih", t, 4, HeaderSize));
    tf.avih = tagAt(FindTag("avih", f, 4, HeaderSize));
    if (ts.avih < 0 || tf.avih < 0)
        return Rewrite::TagMissing;
    ts.vids = tagAt(FindTag("vids", t, ts.avih + 24, HeaderSize));
    tf.vids = tagAt(FindTag("vids", f, ts.avih + 24, HeaderSize));
    if (ts.vids < 0 || tf.vids < 0)
        return Rewrite::TagMissing;
    ts.strf = tagAt(FindTag("strf", t, ts.vids + 20, HeaderSize));
    tf.strf = tagAt(FindTag("strf", f, ts.vids + 20, HeaderSize));
    if (ts.strf < 0 || tf.strf < 0)
        return Rewrite::TagMissing;
    int junkFrom = ts.strf + 24;
    if (withAudio) {
        ts.auds = tagAt(FindTag("auds", t, ts.strf + 24, HeaderSize));
        tf.auds = tagAt(FindTag("auds", f, ts.strf + 24, HeaderSize));
        if (ts.auds < 0 || tf.auds < 0)
            return Rewrite::TagMissing;
        junkFrom = ts.auds + 32;
    }
    int junk = tagAt(FindTag("JUNK", t, junkFrom, HeaderSize));
    if (junk < 0)
        return Rewrite::TagMissing;

    if (*n < own.size())
        return Rewrite::LayoutMismatch; // no 'movi' list at byte 2036
    auto lf = avifile::readLayout(own);
    auto ls = avifile::readLayout(t);
    if (!lf || !ls || !sampleFits(f, *lf, tf, t, *ls, ts, junk, withAudio))
        return Rewrite::LayoutMismatch;

    auto copy32 = [&](int to, int from) { std::memcpy(&t[size_t(to)], &f[size_t(from)], 4); };
    copy32(4, 4); // the RIFF size: the file keeps its length
    copy32(ts.avih + 8, tf.avih + 8); // dwMicroSecPerFrame
    copy32(ts.avih + 24, tf.avih + 24); // dwTotalFrames
    copy32(ts.vids + 4, tf.vids + 4); // fccHandler
    for (int field = 20; field <= 32; field += 4) // dwScale, dwRate, dwStart, dwLength
        copy32(ts.vids + field, tf.vids + field);
    copy32(ts.strf + 24, tf.strf + 24); // biCompression
    if (withAudio)
        copy32(ts.auds + 32, tf.auds + 32); // dwLength
    keepIndexes(f, *lf, t, *ls);
    put32(&t[size_t(junk + 4)], uint32_t(JunkSizeBase - junk)); // the padding ends where 'movi' begins

    return writeHeader(raw, t);
}

Rewrite SetCapturedFrameRate(const files::Drives& drives, std::string_view path, double fps)
{
    if (!std::isfinite(fps) || !(fps > 0))
        return Rewrite::InvalidRate;
    auto opened = files::RawFile::open(drives, path, files::RawFile::Mode::ReadWrite);
    if (!opened.ok())
        return Rewrite::CannotOpen;
    files::RawFile& raw = opened.value();

    HeaderBuffer b {};
    platform::Result<size_t> n = raw.readAt(0, asBytes(std::span<uint8_t>(b)));
    if (!n)
        return Rewrite::ReadFailed;
    std::span<uint8_t> header(b.data(), *n);
    const int size = int(*n);

    // 'avih', its chunk size, then dwMicroSecPerFrame; 'vids', then 16 bytes up to dwScale and dwRate.
    int avih = FindTag("avih", header, 0, size);
    if (avih < 0 || avih + 8 > size)
        return Rewrite::TagMissing;
    int vids = FindTag("vids", header, avih + 8, size);
    if (vids < 0 || vids + 24 > size)
        return Rewrite::TagMissing;

    uint32_t rate = get32(&header[size_t(vids + 20)]);
    double microSecPerFrame = std::trunc(1000000.0 / fps + 0.5);
    double scale = std::trunc(double(rate) / fps + 0.5);
    if (!(microSecPerFrame >= 1 && microSecPerFrame <= 0xFFFFFFFFu && scale >= 1 && scale <= 0xFFFFFFFFu))
        return Rewrite::InvalidRate;
    put32(&header[size_t(avih + 4)], uint32_t(microSecPerFrame));
    put32(&header[size_t(vids + 16)], uint32_t(scale));
    return writeHeader(raw, header);
}

} // namespace avi
