#include "platform/fs/Drives.h"

#include "ScratchHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using files::DriveMap;
using files::Drives;

namespace {

// C: /home/ann, D: /home/ann/Videos, E: /home/an, Z: /  (no real directories needed: paths are only compared)
DriveMap sampleMap()
{
    DriveMap map;
    map.set(2, "/home/ann");
    map.set(3, "/home/ann/Videos/");
    map.set(4, "/home/an");
    map.set(25, "/");
    return map;
}

} // namespace

TEST(Drives, DriveIndexOfLettersRelativeAndPosixPaths)
{
    Drives drives(sampleMap(), "/home/ann/Videos/clips");
    struct Case {
        const char* path;
        int index;
    };
    const Case cases[] = {
        { "c:\\clips\\a.avi", 2 },
        { "C:\\clips\\a.avi", 2 },
        { "z:", 25 },
        { "q:\\x.avi", 16 }, // unmapped letters keep their index
        { "a.avi", 3 }, // relative: the working directory's drive, longest prefix D:
        { "", 3 },
        { "\\rooted.avi", 3 },
        { "/home/ann/Videos/x.avi", 3 }, // longest prefix wins over C: and Z:
        { "/home/ann/x.avi", 2 },
        { "/home/anna/x.avi", 25 }, // "/home/ann" is no prefix of "/home/anna", nor "/home/an"
        { "/home/an", 4 },
        { "/home/ann/../an/x", 4 }, // ".." is resolved before comparing
        { "/srv/x.avi", 25 },
        { "nul", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(drives.GetPathDriveIndex(c.path), c.index) << c.path;
    EXPECT_EQ(drives.currentDriveIndex(), 3);
}

TEST(Drives, PathsOnNoDriveStayInRangeAndAreReported)
{
    DriveMap map;
    map.set(3, "/data/videos");
    map.set(7, "/data");
    Drives drives(map, "/data/videos/today");
    for (const char* path : { "/srv/x.avi", "1:\\x.avi", "\\\\server\\share\\x.avi" }) {
        EXPECT_FALSE(drives.driveOf(path).has_value()) << path;
        EXPECT_EQ(drives.GetPathDriveIndex(path), 3) << path; // the current drive
        platform::Result<files::HostPath> host = drives.hostPath(path);
        EXPECT_EQ(host.code(), platform::Code::InvalidArgument) << path;
        EXPECT_NE(host.error().find("on no drive"), std::string::npos) << path << ": " << host.error();
    }
    EXPECT_EQ(drives.driveOf("/data/x"), 7);

    // A working directory on no drive makes C: current, mapped or not.
    Drives elsewhere(map, "/tmp");
    EXPECT_FALSE(elsewhere.driveOf("a.avi").has_value());
    EXPECT_EQ(elsewhere.GetPathDriveIndex("a.avi"), 2);
    EXPECT_NE(elsewhere.hostPath("a.avi").error().find("/tmp is on no drive"), std::string::npos);
    Drives empty(DriveMap {}, "/");
    for (const char* path : { "a.avi", "/x", "\\x" }) {
        int index = empty.GetPathDriveIndex(path);
        EXPECT_TRUE(index >= 0 && index < 26) << path;
    }
}

TEST(Drives, HostPaths)
{
    Drives drives(sampleMap(), "/home/ann/work");
    struct Case {
        const char* path;
        const char* host; // nullptr: an error
    };
    const Case cases[] = {
        { "D:\\clips\\a.avi", "/home/ann/Videos/clips/a.avi" },
        { "d:/clips\\.\\sub/../a.avi", "/home/ann/Videos/clips/a.avi" },
        { "D:Capture0.avi", "/home/ann/Videos/Capture0.avi" },
        { "D:\\clips\\..\\a.avi", "/home/ann/Videos/a.avi" },
        { "D:\\..\\a.avi", nullptr }, // would climb out of D:'s directory
        { "D:\\clips\\..\\..\\Videos\\a.avi", nullptr },
        { "Z:\\..\\etc\\passwd", nullptr },
        { "Q:\\a.avi", nullptr }, // not mapped
        { "D:\\", nullptr }, // a drive, not a file
        { "clips\\a.avi", "/home/ann/work/clips/a.avi" },
        { "../a.avi", "/home/ann/a.avi" }, // a relative path may leave the working directory
        { "\\a.avi", "/home/ann/a.avi" }, // rooted on the current drive, C:
        { "/srv/video/a\\b.avi", "/srv/video/a\\b.avi" }, // POSIX paths stay as they are
        { "", nullptr },
    };
    for (const auto& c : cases) {
        platform::Result<files::HostPath> host = drives.hostPath(c.path);
        if (c.host) {
            ASSERT_TRUE(host.ok()) << c.path << ": " << host.error();
            EXPECT_EQ(host->path, std::filesystem::path(c.host)) << c.path;
        } else {
            EXPECT_FALSE(host.ok()) << c.path << " gave " << (host.ok() ? host->path : "");
            EXPECT_FALSE(host.error().empty()) << c.path;
        }
    }
    EXPECT_NE(drives.hostPath("D:\\..\\a.avi").error().find("D:"), std::string::npos);
    EXPECT_NE(drives.hostPath("Q:\\a.avi").error().find("Q:"), std::string::npos);
    for (const char* nul : { "nul", "NUL", "Nul" }) {
        platform::Result<files::HostPath> host = drives.hostPath(nul);
        EXPECT_TRUE(host.ok() && host->nullDevice && host->path.empty()) << nul;
    }
    EXPECT_FALSE(drives.hostPath("nul.avi")->nullDevice);
}

TEST(Drives, FreeBytesThroughTheQuery)
{
    std::vector<std::filesystem::path> asked;
    uint64_t answer = 0;
    bool fails = false;
    auto query = [&](const std::filesystem::path& dir) -> std::optional<uint64_t> {
        asked.push_back(dir);
        if (fails)
            return std::nullopt;
        return answer;
    };
    Drives drives(sampleMap(), "/home/ann", query);

    answer = 1572864; // 1.5 MBytes: shown as 1
    EXPECT_EQ(drives.GetDriveFreeBytes(2), 1572864u);
    EXPECT_EQ(drives.GetDriveFreeBytes(2) / 1048576, 1u);
    answer = 4294967296000ull; // more than 32 bits can count
    EXPECT_EQ(drives.GetDriveFreeBytes(drives.GetPathDriveIndex("c:\\a.avi")) / 1048576, 4096000u);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back(), std::filesystem::path("/home/ann"));

    fails = true;
    EXPECT_EQ(drives.GetDriveFreeBytes(2), 0u);
    asked.clear();
    for (int index : { 0, 16, -1, 26 })
        EXPECT_EQ(drives.GetDriveFreeBytes(index), 0u) << index; // no directory: the query is not asked
    EXPECT_TRUE(asked.empty());
}

TEST_F(ScratchHome, FreeBytesOfARealDirectoryAreWhatTheUserMayUse)
{
    DriveMap map;
    map.set(3, m_env.workingDirectory);
    Drives drives(map);
    uint64_t ours = drives.GetDriveFreeBytes(3);
    uint64_t theirs = std::filesystem::space(m_env.workingDirectory).available;
    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(double(ours), double(theirs), 256.0 * 1048576);
    EXPECT_GT(ours, 0u);
    map.set(3, m_root / "missing");
    EXPECT_EQ(Drives(map).GetDriveFreeBytes(3), 0u);
}
