// Writing files and reading them back, with our reader and with ffprobe and ffmpeg.

#include "Helpers.h"
#include "platform/avifile/Layout.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace avitest;
using namespace records;
using platform::Code;

namespace {

// Each test gets its own fixture object, so each test also gets its own scratch directory, and
// file names such as "va.avi" can't collide between tests.
class AviFile : public ::testing::Test {
protected:
    // FAIL is a fatal failure, and Google Test doesn't run the test body after one in SetUp. A
    // machine without the tools therefore reports a failure, not a silent skip.
    void SetUp() override
    {
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            FAIL() << "ffprobe and ffmpeg are needed (Debian package ffmpeg; scripts/install-deps installs it)";
    }
    ScratchDir dir;
};

// Makes one YUY2 picture of two bytes per pixel, 6144 bytes for 64 x 48. The bytes follow i * 7 +
// seed * 13, cut to 8 bits, so consecutive seeds give different pictures: byte 0 is 13 for seed 1
// and 26 for seed 2.
std::vector<uint8_t> frame(int w, int h, int seed)
{
    std::vector<uint8_t> f(size_t(w * h * 2));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = uint8_t(i * 7 + seed * 13);
    return f;
}

// ffprobe prints many of its numbers as JSON strings, hence the way through toString. A missing
// key, or a value that is a real JSON number, comes out as 0; that is why pts is read with toInt
// directly in the tests below.
int streamInt(const QJsonObject& s, const char* key)
{
    return s.value(key).toString().toInt();
}

} // namespace

// Writes two seconds of picture with one second of sound, then checks the same facts twice:
// through the reader, and through ffprobe and ffmpeg, which share no code with the writer. An
// error made alike in writing and reading would still show in the second half.
TEST_F(AviFile, VideoAndAudioReadBackByUsAndByFfprobe)
{
    auto path = dir.file("va.avi");
    {
        Writer w = createFile(path, 64, 48, 15, Second::Audio);
        // Half a second of audio (11025 samples of 2 bytes) before every 7.5 frames, as a capture interleaves.
        std::vector<uint8_t> audio(22050, 0);
        int32_t audioPos = 0;
        for (int i = 0; i < 30; ++i) {
            // True for i = 0 and i = 15 only, so the audio is two writes of 11025 blocks, 22050 in
            // all.
            if (i % 15 == 0) {
                // Position and length count sample blocks, while the size counts bytes: 11025
                // blocks of 2 bytes are 22050 bytes.
                ASSERT_EQ(w.second.write(audioPos, 11025, audio.data(), 22050, AVIIF_KEYFRAME), Code::Ok);
                audioPos += 11025;
            }
            auto f = frame(64, 48, i);
            ASSERT_EQ(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
        }
        EXPECT_EQ(w.video.info().dwLength, 30u);
        EXPECT_EQ(w.second.info().dwLength, 22050u);
        // The file is released by hand so that its result can be checked; firstError can still be
        // asked afterwards.
        EXPECT_EQ(w.file->release(), Code::Ok);
        EXPECT_EQ(w.file->firstError(), Code::Ok);
    }

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    avifile::Stream v = opened.value()->getStream(streamtypeVIDEO, 0);
    avifile::Stream a = opened.value()->getStream(streamtypeAUDIO, 0);
    ASSERT_TRUE(v && a);
    // Asking for a second video stream, or for a type the file doesn't hold, gives a stream that
    // tests as false.
    EXPECT_FALSE(opened.value()->getStream(streamtypeVIDEO, 1));
    EXPECT_FALSE(opened.value()->getStream(streamtypeTEXT, 0));
    AVISTREAMINFO vi = v.info();
    EXPECT_EQ(vi.fccType, streamtypeVIDEO);
    EXPECT_EQ(vi.fccHandler, makeFourCC("YUY2"));
    EXPECT_EQ(vi.dwRate, 15u);
    EXPECT_EQ(vi.dwScale, 1u);
    EXPECT_EQ(vi.dwLength, 30u);
    // The suggested buffer size equals the largest chunk written, here one whole frame of 6144
    // bytes.
    EXPECT_EQ(vi.dwSuggestedBufferSize, 64u * 48 * 2);
    EXPECT_EQ(vi.rcFrame.right, 64);
    EXPECT_EQ(vi.rcFrame.bottom, 48);
    EXPECT_EQ(v.start(), 0);
    int32_t size = -1;
    // A null buffer only asks for the length of the format, so the -1 passed in plays no part. The
    // 40 that comes back is then the buffer size given to the second call.
    ASSERT_EQ(v.readFormat(v.start(), nullptr, &size), Code::Ok);
    ASSERT_EQ(size, 40);
    BITMAPINFOHEADER bih;
    ASSERT_EQ(v.readFormat(0, &bih, &size), Code::Ok);
    EXPECT_EQ(bih.biWidth, 64);
    EXPECT_EQ(bih.biCompression, makeFourCC("YUY2"));
    AVISTREAMINFO ai = a.info();
    EXPECT_EQ(ai.dwSampleSize, 2u);
    // The audio rate is in bytes per second. Divided by the scale of 2, the block size, it gives
    // 22050 blocks per second.
    EXPECT_EQ(ai.dwRate, 44100u);
    EXPECT_EQ(ai.dwLength, 22050u);
    size = 0;
    ASSERT_EQ(a.readFormat(0, nullptr, &size), Code::Ok);
    EXPECT_EQ(size, int32_t(sizeof(WAVEFORMATEX)));

    QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    QJsonObject sv = streams[0].toObject(), sa = streams[1].toObject();
    EXPECT_EQ(sv.value("codec_type").toString(), "video");
    EXPECT_EQ(sv.value("codec_tag_string").toString(), "YUY2");
    EXPECT_EQ(streamInt(sv, "nb_frames"), 30);
    EXPECT_EQ(streamInt(sv, "nb_read_packets"), 30);
    EXPECT_EQ(sv.value("r_frame_rate").toString(), "15/1");
    // 30 frames at 15 per second.
    EXPECT_DOUBLE_EQ(sv.value("duration").toString().toDouble(), 2.0);
    EXPECT_EQ(sa.value("codec_type").toString(), "audio");
    EXPECT_EQ(sa.value("codec_name").toString(), "pcm_s16le");
    EXPECT_EQ(streamInt(sa, "sample_rate"), 22050);
    EXPECT_EQ(streamInt(sa, "nb_frames"), 22050); // ffprobe's count of an audio stream is its dwLength
    int audioBytes = 0; // ffmpeg splits long PCM chunks into several packets
    for (const auto& p : probePackets(path, "a:0"))
        audioBytes += p.toObject().value("size").toString().toInt();
    EXPECT_EQ(audioBytes, 44100);
    EXPECT_EQ(decodeErrors(path), "");
}

// Frames dropped by a capture must not move the later ones forward in time. The test leaves out
// positions 2, 3, 6, 7 and 8 and checks that the remaining frames keep their own times.
TEST_F(AviFile, SkippedPositionsBecomeEmptyChunksThatKeepTheTiming)
{
    auto path = dir.file("gap.avi");
    {
        Writer w = createFile(path, 64, 48, 10, Second::None);
        for (int pos : { 0, 1, 4, 5, 9 }) {
            auto f = frame(64, 48, pos);
            ASSERT_EQ(w.video.write(pos, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
        }
        // After position 9 the stream is 10 frames long, so position 5 can no longer be written.
        // The length check below shows that the refused writes added nothing.
        EXPECT_EQ(w.video.write(5, 1, nullptr, 0, 0), Code::BadPosition); // behind the end
        EXPECT_EQ(w.video.write(-1, 1, nullptr, 0, 0), Code::BadPosition);
        EXPECT_EQ(w.video.info().dwLength, 10u);
    }
    QJsonObject sv = probeStreams(path)[0].toObject();
    EXPECT_EQ(streamInt(sv, "nb_frames"), 10);
    // The header counts all 10 positions, but ffprobe returns no packet for an empty chunk, which
    // leaves the 5 real frames.
    EXPECT_EQ(streamInt(sv, "nb_read_packets"), 5);
    std::vector<int> pts;
    for (const auto& p : probePackets(path, "v:0"))
        pts.push_back(p.toObject().value("pts").toInt());
    EXPECT_EQ(pts, (std::vector<int> { 0, 1, 4, 5, 9 }));
    EXPECT_EQ(decodeErrors(path), "");

    // The empty chunks are really in the file, one 8-byte '00dc' header per skipped frame, not key frames.
    const std::vector<MoviChunk> chunks = moviChunks(path);
    ASSERT_EQ(chunks.size(), 10u);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const bool written = i == 0 || i == 1 || i == 4 || i == 5 || i == 9;
        EXPECT_EQ(chunks[i].tag, makeFourCC("00dc")) << i;
        EXPECT_EQ(chunks[i].size, written ? uint32_t(64 * 48 * 2) : 0u) << i;
    }
    // Chunks 2 and 3 are both empty, so they are only one 8-byte chunk header apart.
    EXPECT_EQ(chunks[3].offset, chunks[2].offset + 8);
}

// Audio written beyond the end leaves a hole that the writer must fill, since a PCM stream carries
// no times of its own: a reader gets the time from the number of samples before it.
TEST_F(AviFile, AudioPositionsCountSampleBlocksAndGapsAreFilledWithSilence)
{
    auto path = dir.file("agap.avi");
    {
        Writer w = createFile(path, 64, 48, 10, Second::Audio);
        std::vector<uint8_t> audio(2000, 0x11);
        auto f = frame(64, 48, 0);
        ASSERT_EQ(w.video.write(0, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
        ASSERT_EQ(w.second.write(0, 1000, audio.data(), 2000, AVIIF_KEYFRAME), Code::Ok);
        // The stream ends at 1000, so a write at 999 would overlap the last block and is refused.
        EXPECT_EQ(w.second.write(999, 1000, audio.data(), 2000, AVIIF_KEYFRAME), Code::BadPosition);
        // Leaves blocks 1000 to 1499 unwritten. The length becomes 1500 + 1000 = 2500, with the
        // gap included.
        ASSERT_EQ(w.second.write(1500, 1000, audio.data(), 2000, AVIIF_KEYFRAME), Code::Ok);
        EXPECT_EQ(w.second.info().dwLength, 2500u);
    }
    QJsonObject sa = probeStreams(path)[1].toObject();
    EXPECT_EQ(streamInt(sa, "nb_frames"), 2500);
    std::vector<int> pts; // the silence in the gap is one chunk of 500 samples
    for (const auto& p : probePackets(path, "a:0"))
        pts.push_back(p.toObject().value("pts").toInt());
    EXPECT_EQ(pts, (std::vector<int> { 0, 1000, 1500 }));
    EXPECT_EQ(decodeErrors(path), "");
}

// 8-bit PCM is unsigned with its middle at 0x80, so a gap filled with zero bytes would sit at the
// lowest level and not at silence.
TEST_F(AviFile, AGapIn8BitAudioIsFilledWithUnsignedSilence)
{
    auto path = dir.file("agap8.avi");
    {
        auto opened = avifile::File::open(path, avifile::Mode::Create);
        ASSERT_TRUE(opened) << opened.error();
        // One channel of 8 bits makes a block of one byte, so sample counts and byte counts are
        // the same in this test.
        WAVEFORMATEX wf = pcmFormat(8000, 1, 8);
        auto a = opened.value()->createStream(audioInfo(wf));
        ASSERT_EQ(a.code(), Code::Ok);
        ASSERT_EQ(a->setFormat(0, &wf, sizeof wf), Code::Ok);
        std::vector<uint8_t> audio(100, 0x90);
        ASSERT_EQ(a->write(0, 100, audio.data(), 100, AVIIF_KEYFRAME), Code::Ok);
        ASSERT_EQ(a->write(150, 100, audio.data(), 100, AVIIF_KEYFRAME), Code::Ok);
    }
    // The 100 samples written, then the 50 of the gap.
    const std::vector<MoviChunk> chunks = moviChunks(path);
    ASSERT_EQ(chunks.size(), 3u);
    // The tag starts with the stream number. Audio is the only stream here, so it is stream 0.
    EXPECT_EQ(chunks[1].tag, makeFourCC("00wb"));
    EXPECT_EQ(chunks[1].size, 50u);
    // The offset is that of the chunk's tag; adding 8 steps over the tag and the size to the data.
    auto b = readBytes(path, 50, chunks[1].offset + 8);
    EXPECT_EQ(std::count(b.begin(), b.end(), uint8_t(0x80)), 50);
    EXPECT_EQ(decodeErrors(path), "");
}

TEST_F(AviFile, TextStreamFollowsTheVideoWithChunkId01tx)
{
    auto path = dir.file("text.avi");
    const char* stamps[] = { "Fri, Jan 01, 1999 01:02:03PM, #0", "Fri, Jan 01, 1999 01:02:08PM, #1" };
    {
        Writer w = createFile(path, 64, 48, 1, Second::Text);
        for (int i = 0; i < 2; ++i) {
            auto f = frame(64, 48, i);
            ASSERT_EQ(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
            // The size includes the terminating zero, and the chunk size checked below counts it
            // too.
            ASSERT_EQ(w.second.write(i, 1, stamps[i], int32_t(strlen(stamps[i]) + 1), AVIIF_KEYFRAME), Code::Ok);
        }
    }
    const std::vector<MoviChunk> chunks = moviChunks(path);
    ASSERT_EQ(chunks.size(), 4u);
    // Chunks lie in the order they were written, video and text in turn, so chunk 1 is the first
    // stamp.
    EXPECT_EQ(chunks[1].tag, makeFourCC("01tx"));
    EXPECT_EQ(chunks[1].size, strlen(stamps[0]) + 1);

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(opened.value()->streamCount(), 2);
    AVISTREAMINFO ti = opened.value()->getStream(streamtypeTEXT, 0).info();
    EXPECT_EQ(ti.fccHandler, makeFourCC("DRAW"));
    EXPECT_EQ(ti.dwLength, 2u);
    // The text rectangle is a strip 20 high directly under the picture, from 48 to 68.
    EXPECT_EQ(ti.rcFrame.top, 48);
    EXPECT_EQ(ti.rcFrame.bottom, 68);

    QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[1].toObject().value("codec_type").toString(), "subtitle");
    EXPECT_EQ(streamInt(streams[1].toObject(), "nb_read_packets"), 2);
    // The data is shown as a dump with 16 bytes to a row. The text searched for is 14 characters
    // long, so it fits in the first row and isn't split.
    CommandResult data
        = run("ffprobe -v error -select_streams s:0 -show_data -show_entries packet=data '" + path.string() + "'");
    EXPECT_NE(data.output.find("Fri, Jan 01, 1"), std::string::npos) << data.output;
    EXPECT_EQ(decodeErrors(path), "");
}

// The header region is bytes 0..2035, the movi list header stands at 2036 and the first chunk at 2048, for
// every stream set; the same streams and formats put every structure at the same offset.
TEST_F(AviFile, HeaderRegionLayoutIsFixed)
{
    struct Case {
        Second second;
        size_t streams;
        // The number of entries reserved in the index of each stream, whether used or not.
        uint32_t capacity;
    };
    // Video: 520 fixed bytes leave 94 entries; with PCM audio (18-byte format) 43 each; with text 43 each.
    for (Case c : { Case { Second::None, 1, 94 }, Case { Second::Audio, 2, 43 }, Case { Second::Text, 2, 43 } }) {
        SCOPED_TRACE(int(c.second));
        std::vector<uint8_t> headers[2];
        // The two files differ in width (64 and 80) and in frame count (3 and 4), so a structure
        // whose place depended on either would move between them.
        for (int n = 0; n < 2; ++n) {
            auto path = dir.file("layout" + std::to_string(n) + ".avi");
            {
                Writer w = createFile(path, 64 + 16 * n, 48, 15, c.second);
                for (int i = 0; i < 3 + n; ++i) {
                    auto f = frame(64 + 16 * n, 48, i);
                    ASSERT_EQ(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
                }
            }
            // Reaches to the end of the first chunk's header: 2048 + 8.
            auto b = readBytes(path, 2056);
            ASSERT_EQ(b.size(), 2056u);
            EXPECT_EQ(le32(b, 0), makeFourCC("RIFF"));
            // A RIFF size leaves out its own tag and size field, hence the 8.
            EXPECT_EQ(le32(b, 4) + 8, std::filesystem::file_size(path));
            EXPECT_EQ(le32(b, 8), makeFourCC("AVI "));
            EXPECT_EQ(le32(b, 12), makeFourCC("LIST"));
            EXPECT_EQ(le32(b, 20), makeFourCC("hdrl"));
            EXPECT_EQ(le32(b, 24), makeFourCC("avih"));
            EXPECT_EQ(le32(b, 28), 56u);
            EXPECT_EQ(le32(b, 88), makeFourCC("LIST"));
            EXPECT_EQ(le32(b, 96), makeFourCC("strl"));
            EXPECT_EQ(le32(b, 100), makeFourCC("strh"));
            EXPECT_EQ(le32(b, 108), streamtypeVIDEO);
            EXPECT_EQ(le32(b, 164), makeFourCC("strf"));
            EXPECT_EQ(le32(b, 168), 40u);
            EXPECT_EQ(le32(b, 212), makeFourCC("indx"));
            // The index chunk has 24 fixed bytes and 16 for each entry: 24 + 16 * 94 = 1528 for a
            // video-only file.
            EXPECT_EQ(le32(b, 216), 24 + 16 * c.capacity);

            auto layout = avifile::readLayout(b);
            ASSERT_TRUE(layout);
            ASSERT_EQ(layout->streams.size(), c.streams);
            for (const auto& s : layout->streams)
                EXPECT_EQ(s.indxCapacity, c.capacity);
            ASSERT_GT(layout->junk, 0);
            EXPECT_EQ(layout->junk, int(le32(b, 16)) + 20); // JUNK right behind the hdrl list
            // The padding's data must end exactly where the movi list begins, whatever room the
            // streams took.
            EXPECT_EQ(size_t(layout->junk) + 8 + le32(b, layout->junk + 4), 2036u);
            EXPECT_EQ(layout->movi, 2036);
            EXPECT_EQ(le32(b, 2044), makeFourCC("movi"));
            EXPECT_EQ(le32(b, 2048), makeFourCC("00dc"));
            // The movi list holds the chunks and their 'ix##' index; the AVI 1.0 index follows the list.
            uint64_t moviEnd = 2044 + uint64_t(le32(b, 2040));
            EXPECT_EQ(le32(readBytes(path, 4, moviEnd), 0), makeFourCC("idx1"));
            EXPECT_EQ(moviEnd + 8 + le32(readBytes(path, 8, moviEnd), 4), std::filesystem::file_size(path));
            EXPECT_EQ(layout->dmlh, layout->odml + 12);
            EXPECT_EQ(le32(b, layout->dmlh + 8), uint32_t(3 + n)); // all frames of the file
            headers[n] = b;
        }

        // Lay file 0's header region onto file 1 and put back only the fields documented as per-file:
        // the result is file 1's own header, byte for byte.
        auto l = *avifile::readLayout(headers[1]);
        std::vector<uint8_t> copy(headers[0].begin(), headers[0].begin() + 2036);
        // Copies n bytes at the same offset from file 1 over the copy. The offsets used below add
        // 8 to step over a chunk's tag and size.
        auto keep = [&](int at, size_t n) { std::memcpy(&copy[size_t(at)], &headers[1][size_t(at)], n); };
        keep(4, 4); // RIFF size
        keep(l.avih + 8, 8); // dwMicroSecPerFrame, dwMaxBytesPerSec
        keep(l.avih + 8 + 16, 4); // dwTotalFrames
        keep(l.avih + 8 + 28, 12); // dwSuggestedBufferSize, dwWidth, dwHeight
        for (const auto& s : l.streams) {
            keep(s.strh + 8, 56); // the stream header: lengths, buffer size and what the creator gave
            keep(s.strf + 8, s.strfSize); // this file's own format
            keep(s.indx + 12, 4); // nEntriesInUse
            // The entries begin after the 8-byte chunk header and the 24 fixed bytes. The whole
            // reserved table is taken, including unused entries.
            keep(s.indx + 32, 16 * s.indxCapacity);
        }
        keep(l.dmlh + 8, 4);
        // Any other byte that differed between the two files would fail here, so a new per-file
        // header field needs its own keep line above.
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), headers[1].begin()));
    }
}

// Goes through the refusals in the order of a file's life: before the first chunk, after it, after
// release, and when opened for reading. The order matters, because the same call gets a different
// answer in each state.
TEST_F(AviFile, RefusesWhatItCannotStore)
{
    auto path = dir.file("refuse.avi");
    Writer w = createFile(path, 64, 48, 15, Second::Audio);
    std::vector<uint8_t> big(1800, 0);
    // 1800 bytes don't fit in the fixed header region beside the other structures.
    EXPECT_EQ(w.video.setFormat(0, big.data(), int32_t(big.size())), Code::HeaderFull);
    EXPECT_EQ(w.video.setFormat(1, big.data(), 40), Code::InvalidArgument);
    EXPECT_EQ(w.video.formatSize(), 40); // the refused formats left it as it was
    EXPECT_EQ(w.video.write(0, 2, nullptr, 0, 0), Code::InvalidArgument); // one frame per chunk
    EXPECT_EQ(w.video.write(0, 1, nullptr, -1, 0), Code::InvalidArgument);
    EXPECT_EQ(w.video.write(2000000, 1, nullptr, 0, 0), Code::BadPosition); // a gap beyond any dropped frames
    auto f = frame(64, 48, 0);
    ASSERT_EQ(w.video.write(0, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    // Once a chunk has been written, the set of streams and their formats are closed.
    EXPECT_EQ(w.file->createStream(videoInfo(64, 48, 15)).code(), Code::NotWritable);
    EXPECT_EQ(w.video.setFormat(0, f.data(), 40), Code::NotWritable);
    EXPECT_EQ(w.file->release(), Code::Ok);
    // The stream handle outlives the release and answers with a code; a second release does the
    // same.
    EXPECT_EQ(w.video.write(1, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Released);
    EXPECT_EQ(w.file->release(), Code::Released);

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).write(1, 1, f.data(), 10, 0), Code::NotWritable);
    EXPECT_EQ(opened.value()->createStream(videoInfo(64, 48, 15)).code(), Code::NotWritable);
    // Only the one accepted write counts.
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength, 1u);
}

TEST_F(AviFile, CreatingReplacesAnExistingFileAndAnEmptyFileIsStillValid)
{
    auto path = dir.file("replace.avi");
    {
        // Leaves an old file much longer than the new one, so that remains of it would show in the
        // size.
        std::ofstream junk(path, std::ios::binary);
        junk << std::string(100000, 'x');
    }
    {
        Writer w = createFile(path, 64, 48, 15, Second::Audio);
    } // released without a single chunk
    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength, 0u);
    // The headers alone take 2048 bytes, so this limit leaves no room for the 100000 old bytes.
    EXPECT_LT(std::filesystem::file_size(path), 2100u);
    QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(decodeErrors(path), "");

    // Creating a file in a missing folder is reported through the returned value, with the
    // system's message in its text.
    auto missing = avifile::File::open(dir.file("no/such/dir.avi"), avifile::Mode::Create);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
    // The folder that is missing is named, not only the file.
    EXPECT_NE(
        missing.error().find("(the folder " + dir.file("no/such").string() + " does not exist)"), std::string::npos)
        << missing.error();
}
