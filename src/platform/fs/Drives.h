#pragma once

// Paths as the program's users write them ("D:\clips\a.avi", "a.avi", "/srv/video/a.avi") on this machine's
// file system, through a drive map.
//
// Which drive a path is on:
// - "X:..." (either case): drive X, mapped or not.
// - A relative path, or one rooted without a letter ("\clips\a.avi"): the current drive, the drive whose
//   directory is the longest prefix of the working directory.
// - An absolute POSIX path: the drive whose directory is its longest prefix, compared component by component
//   ("/home/ann" is not a prefix of "/home/anna").
// A path on no drive (no directory is a prefix of it, or it has a colon after a character that is not a
// letter) counts as the current drive for GetPathDriveIndex; driveOf() tells the caller it is on no drive.
// A working directory on no drive makes C: the current drive. So an index is always 0..25.
//
// Translation to a host path: "X:\a\b" (backslashes and slashes both separate) is a/b under X:'s directory,
// and ".." may not climb above that directory; a relative path is relative to the working directory; a path
// rooted without a letter is relative to the current drive's directory; an absolute POSIX path stays as it is.
// A path on no drive is refused (see hostPath()).
// "nul" in any case is the null device and never a file.

#include "platform/fs/DriveMap.h"
#include "platform/records/Status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Bytes available to an unprivileged user on the file system holding `directory`, or nothing when the
// system cannot say.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::filesystem::path& directory)>;

// statvfs: f_bavail * f_frsize.
std::optional<uint64_t> statvfsFreeBytes(const std::filesystem::path& directory);

struct HostPath {
    std::filesystem::path path; // the host file; empty for the null device
    bool nullDevice { false };
};

class Drives {
public:
    // `workingDirectory` empty: the process's current directory, asked at each use.
    explicit Drives(
        DriveMap map, std::filesystem::path workingDirectory = {}, FreeSpaceQuery freeSpace = statvfsFreeBytes);

    const DriveMap& map() const { return m_map; }

    // The drive index 0..25 of the path, as described above. Never outside 0..25.
    int GetPathDriveIndex(std::string_view path) const;

    // The drive index, or nothing when the path is on no drive.
    std::optional<int> driveOf(std::string_view path) const;

    // Bytes available to the user on the drive; 0 when the drive has no directory, the index is out of
    // range or the query fails.
    uint64_t GetDriveFreeBytes(int driveIndex) const;

    // The current drive: longest-prefix drive of the working directory, else C:.
    int currentDriveIndex() const;

    // The host file for a path of the program. Errors (InvalidArgument, the text naming the path): an empty
    // path, an unmapped drive letter, a path that climbs out of its drive's directory, a path on no drive (for a
    // relative path: a working directory on no drive). So every file the program touches lies on a drive whose
    // free space it can ask.
    platform::Result<HostPath> hostPath(std::string_view path) const;

    std::filesystem::path workingDirectory() const;

private:
    std::optional<int> longestPrefixDrive(const std::filesystem::path& absolute) const;

    DriveMap m_map;
    std::filesystem::path m_workingDirectory;
    FreeSpaceQuery m_freeSpace;
};

// True for "nul" in any case.
bool isNullDevice(std::string_view path);

} // namespace files
