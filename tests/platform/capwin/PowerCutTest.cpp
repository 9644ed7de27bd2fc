// A power cut during a recording, simulated: an ext4 file system on a loop device records while the test copies
// the loop device's backing file. The copy holds only what reached the device (the file system's page cache is
// not in it), as a disk holds after the power goes. The copy is then checked and mounted, and its recording must
// play up to at most the last 2 seconds before the copy, at a high and at a low data rate, stored as it comes
// and compressed.
//
// Needs root (losetup, mount) and e2fsprogs; skipped with the reason otherwise.

#include "MediaTools.h"
#include "Players.h"

#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using mediatools::quoted;
using mediatools::run;

namespace {

// A loop-mounted ext4 image and the mounts made of it and its copy; unmounted and removed however the test ends.
class Scratch {
public:
    Scratch()
        : dir(fs::temp_directory_path() / ("powercut-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir / "disk");
        fs::create_directories(dir / "copy");
    }
    ~Scratch()
    {
        for (const char* m : { "disk", "copy" })
            if (run("mountpoint -q " + quoted(dir / m)).exitCode == 0)
                run("umount " + quoted(dir / m) + " || umount -l " + quoted(dir / m));
        fs::remove_all(dir);
    }
    fs::path dir;
};

// Copies the image as a block device shows it: plain reads of the backing file, which hold every write the
// loop device passed on and nothing of the mounted file system's own cache.
bool copyImage(const fs::path& from, const fs::path& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::vector<char> buf(4 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        out.write(buf.data(), in.gcount());
    }
    return in.eof() && out.good();
}

struct Row {
    const char* size;
    const char* fps;
    const char* format; // YUY2 as it comes, or a compressor's FourCC
};

// Records one row for `seconds` on a fresh loop-mounted file system, cuts the power, and checks what the disk
// kept against what had been recorded.
void recordAndCut(const Row& row, const fs::path& recorder, double seconds)
{
    Scratch scratch;
    const fs::path image = scratch.dir / "disk.img", copy = scratch.dir / "copy.img";
    const fs::path disk = scratch.dir / "disk", copyMount = scratch.dir / "copy";
    // No lazy initialisation: nothing but the recording writes to the device while it runs.
    auto made = run("truncate -s 320M " + quoted(image)
        + " && mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + quoted(image));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto mounted = run("mount -o loop " + quoted(image) + " " + quoted(disk));
    if (mounted.exitCode != 0)
        GTEST_SKIP() << "this machine does not allow mounting a loop device: " << mounted.output;

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string file = (disk / "rec.avi").string();
    char* args[] = { const_cast<char*>(recorder.c_str()), const_cast<char*>(file.c_str()), const_cast<char*>(row.size),
        const_cast<char*>(row.fps), const_cast<char*>(row.format), nullptr };
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, recorder.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char said[16] = {};
    const ssize_t n = ::read(out[0], said, sizeof said - 1);
    ::close(out[0]);
    const auto started = std::chrono::steady_clock::now();
    if (n <= 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the recorder did not start";
    }
    EXPECT_STREQ(said, "recording\n");

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The power goes: the program ends at once, and the disk keeps what it has been given so far.
    ::kill(child, SIGKILL);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(copyImage(image, copy));
    ::waitpid(child, nullptr, 0);

    auto checked = run("e2fsck -fy " + quoted(copy));
    EXPECT_LE(checked.exitCode, 1) << checked.output; // 1: repaired, as after any crash
    auto copyMounted = run("mount -o loop,ro " + quoted(copy) + " " + quoted(copyMount));
    ASSERT_EQ(copyMounted.exitCode, 0) << copyMounted.output;
    const fs::path kept = copyMount / "rec.avi";
    ASSERT_TRUE(fs::exists(kept));
    ASSERT_GT(fs::file_size(kept), 2048u) << "the file on the disk holds nothing of the recording";

    const QJsonArray streams = mediatools::probeStreams(kept);
    ASSERT_EQ(streams.size(), 2);
    const double frames = streams[0].toObject().value("nb_read_packets").toString().toDouble();
    // The sound's end: the last packet's time plus its length (a file cut short has no duration of its own).
    auto last = run("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "
        + quoted(kept) + " | tail -n 1");
    double pts = 0, length = 0;
    std::sscanf(last.output.c_str(), "%lf,%lf", &pts, &length);
    const double audioSeconds = pts + length, videoSeconds = frames / std::atof(row.fps);
    std::printf("%s at %s fps, %s: power cut after %.2f s of recording: the disk kept %.0f frames (%.2f s lost) "
                "and %.2f s of sound (%.2f s lost)\n",
        row.size, row.fps, row.format, recorded, frames, recorded - videoSeconds, audioSeconds,
        recorded - audioSeconds);
    EXPECT_GE(videoSeconds, recorded - 2.0);
    EXPECT_GE(audioSeconds, recorded - 2.0);
    EXPECT_EQ(mediatools::decodeErrors(kept), "");
    // Every player finds what the file's indexes lead to: the frames with data, and VLC every slot.
    const players::Indexed indexed = players::indexedVideo(kept);
    EXPECT_EQ(int(frames), indexed.withData) << "ffprobe";
    if (players::haveGstreamer()) {
        // Only the frames. Once the pipeline gave every frame of a 2 fps copy and then did not end: it left the
        // sound unlinked then, which hangs gst-launch at the end now and then; the reading links every stream.
        const players::Reading g = players::gstreamer(kept);
        EXPECT_EQ(g.frames, indexed.withData) << "GStreamer: " << g.log;
    }
    if (players::haveMpv()) {
        const players::Reading m = players::mpv(kept);
        EXPECT_TRUE(m.ok) << m.log;
        EXPECT_EQ(m.frames, indexed.withData) << "mpv";
    }
    if (players::haveVlc()) {
        const players::Reading v = players::vlc(kept);
        EXPECT_TRUE(v.ok) << v.log;
        EXPECT_EQ(v.frames, indexed.chunks) << "VLC";
    }
}

} // namespace

// The durable point follows the clock, not the amount of data: a recording of a few tens of KB a second loses
// no more than one of 18 MB a second, whether its frames are stored as they come or compressed.
TEST(PowerCut, ARecordingCutByAPowerLossPlaysUpToItsLastSeconds)
{
    if (::geteuid() != 0 || !mediatools::haveTool("mkfs.ext4") || !mediatools::haveTool("losetup")
        || !mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "needs root, e2fsprogs, losetup and ffprobe to simulate a power cut on a loop device";
    const fs::path recorder = fs::canonical("/proc/self/exe").parent_path() / "powercut_recorder";
    ASSERT_TRUE(fs::exists(recorder)) << recorder;
    const Row rows[] = {
        { "640x480", "30", "YUY2" }, // 18 MB a second
        { "320x240", "2", "YUY2" }, // 300 KB a second: a 4 MiB write-back window fills every 14 s
        { "320x240", "2", "MJPG" }, // a few tens of KB a second
        { "640x480", "15", "FFV1" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.size) + " at " + row.fps + " fps, " + row.format);
        // The cut falls just before the frame that completes 8 s of the stream: where a durable point that
        // followed the stream's time alone (every 2 s) would be furthest behind.
        const double fps = std::atof(row.fps);
        recordAndCut(row, recorder, (8 * fps - 1) / fps - 0.05);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}
