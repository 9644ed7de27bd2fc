#pragma once

// Drive letters A..Z, each naming a directory of this machine or nothing.
//
// Defaults: C: the home directory, D: the user's Videos directory (created when missing, unless the user's
// file gives D: another directory), Z: "/".
//
// The user changes them in the settings folder's `drives` file (see settingsFolder()). Its format:
//
//     # comment lines and blank lines are ignored
//     E: /mnt/usb/capture      a letter (either case), a colon, the directory
//     D: ~/Recordings          "~" or "~/..." is the home directory
//     C:                       nothing after the colon: the letter names no drive
//
// The file starts from the defaults; each line sets or clears one letter. The directory must be absolute
// (or start with "~"), and a letter may appear only once. A file that breaks any of this is rejected as a
// whole with a message naming the file and the line, and the defaults apply. No file means the defaults.

#include "platform/fs/Environment.h"
#include "platform/records/Status.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace files {

constexpr int DriveCount = 26; // 0 = A .. 25 = Z
constexpr int DriveC = 2;
constexpr int DriveD = 3;
constexpr int DriveZ = 25;

constexpr char driveLetter(int index)
{
    return char('A' + index);
}

class DriveMap {
public:
    // No letter names a drive.
    DriveMap() = default;

    // C:, D: and Z: as above; creates the Videos directory when it is missing (a failure leaves D: mapped:
    // its free space then reads 0 and files on it fail with the system's reason).
    static DriveMap defaults(const HostEnvironment& env);

    // Sets a drive's directory; an empty path removes the drive. The directory is kept lexically normalised,
    // without a trailing separator. Indexes outside 0..25 are ignored.
    void set(int index, const std::filesystem::path& directory);

    bool isMapped(int index) const { return index >= 0 && index < DriveCount && !m_dirs[index].empty(); }

    // The drive's directory, or an empty path.
    const std::filesystem::path& directory(int index) const;

    bool operator==(const DriveMap&) const = default;

private:
    std::array<std::filesystem::path, DriveCount> m_dirs;
};

struct DriveMapLoad {
    DriveMap map;
    // Ok when the file was absent or read without fault; else why the defaults apply (InvalidArgument: a line
    // the file may not have; IoError: it cannot be read).
    platform::Status problem;
};

// The drive map of this user: the defaults changed by settingsFolder(env)/drives.
DriveMapLoad loadDriveMap(const HostEnvironment& env);

// The same from a file's text; `fileName` is used in the message.
DriveMapLoad parseDriveMap(std::string_view text, const HostEnvironment& env, const std::string& fileName);

} // namespace files
