// Files past the AVI 1.0 size, a full header index, a full disk, a writer killed mid-file, and the memory a long
// file takes while it is written.

#include "Helpers.h"
#include "Players.h"
#include "platform/avifile/Layout.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace avitest;
using namespace records;
using platform::Code;

namespace {

class AviLarge : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            FAIL() << "ffprobe and ffmpeg are needed (Debian package ffmpeg; scripts/install-deps installs it)";
    }
    ScratchDir dir;
};

int streamInt(const QJsonObject& s, const char* key)
{
    return s.value(key).toString().toInt();
}

// Offsets of every 'RIFF' list in the file, found by walking the top-level lists.
std::vector<uint64_t> riffOffsets(const std::filesystem::path& p)
{
    std::vector<uint64_t> at;
    uint64_t size = std::filesystem::file_size(p), pos = 0;
    while (pos + 12 <= size) {
        auto h = readBytes(p, 12, pos);
        if (le32(h, 0) != makeFourCC("RIFF"))
            break;
        at.push_back(pos);
        pos += 8 + le32(h, 4);
    }
    return at;
}

std::string mediainfoProfile(const std::filesystem::path& p)
{
    return run("mediainfo --Inform='General;%Format_Profile%' '" + p.string() + "'").output;
}

} // namespace

// Past 4 GiB the file goes on in 'AVIX' RIFFs with 'ix##' and 'indx', and every frame is found. The frames
// are zero bytes left as holes, so the file takes little real disk space.
TEST_F(AviLarge, OpenDmlPastFourGiB)
{
    struct statvfs fs { };
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    if (uint64_t(fs.f_bavail) * fs.f_frsize < (6ull << 30))
        GTEST_SKIP() << "less than 6 GiB free for a sparse 4.5 GiB file";

    auto path = dir.file("big.avi");
    const int width = 1280, height = 720;
    const int32_t frameBytes = width * height * 2; // 1.8 MB
    const int frames = 2600; // 4.6 GB
    {
        Writer w = createFile(path, width, height, 30, Second::Audio);
        std::vector<uint8_t> audio(1470 * 2, 0);
        for (int i = 0; i < frames; ++i) {
            // A dropped frame now and then, and 1470 audio samples every second frame (22050 a second at 30 fps).
            if (i % 500 == 7)
                continue;
            ASSERT_EQ(w.video.write(i, 1, nullptr, frameBytes, AVIIF_KEYFRAME), Code::Ok) << i;
            if (i % 2 == 0) {
                ASSERT_EQ(w.second.write(i / 2 * 1470, 1470, audio.data(), 2940, AVIIF_KEYFRAME), Code::Ok);
            }
        }
        ASSERT_EQ(w.file->release(), Code::Ok);
    }
    uint64_t size = std::filesystem::file_size(path);
    EXPECT_GT(size, 4400ull << 20);

    std::vector<uint64_t> riffs = riffOffsets(path);
    ASSERT_GE(riffs.size(), 3u);
    EXPECT_EQ(riffs[0], 0u);
    auto first = readBytes(path, 2048);
    EXPECT_LT(le32(first, 4) + 8ull, 1ull << 30);
    for (size_t i = 1; i < riffs.size(); ++i) {
        auto h = readBytes(path, 12, riffs[i]);
        EXPECT_EQ(le32(h, 8), makeFourCC("AVIX"));
        EXPECT_LT(le32(h, 4) + 8ull, 2ull << 30);
    }
    EXPECT_EQ(riffs.back() + 8 + le32(readBytes(path, 8, riffs.back()), 4), size);

    auto layout = *avifile::readLayout(first);
    for (const auto& s : layout.streams)
        EXPECT_EQ(le32(first, size_t(s.indx) + 12), riffs.size()); // one ix## per RIFF and stream
    EXPECT_EQ(le32(first, size_t(layout.dmlh) + 8), uint32_t(frames));

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength, uint32_t(frames));

    QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streamInt(streams[0].toObject(), "nb_frames"), frames); // the six skipped frames count
    EXPECT_EQ(streamInt(streams[0].toObject(), "nb_read_packets"), frames - 6);
    EXPECT_EQ(streamInt(streams[1].toObject(), "nb_frames"), 1300 * 1470);
    EXPECT_NE(mediainfoProfile(path).find("OpenDML"), std::string::npos);
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// When every super-index entry is used, the next RIFF cannot be indexed: the write answers FileFull and
// the file completes with everything before it.
TEST_F(AviLarge, FileFullWhenTheHeaderIndexIsUsedUp)
{
    auto path = dir.file("full.avi");
    avifile::WriterOptions small;
    small.firstRiffLimit = 64 << 10;
    small.extensionRiffLimit = 64 << 10;
    int written = 0;
    std::vector<uint8_t> f(32 * 16 * 2, 0x80);
    {
        Writer w = createFile(path, 32, 16, 25, Second::Audio, small);
        platform::Status r;
        for (; written < 100000; ++written) {
            r = w.video.write(written, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME);
            if (r != Code::Ok)
                break;
        }
        EXPECT_EQ(r, Code::FileFull);
        EXPECT_EQ(w.video.write(written, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::FileFull);
        EXPECT_EQ(w.video.info().dwLength, uint32_t(written));
        EXPECT_EQ(r.text(), "The file is full: its header has no room to index more data");
        EXPECT_EQ(w.file->release(), Code::Ok);
    }
    EXPECT_GT(written, 1000);
    EXPECT_EQ(riffOffsets(path).size(), 43u);
    QJsonObject v = probeStreams(path)[0].toObject();
    EXPECT_EQ(streamInt(v, "nb_frames"), written);
    EXPECT_EQ(streamInt(v, "nb_read_packets"), written);
    EXPECT_EQ(decodeErrors(path), "");
}

// A RIFF closes once a stream has maxIndexEntries chunks in it, which bounds the index kept in memory; a run
// of skipped frames may span several RIFFs and still keeps the timing.
TEST_F(AviLarge, IndexEntriesPerRiffAreBounded)
{
    auto path = dir.file("bounded.avi");
    avifile::WriterOptions options;
    options.maxIndexEntries = 100;
    std::vector<uint8_t> f(32 * 16 * 2, 0x80);
    {
        Writer w = createFile(path, 32, 16, 25, Second::None, options);
        for (int pos : { 0, 1, 350, 351 })
            ASSERT_EQ(w.video.write(pos, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    }
    EXPECT_EQ(riffOffsets(path).size(), 4u); // 352 entries, at most 100 per RIFF
    QJsonObject v = probeStreams(path)[0].toObject();
    EXPECT_EQ(streamInt(v, "nb_frames"), 352);
    std::vector<int> pts;
    for (const auto& p : probePackets(path, "v:0"))
        pts.push_back(p.toObject().value("pts").toInt());
    EXPECT_EQ(pts, (std::vector<int> { 0, 1, 350, 351 }));
    EXPECT_EQ(decodeErrors(path), "");
}

// The disk fills (here: the process's file size limit): the write says so at once, and release still
// completes a valid file with every chunk that was stored.
TEST_F(AviLarge, DiskFullIsReportedAndTheFileStillCompletes)
{
    auto path = dir.file("diskfull.avi");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 3 << 20, 3 << 20 };
        setrlimit(RLIMIT_FSIZE, &limit);
        int32_t results[3] = { -1, -1, -1 };
        {
            Writer w = createFile(path, 64, 48, 25, Second::None);
            std::vector<uint8_t> f(64 * 48 * 2, 0x80);
            platform::Status r;
            int i = 0;
            for (; i < 10000 && r == Code::Ok; ++i)
                r = w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME);
            results[0] = int32_t(r.code());
            results[1] = int32_t(w.file->release().code());
            results[2] = int32_t(w.video.info().dwLength);
        }
        (void)!write(fds[1], results, sizeof results);
        _exit(0);
    }
    close(fds[1]);
    int32_t results[3] = { -1, -1, -1 };
    ASSERT_EQ(read(fds[0], results, sizeof results), ssize_t(sizeof results));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(Code(results[0]), Code::DiskFull);
    EXPECT_EQ(Code(results[1]), Code::Ok);
    EXPECT_GT(results[2], 300);
    EXPECT_LE(std::filesystem::file_size(path), 3u << 20);
    QJsonObject v = probeStreams(path)[0].toObject();
    EXPECT_EQ(streamInt(v, "nb_frames"), results[2]);
    EXPECT_EQ(streamInt(v, "nb_read_packets"), results[2]);
    EXPECT_EQ(decodeErrors(path), "");
}

// The disk fills just after an extension RIFF began: release gives up that RIFF's few chunks for the
// indexes and still completes a valid file whose header counts only the frames that stayed.
TEST_F(AviLarge, DiskFullJustAfterANewRiffStillCompletes)
{
    auto path = dir.file("fullafterroll.avi");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        avifile::WriterOptions options;
        options.firstRiffLimit = options.extensionRiffLimit = 64 << 10;
        options.refreshBytes = 1; // the header counts every stored frame
        int32_t results[3] = { -1, -1, -1 };
        {
            Writer w = createFile(path, 64, 48, 25, Second::None, options);
            std::vector<uint8_t> f(64 * 48 * 2, 0x80);
            int i = 0;
            while (w.file->size() < options.firstRiffLimit) // up to the first frame of the second RIFF
                (void)w.video.write(i++, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME);
            rlimit limit { w.file->size() + 16, w.file->size() + 16 }; // no room for that RIFF's index
            setrlimit(RLIMIT_FSIZE, &limit);
            results[0] = int32_t(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME).code());
            results[1] = int32_t(w.file->release().code());
            results[2] = int32_t(w.video.info().dwLength);
        }
        (void)!write(fds[1], results, sizeof results);
        _exit(0);
    }
    close(fds[1]);
    int32_t results[3] = { -1, -1, -1 };
    ASSERT_EQ(read(fds[0], results, sizeof results), ssize_t(sizeof results));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(Code(results[0]), Code::DiskFull);
    EXPECT_EQ(Code(results[1]), Code::Ok);
    EXPECT_GT(results[2], 5);

    auto opened = avifile::File::open(path, avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength, uint32_t(results[2]));
    QJsonObject v = probeStreams(path)[0].toObject();
    EXPECT_EQ(streamInt(v, "nb_frames"), results[2]);
    EXPECT_EQ(streamInt(v, "nb_read_packets"), results[2]);
    EXPECT_EQ(decodeErrors(path), "");
}

// A writer killed in the middle of a file leaves a file that opens with every frame up to its last refresh,
// whether it dies in the first RIFF or in an extension RIFF, and whether what it wrote since the refresh is still
// in its hands or already in the file (large frames: several megabytes since the refresh, the file's reserved
// end behind them).
TEST_F(AviLarge, KilledWriterLeavesAReadableFile)
{
    struct Row {
        uint64_t riffLimit;
        int width, height;
    };
    for (const Row row : { Row { 1ull << 30, 64, 48 }, Row { 96ull << 10, 64, 48 }, Row { 1ull << 30, 640, 480 } }) {
        const uint64_t riffLimit = row.riffLimit;
        SCOPED_TRACE(testing::Message() << riffLimit << " " << row.width << "x" << row.height);
        auto path = dir.file("killed.avi");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            avifile::WriterOptions options;
            options.refreshSeconds = 1.0;
            options.firstRiffLimit = options.extensionRiffLimit = riffLimit;
            Writer w = createFile(path, row.width, row.height, 10, Second::Audio, options);
            std::vector<uint8_t> f(size_t(row.width * row.height * 2), 0x80), audio(4410, 0);
            for (int i = 0; i < 55; ++i) {
                (void)w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME);
                (void)w.second.write(i * 2205, 2205, audio.data(), 4410, AVIIF_KEYFRAME);
            }
            char done = 1;
            (void)!write(fds[1], &done, 1);
            pause(); // killed here, with a few frames and their audio behind the last refresh
            _exit(0);
        }
        close(fds[1]);
        char done = 0;
        ASSERT_EQ(read(fds[0], &done, 1), 1);
        close(fds[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(riffOffsets(path).size() > 1, riffLimit < (1u << 20));

        auto opened = avifile::File::open(path, avifile::Mode::Read);
        ASSERT_TRUE(opened) << opened.error();
        uint32_t frames = opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength;
        uint32_t samples = opened.value()->getStream(streamtypeAUDIO, 0).info().dwLength;
        if (riffLimit < (1u << 20)) {
            // Closing a RIFF refreshes too, so the header may hold more than the last timed refresh.
            EXPECT_GE(frames, 50u);
            EXPECT_LE(frames, 55u);
            EXPECT_GE(samples, (frames - 1) * 2205);
        } else {
            // The last timed refresh came with the 50th frame or shortly after (each a second of stream after the
            // one before, the first ones at the first video and the first audio), before that frame's audio.
            EXPECT_GE(frames, 50u);
            EXPECT_LE(frames, 53u);
            EXPECT_EQ(samples, (frames - 1) * 2205);
        }

        // The header tells the truth about what the file holds: no 'idx1' is claimed before one is written, and
        // the open RIFF's own standard index (led to by the super index, with its duration) covers every frame
        // the header counts and ends where the RIFF's size says.
        const std::vector<uint8_t> head = readBytes(path, 2048);
        auto layout = avifile::readLayout(head);
        ASSERT_TRUE(layout);
        const bool oneRiff = riffOffsets(path).size() == 1;
        EXPECT_EQ((le32(head, size_t(layout->avih) + 20) & AVIF_HASINDEX) != 0, !oneRiff) << "AVIF_HASINDEX";
        const size_t indx = size_t(layout->streams[0].indx);
        const uint32_t inUse = le32(head, indx + 12);
        ASSERT_GE(inUse, 1u);
        uint32_t indexed = 0;
        for (uint32_t e = 0; e < inUse; ++e)
            indexed += le32(head, indx + 32 + 16 * e + 12);
        EXPECT_EQ(indexed, frames) << "the super index's durations";
        const uint64_t lastIx = uint64_t(le32(head, indx + 32 + 16 * (inUse - 1)))
            | uint64_t(le32(head, indx + 32 + 16 * (inUse - 1) + 4)) << 32;
        const std::vector<uint8_t> ix = readBytes(path, 32, lastIx);
        EXPECT_EQ(std::string(ix.begin(), ix.begin() + 4), "ix00");

        // So every reader plays the same frames, those the header counts, and ignores what came after.
        QJsonArray streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 2);
        EXPECT_EQ(streamInt(streams[0].toObject(), "nb_frames"), int(frames));
        EXPECT_EQ(streamInt(streams[0].toObject(), "nb_read_packets"), int(frames));
        EXPECT_EQ(decodeErrors(path), "");
        if (players::haveGstreamer()) {
            const players::Reading g = players::gstreamer(path);
            EXPECT_TRUE(g.ok) << g.log;
            EXPECT_EQ(g.frames, int(frames)) << g.log;
        }
        if (players::haveVlc()) {
            const players::Reading v = players::vlc(path);
            EXPECT_TRUE(v.ok) << v.log;
            EXPECT_EQ(v.frames, int(frames));
        }
    }
}

// The header is refreshed by the clock too: a time lapse (one frame every few seconds, each a thirtieth of a
// second of the stream) or a camera at a few frames a second would otherwise leave minutes of frames behind the
// last refresh. Every frame written at least durableSeconds after the last refresh is in the header at once.
TEST_F(AviLarge, TheHeaderIsRefreshedByTheClockAtAnyDataRate)
{
    double now = 0;
    avifile::WriterOptions options;
    options.clock = [&now] { return now; };
    const auto path = dir.file("lapse.avi");
    Writer w = createFile(path, 64, 48, 30, Second::None, options);
    std::vector<uint8_t> f(64 * 48 * 2, 0x80);
    auto framesInHeader = [&path] {
        auto opened = avifile::File::open(path, avifile::Mode::Read);
        return opened ? opened.value()->getStream(streamtypeVIDEO, 0).info().dwLength : 0u;
    };
    for (int i = 0; i < 6; ++i) {
        now += 0.4; // 2.5 frames a second of real time, 30 of the stream's
        ASSERT_EQ(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    }
    // 0.2 s of the stream and 36 KB of data, but 1.2 s after the first frame the fourth refreshed the header;
    // the two after it came less than a second later.
    EXPECT_EQ(framesInHeader(), 4u);
    now += 0.5;
    ASSERT_EQ(w.video.write(6, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    EXPECT_EQ(framesInHeader(), 7u);
    EXPECT_EQ(w.file->release(), Code::Ok);
}

// A recording is in its file from its first frame: the header describes each stream's first chunk at once, so
// that a player (or what a crash leaves) finds the frame, not an empty file for the first second.
TEST_F(AviLarge, EachStreamsFirstChunkIsInTheHeaderAtOnce)
{
    double now = 0; // no real time passes: only the first chunks refresh
    avifile::WriterOptions options;
    options.clock = [&now] { return now; };
    const auto path = dir.file("first.avi");
    Writer w = createFile(path, 64, 48, 30, Second::Audio, options);
    std::vector<uint8_t> f(64 * 48 * 2, 0x80), audio(2940, 0);
    auto inHeader = [&path](FOURCC type) {
        auto opened = avifile::File::open(path, avifile::Mode::Read);
        return opened ? opened.value()->getStream(type, 0).info().dwLength : 0u;
    };
    ASSERT_EQ(w.video.write(0, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    EXPECT_EQ(inHeader(streamtypeVIDEO), 1u);
    QJsonArray streams = probeStreams(path);
    ASSERT_GE(streams.size(), 1);
    EXPECT_EQ(streamInt(streams[0].toObject(), "nb_read_packets"), 1);
    ASSERT_EQ(w.second.write(0, 1470, audio.data(), int32_t(audio.size()), AVIIF_KEYFRAME), Code::Ok);
    EXPECT_EQ(inHeader(streamtypeAUDIO), 1470u);
    // Later chunks wait for the usual refresh.
    ASSERT_EQ(w.video.write(1, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), Code::Ok);
    EXPECT_EQ(inHeader(streamtypeVIDEO), 1u);
    EXPECT_EQ(w.file->release(), Code::Ok);
    EXPECT_EQ(inHeader(streamtypeVIDEO), 2u);
}

namespace {

// Bytes of the file that are in the page cache.
uint64_t residentBytes(const std::filesystem::path& p)
{
    const size_t size = std::filesystem::file_size(p);
    int fd = ::open(p.c_str(), O_RDONLY);
    void* map = fd >= 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    uint64_t resident = 0;
    if (map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> in((size + size_t(page) - 1) / size_t(page));
        if (::mincore(map, size, in.data()) == 0)
            for (unsigned char c : in)
                resident += (c & 1) ? uint64_t(page) : 0;
        ::munmap(map, size);
    }
    if (fd >= 0)
        ::close(fd);
    return resident;
}

} // namespace

// A recording of hours must not keep its file in memory: once on the disk, written pages leave the page cache
// while the file is still being written (and no dirty backlog builds up for the kernel to stall the writer on).
TEST_F(AviLarge, WrittenPagesLeaveThePageCache)
{
    struct statfs where { };
    ASSERT_EQ(::statfs(dir.path().c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the scratch directory is in memory (tmpfs): its pages cannot leave it";
    Writer w = createFile(dir.file("long.avi"), 640, 480, 30, Second::None);
    std::vector<uint8_t> frame(640 * 480 * 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    for (int32_t i = 0; i < 400; ++i) // 246 MB
        ASSERT_EQ(w.video.write(i, 1, frame.data(), int32_t(frame.size()), AVIIF_KEYFRAME), Code::Ok);
    const auto path = dir.file("long.avi");
    uint64_t resident = residentBytes(path);
    for (int tries = 0; tries < 100 && resident > (32u << 20); ++tries) {
        ::usleep(100000);
        resident = residentBytes(path);
    }
    EXPECT_LE(resident, 32u << 20) << "of " << std::filesystem::file_size(path) << " bytes written";
    EXPECT_EQ(w.file->release(), Code::Ok);
}

// Direct writes (the data gathered in aligned buffers, written around the page cache) make the very file that
// writes through the page cache make: odd chunk sizes, skipped frames (empty chunks), a long gap of silence left
// as a hole, extension RIFFs whose sizes are changed behind the data, refreshes in between, and a last partial
// block. And they leave next to nothing of the file in the page cache.
TEST_F(AviLarge, DirectWritesMakeTheSameFileAsWritesThroughThePageCache)
{
    for (uint64_t riffLimit : { 1ull << 30, 8ull << 20 }) {
        SCOPED_TRACE(riffLimit);
        std::vector<std::vector<uint8_t>> files;
        for (bool direct : { false, true }) {
            avifile::WriterOptions options;
            options.directWrites = direct;
            options.firstRiffLimit = options.extensionRiffLimit = riffLimit;
            options.refreshBytes = 1u << 20;
            options.maxGap = 4u << 20;
            const auto path = dir.file(direct ? "direct.avi" : "buffered.avi");
            Writer w = createFile(path, 320, 240, 30, Second::Audio, options);
            std::vector<uint8_t> frame(320 * 240 * 2 + 1), audio(4411);
            int32_t samples = 0;
            for (int32_t i = 0; i < 120; ++i) {
                for (size_t b = 0; b < frame.size(); b += 97)
                    frame[b] = uint8_t(i + b);
                const int32_t size = int32_t(frame.size()) - (i % 7) * 613; // odd and even sizes
                if (i % 11 != 5) { // a frame now and then never comes: an empty chunk keeps its place
                    ASSERT_EQ(w.video.write(i, 1, frame.data(), size, AVIIF_KEYFRAME), Code::Ok);
                }
                if (i == 60)
                    samples += 3 << 20; // 6 MiB of silence: a hole
                if (i % 10 == 9)
                    samples += 1001; // a short gap: silence among the data
                std::fill(audio.begin(), audio.end(), uint8_t(i));
                ASSERT_EQ(w.second.write(samples, 2205, audio.data(), 4410, AVIIF_KEYFRAME), Code::Ok);
                samples += 2205;
            }
            ASSERT_EQ(w.file->release(), Code::Ok);
            if (direct && riffLimit > (1u << 20)) {
                struct statfs where { };
                ASSERT_EQ(::statfs(dir.path().c_str(), &where), 0);
                if (where.f_type != TMPFS_MAGIC) {
                    EXPECT_LE(residentBytes(path), 64u << 10) << "of " << std::filesystem::file_size(path);
                }
            }
            files.push_back(readBytes(path, std::filesystem::file_size(path)));
        }
        EXPECT_EQ(riffOffsets(dir.file("direct.avi")).size() > 1, riffLimit < (1u << 30));
        ASSERT_EQ(files[0].size(), files[1].size());
        EXPECT_TRUE(files[0] == files[1]);
    }
}
