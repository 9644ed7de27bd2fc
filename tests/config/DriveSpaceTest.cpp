/*
 * Checks how paths become drive numbers and how free bytes become the whole megabytes shown to the
 * user. Most tests install made-up drives in the global config::programDrives and set free space
 * through a table; the last one leaves the global empty and checks the drives built from the
 * user's environment.
 */
#include "config/DriveSpace.h"

#include "MadeUpDrives.h"
#include "platform/fs/DriveMap.h"

#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

// C: and D: on made-up directories whose free space the test decides; the program works in D:.
class DriveSpaceTest : public ::testing::Test {
protected:
    void SetUp() override { config::programDrives = madeUpDrives(m_free); }

    // The drives keep a reference to m_free, so they are let go before the fixture and its table
    // are destroyed.
    void TearDown() override { config::programDrives.reset(); }

    FreeSpaceTable m_free;
};

TEST_F(DriveSpaceTest, PathsMapToTheirDriveLetterOrTheWorkingDirectorysDrive)
{
    EXPECT_EQ(config::GetPathDriveIndex("c:\\clips\\a.avi"), 2);
    EXPECT_EQ(config::GetPathDriveIndex("C:\\clips\\a.avi"), 2);
    EXPECT_EQ(config::GetPathDriveIndex("e:\\x.avi"), 4); // a letter counts even when it names no directory
    EXPECT_EQ(config::GetPathDriveIndex("a.avi"), files::DriveD);
    EXPECT_EQ(config::GetPathDriveIndex(""), files::DriveD);
}

TEST_F(DriveSpaceTest, FreeSpaceLineShowsWholeMegabytesDividedIn64Bits)
{
    struct Case {
        std::optional<uint64_t> freeBytes; // nothing: the system cannot say
        std::string line;
    };
    // Megabytes are 1,048,576 bytes, rounded down: 1,572,864 is 1.5 and shows 1. The largest
    // 64-bit value would be about 17.6 trillion MB and stops at the largest signed 32-bit number.
    const Case cases[] = {
        { 1572864, "Drive C: has 1 MBytes" },
        { 4294967296000ULL, "Drive C: has 4096000 MBytes" },
        { 1048575, "Drive C: has 0 MBytes" },
        { std::nullopt, "Drive C: has 0 MBytes" },
        // Petabytes (some network file systems report such figures) must not wrap to a negative count.
        { UINT64_MAX, "Drive C: has 2147483647 MBytes" },
    };
    for (const Case& c : cases) {
        m_free.clear();
        // Without an entry in the table the query has no answer, which counts as 0 bytes.
        if (c.freeBytes)
            m_free["/vol/c"] = *c.freeBytes;
        EXPECT_EQ(config::GetDriveFreeBytes(files::DriveC), c.freeBytes.value_or(0));
        EXPECT_EQ(config::DriveFreeSpaceLine(files::DriveC), c.line);
    }
}

TEST_F(DriveSpaceTest, DrivesWithoutDirectoryHaveNoFreeSpace)
{
    m_free["/vol/c"] = 1 << 30;
    EXPECT_EQ(config::GetDriveFreeBytes(4), 0u);
    EXPECT_EQ(config::DriveFreeSpaceLine(4), "Drive E: has 0 MBytes");
    EXPECT_EQ(config::GetDriveFreeMBytes(files::DriveC), 1024);
}

TEST(DriveSpaceFallback, WithoutStartUpTheUsersDriveMapApplies)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string homeDir = home.path().toStdString();
    // The variables must be set before CurrentDrives is called, because with programDrives empty
    // it takes C: from HOME and D: from the videos directory.
    setenv("HOME", homeDir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (homeDir + "/config").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (homeDir + "/Videos").c_str(), 1);
    config::programDrives.reset();

    const files::DriveMap& map = config::CurrentDrives().map();
    EXPECT_EQ(map.directory(files::DriveC), std::filesystem::path(homeDir));
    EXPECT_EQ(map.directory(files::DriveD), std::filesystem::path(homeDir + "/Videos"));
    EXPECT_GT(config::GetDriveFreeBytes(files::DriveC), 0u);
}

} // namespace
