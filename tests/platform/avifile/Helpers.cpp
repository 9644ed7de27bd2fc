/*
 * Builds small AVI files through the avifile writer and takes finished ones apart, either byte by
 * byte or through ffprobe's JSON. createFile joins the format and stream-info builders, while
 * moviChunks walks a file with readBytes and le32. The walk relies on the movi list standing at
 * byte 2036 and its first chunk at 2048. Reads that run past the end give short or marked results
 * and don't throw, so a damaged file shows up as a failed check in the test.
 */
#include "Helpers.h"

#include <QByteArray>
#include <QJsonDocument>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace avitest {

using namespace records;

// mkdtemp writes the unique name over the X's in place, so it needs a writable string, which
// afterwards holds the real path.
ScratchDir::ScratchDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "avifile-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

ScratchDir::~ScratchDir()
{
    if (getenv("AVIFILE_TEST_KEEP")) // to look at the files after a failure
        return;
    // With an error code remove_all reports a failed removal without throwing, as a destructor
    // must not throw; the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The selection goes into the command as it stands, while the path is quoted. Output without
// "packets" gives an empty array.
QJsonArray probePackets(const std::filesystem::path& file, const char* select)
{
    return mediatools::ffprobeJson(std::string("-select_streams ") + select
        + " -show_entries packet=pts,size,flags -of json " + mediatools::quoted(file))
        .value("packets")
        .toArray();
}

std::vector<uint8_t> readBytes(const std::filesystem::path& file, size_t count, uint64_t offset)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> b(count);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(count));
    // Cuts the result to what was really read: shorter near the end of the file, empty beyond it
    // or if the file can't be opened.
    b.resize(size_t(in.gcount()));
    return b;
}

// Reads a little-endian number: 00 08 00 00 gives 2048. If fewer than four bytes are left it
// returns a fixed marker.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size()
        ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
        : 0xDEADBEEF;
}

std::vector<MoviChunk> moviChunks(const std::filesystem::path& file)
{
    const std::vector<uint8_t> head = readBytes(file, 12, 2036);
    std::vector<MoviChunk> chunks;
    if (le32(head, 0) != makeFourCC("LIST") || le32(head, 8) != makeFourCC("movi"))
        return chunks;
    // The list size counts from the byte after the size field, hence 2036 + 8.
    const uint64_t moviEnd = 2036 + 8 + uint64_t(le32(head, 4));
    for (uint64_t at = 2048; at + 8 <= moviEnd;) {
        const std::vector<uint8_t> h = readBytes(file, 8, at);
        if (h.size() < 8)
            break;
        const FOURCC tag = le32(h, 0);
        const uint32_t size = le32(h, 4);
        // The first two characters of a tag are its low 16 bits, so this passes over ix00, ix01
        // and so on, whatever the stream number.
        if (tag != makeFourCC("JUNK") && (tag & 0xFFFF) != (makeFourCC("ix00") & 0xFFFF))
            chunks.push_back({ tag, size, at });
        // RIFF chunks are padded to an even length without counting the pad byte: a size of 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + uint64_t(size) + (size & 1);
    }
    return chunks;
}

BITMAPINFOHEADER yuy2Format(int width, int height)
{
    BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = 16;
    f.biCompression = makeFourCC("YUY2");
    f.biSizeImage = uint32_t(width * height * 2);
    return f;
}

AVISTREAMINFO videoInfo(int width, int height, uint32_t rate, uint32_t scale, FOURCC handler)
{
    AVISTREAMINFO i;
    i.fccType = streamtypeVIDEO;
    i.fccHandler = handler;
    i.dwScale = scale;
    i.dwRate = rate;
    i.dwQuality = 0xFFFFFFFF;
    i.rcFrame = { 0, 0, width, height };
    return i;
}

WAVEFORMATEX pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits)
{
    WAVEFORMATEX w;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bits;
    // For 16-bit mono this is 2 bytes, and at 22050 Hz the byte rate is 44100.
    w.nBlockAlign = uint16_t(channels * bits / 8);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

AVISTREAMINFO audioInfo(const WAVEFORMATEX& w)
{
    AVISTREAMINFO i;
    i.fccType = streamtypeAUDIO;
    // Byte rate over block size gives blocks per second, so stream positions count sample blocks.
    i.dwScale = w.nBlockAlign;
    i.dwRate = w.nAvgBytesPerSec;
    i.dwSampleSize = w.nBlockAlign;
    i.dwQuality = 0xFFFFFFFF;
    return i;
}

AVISTREAMINFO textInfo(const AVISTREAMINFO& video)
{
    AVISTREAMINFO i;
    i.fccType = streamtypeTEXT;
    i.fccHandler = makeFourCC("DRAW");
    // With the video's own scale and rate, text position n falls at the same time as frame n.
    i.dwScale = video.dwScale;
    i.dwRate = video.dwRate;
    i.rcFrame = { 0, video.rcFrame.bottom, video.rcFrame.right, video.rcFrame.bottom + 20 };
    return i;
}

// Streams are numbered in the order they are created, so video is always stream 0 and the optional
// one is stream 1; the tests rely on this in their chunk tags. If the file can't be opened, the
// check fails and an empty Writer comes back.
Writer createFile(const std::filesystem::path& path, int width, int height, uint32_t fps, Second second,
    const avifile::WriterOptions& options)
{
    Writer w;
    auto opened = avifile::File::open(path, avifile::Mode::Create, options);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened)
        return w;
    w.file = std::move(opened.value());
    AVISTREAMINFO vi = videoInfo(width, height, fps);
    auto v = w.file->createStream(vi);
    EXPECT_EQ(v.code(), platform::Code::Ok);
    w.video = *v;
    BITMAPINFOHEADER bih = yuy2Format(width, height);
    EXPECT_EQ(w.video.setFormat(0, &bih, sizeof bih), platform::Code::Ok);
    if (second == Second::Audio) {
        WAVEFORMATEX wf = pcmFormat(22050, 1, 16);
        auto a = w.file->createStream(audioInfo(wf));
        EXPECT_EQ(a.code(), platform::Code::Ok);
        w.second = *a;
        EXPECT_EQ(w.second.setFormat(0, &wf, sizeof wf), platform::Code::Ok);
    } else if (second == Second::Text) {
        auto t = w.file->createStream(textInfo(vi));
        EXPECT_EQ(t.code(), platform::Code::Ok);
        w.second = *t;
        uint32_t four = 4;
        EXPECT_EQ(w.second.setFormat(0, &four, 4), platform::Code::Ok);
    }
    return w;
}

} // namespace avitest
