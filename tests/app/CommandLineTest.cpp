// The program as scripts, cron and systemd start it: the real binary, no display, the test pattern and the tone.

#include "MediaTools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the real program as a child process inside a temporary home and checks three things: its
// exit code, its two output streams and the files it leaves. Settings, driver and drive texts go
// into the fixture's folder first, then start launches the binary and finish collects the Outcome.
// Most tests chain the two through run, while the signal test must act between them. Summary lines
// parsed from standard output are compared with what ffprobe and ffmpeg read from the recorded
// file, so the program's own report is checked from outside. Runs within one test share a folder,
// so files from an earlier run are still there for the next.
struct Outcome {
    // Stays outside the 0, 1 and 2 that the tests expect; finish also sets -1 when the process did
    // not exit normally, so death by a signal cannot pass for success.
    int exitCode { -1 };
    std::string out; // standard output
    std::string err; // standard error
};

// One recorded file as the program reports it. The name is the DOS-style one that is printed, such
// as D:\Capture0.avi, not the path under videos().
struct SummaryLine {
    std::string file;
    int frames { 0 };
    int dropped { 0 };
    double seconds { 0 };
};

// Lines that do not fit the pattern are skipped, so callers assert the size before they index.
// "D:\Capture0.avi:  17 Frames captured (0 dropped) in 0.53 seconds (32.08 FPS)" gives {
// "D:\Capture0.avi", 17, 0, 0.53 }. The colon after the drive letter stays in the name because the
// separator is a colon with two spaces.
std::vector<SummaryLine> summaryLines(const std::string& out)
{
    // The multiline option lets ^ and $ match at each line; without it, output of several lines
    // would give no match.
    static const QRegularExpression line(
        R"(^(.*):  (\d+) Frames captured \((\d+) dropped\) in ([\d.]+) seconds \([\d.]+ FPS\)$)",
        QRegularExpression::MultilineOption);
    std::vector<SummaryLine> lines;
    auto it = line.globalMatch(QString::fromStdString(out));
    while (it.hasNext()) {
        auto m = it.next();
        lines.push_back(
            { m.captured(1).toStdString(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toDouble() });
    }
    return lines;
}

// "D:\Capture0.avi (~/Videos/Capture0.avi): 17 frames, 0 dropped, 0.53 s, 3.75 MB, 74774 MB free": the drive's name
// and the file it is on this machine, the home folder as ~
const QRegularExpression ProgressLine(
    R"(^D:\\Capture(\d)\.avi \(~/Videos/Capture\1\.avi\): \d+ frames, \d+ dropped, [\d.]+ s, [\d.]+ MB, \d+ MB free$)",
    QRegularExpression::MultilineOption);

// Counts whole progress lines only. A line still cut off before "free" does not match yet, which
// lets the signal test call this on output that is still arriving.
int progressLines(const std::string& err)
{
    int count = 0;
    // The match is consumed by it.next() in the loop header; the body has only the count to do.
    for (auto it = ProgressLine.globalMatch(QString::fromStdString(err)); it.hasNext(); it.next())
        ++count;
    return count;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// needs the content has to check for that. Binary mode keeps the bytes unchanged for exact
// comparison.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With -count_frames ffprobe decodes the stream and counts, instead of trusting a number in the
// file's header. The count arrives as a JSON string, hence toString() before toInt(). If the JSON
// holds no stream, the chain of lookups ends in 0.
int videoFramesOf(const fs::path& avi)
{
    QJsonObject probe = mediatools::ffprobeJson(
        "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of json " + mediatools::quoted(avi));
    return probe.value("streams").toArray().at(0).toObject().value("nb_read_frames").toString().toInt();
}

} // namespace

class CommandLineTest : public ::testing::Test {
protected:
    // Videos is deliberately not made here: a test that needs it beforehand, as the overwrite test
    // does, creates it itself.
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. Without a valid folder root()
        // would be empty, and the writes below would land relative to the current directory.
        ASSERT_TRUE(m_dir.isValid());
        // Has to come before the write below, because an ofstream does not create missing folders.
        fs::create_directories(configFolder());
        // The test pattern as driver 0, whatever cameras this machine has.
        writeFile(configFolder() / "drivers", "testpattern\n");
    }

    fs::path root() const { return m_dir.path().toStdString(); }
    // Must agree with start, which passes root()/config as XDG_CONFIG_HOME; the program's own
    // subfolder is added here.
    fs::path configFolder() const { return root() / "config" / "vidolan"; }
    fs::path videos() const { return root() / "Videos"; }

    // Replaces an existing file. The temporary stream is closed at the end of its statement, so
    // the text is on disk before the path is returned and a child process can read it.
    fs::path writeFile(const fs::path& path, const std::string& text) const
    {
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A second call with the same name overwrites the first file. A test that still needs the
    // earlier settings must pass another name, as the driver test does with small.settings.
    fs::path settings(const std::string& text, const std::string& name = "test.settings") const
    {
        return writeFile(root() / name, text);
    }

    // Started as from cron: no display, our own home and folders.
    void start(QProcess& process, const QStringList& arguments) const
    {
        prepare(process);
        process.start(VIDOLAN_BINARY, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    void prepare(QProcess& process) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(name);
        env.insert("HOME", QString::fromStdString(root().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root() / "config").string()));
        env.insert("XDG_VIDEOS_DIR", QString::fromStdString(videos().string()));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(root().string()));
    }

    // Returns only output that has not been read yet. A caller that drained a stream earlier must
    // put that part back in front itself.
    static Outcome finish(QProcess& process, int timeoutMs = 60000)
    {
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "still running";
        Outcome outcome;
        // A process ended by a signal reports a crash exit, and its exitCode() would mean nothing
        // then.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput().toStdString();
        outcome.err = process.readAllStandardError().toStdString();
        return outcome;
    }

    // Blocks until the program ends, for up to finish's default of 60 seconds.
    Outcome run(const QStringList& arguments) const
    {
        QProcess process;
        start(process, arguments);
        return finish(process);
    }

    QTemporaryDir m_dir;
};

TEST_F(CommandLineTest, HelpVersionAndMistakes)
{
    Outcome help = run({ "--help" });
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // Every option of --help is in the man page too.
    const std::string manPage = readFile(VIDOLAN_MAN_PAGE);
    ASSERT_FALSE(manPage.empty());
    for (const char* option : { "--record", "--list", "--settings", "--video-only", "--driver", "--no-prompt",
             "--still", "--help", "--version" }) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
        std::string escaped = option;
        for (size_t at = 0; (at = escaped.find('-', at)) != std::string::npos; at += 2)
            escaped.replace(at, 1, "\\-");
        EXPECT_NE(manPage.find(escaped), std::string::npos) << option << " is not in the man page";
    }
    for (const char* signal : { "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1" }) {
        EXPECT_NE(help.out.find(signal), std::string::npos) << signal;
        EXPECT_NE(manPage.find(signal), std::string::npos) << signal << " is not in the man page";
    }
    Outcome version = run({ "--version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "vidolan 3.0\n");

    struct Mistake {
        QStringList arguments;
        const char* said;
    };
    for (const Mistake& m : std::vector<Mistake> { { { "--bogus" }, "Unknown option 'bogus'" },
             { { "--record", "--driver", "10" }, "--driver takes a driver number from 0 to 9" },
             { { "--no-prompt" }, "--no-prompt belongs with --record" }, { { "stray" }, "unexpected argument" },
             { { "--still", "a.png", "--record" }, "--still takes one file, and not with --record" },
             { { "--still", "a.png", "--video-only" }, "--video-only belongs with --record" },
             { { "--list", "--record" }, "--list takes no other option, not --record" },
             // A driver number with nothing there: the drivers that are.
             { { "--record", "--driver", "7" },
                 "there is no capture driver 7. The drivers: 0: Vidolan Test Pattern." } }) {
        Outcome refused = run(m.arguments);
        EXPECT_EQ(refused.exitCode, 2) << m.said;
        EXPECT_NE(refused.err.find(m.said), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(videos() / "Capture0.avi"));
}

TEST_F(CommandLineTest, WithoutADisplayTheWindowSaysHowToRecordAndStillNeedsNone)
{
    // Qt would abort (status 134) with advice to reinstall; the program says what to do instead.
    Outcome window = run({});
    EXPECT_EQ(window.exitCode, 2);
    EXPECT_EQ(window.err, "vidolan: no display; use --record to record without a window\n");

    // --still saves the test pattern's picture, a program path on drive D: included.
    Outcome still = run({ "--still", "D:\\still.png" });
    EXPECT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.out, (videos() / "still.png").string() + "\n");
    EXPECT_EQ(still.err, "");
    const QImage picture(QString::fromStdString((videos() / "still.png").string()), "PNG");
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_FALSE(picture.isNull());

    writeFile(configFolder() / "drivers", "none\n");
    Outcome noDriver = run({ "--still", (root() / "none.png").string().c_str() });
    EXPECT_EQ(noDriver.exitCode, 2);
    EXPECT_NE(noDriver.err.find("No picture to save"), std::string::npos) << noDriver.err;
    EXPECT_FALSE(fs::exists(root() / "none.png"));
}

TEST_F(CommandLineTest, SizeLimitMovesOnToTheNextFileAndStopsAfterTheLast)
{
    // 1 MB files of 230 KB frames (320x240 RGB); a third slot that a stop after the second never reaches.
    Outcome o = run({ "--record", "--video-only", "--no-prompt", "--settings",
        QString::fromStdString(settings("session1.flags = 0x2\nsession1.fileCount = 2\n"
                                        "session1.file1.limit = 1\nsession1.file2.limit = 1\n")
                                   .string()) });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<SummaryLine> lines = summaryLines(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    for (int i = 0; i < 2; ++i) {
        const fs::path file = videos() / ("Capture" + std::to_string(i) + ".avi");
        const std::string name = "Capture" + std::to_string(i) + ".avi";
        EXPECT_EQ(lines[size_t(i)].file, "D:\\" + name + " (~/Videos/" + name + ")");
        ASSERT_TRUE(fs::exists(file));
        // The frame that fills a file stays in it: at most one frame beyond the limit (less the reserve).
        EXPECT_LT(fs::file_size(file), 1048576u + 240000u);
        EXPECT_GT(lines[size_t(i)].frames, 2);
        EXPECT_EQ(videoFramesOf(file), lines[size_t(i)].frames);
        EXPECT_EQ(mediatools::decodeErrors(file), "");
    }
    EXPECT_FALSE(fs::exists(videos() / "Capture2.avi"));
}

TEST_F(CommandLineTest, TimeLimitWithSoundReportsProgressEverySecond)
{
    // With sound a file's limit is one second short of its slot's (room for the last interleave), and the file
    // changes only at an audio buffer: about 2 seconds, give or take a buffer.
    Outcome o = run({ "--record", "--no-prompt", "--settings",
        QString::fromStdString(settings("session1.flags = 0x3\nsession1.file1.limit = 3\n").string()) });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<SummaryLine> lines = summaryLines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out;
    EXPECT_GE(lines[0].seconds, 1.5);
    EXPECT_LE(lines[0].seconds, 3.5);
    EXPECT_GE(progressLines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find("vidolan: sound: "), std::string::npos) << "the input that records is named: " << o.err;

    const QJsonArray streams = mediatools::probeStreams(videos() / "Capture0.avi");
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams.at(0).toObject().value("codec_type").toString(), "video");
    EXPECT_EQ(streams.at(1).toObject().value("codec_type").toString(), "audio");
    // ffprobe gives durations as strings. The video stream's own length has to agree with the
    // printed seconds to within a tenth.
    EXPECT_NEAR(streams.at(0).toObject().value("duration").toString().toDouble(), lines[0].seconds, 0.1);
    EXPECT_GE(streams.at(1).toObject().value("nb_read_packets").toString().toInt(), 1);
    EXPECT_EQ(videoFramesOf(videos() / "Capture0.avi"), lines[0].frames);
    EXPECT_EQ(mediatools::decodeErrors(videos() / "Capture0.avi"), "");
}

// The time trace for sync work: every frame the file got, the sound's period times and where the file starts.
TEST_F(CommandLineTest, TheSyncTraceHoldsEachFrameAndTheSoundsTimes)
{
    const fs::path trace = root() / "sync.trace";
    QProcess process;
    prepare(process);
    QProcessEnvironment env = process.processEnvironment();
    env.insert("VIDOLAN_TRACE_SYNC", QString::fromStdString(trace.string()));
    process.setProcessEnvironment(env);
    process.start(VIDOLAN_BINARY,
        { "--record", "--no-prompt", "--settings",
            QString::fromStdString(settings("session1.flags = 0x3\nsession1.file1.limit = 3\n").string()) });
    ASSERT_TRUE(process.waitForStarted(5000));
    Outcome o = finish(process);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<SummaryLine> lines = summaryLines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out;

    // The recording's lines follow the sample capture's: from its first frame (slot 0) on.
    std::ifstream in(trace);
    std::vector<std::string> last;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame 0 ", 0) == 0)
            last.clear();
        last.push_back(line);
    }
    ASSERT_FALSE(last.empty()) << "no trace written";
    int frames = 0, sounds = 0, trims = 0;
    long long lastSlot = -1;
    for (const std::string& line : last) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "frame") {
            long long slot = -1;
            fields >> slot;
            EXPECT_GT(slot, lastSlot) << line;
            lastSlot = slot;
            ++frames;
        }
        sounds += kind == "sound";
        trims += kind == "trim";
    }
    EXPECT_EQ(frames, lines[0].frames - lines[0].dropped);
    EXPECT_EQ(trims, 1) << "Sync Video to Audio trims the sound once";
    EXPECT_GE(sounds, 5);
}

TEST_F(CommandLineTest, StopSignalsStopTheRecordingWithCompleteFiles)
{
    const fs::path big = settings("session1.flags = 0x2\nsession1.file1.limit = 100000\n");
    // SIGHUP is a closed terminal or ssh session; SIGQUIT and SIGUSR1 used to end the program mid-file.
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 }) {
        SCOPED_TRACE(strsignal(signal));
        QProcess process;
        start(process, { "--record", "--video-only", "--no-prompt", "--settings", QString::fromStdString(big) });
        // Stop once the recording has reported progress: the stream writers have run for a second.
        std::string err;
        for (int waited = 0; waited < 20000 && progressLines(err) < 1; waited += 20) {
            process.waitForReadyRead(20);
            err += process.readAllStandardError().toStdString();
        }
        ASSERT_GE(progressLines(err), 1) << err;
        ::kill(pid_t(process.processId()), signal);
        Outcome o = finish(process);
        o.err = err + o.err;
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.err.find("stopping"), std::string::npos) << o.err;
        const std::vector<SummaryLine> lines = summaryLines(o.out);
        ASSERT_EQ(lines.size(), 1u) << o.out;
        EXPECT_GT(lines[0].frames, 0);
        const fs::path file = videos() / "Capture0.avi";
        EXPECT_EQ(videoFramesOf(file), lines[0].frames);
        EXPECT_EQ(mediatools::decodeErrors(file), "");
    }

    // A second signal ends at once, for a recording that does not stop (sent together: the stop is quick).
    QProcess process;
    start(process, { "--record", "--video-only", "--no-prompt", "--settings", QString::fromStdString(big) });
    std::string err;
    for (int waited = 0; waited < 20000 && progressLines(err) < 1; waited += 20) {
        process.waitForReadyRead(20);
        err += process.readAllStandardError().toStdString();
    }
    ::kill(pid_t(process.processId()), SIGHUP);
    ::kill(pid_t(process.processId()), SIGUSR1);
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit)
        << process.exitCode() << err << process.readAllStandardError().toStdString();
}

TEST_F(CommandLineTest, ClosedStandardStreamsDoNotStopTheRecording)
{
    // Started as `vidolan ... <&- >&- 2>&-`: the stop pipe took descriptors 1 and 2 and read the program's own
    // lines back as a signal, so the recording stopped after one frame.
    const fs::path threeSeconds = settings("session1.flags = 0x3\nsession1.file1.limit = 3\n");
    QProcess process;
    prepare(process);
    process.setProgram("/bin/sh");
    process.setArguments({ "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", VIDOLAN_BINARY, "--record", "--video-only",
        "--no-prompt", "--settings", QString::fromStdString(threeSeconds) });
    process.start();
    ASSERT_TRUE(process.waitForStarted(5000));
    const Outcome o = finish(process);
    EXPECT_EQ(o.exitCode, 0);
    // Three seconds at the test pattern's 15 frames a second.
    EXPECT_GE(videoFramesOf(videos() / "Capture0.avi"), 40);
}

TEST_F(CommandLineTest, ASecondRecorderOfTheSameFilesIsRefusedBeforeAnythingIsDeleted)
{
    // Cron and a timer, or a second start by hand: the second deleted the first's file as it was written.
    const QString same = QString::fromStdString(settings("session1.flags = 0x2\nsession1.file1.limit = 100000\n"));
    QProcess first;
    start(first, { "--record", "--video-only", "--no-prompt", "--settings", same });
    std::string err;
    for (int waited = 0; waited < 20000 && progressLines(err) < 1; waited += 20) {
        first.waitForReadyRead(20);
        err += first.readAllStandardError().toStdString();
    }
    ASSERT_GE(progressLines(err), 1) << err;
    const fs::path file = videos() / "Capture0.avi";
    const auto sizeBefore = fs::file_size(file);

    Outcome second = run({ "--record", "--video-only", "--no-prompt", "--settings", same });
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("D:\\Capture0.avi is being recorded by another Vidolan (process "
                  + std::to_string(first.processId()) + "). Nothing was deleted"),
        std::string::npos)
        << second.err;
    EXPECT_EQ(second.err.find("Files exist!"), std::string::npos) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_GE(fs::file_size(file), sizeBefore) << "the first recording's file was replaced";

    ::kill(pid_t(first.processId()), SIGINT);
    Outcome o = finish(first);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::vector<SummaryLine> lines = summaryLines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out;
    EXPECT_EQ(videoFramesOf(file), lines[0].frames);
    EXPECT_FALSE(fs::exists(videos() / ".Capture0.avi.lock"));
}

TEST_F(CommandLineTest, NoPromptErasesOnlyVideos)
{
    // Z: is "/": the settings can name any file. A text file is kept, and the session is not recorded.
    const fs::path notes = writeFile(root() / "notes.txt", "my notes\n");
    const QString named = QString::fromStdString(
        settings("session1.flags = 0x2\nsession1.file1.limit = 1\nsession1.file1.name = Z:" + notes.string() + "\n"));
    Outcome refused = run({ "--record", "--video-only", "--no-prompt", "--settings", named });
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("vidolan: Not a Video: Z:" + notes.string()
                  + " is not a video (it has no AVI header), and recording into it erases it.  Erase it? No: "
                    "--no-prompt erases only videos"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(readFile(notes), "my notes\n");

    // An earlier recording is replaced as before.
    const QString small = QString::fromStdString(settings("session1.flags = 0x2\nsession1.file1.limit = 1\n"));
    ASSERT_EQ(run({ "--record", "--video-only", "--no-prompt", "--settings", small }).exitCode, 0);
    Outcome again = run({ "--record", "--video-only", "--no-prompt", "--settings", small });
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("Files exist! Data will be erased.  Proceed? Yes (--no-prompt)."), std::string::npos)
        << again.err;
}

TEST_F(CommandLineTest, DriverChoiceAndADriverFailingMidRecording)
{
    // Index 0 empty, 1 the test pattern, 2 one that fails after 40 frames of a capture (the sample takes 15).
    writeFile(configFolder() / "drivers", "none\ntestpattern\ntestpattern error-after=40\n");
    const QString big = QString::fromStdString(settings("session1.flags = 0x2\nsession1.file1.limit = 100000\n"));
    Outcome none = run({ "--record", "--video-only", "--no-prompt", "--settings", big });
    // Without --driver the run uses index 0, which the list above leaves empty.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("No Driver Connected"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(videos() / "Capture0.avi"));

    // Needs its own file name, since the failing run below still uses the settings in big.
    const QString small
        = QString::fromStdString(settings("session1.flags = 0x2\nsession1.file1.limit = 1\n", "small.settings"));
    Outcome first = run({ "--record", "--video-only", "--no-prompt", "--driver", "1", "--settings", small });
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(summaryLines(first.out).size(), 1u) << first.out;

    // Recorded with errors: the error is on standard error, the file is complete up to the failure.
    Outcome failing = run({ "--record", "--video-only", "--no-prompt", "--driver", "2", "--settings", big });
    // The exit codes seen in these tests are 0 for a clean recording, 1 for one that ended in an
    // error and 2 for a run refused before recording.
    EXPECT_EQ(failing.exitCode, 1) << failing.err;
    EXPECT_NE(failing.err.find("vidolan: Error #"), std::string::npos) << failing.err;
    const std::vector<SummaryLine> lines = summaryLines(failing.out);
    ASSERT_EQ(lines.size(), 1u) << failing.out;
    // Exactly 40, because the limit counts per capture. Had the 15 sample frames counted towards
    // it, only 25 would be left for the file.
    EXPECT_EQ(lines[0].frames, 40);
    EXPECT_EQ(videoFramesOf(videos() / "Capture0.avi"), 40);
    EXPECT_EQ(mediatools::decodeErrors(videos() / "Capture0.avi"), "");
}

TEST_F(CommandLineTest, QuestionsAreRefusedWithoutNoPrompt)
{
    // The start-up options ask "Press OK to begin capture.": refused, nothing recorded, no file left behind.
    const fs::path enabled = settings("session1.flags = 0x2\nsession1.file1.limit = 1\n");
    Outcome ready = run({ "--record", "--video-only", "--settings", QString::fromStdString(enabled) });
    EXPECT_EQ(ready.exitCode, 2);
    EXPECT_NE(ready.err.find("Press OK to begin capture. Cancel: nobody can answer here; --no-prompt answers OK."),
        std::string::npos)
        << ready.err;
    EXPECT_EQ(ready.out, "");
    EXPECT_FALSE(fs::exists(videos() / "Capture0.avi"));

    // Without the Ready prompt, an existing file asks about overwriting: refused, the file is kept as it was.
    fs::create_directories(videos());
    const std::string earlier = std::string("RIFF\x04\0\0\0AVI ", 12) + "an earlier recording";
    writeFile(videos() / "Capture0.avi", earlier);
    const fs::path noReady = settings("options.flags = 0xE8\nsession1.flags = 0x2\nsession1.file1.limit = 1\n");
    Outcome overwrite = run({ "--record", "--video-only", "--settings", QString::fromStdString(noReady) });
    EXPECT_EQ(overwrite.exitCode, 2);
    EXPECT_NE(overwrite.err.find("Files exist! Data will be erased.  Proceed? No"), std::string::npos) << overwrite.err;
    // What it would erase follows the answer, a line each.
    EXPECT_NE(overwrite.err.find("\nvidolan:   D:\\Capture0.avi (" + (videos() / "Capture0.avi").string() + ")\n"),
        std::string::npos)
        << overwrite.err;
    EXPECT_EQ(readFile(videos() / "Capture0.avi"), earlier);
}

TEST_F(CommandLineTest, BadSettingsAndMissingDriveFoldersFailToStart)
{
    struct Case {
        const char* what;
        std::string settingsText;
        std::string drivesText;
        std::string said;
    };
    const std::string gone = (root() / "gone").string();
    const std::vector<Case> cases {
        { "a bad line", "session1.flags = 0x2\n# a comment\nsession1.fileCount = 9\n", "",
            "test.settings, line 3: \"session1.fileCount\" must be 1 to 5" },
        { "no session enabled", "session1.file1.limit = 5\n", "", "test.settings enables no session" },
        { "a frame rate of 0", "session1.flags = 0x2\nsession1.frameRate = 0\n", "",
            "line 2: \"session1.frameRate\" must be 1 to 1000 frames per second" },
        { "cycles without end", "session1.flags = 0x2\noptions.cycleCount = 2147483647\n", "",
            "line 2: \"options.cycleCount\" must be 0 to 9999" },
        { "a drive whose folder is missing", "session1.flags = 0x2\nsession1.file1.name = E:\\Capture0.avi\n",
            "E: " + gone + "\n", "No such file or directory (the folder " + gone + " does not exist)" },
        // The system would end the path at the NUL: D: would be the folder above Videos.
        { "a NUL in the drives file", "session1.flags = 0x2\n",
            "D: " + videos().string() + std::string("\0x", 2) + "\n", "drive D: holds the control character 0x00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.drivesText.empty())
            fs::remove(configFolder() / "drives");
        else
            writeFile(configFolder() / "drives", c.drivesText);
        Outcome o = run({ "--record", "--no-prompt", "--settings", QString::fromStdString(settings(c.settingsText)) });
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(videos() / "Capture0.avi"));
        EXPECT_FALSE(fs::exists(gone));
    }
    fs::remove(configFolder() / "drives");
    Outcome missing = run({ "--record", "--settings", "no-such.settings" });
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("no-such.settings: No such file or directory"), std::string::npos) << missing.err;
}

// What a settings file names that this machine does not have is refused before anything is recorded: the
// file, the line, and what there is instead.
TEST_F(CommandLineTest, UnavailableSetupValuesAreRefusedWithTheLineAndWhatExists)
{
    struct Case {
        std::string line;
        std::string said;
    };
    const std::vector<Case> cases {
        { "driver.name = Front Camera",
            "line 2: there is no capture driver Front Camera. The drivers: 0: Vidolan Test Pattern." },
        { "driver.node = /dev/video9",
            "line 2: there is no capture driver  (/dev/video9). The drivers: 0: Vidolan Test Pattern." },
        { "video.format = 1000x1000 RGB24",
            "line 2: Vidolan Test Pattern offers no 1000x1000 RGB24. It offers 160x120 RGB24, 176x144 RGB24," },
        { "video.format = 640x480 NV12", "line 2: Vidolan Test Pattern offers no 640x480 NV12." },
        { "compressor = XVID",
            "line 2: there is no compressor XVID. The compressors: none, MJPG (MJPEG), FFV1 (FFV1), HFYU (HuffYUV) "
            "or H264 (H.264)." },
        { "compressor = MJPG\ncompressor.slices = 4",
            "line 3: MJPEG has no setting \"slices\". Its settings: compressor.huffman, compressor.tables or "
            "compressor.strips." },
        { "compressor = FFV1\ncompressor.slices = 5",
            "line 3: \"compressor.slices\" of FFV1 must be 1, 4, 6, 9, 12, 16 or 24, not 5." },
        { "compressor.quality = 80", "line 2: the compressor's settings need a compressor" },
        { "sound.input = hw:CARD=Nothing", "line 2: the sound input hw:CARD=Nothing cannot record" },
        { "sound.format = 96000 Hz, 16 bit, stereo", "line 2: \"sound.format\" must have a rate of 8000 to 48000 Hz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Outcome o = run({ "--record", "--no-prompt", "--settings",
            QString::fromStdString(settings("session1.flags = 0x2\n" + c.line + "\n")) });
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("test.settings, " + c.said), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(videos() / "Capture0.avi"));
    }
    // An unknown input lists the inputs there are, the tone always among them.
    Outcome input = run({ "--record", "--settings", QString::fromStdString(settings("sound.input = nowhere\n")) });
    EXPECT_NE(input.err.find("The inputs: "), std::string::npos) << input.err;
    EXPECT_NE(input.err.find(" tone."), std::string::npos) << input.err;
}

// --list prints lines a settings file takes as they stand: a file pasted from them records 1080p MJPEG at quality
// 80 with 48 kHz 16-bit stereo from the driver and the sound input they name.
TEST_F(CommandLineTest, ListLinesPastedIntoASettingsFileRecordWhatTheyName)
{
    Outcome list = run({ "--list" });
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::istringstream lines(list.out);
    std::vector<std::string> pairs;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        static const QRegularExpression keyValue(R"(^[a-z]+(\.[A-Za-z0-9]+)? = \S.*$)");
        EXPECT_TRUE(keyValue.match(QString::fromStdString(line)).hasMatch()) << line;
        pairs.push_back(line);
    }
    auto has = [&](const std::string& line) { return std::find(pairs.begin(), pairs.end(), line) != pairs.end(); };
    for (const char* line : { "driver.name = Vidolan Test Pattern", "video.format = 1920x1080 RGB24",
             "video.format = 640x480 MJPG", "compressor = none", "compressor = MJPG", "compressor.tables = ours",
             "compressor = FFV1", "compressor.slices = 16", "compressor = H264", "compressor.preset = veryfast",
             "sound.input = tone", "sound.format = 48000 Hz, 16 bit, stereo" })
        EXPECT_TRUE(has(line)) << line << " is not listed:\n" << list.out;

    const std::string pasted = "driver.name = Vidolan Test Pattern\n"
                               "video.format = 1920x1080 RGB24\n"
                               "compressor = MJPG\n"
                               "compressor.quality = 80\n"
                               "sound.input = tone\n"
                               "sound.format = 48000 Hz, 16 bit, stereo\n"
                               "session1.flags = 0x3\nsession1.frameRate = 10\nsession1.file1.limit = 3\n";
    Outcome o = run({ "--record", "--no-prompt", "--settings", QString::fromStdString(settings(pasted)) });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const QJsonArray streams
        = mediatools::ffprobeJson("-show_entries stream=codec_name,width,height,sample_rate,channels -of json "
            + mediatools::quoted(videos() / "Capture0.avi"))
              .value("streams")
              .toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams.at(0).toObject().value("codec_name").toString(), "mjpeg");
    EXPECT_EQ(streams.at(0).toObject().value("width").toInt(), 1920);
    EXPECT_EQ(streams.at(0).toObject().value("height").toInt(), 1080);
    EXPECT_EQ(streams.at(1).toObject().value("codec_name").toString(), "pcm_s16le");
    EXPECT_EQ(streams.at(1).toObject().value("sample_rate").toString(), "48000");
    EXPECT_EQ(streams.at(1).toObject().value("channels").toInt(), 2);
    EXPECT_EQ(mediatools::decodeErrors(videos() / "Capture0.avi"), "");
}

TEST_F(CommandLineTest, AFifoAsSettingsWaitsForItsWriterAndTheSampleReportsProgress)
{
    // No writer: the first SIGINT ends the wait at once (it used to be swallowed while open() blocked).
    const fs::path fifo = root() / "settings.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        QProcess process;
        start(process, { "--record", "--no-prompt", "--settings", QString::fromStdString(fifo) });
        QThread::msleep(2500);
        ::kill(pid_t(process.processId()), SIGINT);
        Outcome o = finish(process, 10000);
        EXPECT_EQ(o.exitCode, 2) << o.err;
        EXPECT_NE(o.err.find("waiting for " + fifo.string() + " to be written"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Stopped before the settings were read"), std::string::npos) << o.err;
    }
    // A writer that comes (with a byte order mark, as some editors write): read whole. At 2 frames a second
    // the sample's 5 frames take 2.5 s (with sound it records frames), and they are counted on standard error.
    QProcess process;
    start(process, { "--record", "--no-prompt", "--settings", QString::fromStdString(fifo) });
    writeFile(fifo,
        "\xEF\xBB\xBFsession1.flags = 0x3\nsession1.frameRate = 2\nsession1.file1.limit = 1\n"
        "options.flags = 0xE8\n");
    Outcome o = finish(process);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(QString::fromStdString(o.err).contains(
        QRegularExpression(R"(D:\\Capture0.avi \(~/Videos/Capture0.avi\): sample, [1-4] of 5 frames)")))
        << o.err;
    ASSERT_EQ(summaryLines(o.out).size(), 1u) << o.out;
}

// Nobody sees the timer window: a session waiting for its start says on standard error how long is left, every ten
// seconds in the last minute, and then records. Slow: it waits about 15 seconds of real time.
TEST_F(CommandLineTest, SlowAScheduledStartCountsDownOnStandardError)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(15);
    const std::string text = "session1.flags = 0x6\nsession1.file1.limit = 1\nsession1.timerHour = "
        + std::to_string(start.time().hour()) + "\nsession1.timerMinute = " + std::to_string(start.time().minute())
        + "\nsession1.timerSecond = " + std::to_string(start.time().second()) + "\n";
    Outcome o
        = run({ "--record", "--video-only", "--no-prompt", "--settings", QString::fromStdString(settings(text)) });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    static const QRegularExpression told(
        R"(^vidolan: session 1 starts at \[ xx/xx Any \]  \d\d:\d\d:\d\d, in (\d+) s\.$)",
        QRegularExpression::MultilineOption);
    std::vector<int> left;
    for (auto it = told.globalMatch(QString::fromStdString(o.err)); it.hasNext();)
        left.push_back(it.next().captured(1).toInt());
    // The first tick (about 15 s left), then at 10 s; each once, counting down.
    ASSERT_GE(left.size(), 2u) << o.err;
    EXPECT_GE(left.front(), 11) << o.err;
    EXPECT_LE(left.front(), 15) << o.err;
    EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << o.err;
    EXPECT_TRUE(std::adjacent_find(left.begin(), left.end()) == left.end()) << o.err;
    EXPECT_LE(left.back(), 10) << o.err;
    EXPECT_EQ(summaryLines(o.out).size(), 1u) << o.out;
}

// Slower (a time lapse samples and records at one frame a second): a test program of its own in ctest.
TEST_F(CommandLineTest, SlowTimeLapseWritesASubtitleSidecarThatFfmpegReads)
{
    Outcome o = run({ "--record", "--no-prompt", "--settings",
        QString::fromStdString(
            settings("session1.flags = 0xB\nsession1.frameRate = 1\nsession1.file1.limit = 2\n").string()) });
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<SummaryLine> lines = summaryLines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out;
    const fs::path avi = videos() / "Capture0.avi";
    const fs::path srt = videos() / "Capture0.srt";
    ASSERT_TRUE(fs::exists(srt));
    const int frames = videoFramesOf(avi);
    EXPECT_EQ(frames, lines[0].frames);
    ASSERT_GE(frames, 2);

    // One cue per frame, at the frame's play time (one frame a second), for as long as it plays.
    QJsonArray cues
        = mediatools::ffprobeJson("-show_entries packet=pts_time,duration_time -of json " + mediatools::quoted(srt))
              .value("packets")
              .toArray();
    ASSERT_EQ(cues.size(), frames);
    for (int i = 0; i < frames; ++i) {
        EXPECT_DOUBLE_EQ(cues.at(i).toObject().value("pts_time").toString().toDouble(), double(i));
        EXPECT_DOUBLE_EQ(cues.at(i).toObject().value("duration_time").toString().toDouble(), 1.0);
    }
    // The cue's text is the frame's stamp, as ffmpeg decodes it.
    mediatools::CommandResult text
        = mediatools::run("ffmpeg -nostdin -v error -i " + mediatools::quoted(srt) + " -f srt -");
    ASSERT_EQ(text.exitCode, 0) << text.output;
    static const QRegularExpression stamp(
        R"(^\w{3}, \w{3} \d{2}, \d{4} \d{2}:\d{2}:\d{2}[AP]M, #(\d+)$)", QRegularExpression::MultilineOption);
    int expected = 0;
    for (auto it = stamp.globalMatch(QString::fromStdString(text.output)); it.hasNext(); ++expected)
        EXPECT_EQ(it.next().captured(1).toInt(), expected);
    EXPECT_EQ(expected, frames) << text.output;

    // The AVI keeps its own stamp stream beside the video, as subtitles too: one cue a frame.
    const QJsonArray streams = mediatools::probeStreams(avi);
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams.at(1).toObject().value("codec_type").toString(), "subtitle");
    EXPECT_EQ(streams.at(1).toObject().value("codec_name").toString(), "subrip");
    EXPECT_EQ(streams.at(1).toObject().value("nb_read_packets").toString().toInt(), frames);
}

// The README's first recording, as the one command it shows.
TEST_F(CommandLineTest, SlowReadmeFirstRecordingAsOneCommand)
{
    const std::string readme = readFile(VIDOLAN_README);
    // The <( ) process substitution is bash syntax, so this goes through a script run by bash;
    // QProcess would hand it over as plain text.
    const std::string command = "vidolan --record --video-only --no-prompt --settings <(echo 'session1.flags = 0x2')";
    // Ties the test to the README: if the text there changes, this fails before a command is run
    // that it no longer shows.
    ASSERT_NE(readme.find(command), std::string::npos) << "the README shows another command";
    // As a user types it into bash, with our home and folders, and the program on the PATH.
    const fs::path script = writeFile(root() / "first.sh",
        "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM\n"
        "export HOME="
            + mediatools::quoted(root()) + " XDG_CONFIG_HOME=" + mediatools::quoted(root() / "config")
            + " XDG_VIDEOS_DIR=" + mediatools::quoted(videos()) + "\n"
            + "export PATH=" + mediatools::quoted(fs::path(VIDOLAN_BINARY).parent_path()) + ":\"$PATH\"\n"
            + "cd \"$HOME\"\n" + command + "\n");
    // The script exports the fixture's XDG_CONFIG_HOME, so the drivers file from SetUp still
    // selects the test pattern.
    mediatools::CommandResult r = mediatools::run("bash " + mediatools::quoted(script));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<SummaryLine> lines = summaryLines(r.output);
    ASSERT_EQ(lines.size(), 1u) << r.output;
    EXPECT_EQ(videoFramesOf(videos() / "Capture0.avi"), lines[0].frames);
    // The default session's 30 MB limit, less the reserve, filled by 230 KB frames.
    EXPECT_GT(fs::file_size(videos() / "Capture0.avi"), 30u * 1048576 - 524288);
}
