/*
 * Turns the user's drives file into a table of directories indexed by letter. loadDriveMap reads
 * the file and hands its text to parseDriveMap, which applies the lines one by one to a map of
 * default letters and gives up at the first bad line. Directories enter the map through
 * DriveMap::set, which normalises them, so later comparisons see a single form. The Videos
 * directory is created last, when it is known what D: names.
 */
#include "platform/fs/DriveMap.h"

#include "platform/translate/Translate.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace files {

namespace {

std::filesystem::path normalisedDirectory(const std::filesystem::path& directory)
{
    // Works on the text alone: symbolic links are not resolved and the directory need not exist.
    // "/a/b/../c/" becomes "/a/c/" and then "/a/c".
    if (directory.empty())
        return {};
    std::filesystem::path p = directory.lexically_normal();
    // "/a/b/" normalises to "/a/b/"; keep the root alone as "/".
    if (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    return p;
}

// Stripping "\r" as well lets a file with CRLF line ends parse like one with plain newlines.
std::string trim(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// The default letters without touching the disk: the Videos directory is created only when D: keeps it.
DriveMap defaultLetters(const HostEnvironment& env)
{
    DriveMap map;
    map.set(DriveC, env.home);
    map.set(DriveD, env.videos);
    map.set(DriveZ, "/");
    return map;
}

// Compares directories, not whether the file had a D: line, so a line naming the Videos directory
// itself still gets it created. The error code is dropped and D: stays mapped.
void createVideosIfKept(const DriveMap& map, const HostEnvironment& env)
{
    if (env.videos.empty() || map.directory(DriveD) != normalisedDirectory(env.videos))
        return;
    std::error_code ec;
    std::filesystem::create_directories(env.videos, ec);
}

} // namespace

DriveMap DriveMap::defaults(const HostEnvironment& env)
{
    DriveMap map = defaultLetters(env);
    createVideosIfKept(map, env);
    return map;
}

void DriveMap::set(int index, const std::filesystem::path& directory)
{
    if (index < 0 || index >= DriveCount)
        return;
    m_dirs[index] = normalisedDirectory(directory);
}

const std::filesystem::path& DriveMap::directory(int index) const
{
    // The method returns a reference, so the empty path for a bad index must outlive the call.
    static const std::filesystem::path none;
    return index >= 0 && index < DriveCount ? m_dirs[index] : none;
}

DriveMapLoad parseDriveMap(std::string_view text, const HostEnvironment& env, const std::string& fileName)
{
    DriveMapLoad result;
    DriveMap map = defaultLetters(env);
    bool seen[DriveCount] {};
    int lineNumber = 0;
    size_t pos = 0;
    // Captures by reference, so the message carries the number of the line being read at the time.
    // The partly changed map is dropped and the defaults are built afresh.
    auto reject = [&](const std::string& why) {
        result.map = DriveMap::defaults(env);
        result.problem = platform::Status(platform::Code::InvalidArgument,
            ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "The drive settings %1, line %2: %3 The default drives are used."),
                fileName, std::to_string(lineNumber), why));
        return result;
    };
    // "<=" takes in a last line without a newline. For "C:" (size 2) end becomes 2 and pos 3,
    // which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        ++lineNumber;
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.size() < 2 || !std::isalpha(static_cast<unsigned char>(line[0])) || line[1] != ':')
            return reject(ui::localized(QT_TRANSLATE_NOOP(
                "Vidolan", "expected a drive letter, a colon and a directory, as in \"E: /mnt/usb\".")));
        // Folds case before indexing: "e" and "E" both give 4, so "e:" after "E:" counts as a
        // second setting.
        int index = std::toupper(static_cast<unsigned char>(line[0])) - 'A';
        if (seen[index])
            return reject(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "drive %1: is set a second time."), std::string(1, driveLetter(index))));
        seen[index] = true;
        // The line has at least two characters here, so substr(2) is in range. "C:" alone leaves
        // dir empty, and map.set then clears the letter.
        std::string dir = trim(std::string_view(line).substr(2));
        // The system ends a path at a NUL ("~/Vid\0eos" would be ~/Vid), and no folder name needs a control
        // character: both are refused rather than taken for some other folder.
        for (size_t at = 0; at < dir.size(); ++at) {
            // As unsigned values, the bytes of UTF-8 names are 0x80 or more and pass; as signed
            // chars they could be negative and fail the "< 0x20" test.
            const unsigned char c = static_cast<unsigned char>(dir[at]);
            if (c < 0x20 || c == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", c);
                return reject(ui::localizedWith(
                    QT_TRANSLATE_NOOP("Vidolan", "the directory of drive %1: holds the control character %2."),
                    std::string(1, driveLetter(index)), std::string(code)));
            }
        }
        // Only "~" and "~/..." are expanded; "~ann/x" stays as it is and fails the next check.
        // Expansion comes first because that check wants a leading "/".
        if (dir == "~" || dir.rfind("~/", 0) == 0)
            dir = (env.home / (dir.size() > 2 ? dir.substr(2) : std::string())).string();
        if (!dir.empty() && dir[0] != '/')
            return reject(ui::localizedWith(
                QT_TRANSLATE_NOOP(
                    "Vidolan", "the directory of drive %1: must be absolute (start with \"/\" or \"~\"), not \"%2\"."),
                std::string(1, driveLetter(index)), dir));
        map.set(index, dir);
    }
    createVideosIfKept(map, env);
    result.map = map;
    return result;
}

DriveMapLoad loadDriveMap(const HostEnvironment& env)
{
    std::filesystem::path file = settingsFolder(env) / "drives";
    std::ifstream in(file);
    if (!in) {
        std::error_code ec;
        // Opening fails both for a missing file and for an unreadable one. Only a file that exists
        // is reported; a missing one gives the defaults with no problem set.
        if (std::filesystem::exists(file, ec))
            return { DriveMap::defaults(env),
                platform::Status(platform::Code::IoError,
                    ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                          "The drive settings %1 cannot be read. The default drives are used."),
                        file.string())) };
        return { DriveMap::defaults(env), {} };
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseDriveMap(text.str(), env, file.string());
}

} // namespace files
