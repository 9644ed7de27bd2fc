// Picture and sound on one clock, proven by content: a v4l2loopback camera and the loopback card's playback side
// are fed by flash_beep (a white frame and a beep at the same instant once a second), the program records them
// as a user would (`vidolan --record`), and sync_measure finds each flash and its beep in the file. The cameras
// stream well before the program starts, as a loopback camera fed by another program does.

#include "MediaTools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Row {
    const char* what;
    const char* node; // the loopback camera
    const char* pixels; // what flash_beep writes to it
    int width, height;
    const char* playback; // the loopback card's playback side flash_beep beeps into
    const char* input; // the sound input the program records (the capture side of the same substream)
    const char* optionFlags; // options.flags (the defaults: "Sync Video to Audio" on)
    double driftMsPerMinute; // the most it may drift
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

TEST(Sync, FlashAndBeepStayTogetherOnLoopbackDevices)
{
    constexpr int Seconds = 60, Fps = 15;
    const Row rows[] = {
        { "YUYV camera, sound from default, Sync Video to Audio", "/dev/video10", "YUYV", 320, 240,
            "hw:CARD=Loopback,DEV=1,SUBDEV=0", "default", "0xec", 20 },
    };
    for (const Row& r : rows)
        ASSERT_TRUE(fs::exists(r.node)) << r.node << ": v4l2loopback is not loaded (inside-vm.sh loads it)";

    // The sources run for the whole test; the cameras stream 15 s before the program opens them.
    std::vector<std::unique_ptr<QProcess>> sources;
    for (const Row& r : rows) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(FLASH_BEEP_BINARY,
            { r.node, r.pixels, QString::number(r.width), QString::number(r.height), QString::number(Fps),
                r.playback });
        ASSERT_TRUE(p->waitForStarted(10000));
        sources.push_back(std::move(p));
    }
    QThread::sleep(15);

    struct Recording {
        QTemporaryDir dir;
        fs::path root;
        QProcess process;
    };
    std::vector<std::unique_ptr<Recording>> recordings;
    // The second row first, as a program already recording.
    for (int i = int(std::size(rows)) - 1; i >= 0; --i) {
        const Row& r = rows[i];
        auto rec = std::make_unique<Recording>();
        ASSERT_TRUE(rec->dir.isValid());
        rec->root = rec->dir.path().toStdString();
        const fs::path config = rec->root / "config" / "vidolan";
        fs::create_directories(config);
        std::ofstream(config / "drivers") << "v4l2 " << r.node << "\n";
        std::ofstream(config / "sound-input") << r.input << "\n";
        std::ofstream(rec->root / "test.settings")
            << "session1.flags = 0x3\nsession1.frameRate = " << Fps << "\nsession1.file1.limit = " << Seconds
            << "\noptions.flags = " << r.optionFlags << "\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", QString::fromStdString(rec->root.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((rec->root / "config").string()));
        env.insert("XDG_VIDEOS_DIR", QString::fromStdString((rec->root / "Videos").string()));
        rec->process.setProcessEnvironment(env);
        rec->process.setWorkingDirectory(QString::fromStdString(rec->root.string()));
        rec->process.start(VIDOLAN_BINARY,
            { "--record", "--no-prompt", "--settings",
                QString::fromStdString((rec->root / "test.settings").string()) });
        ASSERT_TRUE(rec->process.waitForStarted(10000));
        recordings.insert(recordings.begin(), std::move(rec));
        QThread::msleep(500);
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        Recording& rec = *recordings[i];
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(rec.process.waitForFinished((Seconds + 90) * 1000)) << "still recording";
        const std::string out = rec.process.readAllStandardOutput().toStdString();
        const std::string err = rec.process.readAllStandardError().toStdString();
        EXPECT_EQ(rec.process.exitCode(), 0) << out << err;
        int frames = 0, dropped = -1;
        if (const auto at = out.find(" Frames captured ("); at != std::string::npos)
            std::sscanf(out.c_str() + out.rfind(' ', at - 1) + 1, "%d Frames captured (%d dropped)", &frames, &dropped);
        const fs::path avi = rec.root / "Videos" / "Capture0.avi";
        const auto measured = mediatools::run(std::string(SYNC_MEASURE_BINARY) + " " + mediatools::quoted(avi));
        std::printf(
            "sync row: %s: %s  summary: %d frames, %d dropped\n", r.what, measured.output.c_str(), frames, dropped);
        // A failed row keeps its file where the VM's results go, for a look at it afterwards.
        if (const char* keep = std::getenv("SYNC_KEEP_DIR"))
            fs::copy_file(avi, fs::path(keep) / (std::string(r.pixels) + ".avi"), fs::copy_options::overwrite_existing);
        ASSERT_EQ(measured.exitCode, 0) << measured.output << out << err;
        auto f = figures(measured.output);
        const double frame = 1000.0 / Fps;
        EXPECT_GE(f["pairs"], Seconds - 5) << "a flash without its beep";
        // Each flash within a frame of its beep, at the start and at the end, and no drift.
        EXPECT_LE(std::abs(f["first_ms"]), frame);
        EXPECT_LE(std::abs(f["last_ms"]), frame);
        EXPECT_LE(std::abs(f["max_ms"]), frame);
        // ALSA's converter's 48-51 ms a minute are gone from `default`; what is left (1-11 ms a minute on the
        // emulated machine) is the sound's rate measured from buffer times that jitter by 25 ms.
        EXPECT_LT(std::abs(f["drift_ms_per_min"]), r.driftMsPerMinute);
        EXPECT_NEAR(f["video_s"], f["audio_s"], frame / 1000);
        EXPECT_NEAR(f["video_s"], Seconds, 1.0);
        // The sources lose nothing: what the program counts as dropped is what the emulated machine missed.
        EXPECT_GE(dropped, 0);
        EXPECT_LE(dropped * 50, frames) << out;
    }
    for (auto& p : sources) {
        p->terminate();
        p->waitForFinished(5000);
    }
}

} // namespace
