/*
 * Answers drive and path questions for display by passing them to one drive map, which
 * CurrentDrives picks on each call. Free space narrows step by step from bytes to a capped 32-bit
 * megabyte count to a line of text, while file names gain their host path with the home folder
 * shortened.
 */
#include "config/DriveSpace.h"

#include "platform/fs/DriveMap.h"
#include "platform/fs/Environment.h"

#include <cstdio>
#include <limits>

namespace config {

std::shared_ptr<const files::Drives> programDrives;

const files::Drives& CurrentDrives()
{
    // Tested on each call, so a map installed later takes over from the fallback. The reference
    // returned here lasts only as long as that map is kept alive.
    if (programDrives)
        return *programDrives;
    // Without start-up (a tool or test that never installed settings): the user's map; a faulty drives file
    // leaves its defaults, as start-up would.
    static const files::Drives userDrives(files::loadDriveMap(files::HostEnvironment::fromProcess()).map);
    return userDrives;
}

int GetPathDriveIndex(std::string_view path)
{
    return CurrentDrives().GetPathDriveIndex(path);
}

uint64_t GetDriveFreeBytes(int driveIndex)
{
    return CurrentDrives().GetDriveFreeBytes(driveIndex);
}

int32_t GetDriveFreeMBytes(int driveIndex)
{
    // The division rounds down: 3,000,000 bytes give 2. The cap comes before the cast, which would
    // otherwise wrap a huge count.
    const uint64_t megabytes = GetDriveFreeBytes(driveIndex) / 1048576;
    constexpr uint64_t most = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(megabytes > most ? most : megabytes);
}

std::string HomeAsTilde(const std::filesystem::path& path)
{
    const files::HostEnvironment env = files::HostEnvironment::fromProcess();
    const std::string home = env.home.string();
    const std::string text = path.string();
    // An empty home would match the front of any absolute path and turn "/tmp" into "~/tmp".
    if (home.empty() || home == "/")
        return text;
    if (text == home)
        return "~";
    // The slash after the prefix keeps "/home/annex" from passing as a folder inside "/home/ann".
    if (text.size() > home.size() && text.compare(0, home.size(), home) == 0 && text[home.size()] == '/')
        return "~" + text.substr(home.size());
    return text;
}

std::string FileNameWithFolder(std::string_view path)
{
    const std::string name(path);
    if (name.empty() || name.front() == '/')
        return name;
    const platform::Result<files::HostPath> host = CurrentDrives().hostPath(path);
    if (!host.ok() || host->nullDevice || host->path.empty())
        return name;
    return name + " (" + HomeAsTilde(host->path) + ")";
}

std::string DriveFreeSpaceLine(int driveIndex)
{
    char line[64];
    std::snprintf(line, sizeof line, "Drive %c: has %d MBytes", files::driveLetter(driveIndex),
        static_cast<int>(GetDriveFreeMBytes(driveIndex)));
    return line;
}

} // namespace config
