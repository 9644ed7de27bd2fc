#pragma once

// The user's directories that the drive map and the settings start from. Taken from the process environment
// for users; tests build one pointing into a scratch directory.

#include <filesystem>

namespace files {

struct HostEnvironment {
    std::filesystem::path home; // $HOME
    std::filesystem::path configHome; // $XDG_CONFIG_HOME, else home/.config
    std::filesystem::path videos; // $XDG_VIDEOS_DIR, else XDG_VIDEOS_DIR of configHome/user-dirs.dirs, else home/Videos
    std::filesystem::path workingDirectory; // the process's current directory when taken from the process

    // Reads $HOME (the password database when unset), the XDG variables and the current directory.
    static HostEnvironment fromProcess();
};

// The program's settings folder, configHome/vidolan. Every settings file of the program lives here
// (the drive map's `drives`, the capture window's `drivers`). Not created by this call.
std::filesystem::path settingsFolder(const HostEnvironment& env);

// Parses the XDG user-dirs file text for XDG_VIDEOS_DIR ("$HOME/Videos" or an absolute path, quoted).
// Returns an empty path when the entry is missing or malformed.
std::filesystem::path videosDirFromUserDirs(const std::string& text, const std::filesystem::path& home);

} // namespace files
