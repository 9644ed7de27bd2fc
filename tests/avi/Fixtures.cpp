/*
 * Makes the input for the AVI header tests and reads back what became of it. buildFixture lays out
 * a header region byte by byte from a plan and records where each tag went, so that a test can
 * patch or check a field by its offset. writeCaptureFile drives the avifile writer instead, which
 * gives a file as the services produce it. ScratchDrive supplies the directory, seen as D: through
 * its drive map; readFile, writeFile, get32 and put32 handle the raw bytes, and probe asks ffprobe
 * about a finished file.
 */
#include "Fixtures.h"

#include "MediaTools.h"
#include "platform/avifile/AviRecords.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace avitests {

using namespace records;

namespace {

files::DriveMap mapD(const std::filesystem::path& dir)
{
    files::DriveMap map;
    map.set(files::DriveD, dir);
    return map;
}

std::filesystem::path makeScratch()
{
    // mkdtemp overwrites the six X's in place, so this has to be a writable string, and it holds
    // the real directory name only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "avi-rewrite-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// Copies four bytes without a terminator. The buffer must already reach at + 4, since nothing here
// grows it.
void putTag(std::vector<uint8_t>& b, size_t at, const char* tag)
{
    std::memcpy(&b[at], tag, 4);
}

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

} // namespace

// m_path is declared before m_drives and so is initialised first; with the members swapped, mapD
// would get a path that does not exist yet.
ScratchDrive::ScratchDrive()
    : m_path(makeScratch())
    , m_drives(mapD(m_path), m_path)
{
}

ScratchDrive::~ScratchDrive()
{
    // Only the variable's presence counts, so even an empty value keeps the directory.
    if (getenv("AVI_TEST_KEEP")) // to look at the files after a failure
        return;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// A count of SIZE_MAX means up to the end of the file. The result is shorter than count when the
// file ends early, and empty when it cannot be opened.
std::vector<uint8_t> readFile(const std::filesystem::path& file, size_t count, uint64_t offset)
{
    std::ifstream in(file, std::ios::binary);
    if (count == SIZE_MAX) {
        std::error_code ec;
        uint64_t size = std::filesystem::file_size(file, ec);
        // An offset past the end gives 0 instead of a wrapped difference; a file of 2120 bytes
        // read from 2036 gives 84.
        count = ec || size < offset ? 0 : size_t(size - offset);
    }
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> b(count);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(count));
    b.resize(size_t(in.gcount()));
    return b;
}

// Truncating lets a test reuse one name for several cases without old bytes staying behind a
// shorter file.
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before the shift, because a plain int could overflow at << 24. Out of
    // range gives a marker value, so a wrong offset shows up as a failed comparison rather than a
    // stray read.
    return at + 4 <= b.size()
        ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
        : 0xDEADBEEF;
}

// Unlike get32 this has no range check: the buffer must reach at + 4.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// p walks through the region chunk by chunk, and the size of a list is filled in once its content
// is laid out. The plan must keep indxInUse within indxCapacity and leave at least 8 bytes before
// moviAt for the JUNK header.
Fixture buildFixture(const FixturePlan& plan)
{
    Fixture f;
    std::vector<uint8_t>& b = f.bytes;
    // Behind moviAt come 12 bytes of list header, 8 of chunk header and 64 of data: 2036 + 84 =
    // 2120. Fields not written below stay 0.
    b.assign(size_t(plan.moviAt) + 12 + 8 + 64, 0);
    putTag(b, 0, "RIFF");
    put32(b, 4, plan.riffSize);
    putTag(b, 8, "AVI ");
    putTag(b, 12, "LIST");
    putTag(b, 20, "hdrl");
    f.avih = 24;
    putTag(b, 24, "avih");
    put32(b, 28, 56);
    put32(b, 32, plan.microSecPerFrame);
    put32(b, 36, plan.maxBytesPerSec);
    put32(b, 44, AVIF_HASINDEX | AVIF_ISINTERLEAVED);
    put32(b, 48, plan.totalFrames);
    put32(b, 56, uint32_t(plan.streams.size()));
    put32(b, 60, plan.suggestedBuffer);
    put32(b, 64, plan.width);
    put32(b, 68, plan.height);
    // The first stream list follows avih: 24 + 8 bytes of chunk header + 56 of data.
    size_t p = 88;
    for (size_t i = 0; i < plan.streams.size(); ++i) {
        const FixtureStream& s = plan.streams[i];
        size_t strl = p;
        putTag(b, p, "LIST");
        putTag(b, p + 8, "strl");
        p += 12;
        // The recorded offset is that of the tag, so field offsets include the 8-byte chunk
        // header: dwScale is at strh + 28.
        f.strh.push_back(int(p));
        putTag(b, p, "strh");
        put32(b, p + 4, 56);
        putTag(b, p + 8, s.type);
        put32(b, p + 12, s.handler);
        put32(b, p + 28, s.scale);
        put32(b, p + 32, s.rate);
        put32(b, p + 36, s.start);
        put32(b, p + 40, s.length);
        put32(b, p + 44, plan.suggestedBuffer);
        put32(b, p + 48, 0xFFFFFFFF);
        put32(b, p + 52, s.sampleSize);
        put16(b, p + 60, uint16_t(plan.width));
        put16(b, p + 62, uint16_t(plan.height));
        p += 64;
        f.strf.push_back(int(p));
        putTag(b, p, "strf");
        put32(b, p + 4, uint32_t(s.format.size()));
        std::copy(s.format.begin(), s.format.end(), b.begin() + std::ptrdiff_t(p + 8));
        // Chunks start at even offsets. A format of 83 bytes keeps 83 as its size, but p moves on
        // by 8 + 84.
        p += 8 + (s.format.size() + 1) / 2 * 2;
        if (s.indxCapacity >= 0) {
            f.indx.push_back(int(p));
            putTag(b, p, "indx");
            // 24 bytes of index header and 16 per entry: room for 20 entries gives 344, whether
            // they are used or not.
            put32(b, p + 4, 24 + 16 * uint32_t(s.indxCapacity));
            put16(b, p + 8, 4);
            put32(b, p + 12, s.indxInUse);
            // Two decimal digits of the stream number and a type code, so an audio stream at
            // position 1 gets "01wb".
            std::string chunkId = { char('0' + i / 10 % 10), char('0' + i % 10) };
            chunkId += std::strcmp(s.type, "vids") == 0 ? "dc" : std::strcmp(s.type, "auds") == 0 ? "wb" : "tx";
            putTag(b, p + 16, chunkId.c_str());
            std::memset(&b[p + 32], s.indxFill, 16 * size_t(s.indxInUse));
            p += 32 + 16 * size_t(s.indxCapacity);
        } else {
            // Keeps indx in step with the stream numbers.
            f.indx.push_back(-1);
        }
        // A list's size leaves out its own tag and size field, hence the 8.
        put32(b, strl + 4, uint32_t(p - strl - 8));
    }
    if (plan.odml) {
        putTag(b, p, "LIST");
        // 4 for "odml", 8 for the dmlh chunk header and 248 of data; with the list's own 8 bytes p
        // moves by 268.
        put32(b, p + 4, 260);
        putTag(b, p + 8, "odml");
        f.dmlh = int(p + 12);
        putTag(b, p + 12, "dmlh");
        put32(b, p + 16, 248);
        put32(b, p + 20, plan.odmlFrames);
        p += 268;
    }
    if (plan.junkAt >= 0) {
        // An unknown chunk inside hdrl, as other writers leave, moves the padding.
        if (size_t(plan.junkAt) < p + 8 || (size_t(plan.junkAt) - p) % 2 != 0)
            throw std::logic_error("junkAt leaves no room for the filler chunk");
        putTag(b, p, "ISFT");
        put32(b, p + 4, uint32_t(size_t(plan.junkAt) - p - 8));
        p = size_t(plan.junkAt);
    }
    // Counted from "hdrl" at 20, so it covers the filler chunk but not the JUNK chunk.
    put32(b, 16, uint32_t(p - 20));
    f.junk = int(p);
    putTag(b, p, "JUNK");
    // Makes the padding end exactly at moviAt: a JUNK tag at 832 gets 2036 - 832 - 8 = 1196.
    put32(b, p + 4, uint32_t(size_t(plan.moviAt) - p - 8));
    size_t movi = size_t(plan.moviAt);
    putTag(b, movi, "LIST");
    put32(b, movi + 4, 4 + 8 + 64);
    putTag(b, movi + 8, "movi");
    putTag(b, movi + 12, "00dc");
    put32(b, movi + 16, 64);
    std::memset(&b[movi + 20], 0x5A, 64);
    return f;
}

std::vector<uint8_t> bitmapFormat(uint32_t width, uint32_t height, uint32_t compression, uint16_t bitCount)
{
    BITMAPINFOHEADER h;
    h.biWidth = int32_t(width);
    h.biHeight = int32_t(height);
    h.biBitCount = bitCount;
    h.biCompression = compression;
    // 64 x 48 at 16 bits gives 6144.
    h.biSizeImage = width * height * bitCount / 8;
    std::vector<uint8_t> b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

std::vector<uint8_t> waveFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bits)
{
    WAVEFORMATEX w;
    w.nChannels = channels;
    w.nSamplesPerSec = samplesPerSec;
    w.wBitsPerSample = bits;
    // One channel of 16 bits gives blocks of 2 bytes, and 22050 of them a second give 44100 bytes.
    w.nBlockAlign = uint16_t(channels * bits / 8);
    w.nAvgBytesPerSec = samplesPerSec * w.nBlockAlign;
    std::vector<uint8_t> b(sizeof w);
    std::memcpy(b.data(), &w, sizeof w);
    return b;
}

// Uses EXPECT because gtest's ASSERT needs a void function. After a failed frame the loop ends,
// and the counts returned cover only what was written.
WrittenFile writeCaptureFile(const std::filesystem::path& file, int width, int height, uint32_t scale, uint32_t frames,
    Second second, bool sparseFrames, const avifile::WriterOptions& options)
{
    WrittenFile written;
    auto opened = avifile::File::open(file, avifile::Mode::Create, options);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened)
        return written;
    avifile::File& avi = *opened.value();

    AVISTREAMINFO vi;
    vi.fccType = streamtypeVIDEO;
    vi.fccHandler = makeFourCC("YUY2");
    vi.dwScale = scale;
    // With this rate dwScale is the frame duration in microseconds.
    vi.dwRate = 1000000;
    vi.rcFrame = { 0, 0, width, height };
    auto video = avi.createStream(vi);
    EXPECT_EQ(video.code(), platform::Code::Ok);
    std::vector<uint8_t> bih = bitmapFormat(uint32_t(width), uint32_t(height), makeFourCC("YUY2"));
    EXPECT_EQ(video->setFormat(0, bih.data(), int32_t(bih.size())), platform::Code::Ok);

    avifile::Stream other;
    std::vector<uint8_t> wave = waveFormat(22050);
    if (second == Second::Audio) {
        AVISTREAMINFO ai;
        ai.fccType = streamtypeAUDIO;
        ai.dwScale = 2;
        ai.dwRate = 44100;
        ai.dwSampleSize = 2;
        auto audio = avi.createStream(ai);
        EXPECT_EQ(audio.code(), platform::Code::Ok);
        other = *audio;
        EXPECT_EQ(other.setFormat(0, wave.data(), int32_t(wave.size())), platform::Code::Ok);
    } else if (second == Second::Text) {
        AVISTREAMINFO ti;
        ti.fccType = streamtypeTEXT;
        ti.fccHandler = makeFourCC("DRAW");
        ti.dwScale = scale;
        ti.dwRate = 1000000;
        auto text = avi.createStream(ti);
        EXPECT_EQ(text.code(), platform::Code::Ok);
        other = *text;
        uint32_t four = 4;
        EXPECT_EQ(other.setFormat(0, &four, 4), platform::Code::Ok);
    }

    const int32_t frameBytes = width * height * 2;
    // Dense frames are filled with 0x80; sparse ones pass a null pointer but still the full
    // frameBytes.
    std::vector<uint8_t> frame(sparseFrames ? 0 : size_t(frameBytes), 0x80);
    // Audio samples per frame at this frame duration, in whole blocks.
    const uint32_t blocksPerFrame = uint32_t(uint64_t(22050) * scale / 1000000);
    // The division above truncates: a scale of 33333 gives 734 blocks, not 735, so the sound runs
    // slightly short of the picture.
    std::vector<uint8_t> audio(size_t(blocksPerFrame) * 2, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        const void* data = sparseFrames ? nullptr : frame.data();
        auto r = video->write(int32_t(i), 1, data, frameBytes, AVIIF_KEYFRAME);
        EXPECT_EQ(r, platform::Code::Ok) << "frame " << i;
        if (r != platform::Code::Ok)
            break;
        ++written.frames;
        if (second == Second::Audio) {
            // Audio is positioned by the blocks written so far, whereas text below uses the frame
            // number.
            EXPECT_EQ(other.write(int32_t(written.audioBlocks), int32_t(blocksPerFrame), audio.data(),
                          int32_t(audio.size()), AVIIF_KEYFRAME),
                platform::Code::Ok);
            written.audioBlocks += blocksPerFrame;
        } else if (second == Second::Text && i % 2 == 0) {
            const char stamp[] = "12:00:00";
            EXPECT_EQ(other.write(int32_t(i), 1, stamp, sizeof stamp, AVIIF_KEYFRAME), platform::Code::Ok);
        }
    }
    EXPECT_EQ(avi.release(), platform::Code::Ok);
    return written;
}

bool haveFfmpeg()
{
    return mediatools::haveTool("ffprobe") && mediatools::haveTool("ffmpeg");
}

std::vector<QJsonObject> probe(const std::filesystem::path& file)
{
    std::vector<QJsonObject> streams;
    for (const auto& s : mediatools::probeStreams(file))
        streams.push_back(s.toObject());
    return streams;
}

int probeInt(const QJsonObject& stream, const char* key)
{
    QJsonValue v = stream.value(key);
    // ffprobe gives some numbers as strings. A missing key yields -1, a string that is no number
    // 0.
    return v.isString() ? v.toString().toInt() : v.toInt(-1);
}

} // namespace avitests
