#pragma once

// The list of capture drivers, indexes 0 to 9, with gaps allowed.
//
// By default the list holds the V4L2 capture devices (/dev/video*, capture-capable nodes only) in device order,
// then the built-in test pattern. A user or tester changes it with the text file `drivers` in the settings folder:
//
//     # comment lines and blank lines are ignored; every other line is one index of the list, from 0 up (10 at most)
//     v4l2 /dev/video2          one V4L2 device node
//     v4l2 *                    every capture-capable V4L2 device, in device order (takes as many indexes as found)
//     testpattern [options]     the built-in test pattern, options separated by blanks:
//                                 overlay            reports overlay capability
//                                 refuse-connect     refuses to connect
//                                 drop-every=N       loses every N-th frame
//                                 late-every=N       delivers every N-th frame late
//                                 late-us=U          by U microseconds (default: one frame period)
//                                 error-after=N      fails after N frames of a capture
//                                 start-latency-us=U the first frame comes U microseconds after streaming starts
//     none                      an empty index (a gap)
//
// A file with no driver line gives an empty list (a machine with no driver at all). A malformed line makes the whole
// file count as absent: the default list applies, and the message names the file's line.
//
// Cameras come and go while the program runs. refreshed() builds the list again the way it was built and keeps
// every driver at its index: a camera that comes back under another node number is the same entry (it is told
// by its card name and bus, not by its node), one that is unplugged keeps its entry, and one that is new takes
// its own index when that is free, else the index after the last one used.

#include "platform/capwin/drivers/Driver.h"
#include "platform/capwin/drivers/TestPattern.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace timing {
class Clock;
}

namespace capwin {

struct DriverEntry {
    std::string name; // as the driver reports it, e.g. the card name of a V4L2 device
    std::string version;
    // Makes a new, unconnected driver instance on the capture window's clock.
    std::function<std::unique_ptr<Driver>(timing::Clock&)> open;
    // Which driver this is, for refreshed(): the same text for the same device wherever its node is.
    std::string identity;
    std::filesystem::path node; // the device node it was found at; empty for the test pattern
};

struct LoadedDriverList;

class DriverList {
public:
    static constexpr int MaxDrivers = 10;

    DriverList() = default;

    // Index 0..9; an out-of-range index is ignored.
    void set(int index, DriverEntry entry);
    void clear(int index);

    // Null for an index without a driver.
    const DriverEntry* at(int index) const;
    int count() const; // indexes that hold a driver

    // The entry of the built-in test pattern.
    static DriverEntry testPattern(const TestPatternOptions& options = {});

    // The V4L2 devices found under `devDir`, then the test pattern.
    static DriverList defaults(const std::filesystem::path& devDir = "/dev");

    // The list that the text (the `drivers` file's content) describes; `fileName` names it in messages.
    static LoadedDriverList parse(
        const std::string& text, const std::string& fileName, const std::filesystem::path& devDir = "/dev");

    // The list of the `drivers` file in `settingsDir`, or the default list when the file is absent or malformed.
    static LoadedDriverList load(
        const std::filesystem::path& settingsDir, const std::filesystem::path& devDir = "/dev");

    // The folder whose video nodes the list follows (empty: a list made in code, which never changes), and how
    // to build it again from what is there now.
    const std::filesystem::path& deviceFolder() const { return m_deviceFolder; }
    void setSource(std::filesystem::path deviceFolder, std::function<DriverList()> build);
    // This list with what the folder holds now (see the top of this file). A list without source is kept as is.
    DriverList refreshed() const;
    // The entries of `current` at their indexes, brought up to date and joined by the new ones of `fresh`.
    static DriverList merged(const DriverList& current, const DriverList& fresh);

    // The list that CaptureWindow::getDriverDescription and new capture windows use. Until install() is called
    // it is loaded once from the settings folder.
    static std::shared_ptr<const DriverList> installed();
    static void install(std::shared_ptr<const DriverList> list);

private:
    std::array<std::optional<DriverEntry>, MaxDrivers> m_entries;
    std::filesystem::path m_deviceFolder;
    std::function<DriverList()> m_build;
};

struct LoadedDriverList {
    DriverList list;
    // Ok when the file was absent or read cleanly; else why the defaults apply (InvalidArgument: a line the
    // file may not have; IoError: it cannot be read).
    platform::Status problem;
};

} // namespace capwin
