/*
 * Checks that session settings, capture options and a recording's set-up survive the trip to a
 * text file and back, and that a bad file changes nothing in memory. Most tests write a file in a
 * temporary folder, load it, then compare the global sessionTable and CaptureOptions with what was
 * expected; others call FormatSettings and ParseSettings directly on text. Those globals are
 * shared by all the tests here, so the fixture resets them before and after each one. Some tests
 * also change the process's locale or HOME and must put it back before they end.
 */
#include "config/SettingsFile.h"

#include "config/CaptureOptions.h"
#include "config/SessionTable.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <locale>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads up to the first zero byte, so slot i must hold a terminator. Anything after that byte is
// not compared.
std::string name(const config::SessionInfo& r, int i)
{
    return std::string(r.fileNames[i].data());
}

// The text must be shorter than the slot, because nothing here cuts it off. The longest name used
// in these tests is 127 bytes.
void setName(config::SessionInfo& r, int i, const std::string& text)
{
    // Clearing first supplies the terminator and wipes the tail of a longer earlier name: "b" over
    // "abc" would otherwise read back as "bbc".
    r.fileNames[i].fill('\0');
    std::memcpy(r.fileNames[i].data(), text.data(), text.size());
}

// Uses EXPECT rather than ASSERT throughout, so one run reports each field that differs instead of
// stopping at the first.
void expectSame(const config::SessionInfo& a, const config::SessionInfo& b)
{
    EXPECT_EQ(a.fileCount, b.fileCount);
    EXPECT_EQ(a.frameRate, b.frameRate); // exactly: the file keeps every bit of the number
    // Goes over all the slots, not just the first fileCount, because the names and limits of
    // unused slots are kept in the file too. With fileCount 4, the fifth slot is still compared.
    for (int i = 0; i < config::MaxSessionFiles; ++i) {
        EXPECT_EQ(name(a, i), name(b, i)) << "slot " << i;
        EXPECT_EQ(a.fileLimits[i], b.fileLimits[i]) << "slot " << i;
    }
    EXPECT_EQ(a.maxSessionMinutes, b.maxSessionMinutes);
    EXPECT_EQ(a.timerDevice, b.timerDevice);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.timerMonth, b.timerMonth);
    EXPECT_EQ(a.timerDate, b.timerDate);
    EXPECT_EQ(a.timerWeekday, b.timerWeekday);
    EXPECT_EQ(a.timerHour, b.timerHour);
    EXPECT_EQ(a.timerMinute, b.timerMinute);
    EXPECT_EQ(a.timerSecond, b.timerSecond);
}

void expectSame(const config::CaptureOptionsRecord& a, const config::CaptureOptionsRecord& b)
{
    EXPECT_EQ(a.optionFlags, b.optionFlags);
    EXPECT_EQ(a.audioInterleaveSeconds, b.audioInterleaveSeconds);
    EXPECT_EQ(a.statusDisplay, b.statusDisplay);
    EXPECT_EQ(a.videoBufferCount, b.videoBufferCount);
    EXPECT_EQ(a.audioBufferCount, b.audioBufferCount);
    EXPECT_EQ(a.cycleCount, b.cycleCount);
    EXPECT_EQ(a.warnAfterSeconds, b.warnAfterSeconds);
}

// Every field away from its start-up value, with names that need care.
void fillNonDefault(config::SessionInfo& r, config::CaptureOptionsRecord& o)
{
    r.fileCount = 4;
    // A third has no finite decimal form, so a writer that rounds to a few digits would read back
    // a different double and fail the exact comparison in expectSame.
    r.frameRate = 10.0 / 3.0;
    setName(r, 0, "/home/me/Vidéos/run 1.avi");
    // Blanks at the ends would be lost if the parser trimmed the value like the space around "=",
    // and the next name would lose its own quotes if they were taken for the file's quoting.
    setName(r, 1, " leading and trailing ");
    setName(r, 2, "\"quoted\"");
    // 127 bytes is the longest name a file may give; the bad-line test below shows 128 being
    // refused.
    setName(r, 3, std::string(127, 'x'));
    setName(r, 4, "");
    // Gives 1, 1001, 2001, 3001 and 4001: the first is the lowest limit accepted, and as no two
    // are equal, a mix-up between slots shows.
    for (int i = 0; i < config::MaxSessionFiles; ++i)
        r.fileLimits[i] = 1 + 1000 * i;
    r.maxSessionMinutes = 90;
    r.timerDevice = 10;
    r.flags
        = config::SessionTimeLimit | config::SessionEnabled | config::SessionTimerEnabled | config::SessionSecsPerFrame;
    // Month, date, weekday, hour and minute all sit at the top of their accepted ranges, so a
    // bound that is one too strict would reject the saved file. Hour 24 is no clock hour: it means
    // any hour.
    r.timerMonth = 12;
    r.timerDate = 31;
    r.timerWeekday = 7;
    r.timerHour = 24;
    r.timerMinute = 59;
    r.timerSecond = 58;
    o.optionFlags = config::OptPreallocate | config::OptSampleHeader | config::OptSetCapturedRate;
    o.audioInterleaveSeconds = 1.25;
    o.statusDisplay = config::StatusTitleBar;
    // These counts touch the ends of their ranges: 1000 and 9999 are the highest video buffer and
    // cycle counts accepted, 0 the lowest audio buffer count.
    o.videoBufferCount = 1000;
    o.audioBufferCount = 0;
    o.cycleCount = 9999;
    o.warnAfterSeconds = 86400;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened yields an empty
// string, so a caller sees no difference between a missing file and an empty one.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the caller goes on to load it. An existing file is cut to nothing first.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads numbers with ',' as the decimal point, as many European locales do.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The grouping string holds sizes as character values, so "\3" means groups of three digits
    // and not the character 3. A stream using this facet writes 1234 as 1.234.
    std::string do_grouping() const override { return "\3"; }
};

// Gives each test its own empty home folder and fresh global settings, so no test depends on
// another or touches the settings of the user running it.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so nothing is ever written
        // under an empty path.
        ASSERT_TRUE(m_dir.isValid());
        m_env.home = m_dir.path().toStdString();
        // Only the path is set; the folder is not created. The first test relies on this to prove
        // that saving makes it.
        m_env.configHome = m_env.home / "config";
        config::SetSessionDefaults();
        config::SetCaptureOptionDefaults();
        // Set after the defaults so that the tests start from known counts whatever the defaults
        // do with them. All three values lie within the ranges the parser accepts.
        config::CaptureOptions.videoBufferCount = 32;
        config::CaptureOptions.audioBufferCount = 6;
        config::CaptureOptions.cycleCount = 1;
    }

    void TearDown() override
    {
        config::SetSessionDefaults();
        config::SetCaptureOptionDefaults();
    }

    fs::path settingsPath() const { return config::SettingsFilePath(m_env); }

    // Deletes the folder and all that the test wrote in it when the fixture is destroyed.
    QTemporaryDir m_dir;
    files::HostEnvironment m_env;
};

} // namespace

TEST_F(SettingsFileTest, SavedValuesComeBackExactlyAndTheFolderIsMadeWhenMissing)
{
    // A missing file has a status of its own, apart from Ok and Error, so a first start is not
    // reported as a failure.
    EXPECT_EQ(config::LoadSettings(m_env).status, config::SettingsStatus::NoFile);

    fillNonDefault(config::sessionTable[0], config::CaptureOptions);
    // Copies are needed because the load further down writes into the same globals that were
    // saved.
    const config::SessionInfo saved = config::sessionTable[0];
    const config::CaptureOptionsRecord savedOptions = config::CaptureOptions;
    ASSERT_FALSE(fs::exists(m_env.configHome));
    const config::SettingsResult save = config::SaveSettings(m_env);
    ASSERT_EQ(save.status, config::SettingsStatus::Ok) << save.message;
    EXPECT_EQ(save.path, m_env.configHome / "vidolan" / "settings");
    EXPECT_TRUE(fs::is_regular_file(save.path));

    // Without this reset the globals would still hold the saved values, and a load that did
    // nothing would pass.
    config::SetSessionDefaults();
    config::SetCaptureOptionDefaults();
    const config::SettingsResult load = config::LoadSettings(m_env);
    ASSERT_EQ(load.status, config::SettingsStatus::Ok) << load.message;
    expectSame(config::sessionTable[0], saved);
    expectSame(config::CaptureOptions, savedOptions);
}

TEST_F(SettingsFileTest, NumbersUseAPointWhateverTheLocale)
{
    // The locale object takes ownership of the facet, so the bare new is not a leak. The comma
    // locale has to be in place before the formatter runs, since streams pick up the global locale
    // when they are constructed.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    config::sessionTable[0].frameRate = 12.5;
    config::CaptureOptions.audioInterleaveSeconds = 0.75;
    config::CaptureOptions.cycleCount = 1234;
    config::CaptureOptions.warnAfterSeconds = 30;
    // Under this locale an ordinary stream would give 12,5 and 1.234. The expected texts 12.5 and
    // 1234 therefore show that neither the decimal comma nor the grouping reaches the file.
    const std::string text = config::FormatSettings(config::sessionTable, config::CaptureOptions);
    EXPECT_NE(text.find("session1.frameRate = 12.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("options.audioInterleaveSeconds = 0.75\n"), std::string::npos) << text;
    EXPECT_NE(text.find("options.cycleCount = 1234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("options.warnAfterSeconds = 30\n"), std::string::npos) << text;

    const std::string error = config::ParseSettings(
        "session1.frameRate = 1.25\n", "settings", config::sessionTable, config::CaptureOptions);
    // Restored before the remaining checks. Only EXPECTs come between the change and this line: an
    // ASSERT could leave the test early and pass the comma locale on to later tests.
    std::locale::global(previous);
    EXPECT_EQ(error, "");
    EXPECT_EQ(config::sessionTable[0].frameRate, 1.25);
}

TEST_F(SettingsFileTest, KeysMissingFromTheFileKeepTheirValues)
{
    // This and the next value differ from what the file mentions and are set before loading, so a
    // loader that reset everything to defaults before applying the file would be caught.
    config::sessionTable[0].timerHour = 7;
    config::CaptureOptions.statusDisplay = config::StatusNone;
    // The text also covers tolerated layout: a comment, an empty line, blanks around the key and
    // value, and a carriage return before the line end. The flags are hexadecimal: 0x104 is 0x100
    // plus 0x4, which are the two options checked below.
    writeFile(settingsPath(),
        "# only two keys\n"
        "\n"
        "  session1.fileCount   =   3  \r\n"
        "options.flags = 0x104\n");
    const config::SettingsResult load = config::LoadSettings(m_env);
    ASSERT_EQ(load.status, config::SettingsStatus::Ok) << load.message;
    EXPECT_EQ(config::sessionTable[0].fileCount, 3);
    // 0x100 is the sample-header option: files keep its flag, not its name, so older files load unchanged.
    EXPECT_EQ(config::CaptureOptions.optionFlags, config::OptPromptBeforeCapture | config::OptSampleHeader);
    EXPECT_EQ(config::sessionTable[0].timerHour, 7);
    EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusNone);
    EXPECT_EQ(config::sessionTable[0].frameRate, 29.97);
    EXPECT_EQ(name(config::sessionTable[0], 0), "D:\\Capture0.avi");
}

TEST_F(SettingsFileTest, ABadLineRejectsTheWholeFileNamingItsLine)
{
    // A line that must be refused, and the part of the error message after the file name and line
    // number.
    struct Case {
        std::string badLine;
        std::string why;
    };
    // The repeated-key case works only because the loop writes a good session1.file1.name line
    // before it. Numbers fail in two ways: 2147483647 fits an int and is reported as out of range,
    // while 99999999999 does not fit and is reported as not a whole number.
    const Case cases[] = {
        { "session1.fileCount", "expected \"key = value\"" },
        { "session2.fileCount = 1", "unknown key \"session2.fileCount\"" },
        { "session1.file1.name = /again.avi", "\"session1.file1.name\" is given twice" },
        { "session1.fileCount = 6", "\"session1.fileCount\" must be 1 to 5" },
        { "session1.fileCount = 0", "\"session1.fileCount\" must be 1 to 5" },
        { "session1.fileCount = 2x", "\"session1.fileCount\" is not a whole number" },
        { "session1.file3.limit = 0", "\"session1.file3.limit\" must be 1 or more" },
        { "session1.file1.limit = 99999999999", "\"session1.file1.limit\" is not a whole number" },
        { "session1.maxSessionMinutes = -1", "\"session1.maxSessionMinutes\" must be 0 or more" },
        { "session1.timerDevice = 11", "\"session1.timerDevice\" must be 0 to 10" },
        { "session1.timerMonth = 13", "\"session1.timerMonth\" must be 0 to 12" },
        { "session1.timerDate = 32", "\"session1.timerDate\" must be 0 to 31" },
        { "session1.timerWeekday = 8", "\"session1.timerWeekday\" must be 0 to 7" },
        { "session1.timerHour = 25", "\"session1.timerHour\" must be 0 to 24" },
        { "session1.timerMinute = 60", "\"session1.timerMinute\" must be 0 to 59" },
        { "session1.timerSecond = -1", "\"session1.timerSecond\" must be 0 to 59" },
        { "session1.flags = 0x10", "\"session1.flags\" holds unknown flags" },
        { "options.flags = 1", "\"options.flags\" holds unknown flags" },
        { "options.statusDisplay = 3", "\"options.statusDisplay\" must be 0 to 2" },
        { "options.warnAfterSeconds = -1", "\"options.warnAfterSeconds\" must be 0 to 86400" },
        { "options.audioInterleaveSeconds = 0,5", "\"options.audioInterleaveSeconds\" is not a number" },
        { "options.audioInterleaveSeconds = 0", "\"options.audioInterleaveSeconds\" must be 0.25 to 2" },
        { "options.audioInterleaveSeconds = 100000", "\"options.audioInterleaveSeconds\" must be 0.25 to 2" },
        { "options.videoBufferCount = -1", "\"options.videoBufferCount\" must be 0 to 1000" },
        { "options.videoBufferCount = 2147483647", "\"options.videoBufferCount\" must be 0 to 1000" },
        { "options.audioBufferCount = -5", "\"options.audioBufferCount\" must be 0 to 100" },
        { "options.cycleCount = 2147483647", "\"options.cycleCount\" must be 0 to 9999" },
        { "options.cycleCount = -1", "\"options.cycleCount\" must be 0 to 9999" },
        { "session1.frameRate = nan", "\"session1.frameRate\" is not a number" },
        { "session1.frameRate = 1e999", "\"session1.frameRate\" is not a number" },
        // The session page's own range: a file cannot ask for more than any dialog lets through.
        { "session1.frameRate = 10000", "\"session1.frameRate\" must be 1 to 1000 frames per second" },
        { "session1.frameRate = -1", "\"session1.frameRate\" must be 1 to 1000 frames per second" },
        // 0 recorded at the driver's 15 fps; 0.0001 would sample for 50,000 s.
        { "session1.frameRate = 0", "\"session1.frameRate\" must be 1 to 1000 frames per second" },
        { "session1.frameRate = 0.0001", "\"session1.frameRate\" must be 1 to 1000 frames per second" },
        { "options.cycleCount =", "\"options.cycleCount\" is not a whole number" },
        { "session1.file2.name = " + std::string(128, 'n'), "\"session1.file2.name\" is longer than 127 bytes" },
        // A recording's set-up: its form and ranges here; what exists, the main window checks.
        { "video.format = 1920 x 1080 RGB24",
            "\"video.format\" is not \"width x height pixel format\" (as in 1920x1080 RGB24)" },
        { "video.format = 0x1080 RGB24", "\"video.format\" must have sides of 1 to 16384 pixels" },
        { "compressor.quality = 101", "\"compressor.quality\" must be 0 to 100" },
        { "compressor.keyFrameEvery = -1", "\"compressor.keyFrameEvery\" must be 0 to 100000" },
        { "compressor.dataRate = 2000001", "\"compressor.dataRate\" must be 0 to 2000000" },
        { "compressor.tables =", "\"compressor.tables\" needs a value" },
        { "compressor.bad-name = 1", "unknown key \"compressor.bad-name\"" },
        { "sound.format = 96000 Hz, 16 bit, stereo", "\"sound.format\" must have a rate of 8000 to 48000 Hz" },
        { "sound.format = 48000 Hz, 24 bit, stereo", "\"sound.format\" must have 8 or 16 bits" },
        { "sound.format = 48000 Hz, 16 bit, 6 channels", "\"sound.format\" must be mono or stereo" },
        { "sound.format = 48000, 16, 2",
            "\"sound.format\" is not \"rate Hz, bits bit, mono or stereo\" (as in 48000 Hz, 16 bit, stereo)" },
        { "driver.name =", "\"driver.name\" needs a driver's name" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badLine);
        config::SetSessionDefaults();
        config::SetCaptureOptionDefaults();
        config::CaptureOptions.videoBufferCount = 32;
        // Good lines before the bad one must not be applied either.
        writeFile(settingsPath(),
            "# header\n"
            "session1.file4.limit = 7\n"
            "session1.file1.name = /changed.avi\n"
            "session1.file5.limit = 9\n"
                + c.badLine + "\n" + "session1.timerHour = 5\n");
        const config::SettingsResult load = config::LoadSettings(m_env);
        EXPECT_EQ(load.status, config::SettingsStatus::Error);
        EXPECT_EQ(load.message, settingsPath().string() + ", line 5: " + c.why);
        // 60 and 70 are the default limits of slots four and five; the file's 7 and 9 would appear
        // here if lines were applied as they were read.
        EXPECT_EQ(config::sessionTable[0].fileLimits[3], 60);
        EXPECT_EQ(config::sessionTable[0].fileLimits[4], 70);
        EXPECT_EQ(name(config::sessionTable[0], 0), "D:\\Capture0.avi");
        EXPECT_EQ(config::CaptureOptions.videoBufferCount, 32);
        // The good line after the bad one must not take effect either, so the hour stays 0 and not
        // 5.
        EXPECT_EQ(config::sessionTable[0].timerHour, 0);
    }
}

TEST_F(SettingsFileTest, ARecordingsSetUpIsWrittenAndReadBackWithTheLineOfEachKey)
{
    config::CaptureSetup setup;
    setup.driverName = " USB Camera "; // blanks of its own are kept by quotes
    setup.driverNode = "/dev/video2";
    setup.videoFormat = config::VideoFormatSetting { 1920, 1080, "MJPG" };
    setup.compressor = "H264";
    setup.quality = 80;
    setup.keyFrameEvery = 30;
    setup.dataRate = 0;
    // Each pair becomes a key of its own, made of "compressor." and the first string, so this one
    // is written as compressor.preset.
    setup.compressorSettings = { { "preset", "ultrafast" } };
    setup.soundInput = "hw:CARD=Loopback,DEV=1";
    setup.soundFormat = config::SoundFormatSetting { 48000, 16, 2 };
    // Working on copies keeps the two parses below from changing the global table and options.
    config::SessionArray sessions = config::sessionTable;
    config::CaptureOptionsRecord options = config::CaptureOptions;
    const std::string text = config::FormatSettings(sessions, options, setup);
    // The leading line break in the search text makes sure that the key starts its line rather
    // than ending some longer key.
    EXPECT_NE(text.find("\nvideo.format = 1920x1080 MJPG\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsound.format = 48000 Hz, 16 bit, stereo\n"), std::string::npos) << text;

    config::CaptureSetup back;
    ASSERT_EQ(config::ParseSettings(text, "f", sessions, options, back), "");
    EXPECT_EQ(back.driverName, setup.driverName);
    EXPECT_EQ(back.driverNode, setup.driverNode);
    EXPECT_EQ(back.videoFormat, setup.videoFormat);
    EXPECT_EQ(back.compressor, setup.compressor);
    EXPECT_EQ(back.quality, setup.quality);
    EXPECT_EQ(back.keyFrameEvery, setup.keyFrameEvery);
    EXPECT_EQ(back.dataRate, setup.dataRate);
    EXPECT_EQ(back.compressorSettings, setup.compressorSettings);
    EXPECT_EQ(back.soundInput, setup.soundInput);
    EXPECT_EQ(back.soundFormat, setup.soundFormat);
    // The lines, for the main window's messages about what is not there.
    EXPECT_EQ(back.lines.at("driver.name"), 2);
    // Line numbers count from 1. The six lines between 2 and 9 match the values set between driver
    // name and preset: node, format, compressor, quality, key frames and data rate. If a key had
    // no entry, at() would throw and fail the test.
    EXPECT_EQ(back.lines.at("compressor.preset"), 9);

    // A file without set-up keys (every file written before them) leaves the set-up alone.
    config::CaptureSetup none;
    // Uses a fresh set-up, as the one read above already holds values and could not show that
    // nothing was added.
    ASSERT_EQ(config::ParseSettings("session1.fileCount = 2\n", "f", sessions, options, none), "");
    EXPECT_TRUE(none.empty());
}

TEST_F(SettingsFileTest, AFileNameStartingWithTildeIsInTheHomeFolder)
{
    const QByteArray home = qgetenv("HOME");
    // ParseSettings is given no HostEnvironment, so the home folder must come from the process's
    // HOME variable and not from m_env.home.
    qputenv("HOME", "/home/someone");
    config::SessionArray sessions = config::sessionTable;
    config::CaptureOptionsRecord options = config::CaptureOptions;
    // The second name has its tilde in the middle, where it is an ordinary character and must
    // stay.
    EXPECT_EQ(config::ParseSettings("session1.file1.name = ~/Videos/night.avi\nsession1.file2.name = D:\\~x.avi\n", "f",
                  sessions, options),
        "");
    // Put back before the checks so that a failure cannot leave the made-up home to later tests.
    qputenv("HOME", home);
    EXPECT_EQ(name(sessions[0], 0), "/home/someone/Videos/night.avi");
    EXPECT_EQ(name(sessions[0], 1), "D:\\~x.avi");
}

TEST_F(SettingsFileTest, SavingReplacesTheOldFileWholeAndAFailedRenameKeepsWhatWasThere)
{
    // The old file is 5001 bytes long. Whatever a save left of it would make the comparison with
    // the freshly formatted text fail.
    writeFile(settingsPath(), std::string(5000, '#') + "\n");
    config::sessionTable[0].timerMinute = 42;
    ASSERT_EQ(config::SaveSettings(m_env).status, config::SettingsStatus::Ok);
    const std::string text = readFile(settingsPath());
    EXPECT_EQ(text, config::FormatSettings(config::sessionTable, config::CaptureOptions));
    // A temporary file that only its owner may read would keep those permissions through the
    // rename, so the result is checked to be readable by others.
    EXPECT_EQ(fs::status(settingsPath()).permissions() & fs::perms::others_read, fs::perms::others_read);

    // A directory in the file's place cannot be renamed over: the save fails with the reason and the
    // temporary file goes.
    fs::remove(settingsPath());
    // The old file has to go first, as a directory cannot be created over it. The inner folder
    // shows afterwards that the failed save did not clear the directory away.
    fs::create_directories(settingsPath() / "keep");
    const config::SettingsResult save = config::SaveSettings(m_env);
    EXPECT_EQ(save.status, config::SettingsStatus::Error);
    // rfind with start 0 can match only at the beginning, so this tests the prefix. The system's
    // reason after it may vary and is not compared.
    EXPECT_EQ(save.message.rfind("Cannot save the settings to " + settingsPath().string() + ": ", 0), 0u)
        << save.message;
    EXPECT_TRUE(fs::is_directory(settingsPath() / "keep"));
    int entries = 0;
    // The only entry allowed beside the failed save is the directory itself; a leftover temporary
    // file would raise the count to 2.
    for (const auto& entry : fs::directory_iterator(settingsPath().parent_path())) {
        ++entries;
        EXPECT_EQ(entry.path(), settingsPath());
    }
    EXPECT_EQ(entries, 1);

    // And reading a directory is an error, not an empty file.
    EXPECT_EQ(config::LoadSettings(m_env).status, config::SettingsStatus::Error);
    // 42 was set in memory before the first save, and neither the failed save nor the failed load
    // may disturb it.
    EXPECT_EQ(config::sessionTable[0].timerMinute, 42);
}

TEST_F(SettingsFileTest, AFrameRateIsCheckedAgainstItsSessionsKindWhereverTheKindIsGiven)
{
    // An hour between frames is a time lapse's rate, and too many frames a second for any other session.
    writeFile(settingsPath(), "session1.frameRate = 3600\nsession1.flags = 0x8\n");
    // The rate stands one line before the flag that allows it, so it can be judged only once the
    // whole file has been read. Checked on its own line, 3600 would break the limit of 1000.
    EXPECT_EQ(config::LoadSettings(m_env).status, config::SettingsStatus::Ok);
    EXPECT_DOUBLE_EQ(config::sessionTable[0].frameRate, 3600.0);

    writeFile(settingsPath(), "session1.flags = 0x0\n");
    const config::SettingsResult load = config::LoadSettings(m_env);
    EXPECT_EQ(load.status, config::SettingsStatus::Error);
    EXPECT_EQ(
        load.message, settingsPath().string() + ", line 1: \"session1.frameRate\" must be 1 to 1000 frames per second");
    // The rejected file leaves the flags of the first load in place, so rate and flags still
    // agree.
    EXPECT_EQ(config::sessionTable[0].flags, 0x8);
}

TEST_F(SettingsFileTest, AByteOrderMarkIsSkippedAndOnlyAtTheStart)
{
    // The three bytes are the UTF-8 byte order mark. The last escape ends at the s of session1
    // because s is not a hexadecimal digit.
    writeFile(settingsPath(), "\xEF\xBB\xBFsession1.fileCount = 2\n");
    const config::SettingsResult load = config::LoadSettings(m_env);
    ASSERT_EQ(load.status, config::SettingsStatus::Ok) << load.message;
    EXPECT_EQ(config::sessionTable[0].fileCount, 2);

    // On the second line the same bytes belong to the key, which makes it unknown. The good first
    // line is dropped with it, so fileCount stays 2 and does not become 3.
    writeFile(settingsPath(), "session1.fileCount = 3\n\xEF\xBB\xBFsession1.flags = 0x2\n");
    EXPECT_EQ(config::LoadSettings(m_env).status, config::SettingsStatus::Error);
    EXPECT_EQ(config::sessionTable[0].fileCount, 2);
}

TEST_F(SettingsFileTest, AFifoIsReadFromItsWriterAndItsWaitCanBeGivenUp)
{
    const fs::path fifo = fs::path(m_dir.path().toStdString()) / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No writer: the wait neither blocks in open() nor takes the missing writer as an empty file.
    int calls = 0;
    const auto started = std::chrono::steady_clock::now();
    // The callback says whether to go on waiting. It returns true for calls 1 and 2 and false for
    // the third, and the count of exactly 3 shows that it is not asked again after refusing.
    const config::SettingsResult given = config::LoadSettingsFile(fifo, [&] { return ++calls < 3; });
    // A wide margin for slow machines; the point is that the call returns at all. The steady clock
    // is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(given.status, config::SettingsStatus::Error);
    EXPECT_EQ(given.message, "Stopped before the settings were read from " + fifo.string() + ".");

    // A writer that comes late and writes in two parts is read whole.
    std::thread writer([&] {
        // Gives the loader time to start waiting before any writer has opened the pipe.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::ofstream out(fifo, std::ios::binary);
        // The flush sends the first part alone. During the pause that follows the pipe is empty
        // but still open, which the reader must not take for the end; the end comes when the
        // stream closes as the lambda returns.
        out << "session1.fileCount = 4\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        out << "session1.flags = 0x2\n";
    });
    const config::SettingsResult read = config::LoadSettingsFile(fifo, [] { return true; });
    // Joined before the ASSERT, because leaving the test with a thread still joinable would
    // terminate the whole program.
    writer.join();
    ASSERT_EQ(read.status, config::SettingsStatus::Ok) << read.message;
    EXPECT_EQ(config::sessionTable[0].fileCount, 4);
    EXPECT_EQ(config::sessionTable[0].flags, config::SessionEnabled);
}
