/*
 * Fills the ten indexes of the driver list from the video nodes found in a folder or from the
 * lines of a text, and later merges a rebuilt list into an older one. Both builders number the
 * test patterns' identities and then store a closure that repeats the build. refreshed() runs that
 * closure, and merged() pairs the result with the present entries by identity text, so numbering
 * has to be done before a list is handed out. load() chooses between the two builders, and the
 * process-wide list sits behind a mutex and is loaded on first use.
 */
#include "platform/capwin/drivers/DriverList.h"

#include "platform/capwin/drivers/V4l2Driver.h"
#include "platform/fs/Environment.h"
#include "platform/translate/Translate.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace capwin {

void DriverList::set(int index, DriverEntry entry)
{
    if (index >= 0 && index < MaxDrivers)
        m_entries[size_t(index)] = std::move(entry);
}

void DriverList::clear(int index)
{
    if (index >= 0 && index < MaxDrivers)
        m_entries[size_t(index)].reset();
}

const DriverEntry* DriverList::at(int index) const
{
    if (index < 0 || index >= MaxDrivers || !m_entries[size_t(index)])
        return nullptr;
    // The pointer leads into the list's own storage: clear() on this index ends the entry behind
    // it, and set() overwrites it in place.
    return &*m_entries[size_t(index)];
}

int DriverList::count() const
{
    int n = 0;
    for (const auto& e : m_entries)
        n += e.has_value();
    return n;
}

// The options are copied into the closure, so each driver it opens starts with the same ones. The
// identity is the bare word here; parse() replaces it with the line's text, and numberIdentities()
// adds a number.
DriverEntry DriverList::testPattern(const TestPatternOptions& options)
{
    return { TestPatternDriver::Name, TestPatternDriver::Version,
        [options](timing::Clock& clock) { return std::make_unique<TestPatternDriver>(clock, options); }, "testpattern",
        {} };
}

namespace {

// merged() puts this prefix and a node path together again to recognise an entry made while its
// device could not be identified, so both places have to use the same text.
const std::string UnknownNodeIdentity = "v4l2 node ";

DriverEntry v4l2Entry(const V4l2Node& node)
{
    // The device is looked for when it is opened: after an unplug it may be back under another node, and the
    // node it had may be another device's.
    auto open = [path = node.path, id = node.id](timing::Clock& clock) {
        // A known device is searched for in the folder of its old node at each opening; without a
        // known id there is only the stored path to go by.
        auto now = id.known() ? followV4l2Device(findV4l2Devices(path.parent_path()), id, path) : path;
        return std::make_unique<V4l2Driver>(clock, now, id);
    };
    // Card "Cam" on bus "usb-1", occurrence 0, gives "v4l2 Cam at usb-1 #0". The node path is left
    // out, so a move from /dev/video0 to /dev/video2 does not change the text.
    std::string identity = node.id.known()
        ? "v4l2 " + node.id.card + " at " + node.id.busInfo + " #" + std::to_string(node.id.occurrence)
        : UnknownNodeIdentity + node.path.string();
    return { node.name, node.version, std::move(open), std::move(identity), node.path };
}

// Two test patterns with the same options are told apart by their order.
void numberIdentities(DriverList& list)
{
    std::map<std::string, int> seen;
    // Only entries without a node are numbered, which leaves the V4L2 identities alone. Two lines
    // "testpattern overlay" become "testpattern overlay #0" and "testpattern overlay #1", while a
    // pattern with other options starts again at #0.
    for (int i = 0; i < DriverList::MaxDrivers; ++i)
        if (const DriverEntry* e = list.at(i); e && e->node.empty()) {
            DriverEntry numbered = *e;
            numbered.identity += " #" + std::to_string(seen[e->identity]++);
            list.set(i, std::move(numbered));
        }
}

bool parseCount(const std::string& text, uint32_t& out)
{
    // Nine digits at most means 999999999 at most, which fits 32 bits and keeps std::stoul from
    // throwing. Signs, blanks and an empty text are refused, and `out` then keeps its value.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = uint32_t(std::stoul(text));
    return true;
}

} // namespace

DriverList DriverList::defaults(const std::filesystem::path& devDir)
{
    DriverList list;
    int index = 0;
    // The last index is held back for the test pattern: with ten or more devices the first nine
    // are listed and the pattern lands on index 9.
    for (const auto& node : findV4l2Devices(devDir))
        if (index < MaxDrivers - 1)
            list.set(index++, v4l2Entry(node));
    list.set(index, testPattern());
    numberIdentities(list);
    list.setSource(devDir, [devDir] { return defaults(devDir); });
    return list;
}

LoadedDriverList DriverList::parse(
    const std::string& text, const std::string& fileName, const std::filesystem::path& devDir)
{
    DriverList list;
    int index = 0;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // The first faulty line throws away what was read so far. The list returned carries the source
    // set by defaults(), so a later refreshed() follows the devices and does not return to this
    // text.
    auto malformed = [&](const std::string& why) {
        return LoadedDriverList { defaults(devDir),
            platform::Status(platform::Code::InvalidArgument,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1, line %2: %3 The default driver list is used."),
                    fileName, std::to_string(lineNumber), why)) };
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        // Checked before the kind of line is known, so an eleventh line is refused even when it is
        // `none`.
        if (index >= MaxDrivers)
            return malformed(
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "more than %1 drivers."), std::to_string(MaxDrivers)));
        if (kind == "none") {
            std::string extra;
            if (words >> extra)
                return malformed(ui::localized(QT_TRANSLATE_NOOP("Vidolan", "'none' takes no options.")));
            ++index;
        } else if (kind == "testpattern") {
            TestPatternOptions options;
            std::string word;
            while (words >> word) {
                auto eq = word.find('=');
                // "late-us=500" splits into "late-us" and "500". A word without '=' is all key
                // with an empty value, which parseCount() refuses. The two flags are compared as
                // whole words, so "overlay=1" is an unknown option.
                std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
                bool ok = true;
                if (word == "overlay")
                    options.overlay = true;
                else if (word == "refuse-connect")
                    options.refuseConnect = true;
                else if (key == "drop-every")
                    ok = parseCount(value, options.dropEvery) && options.dropEvery >= 2;
                else if (key == "late-every")
                    ok = parseCount(value, options.lateEvery) && options.lateEvery >= 1;
                else if (key == "late-us")
                    ok = parseCount(value, options.lateMicros);
                else if (key == "error-after")
                    ok = parseCount(value, options.errorAfter);
                else if (key == "start-latency-us")
                    ok = parseCount(value, options.startLatencyMicros);
                else
                    return malformed(
                        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "unknown test pattern option '%1'."), word));
                if (!ok)
                    return malformed(ui::localizedWith(
                        QT_TRANSLATE_NOOP("Vidolan", "'%1' needs a whole number (drop-every at least 2)."), word));
            }
            DriverEntry entry = testPattern(options);
            // Patterns with different options need different identities, so the line's own text
            // from the driver word on is used. Blanks before that word do not count, but those
            // between options do.
            entry.identity = line.substr(line.find("testpattern"));
            list.set(index++, std::move(entry));
        } else if (kind == "v4l2") {
            std::string device, extra;
            if (!(words >> device) || (words >> extra))
                return malformed(ui::localized(QT_TRANSLATE_NOOP("Vidolan", "'v4l2' takes one device path or '*'.")));
            if (device == "*") {
                // Takes one index for each device found, so with no device the next line gets this
                // index. Devices past index 9 are left out without a message.
                for (const auto& node : findV4l2Devices(devDir))
                    if (index < MaxDrivers)
                        list.set(index++, v4l2Entry(node));
            } else {
                // A named node that is absent or cannot capture keeps its index empty.
                bool found = false;
                // The folder searched is that of the named path, not `devDir`. The paths are
                // compared by their spelling, and links are not resolved.
                for (const auto& node : findV4l2Devices(std::filesystem::path(device).parent_path()))
                    if (node.path == std::filesystem::path(device)) {
                        list.set(index, v4l2Entry(node));
                        found = true;
                    }
                (void)found;
                ++index;
            }
        } else {
            return malformed(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "unknown driver '%1' (use v4l2, testpattern or none)."), kind));
        }
    }
    numberIdentities(list);
    // The closure holds the text itself: a refresh looks for the devices again but does not read
    // the file again.
    list.setSource(devDir, [text, fileName, devDir] { return parse(text, fileName, devDir).list; });
    return { std::move(list), {} };
}

void DriverList::setSource(std::filesystem::path deviceFolder, std::function<DriverList()> build)
{
    m_deviceFolder = std::move(deviceFolder);
    m_build = std::move(build);
}

DriverList DriverList::refreshed() const
{
    // The result is a new list and this one is not touched, so a holder of the shared const list
    // sees no change.
    return m_build ? merged(*this, m_build()) : *this;
}

DriverList DriverList::merged(const DriverList& current, const DriverList& fresh)
{
    // Starting from a copy keeps the entries that `fresh` lacks, and also the source, so that the
    // result can be refreshed in turn.
    DriverList out = current;
    std::array<bool, MaxDrivers> matched {};
    std::vector<int> newcomers;
    for (int i = 0; i < MaxDrivers; ++i) {
        const DriverEntry* f = fresh.at(i);
        if (!f)
            continue;
        // The same driver, else a node that could not be opened before: it is whatever device it turns out to be.
        auto find = [&](auto&& same) {
            // Finds the first entry not yet claimed. Without `matched`, two fresh entries with one
            // identity would both land on the same index.
            for (int j = 0; j < MaxDrivers; ++j)
                if (const DriverEntry* c = out.at(j); c && !matched[size_t(j)] && same(*c))
                    return j;
            return -1;
        };
        int at = find([f](const DriverEntry& c) { return c.identity == f->identity; });
        // An entry "v4l2 node /dev/video0" is taken over by a fresh "v4l2 Cam at usb-1 #0" if that
        // one is at /dev/video0 too.
        if (at < 0)
            at = find([f](const DriverEntry& c) {
                return c.identity == UnknownNodeIdentity + c.node.string() && c.node == f->node;
            });
        if (at >= 0) {
            // The whole entry is replaced, as the fresh one has the present node and an `open`
            // that starts from it.
            out.set(at, *f);
            matched[size_t(at)] = true;
        } else {
            newcomers.push_back(i);
        }
    }
    // Newcomers wait until each fresh entry has looked for its match, so none of them is mistaken
    // for an entry of `current`.
    for (int i : newcomers) {
        int at = i;
        if (out.at(at)) {
            // Walks down from the end to just past the last used index: with 0, 1 and 4 in use the
            // result is 5. With index 9 in use it stays at 10 and the newcomer is left out.
            at = MaxDrivers;
            while (at > 0 && !out.at(at - 1))
                --at;
        }
        if (at < MaxDrivers)
            out.set(at, *fresh.at(i));
    }
    return out;
}

LoadedDriverList DriverList::load(const std::filesystem::path& settingsDir, const std::filesystem::path& devDir)
{
    auto path = settingsDir / "drivers";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return { defaults(devDir), {} };
    // A file that is there but cannot be read (a folder of that name, no permission) is the user's list gone
    // wrong, not an empty one: say so, and use the defaults, as for a faulty line.
    std::string why;
    // On Linux a folder can be opened for reading and fails only at the read itself, so it is
    // recognised before a stream is made.
    if (std::filesystem::is_directory(path, ec)) {
        why = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "it is a folder"));
    } else {
        std::ifstream file(path);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            if (!file.bad())
                return parse(text.str(), path.string(), devDir);
        }
        why = std::strerror(errno);
    }
    return { defaults(devDir),
        platform::Status(platform::Code::IoError,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                  "The driver settings %1 cannot be read (%2). The default drivers are used."),
                path.string(), why)) };
}

namespace {

std::mutex g_installedMutex;
std::shared_ptr<const DriverList> g_installed;

} // namespace

std::shared_ptr<const DriverList> DriverList::installed()
{
    std::lock_guard lock(g_installedMutex);
    // Loading under the lock makes threads that arrive together wait for one load. The mutex is
    // not recursive, so nothing that load() calls may come back to installed() or install().
    if (!g_installed)
        g_installed = std::make_shared<const DriverList>(
            load(files::settingsFolder(files::HostEnvironment::fromProcess())).list);
    return g_installed;
}

void DriverList::install(std::shared_ptr<const DriverList> list)
{
    std::lock_guard lock(g_installedMutex);
    // Those who hold the earlier list keep it alive through their own pointer. A null list makes
    // the next installed() load from the settings folder again.
    g_installed = std::move(list);
}

} // namespace capwin
