// The whole program against vivid and the loopback card: `vidolan --record`, as from cron, records a session
// with sound from the chosen input and ends at its time limit; ffprobe reads the file.

#include "MediaTools.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(Program, RecordsATimedSessionWithSoundFromTheChosenInput)
{
    struct Case {
        const char* input; // the sound-input file's choice
        const char* named; // how the program names it
        const char* summary; // and its summary
    };
    for (const auto& c : { Case { "default", "sound: ALSA default.", "\nSound input: ALSA default\n" },
             Case { "tone", "sound: tone.", "\nSound input: tone (a synthetic tone, not sound from a device)\n" } }) {
        SCOPED_TRACE(c.input);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const fs::path root = dir.path().toStdString(), config = root / "config" / "vidolan";
        fs::create_directories(config);
        std::ofstream(config / "drivers") << "v4l2 /dev/video0\n";
        std::ofstream(config / "sound-input") << c.input << "\n";
        // 15 frames a second: what the emulated machine keeps up with even when its host is busy.
        std::ofstream(root / "test.settings")
            << "session1.flags = 0x3\nsession1.frameRate = 15\nsession1.file1.limit = 5\n";

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", QString::fromStdString(root.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
        env.insert("XDG_VIDEOS_DIR", QString::fromStdString((root / "Videos").string()));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(root.string()));
        QElapsedTimer took;
        took.start();
        process.start(VIDOLAN_BINARY,
            { "--record", "--no-prompt", "--settings", QString::fromStdString((root / "test.settings").string()) });
        ASSERT_TRUE(process.waitForStarted(10000));
        // A session of 5 seconds ends by itself, sound or not.
        EXPECT_TRUE(process.waitForFinished(40000)) << "still recording after 40 s";
        const double seconds = took.elapsed() / 1000.0;
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0) << err;
        EXPECT_LT(seconds, 25.0);
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_NE(out.find(c.summary), std::string::npos) << out;
        // The summary: "D:\Capture0.avi:  67 Frames captured (0 dropped) in 4.47 seconds (15.00 FPS)". The
        // emulated machine may lose a frame of its own, no more.
        int frames = 0, dropped = -1;
        const auto at = out.find(" Frames captured (");
        ASSERT_NE(at, std::string::npos) << out;
        std::sscanf(out.c_str() + out.rfind(' ', at - 1) + 1, "%d Frames captured (%d dropped)", &frames, &dropped);
        EXPECT_GE(frames, 50) << out;
        EXPECT_GE(dropped, 0) << out;
        EXPECT_LE(dropped * 50, frames) << out;

        const fs::path avi = root / "Videos" / "Capture0.avi";
        const QJsonArray streams = mediatools::probeStreams(avi);
        ASSERT_EQ(streams.size(), 2) << out << err;
        EXPECT_EQ(streams.at(0).toObject().value("codec_name").toString(), "rawvideo");
        EXPECT_EQ(streams.at(1).toObject().value("codec_name").toString(), "pcm_u8");
        // About four seconds of sound in half-second buffers.
        EXPECT_GE(streams.at(1).toObject().value("nb_read_packets").toString().toInt(), 6);
        EXPECT_EQ(mediatools::decodeErrors(avi), "");
    }
}

// The program in its window, as a user drives it from the keyboard: one interleaved recording from vivid with
// sound from the default input, OK to the prompt and the summary, then Exit.
TEST(Program, RecordsWithSoundInItsWindowDrivenFromTheKeyboard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString(), config = root / "config" / "vidolan";
    fs::create_directories(config);
    std::ofstream(config / "drivers") << "v4l2 /dev/video0\n";
    std::ofstream(config / "sound-input") << "default\n";
    std::ofstream(root / "test.settings")
        << "session1.flags = 0x3\nsession1.frameRate = 15\nsession1.file1.limit = 4\n";

    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("bash",
        { DESKTOP_RECORDING_SCRIPT, VIDOLAN_BINARY, QString::fromStdString(root.string()),
            QString::fromStdString((root / "test.settings").string()) });
    ASSERT_TRUE(script.waitForStarted(10000));
    // Minutes, for an emulated machine on a busy host; the script ends the program with itself.
    if (!script.waitForFinished(360000)) {
        ADD_FAILURE() << "the driven session did not end";
        script.terminate();
        script.waitForFinished(10000);
    }
    const std::string said = script.readAll().toStdString();
    std::printf("%s", said.c_str());
    EXPECT_EQ(script.exitCode(), 0) << said;

    const fs::path avi = root / "Videos" / "Capture0.avi";
    const QJsonArray streams = mediatools::probeStreams(avi);
    ASSERT_EQ(streams.size(), 2) << said;
    EXPECT_EQ(streams.at(0).toObject().value("codec_name").toString(), "rawvideo");
    EXPECT_EQ(streams.at(1).toObject().value("codec_name").toString(), "pcm_u8");
    // About three seconds of sound in half-second buffers, and a picture for each of them.
    EXPECT_GE(streams.at(1).toObject().value("nb_read_packets").toString().toInt(), 5);
    EXPECT_GE(streams.at(0).toObject().value("nb_read_packets").toString().toInt(), 40);
    EXPECT_EQ(mediatools::decodeErrors(avi), "");
}

// Two recorders at once, each from its own camera into its own file: the lock of one file keeps neither from
// recording. Run in a VM of its own, where vivid has two instances (/dev/video0 and /dev/video1).
TEST(Program, TwoCamerasRecordAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString(), config = root / "config" / "vidolan";
    fs::create_directories(config);
    for (int waited = 0; waited < 100 && !fs::exists("/dev/video1"); ++waited)
        QThread::msleep(50); // the second instance's node comes a moment after the first's
    ASSERT_TRUE(fs::exists("/dev/video1")) << "vivid has one instance here";
    std::ofstream(config / "drivers") << "v4l2 /dev/video0\nv4l2 /dev/video1\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", QString::fromStdString(root.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    env.insert("XDG_VIDEOS_DIR", QString::fromStdString((root / "Videos").string()));

    QProcess recorders[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path settings = root / ("camera" + std::to_string(i) + ".settings");
        std::ofstream(settings) << "session1.flags = 0x3\nsession1.frameRate = 15\nsession1.file1.limit = 4\n"
                                << "session1.file1.name = D:\\Camera" << i << ".avi\n";
        recorders[i].setProcessEnvironment(env);
        recorders[i].setWorkingDirectory(QString::fromStdString(root.string()));
        recorders[i].start(VIDOLAN_BINARY,
            { "--record", "--video-only", "--no-prompt", "--driver", QString::number(i), "--settings",
                QString::fromStdString(settings.string()) });
        ASSERT_TRUE(recorders[i].waitForStarted(10000));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(recorders[i].waitForFinished(60000)) << "still recording after 60 s";
        const std::string err = recorders[i].readAllStandardError().toStdString();
        EXPECT_EQ(recorders[i].exitCode(), 0) << err;
        const fs::path avi = root / "Videos" / ("Camera" + std::to_string(i) + ".avi");
        // Four seconds at 15 frames a second; the emulated machine may lose a few.
        const QJsonArray streams = mediatools::probeStreams(avi);
        ASSERT_EQ(streams.size(), 1) << err;
        EXPECT_GE(streams.at(0).toObject().value("nb_read_packets").toString().toInt(), 40) << err;
        EXPECT_EQ(mediatools::decodeErrors(avi), "");
        EXPECT_FALSE(fs::exists(root / "Videos" / (".Camera" + std::to_string(i) + ".avi.lock")));
    }
}

} // namespace
