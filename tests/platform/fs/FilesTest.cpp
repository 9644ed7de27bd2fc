/*
 * Exercises existence, size, raw reads and writes, and deletion of files named by drive paths,
 * against real files in a scratch home. The fixture maps the drives and writes a 3000-byte a.avi
 * with known content, which the tests reach as D:\a.avi. Operations go through the files
 * functions, while side effects are checked on the host path with std::filesystem. The outcomes
 * kept apart throughout are a file that is absent, a path that is refused, and an operation that
 * fails.
 */
#include "platform/fs/Files.h"

#include "ScratchHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using files::DeleteOutcome;
using files::Drives;
using files::RawFile;

namespace {

// Provides the drive map and the sample file. m_content mirrors the bytes on disk, so a test that
// patches the file patches the vector too before comparing.
class FileAccess : public ScratchHome {
protected:
    void SetUp() override
    {
        ScratchHome::SetUp();
        // This must come before the file is written: building the defaults creates the Videos
        // directory that a.avi goes into.
        m_drives = std::make_unique<Drives>(files::DriveMap::defaults(m_env), m_env.workingDirectory);
        m_content.resize(3000);
        // Stepping by 7 modulo 256 repeats only after 256 bytes, so a read that is off by a few
        // bytes does not match. The first values are 3, 10 and 17.
        for (size_t i = 0; i < m_content.size(); ++i)
            m_content[i] = std::byte(i * 7 + 3);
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
    RawFile::OpenResult opened = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::ReadWrite);
    ASSERT_TRUE(opened.ok()) << opened.message;
    RawFile file = std::move(opened.file);

    std::vector<std::byte> header(2036);
    ASSERT_EQ(file.readAt(0, header), 2036u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), m_content.begin()));

    const std::byte patch[4] = { std::byte(0xde), std::byte(0xad), std::byte(0xbe), std::byte(0xef) };
    // Offsets 2032 to 2035 are the last four bytes of the 2036-byte region read above.
    ASSERT_TRUE(file.writeAt(2032, patch));
    std::vector<std::byte> tail(100);
    // 100 bytes are asked for at 2990 and 3000 - 2990 = 10 remain. Starting past the end is no
    // error and reads 0.
    EXPECT_EQ(file.readAt(2990, tail), 10u); // short only at the end of the file
    EXPECT_EQ(file.readAt(5000, tail), 0u);
    EXPECT_EQ(file.size(), 3000u); // neither grown nor truncated
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());

    RawFile reader = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::Read).file;
    std::vector<std::byte> back(3000);
    ASSERT_EQ(reader.readAt(0, back), 3000u);
    // The expected content gets the same patch, so comparing the full 3000 bytes also shows that
    // nothing around it changed.
    m_content[2032] = patch[0];
    m_content[2033] = patch[1];
    m_content[2034] = patch[2];
    m_content[2035] = patch[3];
    EXPECT_TRUE(back == m_content);
    EXPECT_FALSE(reader.writeAt(0, patch)); // opened for reading only
    EXPECT_NE(reader.lastError(), 0);
}

TEST_F(FileAccess, OpenNeverCreatesAndMovesOwnTheDescriptor)
{
    RawFile::OpenResult missing = RawFile::open(*m_drives, "D:\\new.avi", RawFile::Mode::ReadWrite);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.message.find("D:\\new.avi"), std::string::npos) << missing.message;
    EXPECT_FALSE(std::filesystem::exists(m_env.videos / "new.avi"));
    // Three things that are not files to open: a path climbing out of its drive, a bare drive, and
    // a directory given by its host path.
    EXPECT_FALSE(RawFile::open(*m_drives, "D:\\..\\x", RawFile::Mode::Read).ok());
    EXPECT_FALSE(RawFile::open(*m_drives, "D:\\", RawFile::Mode::Read).ok());
    EXPECT_FALSE(RawFile::open(*m_drives, m_env.videos.string(), RawFile::Mode::Read).ok()); // a directory

    RawFile a = RawFile::open(*m_drives, "D:\\a.avi", RawFile::Mode::Read).file;
    RawFile b(std::move(a));
    // The moved-from object is inspected on purpose: it must count as closed, so that a single
    // owner is left to close the descriptor.
    EXPECT_FALSE(a.isOpen());
    std::vector<std::byte> one(1);
    EXPECT_EQ(b.readAt(0, one), 1u);
    RawFile c;
    c = std::move(b);
    EXPECT_EQ(c.readAt(1, one), 1u);
    EXPECT_EQ(one[0], m_content[1]);
    // A closed file gives no value at all, which differs from the 0 read at the end of an open
    // file.
    EXPECT_FALSE(b.readAt(0, one).has_value());

    // The null device reads nothing and swallows writes.
    RawFile nul = RawFile::open(*m_drives, "nul", RawFile::Mode::ReadWrite).file;
    ASSERT_TRUE(nul.isOpen());
    EXPECT_EQ(nul.readAt(0, one), 0u);
    EXPECT_TRUE(nul.writeAt(0, one));
}

TEST_F(FileAccess, Deletion)
{
    files::DeleteResult deleted = files::deleteFile(*m_drives, "D:\\a.avi");
    EXPECT_EQ(deleted.outcome, DeleteOutcome::Deleted);
    EXPECT_FALSE(std::filesystem::exists(m_env.videos / "a.avi"));
    // Deleting the same path again is Absent, not Failed, and so is a path whose parent
    // directories do not exist.
    EXPECT_EQ(files::deleteFile(*m_drives, "D:\\a.avi").outcome, DeleteOutcome::Absent);
    EXPECT_EQ(files::deleteFile(*m_drives, "nul").outcome, DeleteOutcome::Absent);
    EXPECT_EQ(files::deleteFile(*m_drives, "D:\\no\\such\\dir.avi").outcome, DeleteOutcome::Absent);

    // Something there that cannot be deleted: a directory under the file's name.
    std::filesystem::create_directories(m_env.videos / "Capture0.avi" / "inside");
    // The directory has a child because a plain remove would succeed on an empty one.
    files::DeleteResult dir = files::deleteFile(*m_drives, "D:\\Capture0.avi");
    EXPECT_EQ(dir.outcome, DeleteOutcome::Failed);
    EXPECT_FALSE(dir.ok());
    EXPECT_NE(dir.message.find("D:\\Capture0.avi"), std::string::npos) << dir.message;
    EXPECT_TRUE(std::filesystem::exists(m_env.videos / "Capture0.avi" / "inside"));

    files::DeleteResult escaping = files::deleteFile(*m_drives, "D:\\..\\..\\x");
    // Nothing named x exists up there, yet the refused path is reported as Failed and not as
    // Absent.
    EXPECT_EQ(escaping.outcome, DeleteOutcome::Failed);
    EXPECT_NE(escaping.message.find("leaves"), std::string::npos) << escaping.message;
}

TEST_F(FileAccess, DeletionRefusedByPermissions)
{
    // Root bypasses permission bits, so the deletion below would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may delete anything";
    std::filesystem::create_directories(m_env.videos / "locked");
    std::ofstream(m_env.videos / "locked" / "a.avi") << "x";
    // Removing a file needs write permission on its directory. Read and execute remain, so the
    // file can still be found and the failure is EACCES.
    std::filesystem::permissions(
        m_env.videos / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    files::DeleteResult r = files::deleteFile(*m_drives, "D:\\locked\\a.avi");
    // Restored before the checks, since TearDown resets only the root folder's permissions and
    // could not empty this one.
    std::filesystem::permissions(m_env.videos / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(r.outcome, DeleteOutcome::Failed);
    EXPECT_EQ(r.errorCode, EACCES);
    EXPECT_NE(r.message.find("Permission denied"), std::string::npos) << r.message;
}
