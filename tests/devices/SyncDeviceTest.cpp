// Picture and sound on one clock, proven by content: v4l2loopback cameras and the loopback card's playback side
// are fed by flash_beep (a white frame and a beep at the same instant once a second), the program records them
// as a user would, and sync_measure finds each flash and its beep in the file. vivid's cameras show no flash:
// their rows prove lengths, drops and that a camera faster than the session does not stretch the picture.
//
// The rows run three at a time, one program each: minute-long recordings, but three minutes through PipeWire, so
// the table costs about four minutes.
// Each axis is covered by at least one row: camera (loopback YUYV and MJPG, vivid Webcam and S-Video), sound
// (`default`, plughw, the tone, PipeWire through its ALSA plugin), entry (`--record`, the window driven from the
// keyboard). The cameras stream well before the program starts, as a loopback camera fed by another program does.

#include "MediaTools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

enum class Entry { Record, Window };

struct Row {
    const char* what;
    const char* node; // the camera
    const char* pixels; // a loopback camera: what flash_beep writes to it; vivid: nullptr
    int width, height;
    const char* playback; // the loopback card's playback side flash_beep beeps into (nullptr: no signal)
    const char* input; // the sound input the program records
    const char* videoFormat; // the session's video.format ("" keeps the device's)
    Entry entry;
    double offsetMs; // the most any flash may lie from its beep
    double driftMsPerMinute; // the most it may drift
    int wave; // rows of one wave record at the same time
    bool soundServer = false; // records through PipeWire: its HOME holds the server's ALSA configuration
    int seconds = 61; // the session's limit: the file holds a second less (the limit counts from the capture's start)
};

constexpr int Fps = 15;
constexpr double FrameMs = 1000.0 / Fps;

// Every flash within 10 ms of its beep and under 1 ms a minute of drift: ffmpeg on the same devices is 16 ms
// off or more. The card's inputs keep within 8 ms and 0.6 ms a minute. Through PipeWire: its plugin adds 6-17 ms
// the server does not report (what remains of its latency once the plugin's own surplus is left out), the
// server loses a quantum (43 ms) now and then when the emulated machine is slow to read it (filled with silence
// by its times), and once in nine runs its sound moved 7 ms at 41 s with no loss filled: the picture's one rate,
// fitted to the whole sound, then left every flash before it up to 17 ms from its beep. Within a frame (the
// first and the last must be), not within the 10 ms aimed at. Set against the beeps' instants
// (bench/sync/sound-times.py), the plugin's times swing slowly, about 0.8 ms over two minutes, starting high
// with the stream: one minute of them sees part of a swing and drifted 0.2-2.7 ms a minute, always the same way,
// in fifteen runs; three minutes drifted 0.06 and ten 0.02. So that row records three minutes.

const Row Rows[] = {
    { "loopback YUYV, default, --record", "/dev/video10", "YUYV", 320, 256, "hw:CARD=Loopback,DEV=1,SUBDEV=0",
        "default", "", Entry::Record, 10, 1, 0 },
    { "loopback MJPG, plughw, --record", "/dev/video11", "MJPG", 640, 360, "hw:CARD=Loopback,DEV=1,SUBDEV=1",
        "plughw:CARD=Loopback,DEV=0,SUBDEV=1", "", Entry::Record, 10, 1, 0 },
    { "loopback YUYV, plughw, the window", "/dev/video12", "YUYV", 160, 128, "hw:CARD=Loopback,DEV=1,SUBDEV=2",
        "plughw:CARD=Loopback,DEV=0,SUBDEV=2", "", Entry::Window, 10, 1, 1 },
    { "loopback YUYV, PipeWire, --record", "/dev/video13", "YUYV", 160, 128, "hw:CARD=Loopback,DEV=1,SUBDEV=3",
        "pipewire", "", Entry::Record, 25, 1, 1, true, 181 },
    { "vivid Webcam, tone, --record", "/dev/video0", nullptr, 0, 0, nullptr, "tone", "320x180 YUY2", Entry::Record, 0,
        0, 0 },
    // PAL's 25 frames a second into a session of 15.
    { "vivid S-Video PAL, default, --record", "/dev/video1", nullptr, 0, 0, nullptr, "default", "352x288 YUY2",
        Entry::Record, 0, 0, 1 },
};

// "key=value key=value ..." as sync_measure prints it.
std::map<std::string, double> figures(const std::string& line)
{
    std::map<std::string, double> out;
    std::istringstream in(line);
    std::string item;
    while (in >> item)
        if (auto eq = item.find('='); eq != std::string::npos)
            out[item.substr(0, eq)] = std::atof(item.c_str() + eq + 1);
    return out;
}

struct Recording {
    const Row* row;
    QTemporaryDir dir;
    fs::path root;
    QProcess process; // the program, or the script that drives its window
};

std::unique_ptr<Recording> startRecording(const Row& r, const std::string& soundServerAsoundrc)
{
    auto rec = std::make_unique<Recording>();
    rec->row = &r;
    EXPECT_TRUE(rec->dir.isValid());
    rec->root = rec->dir.path().toStdString();
    const fs::path config = rec->root / "config" / "vidolan";
    fs::create_directories(config);
    std::ofstream(config / "drivers") << "v4l2 " << r.node << "\n";
    std::ofstream(config / "sound-input") << r.input << "\n";
    if (r.soundServer)
        fs::copy_file(soundServerAsoundrc, rec->root / ".asoundrc");
    const fs::path settings = rec->root / "test.settings";
    std::ofstream(settings) << "session1.flags = 0x3\nsession1.frameRate = " << Fps
                            << "\nsession1.file1.limit = " << r.seconds << "\n"
                            << (*r.videoFormat ? std::string("video.format = ") + r.videoFormat + "\n" : "");
    rec->process.setWorkingDirectory(QString::fromStdString(rec->root.string()));
    if (r.entry == Entry::Window) {
        rec->process.setProcessChannelMode(QProcess::MergedChannels);
        rec->process.start("bash",
            { DESKTOP_RECORDING_SCRIPT, VIDOLAN_BINARY, QString::fromStdString(rec->root.string()),
                QString::fromStdString(settings.string()) });
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", QString::fromStdString(rec->root.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((rec->root / "config").string()));
        env.insert("XDG_VIDEOS_DIR", QString::fromStdString((rec->root / "Videos").string()));
        rec->process.setProcessEnvironment(env);
        rec->process.start(
            VIDOLAN_BINARY, { "--record", "--no-prompt", "--settings", QString::fromStdString(settings.string()) });
    }
    EXPECT_TRUE(rec->process.waitForStarted(10000)) << r.what;
    return rec;
}

// The sound server's input is offered where a user chooses one, beside the card's.
TEST(Sync, TheSoundServerIsOfferedAmongTheInputs)
{
    const char* asoundrc = std::getenv("VIDOLAN_PIPEWIRE_ASOUNDRC");
    ASSERT_TRUE(asoundrc && fs::exists(asoundrc)) << "no PipeWire here (inside-vm.sh starts it by with-pipewire.sh)";
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::copy_file(asoundrc, root / ".asoundrc");
    const auto listed = mediatools::run("HOME=" + mediatools::quoted(root) + " XDG_CONFIG_HOME="
        + mediatools::quoted(root / "config") + " QT_QPA_PLATFORM=offscreen " + VIDOLAN_BINARY + " --list");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    const auto at = listed.output.find("sound.input = pipewire\n");
    ASSERT_NE(at, std::string::npos) << listed.output;
    const std::string after = listed.output.substr(at, listed.output.find("sound.input", at + 1) - at);
    EXPECT_NE(after.find("PipeWire"), std::string::npos) << after;
    EXPECT_NE(after.find("sound.format = "), std::string::npos) << "it cannot be opened: " << after;
    EXPECT_NE(listed.output.find("sound.input = plughw:CARD=Loopback,DEV=0"), std::string::npos) << listed.output;
}

TEST(Sync, EveryRouteKeepsPictureAndSoundTogether)
{
    const char* pipewire = std::getenv("VIDOLAN_PIPEWIRE_ASOUNDRC");
    for (const Row& r : Rows) {
        ASSERT_TRUE(fs::exists(r.node)) << r.node << ": not here (inside-vm.sh loads v4l2loopback, vivid n_devs=2)";
        ASSERT_TRUE(!r.soundServer || (pipewire && fs::exists(pipewire))) << r.what << ": no PipeWire here";
    }
    // vivid's second camera on its S-Video input, PAL: 25 frames a second whatever the session asks.
    const auto svideo = mediatools::run("v4l2-ctl -d /dev/video1 -i 2 -s pal");
    ASSERT_EQ(svideo.exitCode, 0) << svideo.output;

    // The sources run for the whole test; the cameras stream 15 s before the programs open them.
    std::vector<std::unique_ptr<QProcess>> sources;
    for (const Row& r : Rows) {
        if (!r.pixels)
            continue;
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(FLASH_BEEP_BINARY,
            { r.node, r.pixels, QString::number(r.width), QString::number(r.height), QString::number(Fps),
                r.playback });
        ASSERT_TRUE(p->waitForStarted(10000));
        sources.push_back(std::move(p));
    }
    QThread::sleep(15);

    struct Result {
        int exitCode = -1;
        std::string said;
        int frames = -1, dropped = -1; // from the summary, where the program prints one
    };
    // Two waves of three: six recordings at once starve the emulated machine of its two cores, and a sound
    // device that overruns loses sound (seen: 0.5 s lost, and the picture fitted to the shorter sound).
    std::vector<std::unique_ptr<Recording>> recordings;
    std::vector<Result> results;
    for (int wave = 0; wave < 2; ++wave) {
        const size_t first = recordings.size();
        for (const Row& r : Rows)
            if (r.wave == wave) {
                recordings.push_back(startRecording(r, pipewire ? pipewire : ""));
                QThread::msleep(300);
            }
        for (size_t i = first; i < recordings.size(); ++i) {
            Recording& rec = *recordings[i];
            // Minutes, for the window route on an emulated machine: the script ends the program with itself.
            if (!rec.process.waitForFinished((rec.row->seconds + 240) * 1000)) {
                ADD_FAILURE() << rec.row->what << ": still recording";
                rec.process.kill();
                rec.process.waitForFinished(10000);
            }
            Result res;
            res.exitCode = rec.process.exitCode();
            res.said = rec.process.readAllStandardOutput().toStdString();
            if (rec.row->entry == Entry::Record)
                res.said += rec.process.readAllStandardError().toStdString();
            if (const auto at = res.said.find(" Frames captured ("); at != std::string::npos)
                std::sscanf(res.said.c_str() + res.said.rfind(' ', at - 1) + 1, "%d Frames captured (%d dropped)",
                    &res.frames, &res.dropped);
            results.push_back(res);
        }
    }
    for (auto& p : sources) {
        p->terminate();
        p->waitForFinished(5000);
    }

    // The measurements side by side: each decodes a minute of video.
    std::vector<std::future<mediatools::CommandResult>> measuring;
    for (auto& rec : recordings)
        measuring.push_back(std::async(std::launch::async, [avi = rec->root / "Videos" / "Capture0.avi"] {
            return mediatools::run(std::string(SYNC_MEASURE_BINARY) + " " + mediatools::quoted(avi));
        }));
    for (size_t i = 0; i < recordings.size(); ++i) {
        const Row& r = *recordings[i]->row;
        const Result& res = results[i];
        SCOPED_TRACE(r.what);
        const auto measured = measuring[i].get();
        std::printf("sync row: %s: %s  exit %d, summary: %d frames, %d dropped\n", r.what, measured.output.c_str(),
            res.exitCode, res.frames, res.dropped);
        EXPECT_EQ(res.exitCode, 0) << res.said;
        if (const char* keep = std::getenv("SYNC_KEEP_DIR"))
            fs::copy_file(recordings[i]->root / "Videos" / "Capture0.avi",
                fs::path(keep) / ("row" + std::to_string(i) + ".avi"), fs::copy_options::overwrite_existing);
        auto f = figures(measured.output);
        ASSERT_GT(f["slots"], 0) << "no video: " << measured.output << res.said;

        // As long as the session, in picture and in sound alike: a camera at 25 frames a second in a session
        // of 15 must not make the picture longer than the time it took.
        EXPECT_GE(f["video_s"], r.seconds - 1.5);
        EXPECT_LE(f["video_s"], r.seconds + 0.5);
        EXPECT_NEAR(f["video_s"], f["audio_s"], FrameMs / 1000);
        EXPECT_NEAR(f["slots"] / f["video_s"], Fps, Fps * 0.01) << "the video's rate is not the session's";
        // The summary's frames are the file's slots and its drops the slots without a picture (empty chunks).
        // The sources lose none, so what is missing is what the emulated machine, three recordings at once on
        // two cores, missed: a few in a hundred at most.
        if (r.entry == Entry::Record) {
            EXPECT_EQ(res.frames, int(f["slots"])) << res.said;
            EXPECT_EQ(res.dropped, int(f["empty"])) << res.said;
        }
        EXPECT_LE(f["empty"] * 25, f["slots"]) << res.said;
        if (!r.playback)
            continue;

        // Each flash within its row's bound of its beep, from the first to the last, and no more drift.
        ASSERT_EQ(measured.exitCode, 0) << measured.output << res.said;
        // A flash each second but where its frame was dropped, and a beep for every flash but the first and the
        // last (the sound may start after the first frame, and the file end inside a beep).
        EXPECT_GE(f["flashes"] + f["empty"], r.seconds - 2);
        EXPECT_GE(f["pairs"], f["flashes"] - 2) << "a flash without its beep";
        EXPECT_LE(std::abs(f["first_ms"]), r.offsetMs);
        EXPECT_LE(std::abs(f["last_ms"]), r.offsetMs);
        EXPECT_LE(f["max_ms"], r.offsetMs) << "a flash between the first and the last";
        EXPECT_LT(std::abs(f["drift_ms_per_min"]), r.driftMsPerMinute);
        // When the emulated machine stalls for half a second (seen: seven empty slots in a row), the starved
        // flash_beep writes its next frames late and v4l2loopback stamps them when written, so the flash after
        // the stall can lie a slot late; a real camera stamps when it takes the frame. Seen at most once a row in
        // eight runs; such flashes are left out of the largest offset and the drift, the first and last are not.
        EXPECT_LE(f["misplaced"], 2) << "flashes a frame's slot away from their beeps";
    }
}

} // namespace
