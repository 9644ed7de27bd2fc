/*
 * Checks that app::LoadPlatformSettings turns the "drives" and "drivers" files of the
 * configuration directory into a drive map and a driver list, and that a faulty line ends up in
 * problems while defaults apply. Each test lays out its own tree in a temporary directory, writes
 * both files and only then loads, because the files are read during that call.
 */
#include "app/PlatformSettings.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The paths point into dir, whose destructor deletes the tree, so dir must outlive the result. The
// "vidolan" directory is made here because the stream in write() does not create missing
// directories.
files::HostEnvironment scratch(const QTemporaryDir& dir)
{
    std::filesystem::path root = dir.path().toStdString();
    files::HostEnvironment env;
    env.home = root / "home";
    env.configHome = root / "config";
    env.videos = root / "videos";
    env.workingDirectory = root;
    std::filesystem::create_directories(env.home);
    std::filesystem::create_directories(env.configHome / "vidolan");
    return env;
}

void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
}

} // namespace

TEST(PlatformSettings, FilesChooseDrivesAndDrivers)
{
    QTemporaryDir dir;
    files::HostEnvironment env = scratch(dir);
    std::filesystem::path clips = env.home / "clips";
    std::filesystem::create_directories(clips);
    write(env.configHome / "vidolan" / "drives", "E: " + clips.string() + "\n");
    write(env.configHome / "vidolan" / "drivers", "none\ntestpattern overlay\n");

    app::PlatformSettings settings = app::LoadPlatformSettings(env);
    EXPECT_TRUE(settings.problems.empty());
    // Drive indices count from A as 0, so E is 4.
    EXPECT_EQ(settings.drives->GetPathDriveIndex("E:\\a.avi"), 4);
    EXPECT_EQ(settings.drives->hostPath("E:\\a.avi")->path, clips / "a.avi");
    // A line's position is the driver number: "none" on the first line leaves slot 0 empty, and
    // the test pattern on the second takes slot 1.
    EXPECT_EQ(settings.drivers->at(0), nullptr);
    ASSERT_NE(settings.drivers->at(1), nullptr);
    EXPECT_EQ(settings.drivers->at(1)->name, "Vidolan Test Pattern");
}

TEST(PlatformSettings, FaultyFilesAreReportedByLineAndTheDefaultsApply)
{
    QTemporaryDir dir;
    files::HostEnvironment env = scratch(dir);
    write(env.configHome / "vidolan" / "drives", "E: relative/dir\n");
    write(env.configHome / "vidolan" / "drivers", "testpattern\nwebcam please\n");

    app::PlatformSettings settings = app::LoadPlatformSettings(env);
    // Asserted, because the next lines index both entries.
    ASSERT_EQ(settings.problems.size(), 2u);
    EXPECT_NE(settings.problems[0].find("line 1"), std::string::npos) << settings.problems[0];
    EXPECT_NE(settings.problems[1].find("line 2"), std::string::npos) << settings.problems[1];
    EXPECT_EQ(settings.drives->GetPathDriveIndex("C:\\x.avi"), 2);
    EXPECT_EQ(settings.drives->hostPath("C:\\x.avi")->path, env.home / "x.avi");
    EXPECT_NE(settings.drivers, nullptr);
}
