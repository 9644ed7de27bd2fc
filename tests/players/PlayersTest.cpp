// Every kind of file the program writes, played in the programs people play them in: ffmpeg, GStreamer (GNOME
// Videos and every GStreamer player), mpv, VLC and mediainfo. The files are made by the program's own recording
// (player_recorder), the killed ones killed in the middle of a real-time recording, and an OpenDML file by the AVI
// services with small RIFFs. Each must play to its end in every program, every program must find the same frames
// as the file's index holds and the same duration, the stated rate must be the exact one, and for the lossless
// kinds every decoder must give the same pictures.

#include "Players.h"

#include "MediaTools.h"
#include "platform/avifile/File.h"
#include "platform/avifile/Layout.h"

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* name;
    const char* recorder; // player_recorder's KIND and options; empty for the OpenDML file made here
    bool lossless;
    bool killed; // recorded on the real clock and killed at a random moment
    double fps;
};

const Kind kinds[] = {
    { "rgb24", "rgb24 2", true, false, 30 },
    { "yuy2-sound", "yuy2 2 --sound", true, false, 30 },
    { "mjpg-passthrough", "mjpg 2", false, false, 30 },
    { "mjpeg-sound", "mjpeg 2 --sound", false, false, 30 },
    { "ffv1", "ffv1 2", true, false, 30 },
    { "huffyuv", "huffyuv 2", true, false, 30 },
    { "h264", "h264 2 --fps 29.97", false, false, 30000.0 / 1001 },
    { "h264-sound", "h264 2 --sound --fps 25", false, false, 25 },
    { "time-lapse", "mjpeg 40 --time-lapse", false, false, 1 },
    { "opendml", "", true, false, 30 },
    { "killed-rgb24", "rgb24 60 --sound --real-clock --fps 15", true, true, 15 },
    { "killed-mjpeg", "mjpeg 60 --sound --real-clock --fps 15", false, true, 15 },
    { "killed-ffv1", "ffv1 60 --real-clock --fps 15", true, true, 15 },
    { "killed-huffyuv", "huffyuv 60 --real-clock --fps 15", true, true, 15 },
    { "killed-h264", "h264 60 --sound --real-clock --fps 15", false, true, 15 },
};

// A small OpenDML file: YUY2 frames that differ, and sound, in RIFFs of a few hundred kilobytes.
void writeOpenDml(const fs::path& file)
{
    avifile::WriterOptions options;
    options.firstRiffLimit = 256 << 10;
    options.extensionRiffLimit = 512 << 10;
    auto opened = avifile::File::open(file, avifile::Mode::Create, options);
    ASSERT_TRUE(opened) << opened.error();
    const int w = 160, h = 120;
    records::AVISTREAMINFO vi;
    vi.fccType = records::streamtypeVIDEO;
    vi.fccHandler = records::makeFourCC("YUY2");
    vi.dwScale = 100000;
    vi.dwRate = 3000000;
    vi.rcFrame = { 0, 0, w, h };
    auto video = opened.value()->createStream(vi);
    records::BITMAPINFOHEADER f;
    f.biWidth = w;
    f.biHeight = h;
    f.biBitCount = 16;
    f.biCompression = records::makeFourCC("YUY2");
    f.biSizeImage = w * h * 2;
    ASSERT_EQ(video->setFormat(0, &f, sizeof f), platform::Code::Ok);
    records::WAVEFORMATEX wf { 1, 1, 22050, 44100, 2, 16, 0 };
    records::AVISTREAMINFO ai;
    ai.fccType = records::streamtypeAUDIO;
    ai.dwScale = 2;
    ai.dwRate = 44100;
    ai.dwSampleSize = 2;
    auto audio = opened.value()->createStream(ai);
    ASSERT_EQ(audio->setFormat(0, &wf, sizeof wf), platform::Code::Ok);
    std::vector<uint8_t> frame(size_t(w * h * 2)), sound(735 * 2, 0);
    for (int i = 0; i < 60; ++i) {
        for (size_t p = 0; p < frame.size(); ++p)
            frame[p] = uint8_t(p * 7 + i * 13 + (p / 320) * 3);
        ASSERT_EQ(video->write(i, 1, frame.data(), int32_t(frame.size()), records::AVIIF_KEYFRAME), platform::Code::Ok);
        ASSERT_EQ(audio->write(i * 735, 735, sound.data(), int32_t(sound.size()), records::AVIIF_KEYFRAME),
            platform::Code::Ok);
    }
    ASSERT_EQ(opened.value()->release(), platform::Code::Ok);
}

class Players : public ::testing::TestWithParam<Kind> {
public:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        const fs::path recorder = fs::canonical("/proc/self/exe").parent_path() / "player_recorder";
        // Every file at once: the real-time ones take their seconds side by side.
        std::map<std::string, pid_t> children;
        std::map<std::string, int> progress; // the killed ones' standard error, where progress appears
        for (const Kind& k : kinds) {
            if (!*k.recorder) {
                writeOpenDml(path(k));
                continue;
            }
            std::vector<std::string> args = { recorder.string(), path(k).string() };
            std::istringstream words(k.recorder);
            for (std::string w; words >> w;)
                args.push_back(w);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            int err[2] = { -1, -1 };
            if (k.killed && ::pipe(err) == 0) {
                posix_spawn_file_actions_adddup2(&actions, err[1], 2);
                posix_spawn_file_actions_addclose(&actions, err[0]);
            }
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            if (posix_spawn(&pid, recorder.c_str(), &actions, nullptr, argv.data(), environ) == 0)
                children[k.name] = pid;
            posix_spawn_file_actions_destroy(&actions);
            if (err[1] >= 0) {
                ::close(err[1]);
                progress[k.name] = err[0];
            }
        }
        // A killed recording ends at a random moment once it is well under way: its first progress line comes
        // within a second of the recording's start (after the sample), the kill 1.5 to 3.5 s after that, so past
        // the writer's first durable point (1 s).
        std::mt19937 random(std::random_device {}());
        for (auto& [name, fd] : progress) {
            std::string said;
            char buf[512];
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // " dropped" is in the recording's lines only: the sample's progress also counts frames.
            while (said.find(" dropped") == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 1000) > 0) {
                    const ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    said.append(buf, size_t(n));
                }
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(1500, 3500)(random)));
            ::kill(children[name], SIGKILL);
            s_said[name] = said;
            ::close(fd);
        }
        for (auto& [name, pid] : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            s_status[name] = status;
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static fs::path path(const Kind& k)
    {
        return fs::path(s_dir->path().toStdString()) / (std::string(k.name) + ".avi");
    }

    static std::unique_ptr<QTemporaryDir> s_dir;
    static std::map<std::string, int> s_status;
    static std::map<std::string, std::string> s_said;
};

std::unique_ptr<QTemporaryDir> Players::s_dir;
std::map<std::string, int> Players::s_status;
std::map<std::string, std::string> Players::s_said;

TEST_P(Players, EveryPlayerReadsTheSameFrames)
{
    const Kind& k = GetParam();
    const fs::path file = path(k);
    if (*k.recorder && !k.killed) {
        const int status = s_status[k.name];
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording failed: status " << status;
    }
    if (k.killed) {
        ASSERT_TRUE(WIFSIGNALED(s_status[k.name])) << "the recording ended before it was killed: " << s_said[k.name];
    }
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(mediatools::haveTool("ffprobe")) << "ffprobe is needed (Debian package ffmpeg)";

    const players::Indexed indexed = players::indexedVideo(file);
    ASSERT_GT(indexed.withData, k.killed ? 10 : 1) << "the file's index leads to too few frames";

    const players::Reading ffmpeg = players::ffmpeg(file, k.lossless);
    std::string said;
    EXPECT_TRUE(ffmpeg.ok) << ffmpeg.log;
    EXPECT_EQ(ffmpeg.frames, indexed.withData);
    EXPECT_EQ(mediatools::decodeErrors(file), "");
    const double seconds = indexed.chunks / k.fps;
    // Sound may outlast the picture by a sound buffer, and a time lapse's text stream lasts as long as its frames.
    const double tolerance = 0.6 / std::min(k.fps, 30.0) + 0.35;
    // The length a reader states comes from the header. A kill that lands inside a refresh, between the index's
    // write and the header's (seen about once in 40 kills on a busy machine), leaves the header one refresh
    // (a second) behind what the indexes and every player find; it never claims more.
    const double behind = k.killed ? 1.5 : 0.0;
    auto statedLength = [&](double stated, const char* who) {
        EXPECT_LE(stated, seconds + tolerance) << who;
        EXPECT_GE(stated, seconds - tolerance - behind) << who;
    };
    statedLength(ffmpeg.seconds, "ffmpeg");

    // The stream states the session's rate exactly, whatever the compressor.
    if (k.fps != 1) {
        const QJsonObject v = mediatools::ffprobeJson("-select_streams v:0 -show_entries stream=avg_frame_rate,"
                                                      "r_frame_rate -of json "
            + mediatools::quoted(file))
                                  .value("streams")
                                  .toArray()
                                  .at(0)
                                  .toObject();
        const std::string rate = k.fps == 30 ? "30/1" : k.fps == 25 ? "25/1" : k.fps == 15 ? "15/1" : "30000/1001";
        EXPECT_EQ(v.value("r_frame_rate").toString().toStdString(), rate);
        EXPECT_EQ(v.value("avg_frame_rate").toString().toStdString(), rate);
    }

    if (players::haveGstreamer()) {
        const players::Reading g = players::gstreamer(file, k.lossless);
        said += " | GStreamer " + std::to_string(g.frames) + (g.ok ? "" : " (failed)");
        EXPECT_TRUE(g.ok) << g.log;
        EXPECT_EQ(g.frames, indexed.withData) << "GStreamer";
        statedLength(g.seconds, "GStreamer");
        if (k.lossless) {
            EXPECT_EQ(g.hashes, ffmpeg.hashes) << "GStreamer decodes other pictures";
        }
    } else {
        ADD_FAILURE() << "GStreamer is needed (gstreamer1.0-tools, -plugins-good, -plugins-bad, -libav)";
    }
    if (players::haveMpv()) {
        const players::Reading m = players::mpv(file, k.lossless);
        said += " | mpv " + std::to_string(m.frames) + (m.ok ? "" : " (failed)");
        EXPECT_TRUE(m.ok) << m.log;
        EXPECT_EQ(m.frames, indexed.withData) << "mpv";
        statedLength(m.seconds, "mpv");
        if (k.lossless) {
            EXPECT_EQ(m.hashes, ffmpeg.hashes) << "mpv decodes other pictures";
        }
    } else {
        ADD_FAILURE() << "mpv is needed (Debian package mpv)";
    }
    if (players::haveVlc()) {
        const players::Reading v = players::vlc(file);
        said += " | VLC " + std::to_string(v.frames) + (v.ok ? "" : " (failed)");
        EXPECT_TRUE(v.ok) << v.log;
        EXPECT_EQ(v.frames, indexed.chunks) << "VLC";
        // VLC takes the stamp stream's first chunk for GAB2 only in a text stream without an OpenDML index, so
        // it shows the stamps from the subtitle file beside the AVI.
        if (k.name == std::string("time-lapse")) {
            const std::string subtitles = fs::path(file).replace_extension(".srt").filename().string();
            EXPECT_NE(v.log.find("autodetected subtitle: "), std::string::npos) << v.log;
            EXPECT_NE(v.log.find(subtitles), std::string::npos) << v.log;
        }
    } else {
        ADD_FAILURE() << "VLC is needed (Debian packages vlc-bin, vlc-plugin-base)";
    }
    if (players::haveMediainfo()) {
        const players::Reading m = players::mediainfo(file);
        said += " | mediainfo " + std::to_string(m.frames) + (m.ok ? "" : " (failed)");
        EXPECT_TRUE(m.ok) << m.log;
        EXPECT_LE(m.frames, indexed.chunks) << "mediainfo";
        EXPECT_GE(m.frames, indexed.chunks - int(behind * k.fps)) << "mediainfo";
        statedLength(m.seconds, "mediainfo");
    }

    if (k.name == std::string("time-lapse")) {
        // The stamps, one cue a frame, as subtitles of the AVI itself.
        const auto cues
            = mediatools::run("ffmpeg -nostdin -v error -i " + mediatools::quoted(file) + " -map 0:s:0 -f srt -");
        EXPECT_EQ(cues.exitCode, 0) << cues.output;
        int count = 0;
        for (size_t at = cues.output.find(" --> "); at != std::string::npos; at = cues.output.find(" --> ", at + 1))
            ++count;
        EXPECT_EQ(count, indexed.chunks) << cues.output;
    }
    // One row of the table of readers, for the log.
    std::printf("%s: index %d (%d slots), %.2f s | ffmpeg %d%s%s\n", k.name, indexed.withData, indexed.chunks,
        ffmpeg.seconds, ffmpeg.frames, ffmpeg.ok ? "" : " (failed)", said.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, Players, ::testing::ValuesIn(kinds), [](const ::testing::TestParamInfo<Kind>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

} // namespace
