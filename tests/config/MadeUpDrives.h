#pragma once

// C: and D: on made-up directories (/vol/c, /vol/d) whose free space a test decides, working in D:.

#include "platform/fs/DriveMap.h"
#include "platform/fs/Drives.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Free bytes by volume directory ("/vol/c"); a directory without an entry cannot say.
using FreeSpaceTable = std::map<std::string, uint64_t>;

// The table is read at each query, so a test may change it after making the drives.
inline std::shared_ptr<files::Drives> madeUpDrives(const FreeSpaceTable& free)
{
    files::DriveMap map;
    map.set(files::DriveC, "/vol/c");
    map.set(files::DriveD, "/vol/d");
    return std::make_shared<files::Drives>(
        map, "/vol/d/work", [&free](const std::filesystem::path& dir) -> std::optional<uint64_t> {
            auto it = free.find(dir.string());
            if (it == free.end())
                return std::nullopt;
            return it->second;
        });
}
