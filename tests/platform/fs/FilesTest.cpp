/*
 * Runs the file helpers and RawFile on real files in a temporary home, reaching them mostly by
 * drive paths, where D: stands for the Videos folder. Each test gets a fresh a.avi of 3000 known
 * bytes, so it may overwrite or delete the file without disturbing the next. Results are checked
 * both through the helpers and directly with std::filesystem, and failures by their code or
 * message text. The null device is expected to open, read nothing and accept deletion, yet not to
 * count as an existing file.
 */
#include "platform/fs/Files.h"

#include "ScratchHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using files::Drives;
using files::RawFile;

namespace {

class FileAccess : public ScratchHome {
protected:
    void SetUp() override
    {
        // Must come first: it fills m_env, from which the drive map and the path of a.avi are
        // made.
        ScratchHome::SetUp();
        m_drives = std::make_unique<Drives>(files::DriveMap::defaults(m_env), m_env.workingDirectory);
        m_content.resize(3000);
        // Cast to a byte, the pattern wraps at 256 (byte 36 is 255, byte 37 is 6) and repeats only
        // every 256 bytes, so a read from a slightly wrong offset shows.
        for (size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = std::byte(i * 7 + 3);
        // The stream creates no folders, so Videos must exist by now. The temporary closes at the
        // end of the statement, which puts the bytes on disk before a test opens the file.
        std::ofstream(m_env.videos / "a.avi", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_content.data()), std::streamsize(m_content.size()));
    }

    std::unique_ptr<Drives> m_drives;
    std::vector<std::byte> m_content;
};

} // namespace

TEST_F(FileAccess, ExistenceAndSizeGoThroughDrivePaths)
{
    EXPECT_TRUE(files::fileExists(*m_drives, "D:\\a.avi"));
    EXPECT_TRUE(files::fileExists(*m_drives, (m_env.videos / "a.avi").string()));
    EXPECT_FALSE(files::fileExists(*m_drives, "D:\\b.avi"));
    EXPECT_FALSE(files::fileExists(*m_drives, "D:\\..\\Videos\\a.avi")); // refused, not found elsewhere
    EXPECT_FALSE(files::fileExists(*m_drives, "nul"));
    EXPECT_EQ(files::fileSize(*m_drives, "d:\\a.avi"), 3000u);
    EXPECT_FALSE(files::fileSize(*m_drives, "D:\\b.avi").has_value());
    EXPECT_FALSE(files::fileSize(*m_drives, "NUL").has_value());
}

TEST_F(FileAccess, HeaderRegionReadAndRewrittenInPlace)
{
    platform::Result<RawFile> opened = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::ReadWrite);
    ASSERT_TRUE(opened.ok()) << opened.error();
    RawFile file = std::move(opened).value();

    std::vector<std::byte> header(2036);
    ASSERT_EQ(*file.readAt(0, header), 2036u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), m_content.begin()));

    const std::byte patch[4] = { std::byte(0xde), std::byte(0xad), std::byte(0xbe), std::byte(0xef) };
    // Offsets 2032 to 2035 are the last four bytes of the 2036 just read.
    ASSERT_TRUE(file.writeAt(2032, patch).ok());
    std::vector<std::byte> tail(100);
    EXPECT_EQ(*file.readAt(2990, tail), 10u); // short only at the end of the file
    EXPECT_EQ(*file.readAt(5000, tail), 0u);
    EXPECT_EQ(file.size(), 3000u); // neither grown nor truncated
    EXPECT_TRUE(file.close().ok());
    EXPECT_FALSE(file.isOpen());

    // A second handle reads the file afresh, so the comparison covers what was written and every
    // byte around it.
    RawFile reader = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::Read).value();
    std::vector<std::byte> back(3000);
    ASSERT_EQ(*reader.readAt(0, back), 3000u);
    m_content[2032] = patch[0];
    m_content[2033] = patch[1];
    m_content[2034] = patch[2];
    m_content[2035] = patch[3];
    EXPECT_TRUE(back == m_content);
    const platform::Status refused = reader.writeAt(0, patch); // opened for reading only
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.text().find("Cannot write D:\\a.avi: "), std::string::npos) << refused.text();
}

TEST_F(FileAccess, OpenNeverCreatesAndMovesOwnTheDescriptor)
{
    platform::Result<RawFile> missing = RawFile::open(*m_drives, "D:\\new.avi", RawFile::Mode::ReadWrite);
    EXPECT_EQ(missing.code(), platform::Code::NotFound);
    EXPECT_NE(missing.error().find("D:\\new.avi"), std::string::npos) << missing.error();
    EXPECT_FALSE(std::filesystem::exists(m_env.videos / "new.avi"));
    EXPECT_FALSE(RawFile::open(*m_drives, "D:\\..\\x", RawFile::Mode::Read).ok());
    EXPECT_FALSE(RawFile::open(*m_drives, "D:\\", RawFile::Mode::Read).ok());
    EXPECT_FALSE(RawFile::open(*m_drives, m_env.videos.string(), RawFile::Mode::Read).ok()); // a directory

    RawFile a = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::Read).value();
    // Moved-from objects are used on purpose below: they must report closed and fail to read, not
    // share the descriptor.
    RawFile b(std::move(a));
    EXPECT_FALSE(a.isOpen());
    std::vector<std::byte> one(1);
    EXPECT_EQ(*b.readAt(0, one), 1u);
    RawFile c;
    c = std::move(b);
    EXPECT_EQ(*c.readAt(1, one), 1u);
    EXPECT_EQ(one[0], m_content[1]);
    EXPECT_FALSE(b.readAt(0, one).ok());

    // The null device reads nothing and swallows writes.
    RawFile nul = RawFile::open(*m_drives, "nul", RawFile::Mode::ReadWrite).value();
    ASSERT_TRUE(nul.isOpen());
    EXPECT_EQ(*nul.readAt(0, one), 0u);
    EXPECT_TRUE(nul.writeAt(0, one).ok());
}

TEST_F(FileAccess, Deletion)
{
    EXPECT_TRUE(files::deleteFile(*m_drives, "D:\\a.avi").ok());
    EXPECT_FALSE(std::filesystem::exists(m_env.videos / "a.avi"));
    // Nothing there is nothing to do.
    EXPECT_TRUE(files::deleteFile(*m_drives, "D:\\a.avi").ok());
    EXPECT_TRUE(files::deleteFile(*m_drives, "nul").ok());
    EXPECT_TRUE(files::deleteFile(*m_drives, "D:\\no\\such\\dir.avi").ok());

    // Something there that cannot be deleted: a directory under the file's name.
    std::filesystem::create_directories(m_env.videos / "Capture0.avi" / "inside");
    const platform::Status dir = files::deleteFile(*m_drives, "D:\\Capture0.avi");
    EXPECT_EQ(dir.code(), platform::Code::InvalidArgument);
    EXPECT_NE(dir.text().find("D:\\Capture0.avi"), std::string::npos) << dir.text();
    EXPECT_TRUE(std::filesystem::exists(m_env.videos / "Capture0.avi" / "inside"));

    const platform::Status escaping = files::deleteFile(*m_drives, "D:\\..\\..\\x");
    EXPECT_EQ(escaping.code(), platform::Code::InvalidArgument);
    EXPECT_NE(escaping.text().find("leaves"), std::string::npos) << escaping.text();
}

TEST_F(FileAccess, DeletionRefusedByPermissions)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may delete anything";
    std::filesystem::create_directories(m_env.videos / "locked");
    std::ofstream(m_env.videos / "locked" / "a.avi") << "x";
    // Deleting needs write permission on the folder, not on the file. Read and execute stay so
    // that the lookup still succeeds and the refusal is about permission.
    std::filesystem::permissions(
        m_env.videos / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const platform::Status r = files::deleteFile(*m_drives, "D:\\locked\\a.avi");
    // Restored before the checks, since the tear-down resets only the root folder's permissions
    // and could not empty this one.
    std::filesystem::permissions(m_env.videos / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(r.code(), platform::Code::AccessDenied);
    EXPECT_NE(r.text().find("Permission denied"), std::string::npos) << r.text();
}
