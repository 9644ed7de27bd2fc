/*
 * Checks which directory each drive letter stands for: the defaults, the user's "drives" file,
 * broken versions of that file, and the environment the defaults are built from. loadDriveMap()
 * reads the file from the settings folder, while parseDriveMap() takes the text directly; both
 * return a map together with a problem, and the map is usable even when the problem is set. Most
 * tests work on the directories in the fixture's m_env, but the last one changes a variable of the
 * real process and has to restore it.
 */
#include "platform/fs/DriveMap.h"

#include "ScratchHome.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using files::DriveMap;

TEST_F(ScratchHome, DefaultsCreateTheVideosDirectory)
{
    // Makes sure that the directory found below was created by defaults() and did not exist
    // before.
    ASSERT_FALSE(std::filesystem::exists(m_env.videos));
    DriveMap map = DriveMap::defaults(m_env);
    // An index is the letter's distance from A: C is 2, D is 3 and Z is 25.
    EXPECT_EQ(map.directory(2), m_env.home);
    EXPECT_EQ(map.directory(3), m_env.videos);
    EXPECT_EQ(map.directory(25), std::filesystem::path("/"));
    EXPECT_TRUE(std::filesystem::is_directory(m_env.videos));
    for (int i = 0; i < files::DriveCount; ++i)
        EXPECT_EQ(map.isMapped(i), i == 2 || i == 3 || i == 25) << i;
    EXPECT_EQ(files::settingsFolder(m_env), m_env.configHome / "vidolan");
}

TEST_F(ScratchHome, NoFileMeansDefaultsAndAFileChangesThem)
{
    files::DriveMapLoad absent = files::loadDriveMap(m_env);
    EXPECT_TRUE(absent.problem.ok()) << absent.problem.text();
    EXPECT_EQ(absent.map, DriveMap::defaults(m_env));

    // Without this removal the check further down, that no Videos directory appears, could not
    // pass.
    ASSERT_TRUE(std::filesystem::remove(m_env.videos)); // made by the defaults just now
    std::filesystem::create_directories(files::settingsFolder(m_env));
    // The lines mix a comment, a blank line, either letter case, a CRLF ending, leading spaces, a
    // tab and a trailing slash. The unnamed stream closes at the end of the statement, before the
    // file is loaded.
    std::ofstream(files::settingsFolder(m_env) / "drives") << "# my drives\n"
                                                           << "\n"
                                                           << "e: /mnt/usb/capture/\r\n"
                                                           << "  D:\t~/Recordings\n"
                                                           << "C:\n"
                                                           << "Y: ~\n";
    files::DriveMapLoad loaded = files::loadDriveMap(m_env);
    EXPECT_TRUE(loaded.problem.ok()) << loaded.problem.text();
    EXPECT_EQ(loaded.map.directory(4), std::filesystem::path("/mnt/usb/capture"));
    EXPECT_EQ(loaded.map.directory(3), m_env.home / "Recordings");
    // A letter with nothing after its colon removes the default mapping.
    EXPECT_FALSE(loaded.map.isMapped(2));
    EXPECT_EQ(loaded.map.directory(24), m_env.home);
    EXPECT_EQ(loaded.map.directory(25), std::filesystem::path("/")); // untouched default
    EXPECT_FALSE(std::filesystem::exists(m_env.videos)); // D: moved away, so no Videos directory appears
    EXPECT_EQ(files::parseDriveMap("E:/mnt\n", m_env, "drives").map.directory(4), std::filesystem::path("/mnt"));
}

TEST_F(ScratchHome, MalformedFileNamesItsLineAndFallsBack)
{
    using namespace std::string_literals;
    struct Case {
        // A std::string, because the first text contains a NUL: the s suffix keeps the full
        // length, where a plain C string would end at "Vid".
        std::string text;
        const char* mentions;
    };
    const Case cases[] = {
        // The system would end the path at the NUL and record into ~/Vid.
        { "D: ~/Vid\0eos\n"s, "drive D: holds the control character 0x00" },
        { "E: /mnt/a\x01"
          "b\n",
            "drive E: holds the control character 0x01" },
        { "E: /mnt/a\tb\n", "drive E: holds the control character 0x09" },
        { "E: /mnt/a\x7F\n", "drive E: holds the control character 0x7F" },
        { "E: /mnt\nEE: /x\n", "line 2" },
        { "# c\n\nE /mnt\n", "line 3" },
        { "E: /mnt\n:\n", "line 2" },
        { "E: mnt/usb\n", "must be absolute" },
        { "E: /a\nF: /b\ne: /c\n", "drive E: is set a second time" },
        { "1: /a\n", "line 1" },
    };
    for (const auto& c : cases) {
        files::DriveMapLoad load = files::parseDriveMap(c.text, m_env, "/cfg/drives");
        const std::string& why = load.problem.text();
        EXPECT_EQ(load.problem.code(), platform::Code::InvalidArgument) << c.text;
        EXPECT_NE(why.find(c.mentions), std::string::npos) << c.text << " -> " << why;
        // The third argument of parseDriveMap() serves as the file's name in the message.
        EXPECT_NE(why.find("/cfg/drives"), std::string::npos) << why;
        EXPECT_EQ(load.map, DriveMap::defaults(m_env)) << c.text; // nothing of the bad file is kept
    }
}

TEST(HostEnvironment, XdgDirectories)
{
    EXPECT_EQ(files::videosDirFromUserDirs("# x\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/home/ann"),
        std::filesystem::path("/home/ann/Filme"));
    EXPECT_EQ(
        files::videosDirFromUserDirs("XDG_VIDEOS_DIR=\"/srv/v\"\n", "/home/ann"), std::filesystem::path("/srv/v"));
    EXPECT_EQ(files::videosDirFromUserDirs("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ann"), std::filesystem::path());
    // A value without quotes is not accepted and gives an empty path, just as a missing entry
    // does.
    EXPECT_EQ(files::videosDirFromUserDirs("XDG_VIDEOS_DIR=$HOME/Filme\n", "/home/ann"), std::filesystem::path());

    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv(), which may invalidate the pointer getenv() returned; after that
    // oldConfig only tells whether the variable was set.
    std::string saved = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", "/tmp/vidolan-config", 1);
    EXPECT_EQ(files::settingsFolder(files::HostEnvironment::fromProcess()),
        std::filesystem::path("/tmp/vidolan-config/vidolan"));
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    files::HostEnvironment env = files::HostEnvironment::fromProcess();
    // A relative value counts as not set, so the result is .config in the home directory.
    EXPECT_EQ(env.configHome, env.home / ".config");
    // Unset and empty are different states, so a variable that did not exist is removed again and
    // not set to "".
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
