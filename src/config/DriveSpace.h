#pragma once

// Which drive a session's file lives on and how much room that drive has left, for the session page and the
// capture run. They ask the program's drive map (set at start-up), or the user's own map when none was set.

#include "platform/fs/Drives.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace config {

// The drive map the helpers below use. Start-up sets it; tests set their own. Empty: the user's drive map
// (from the process environment), loaded at first use.
extern std::shared_ptr<const files::Drives> programDrives;

// programDrives, or the user's drive map when nobody set one.
const files::Drives& CurrentDrives();

// 0 = A .. 25 = Z. A path without a drive letter belongs to the current directory's drive.
int GetPathDriveIndex(std::string_view path);

// Bytes the user may still write on the drive; 0 when the system cannot say or the drive does not exist.
uint64_t GetDriveFreeBytes(int driveIndex);

// Whole free megabytes (1 MByte = 1,048,576 bytes) of the drive. More than a 32-bit count holds reads as
// the largest 32-bit count, so a huge drive never looks full.
int32_t GetDriveFreeMBytes(int driveIndex);

// A program path shown with the file it is on this machine: "D:\Capture0.avi (~/Videos/Capture0.avi)", the
// home folder written as ~. A drive letter means nothing to someone who never mapped one. A POSIX path, or a
// path the drives cannot place, as it stands.
std::string FileNameWithFolder(std::string_view path);
// The home folder as ~: "~/Videos/Capture0.avi"; any other path as it stands.
std::string HomeAsTilde(const std::filesystem::path& path);

// "Drive C: has 1 MBytes".
std::string DriveFreeSpaceLine(int driveIndex);

} // namespace config
