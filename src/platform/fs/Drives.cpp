/*
 * Decides which drive a path as typed belongs to and which host file it means. parse() sorts the
 * text into a PathKind, and driveOf and hostPath each switch on that kind. When the text carries
 * no letter, longestPrefixDrive picks the drive from the path itself or from the working
 * directory. hostPath works on text and does not check that the file exists. The drive map and the
 * free-space query are set at construction, and the const methods leave them unchanged.
 */
#include "platform/fs/Drives.h"

#include "platform/translate/Translate.h"

#include <cctype>
#include <sys/statvfs.h>
#include <system_error>
#include <vector>

namespace files {

namespace {

enum class PathKind {
    Null,
    Drive, // "X:..."
    Rooted, // "\a\b": the current drive's root
    Posix, // "/a/b"
    Relative,
    NoDrive, // "1:\a", "\\server\share"
};

// rest is a view into the caller's text, so a ParsedPath must not outlive that string. drive is
// set for the Drive kind only and is -1 for the others.
struct ParsedPath {
    PathKind kind { PathKind::Relative };
    int drive { -1 };
    std::string_view rest; // after "X:" for Drive, the whole path otherwise
};

ParsedPath parse(std::string_view path)
{
    // The order of the tests matters. The colon test comes before the separators, and the double
    // backslash before the single one, or "\\server\share" would be taken for a path rooted on the
    // current drive.
    if (isNullDevice(path))
        return { PathKind::Null, -1, path };
    if (path.size() >= 2 && path[1] == ':') {
        // The limit of 0x80 keeps the index within 0..25 even if the locale counts higher bytes as
        // letters.
        if (std::isalpha(static_cast<unsigned char>(path[0])) && static_cast<unsigned char>(path[0]) < 0x80)
            return { PathKind::Drive, std::toupper(static_cast<unsigned char>(path[0])) - 'A', path.substr(2) };
        return { PathKind::NoDrive, -1, path };
    }
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        return { PathKind::NoDrive, -1, path };
    if (!path.empty() && path[0] == '/')
        return { PathKind::Posix, -1, path };
    if (!path.empty() && path[0] == '\\')
        return { PathKind::Rooted, -1, path };
    return { PathKind::Relative, -1, path };
}

// Splits on both separators, drops "." and empty parts, resolves "..". False when ".." would climb above the
// start.
bool components(std::string_view text, std::vector<std::string>& out)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\\/", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // The climb is checked at each step, not at the end: "a\..\..\b" fails at the second
            // "..", although a name follows it.
            if (out.empty())
                return false;
            out.pop_back();
            continue;
        }
        out.emplace_back(part);
    }
    return true;
}

std::filesystem::path join(std::filesystem::path base, const std::vector<std::string>& parts)
{
    // Parts from components() are not empty and hold no "/", so "/=" appends each one. An absolute
    // part would replace the base instead.
    for (const auto& part : parts)
        base /= part;
    return base;
}

// Number of components of `dir` when it is a component-wise prefix of `path`, else -1. Both normalised.
int prefixLength(const std::filesystem::path& dir, const std::filesystem::path& path)
{
    // Walks both paths component by component. "/home/ann" against "/home/ann/v.avi" matches "/",
    // "home" and "ann" and gives 3; against "/home/anna" the last pair differs and gives -1. The
    // root "/" counts as 1.
    auto d = dir.begin();
    auto p = path.begin();
    int count = 0;
    for (; d != dir.end(); ++d, ++p, ++count) {
        if (d->empty())
            continue; // trailing separator
        if (p == path.end() || *d != *p)
            return -1;
    }
    return count;
}

} // namespace

bool isNullDevice(std::string_view path)
{
    if (path.size() != 3)
        return false;
    return std::tolower(static_cast<unsigned char>(path[0])) == 'n'
        && std::tolower(static_cast<unsigned char>(path[1])) == 'u'
        && std::tolower(static_cast<unsigned char>(path[2])) == 'l';
}

std::optional<uint64_t> statvfsFreeBytes(const std::filesystem::path& directory)
{
    struct statvfs st { };
    if (statvfs(directory.c_str(), &st) != 0)
        return std::nullopt;
    // Both factors are widened before multiplying, so the product does not overflow where the
    // system's types are 32 bits: 2,000,000 blocks of 4096 bytes are already 8,192,000,000.
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

Drives::Drives(DriveMap map, std::filesystem::path workingDirectory, FreeSpaceQuery freeSpace)
    : m_map(std::move(map))
    , m_workingDirectory(std::move(workingDirectory))
    , m_freeSpace(std::move(freeSpace))
{
}

std::filesystem::path Drives::workingDirectory() const
{
    if (!m_workingDirectory.empty())
        return m_workingDirectory;
    std::error_code ec;
    // With an error code, current_path does not throw but returns an empty path on failure.
    // Callers therefore test is_absolute() before using the result.
    return std::filesystem::current_path(ec);
}

std::optional<int> Drives::longestPrefixDrive(const std::filesystem::path& absolute) const
{
    // prefixLength needs normalised input; the map's directories already are. With C: at /home/ann
    // (3 components) and D: at /home/ann/Videos (4), /home/ann/Videos/a.avi falls to D:.
    std::filesystem::path path = absolute.lexically_normal();
    int best = -1;
    int bestLength = -1;
    for (int i = 0; i < DriveCount; ++i) {
        if (!m_map.isMapped(i))
            continue;
        int length = prefixLength(m_map.directory(i), path);
        // The strict comparison gives a tie to the earlier letter when two drives share a
        // directory. A result of -1 does not beat the starting value, so unrelated drives are
        // passed over.
        if (length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    if (best < 0)
        return std::nullopt;
    return best;
}

int Drives::currentDriveIndex() const
{
    std::filesystem::path cwd = workingDirectory();
    if (cwd.is_absolute())
        if (auto drive = longestPrefixDrive(cwd))
            return *drive;
    // C: is returned here even when it is not mapped, so a caller that needs its directory must
    // check isMapped first.
    return DriveC;
}

std::optional<int> Drives::driveOf(std::string_view path) const
{
    ParsedPath parsed = parse(path);
    switch (parsed.kind) {
    case PathKind::Drive:
        // Returned without looking at the map: an unmapped letter still has an index here, and
        // hostPath is where it is refused.
        return parsed.drive;
    case PathKind::Posix:
        return longestPrefixDrive(std::filesystem::path(path));
    case PathKind::NoDrive:
        return std::nullopt;
    case PathKind::Null:
    case PathKind::Rooted:
    case PathKind::Relative:
        break;
    }
    // The null device, rooted and relative paths are all judged by the working directory alone;
    // their own text plays no part.
    std::filesystem::path cwd = workingDirectory();
    if (!cwd.is_absolute())
        return std::nullopt;
    return longestPrefixDrive(cwd);
}

int Drives::GetPathDriveIndex(std::string_view path) const
{
    if (auto drive = driveOf(path))
        return *drive;
    return currentDriveIndex();
}

uint64_t Drives::GetDriveFreeBytes(int driveIndex) const
{
    // An empty std::function throws when called, so a missing query is treated like an unmapped
    // drive and gives 0.
    if (!m_map.isMapped(driveIndex) || !m_freeSpace)
        return 0;
    return m_freeSpace(m_map.directory(driveIndex)).value_or(0);
}

platform::Result<HostPath> Drives::hostPath(std::string_view path) const
{
    auto error = [](std::string why) { return platform::Status(platform::Code::InvalidArgument, std::move(why)); };
    const std::string quoted = "\"" + std::string(path) + "\"";
    if (path.empty())
        return error(ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No file name was given.")));
    ParsedPath parsed = parse(path);
    std::vector<std::string> parts;
    switch (parsed.kind) {
    case PathKind::Null:
        return HostPath { {}, true };
    case PathKind::Posix:
        // Only the existence of a holding drive matters here, not which one it is. The path is
        // then returned as it was given, without normalising.
        if (!longestPrefixDrive(std::filesystem::path(path)))
            return error(ui::localizedWith(
                QT_TRANSLATE_NOOP(
                    "Vidolan", "The path %1 is on no drive: give its directory a drive letter in the drive settings."),
                quoted));
        return HostPath { std::filesystem::path(path), false };
    case PathKind::NoDrive:
        return error(ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The path %1 is on no drive: only the drives A: to Z: can be used."), quoted));
    case PathKind::Relative: {
        std::filesystem::path cwd = workingDirectory();
        // An empty path means the system could not name the current directory; a relative one
        // could have been passed to the constructor. Neither can anchor the result.
        if (cwd.empty() || !cwd.is_absolute())
            return error(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "The current directory is not known, so %1 cannot be found."), quoted));
        if (!longestPrefixDrive(cwd))
            return error(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                               "The current directory %1 is on no drive, so %2 cannot be used: give it "
                                               "a drive letter in the drive settings."),
                cwd.string(), quoted));
        // ".." may leave the working directory here: it is an ordinary directory, not a drive's root.
        std::filesystem::path result = cwd;
        size_t pos = 0;
        // The text is split by hand because a backslash is an ordinary character in a POSIX file
        // name. From /home/ann, "clips\..\a.avi" is joined as /home/ann/clips/../a.avi, and
        // lexically_normal makes it /home/ann/a.avi.
        while (pos <= parsed.rest.size()) {
            size_t end = parsed.rest.find_first_of("\\/", pos);
            if (end == std::string_view::npos)
                end = parsed.rest.size();
            std::string_view part = parsed.rest.substr(pos, end - pos);
            pos = end + 1;
            if (!part.empty())
                result /= std::string(part);
        }
        return HostPath { result.lexically_normal(), false };
    }
    case PathKind::Rooted:
    case PathKind::Drive: {
        // A rooted path borrows the current drive, which may be the fallback C:, so the mapping
        // check below is needed for both kinds.
        int drive = parsed.kind == PathKind::Drive ? parsed.drive : currentDriveIndex();
        std::string letter = std::string(1, driveLetter(drive)) + ":";
        if (!m_map.isMapped(drive))
            return error(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "Drive %1 is not set to a directory, so %2 cannot be used."), letter,
                quoted));
        // Empty parts are dropped, so "D:a.avi" and "D:\a.avi" give the same file under the
        // drive's directory.
        if (!components(parsed.rest, parts))
            return error(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "The path %1 leaves the directory of drive %2 (\"..\" too far)."), quoted,
                letter));
        // "D:", "D:\" and "D:\a\.." all end up with no parts and would otherwise yield the drive's
        // directory as a file.
        if (parts.empty())
            return error(
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "The path %1 names a drive, not a file."), quoted));
        return HostPath { join(m_map.directory(drive), parts), false };
    }
    }
    // Each case above returns, so this is reached only by a PathKind value the switch does not
    // list.
    return error(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "The path %1 cannot be used."), quoted));
}

} // namespace files
