/*
 * Works out the user's home, configuration, videos and working directories from the process
 * environment, with fallbacks for what is not set. The order in fromProcess matters: the
 * configuration folder defaults to a place under home, and the videos folder may be named by a
 * file inside the configuration folder. Between the steps an empty path means "not found" and
 * makes the next fallback run.
 */
#include "platform/fs/Environment.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace files {

namespace {

std::filesystem::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    std::filesystem::path p(value);
    // XDG says relative values are invalid and must be ignored.
    return p.is_absolute() ? p : std::filesystem::path();
}

std::filesystem::path homeFromPasswd()
{
    // getpwuid gives null when the user id has no entry; "/" then keeps home absolute.
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string readSmallFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::filesystem::path videosDirFromUserDirs(const std::string& text, const std::filesystem::path& home)
{
    std::istringstream lines(text);
    std::string line;
    std::filesystem::path found;
    // The loop does not stop at a match, so the last valid entry wins; a malformed one leaves an
    // earlier result in place.
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::string key = "XDG_VIDEOS_DIR=";
        if (line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        // The size test comes first because a lone quote would count as both the opening and the
        // closing one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            // Only the whole variable name counts: "$HOMEWORK/x" leaves "WORK/x" and is skipped.
            if (!rest.empty() && rest.front() != '/')
                continue;
            // The leading slash is dropped because joining an absolute path would replace home:
            // with home /home/u, "$HOME/Videos" leaves "/Videos" and gives /home/u/Videos.
            found = rest.empty() ? home : home / rest.substr(1);
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found.lexically_normal();
}

HostEnvironment HostEnvironment::fromProcess()
{
    HostEnvironment env;
    env.home = envPath("HOME");
    if (env.home.empty())
        env.home = homeFromPasswd();
    env.configHome = envPath("XDG_CONFIG_HOME");
    if (env.configHome.empty())
        env.configHome = env.home / ".config";
    env.videos = envPath("XDG_VIDEOS_DIR");
    if (env.videos.empty())
        env.videos = videosDirFromUserDirs(readSmallFile(env.configHome / "user-dirs.dirs"), env.home);
    if (env.videos.empty())
        env.videos = env.home / "Videos";
    std::error_code ec;
    // With the error code overload a failure, such as a deleted current directory, leaves this
    // path empty instead of throwing.
    env.workingDirectory = std::filesystem::current_path(ec);
    return env;
}

std::filesystem::path settingsFolder(const HostEnvironment& env)
{
    return env.configHome / "vidolan";
}

} // namespace files
