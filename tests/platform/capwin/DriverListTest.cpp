/*
 * Checks how a driver list is built, looked up and refreshed. Lists come from parsed text, from
 * the defaults, from the drivers file of a settings folder, or entry by entry through set().
 * Parsing and loading get a device folder without video nodes, so what they return depends on the
 * text alone. Refreshing and device following run on made-up entries and nodes, where no device is
 * opened. Small helpers flatten a list into strings, so that one comparison covers both the
 * drivers and the indexes they sit at.
 */
#include "platform/capwin/drivers/DriverList.h"

#include "platform/capwin/CaptureWindow.h"
#include "platform/capwin/drivers/V4l2Driver.h"
#include "platform/clock/Clock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace capwin;

namespace {

// A /dev without video nodes, so the V4L2 part of a list is empty here and in CI alike.
std::filesystem::path emptyDevDir()
{
    auto dir = std::filesystem::temp_directory_path() / "capwin-empty-dev";
    std::filesystem::create_directories(dir);
    return dir;
}

// Gives one string for each index up to MaxDrivers, with a blank one for a gap, so two lists
// compare equal here only if their drivers also sit at the same indexes.
std::vector<std::string> names(const DriverList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < DriverList::MaxDrivers; ++i)
        out.push_back(list.at(i) ? list.at(i)->name : "");
    return out;
}

} // namespace

TEST(DriverList, DefaultListWithoutDevicesIsTheTestPatternAtZero)
{
    auto list = DriverList::defaults(emptyDevDir());
    EXPECT_EQ(list.count(), 1);
    ASSERT_NE(list.at(0), nullptr);
    EXPECT_EQ(list.at(0)->name, TestPatternDriver::Name);
    EXPECT_EQ(list.at(0)->version, TestPatternDriver::Version);
}

// Comment lines and blank lines take no index, while "none" uses one up and leaves it empty. Two
// "none" lines before "testpattern overlay" therefore put the pattern at index 2. "v4l2 *" takes
// as many indexes as there are devices, which is zero here.
TEST(DriverList, FileLinesGiveIndexesInOrderWithGaps)
{
    struct Case {
        const char* text;
        std::vector<int> filled; // indexes that hold a driver
    };
    const Case cases[] = {
        { "", {} }, // a machine set up with no driver at all
        { "# only a comment\n\n", {} }, { "testpattern\n", { 0 } }, { "none\nnone\ntestpattern overlay\n", { 2 } },
        { "testpattern\nnone\ntestpattern refuse-connect\n", { 0, 2 } },
        { "v4l2 *\ntestpattern\n", { 0 } }, // no devices here: the test pattern moves up
        { "v4l2 /nonexistent/video0\ntestpattern\n", { 1 } }, // a named device keeps its index, empty when absent
    };
    for (const auto& c : cases) {
        auto loaded = DriverList::parse(c.text, "drivers", emptyDevDir());
        EXPECT_EQ(loaded.problem.text(), "") << c.text;
        std::vector<int> filled;
        for (int i = 0; i < DriverList::MaxDrivers; ++i)
            if (loaded.list.at(i))
                filled.push_back(i);
        EXPECT_EQ(filled, c.filled) << c.text;
    }
}

TEST(DriverList, MalformedLineNamesItAndFallsBackToDefaults)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        { "testpattern\nwebcam\n", "drivers, line 2: unknown driver 'webcam' (use v4l2, testpattern or none)." },
        { "testpattern sparkle\n", "drivers, line 1: unknown test pattern option 'sparkle'." },
        { "\ntestpattern drop-every=x\n", "drivers, line 2: 'drop-every=x' needs a whole number" },
        { "testpattern drop-every=1\n", "drivers, line 1: 'drop-every=1' needs a whole number" },
        { "v4l2\n", "drivers, line 1: 'v4l2' takes one device path or '*'." },
        { "none extra\n", "drivers, line 1: 'none' takes no options." },
        { "none\nnone\nnone\nnone\nnone\nnone\nnone\nnone\nnone\nnone\ntestpattern\n",
            "drivers, line 11: more than 10 drivers." },
    };
    for (const auto& c : cases) {
        auto loaded = DriverList::parse(c.text, "drivers", emptyDevDir());
        const std::string& why = loaded.problem.text();
        EXPECT_EQ(loaded.problem.code(), platform::Code::InvalidArgument);
        // rfind with position 0 can match only at the start, so each message in the table is a
        // required prefix and the rest of the text stays free.
        EXPECT_EQ(why.rfind(c.message, 0), 0u) << why;
        EXPECT_NE(why.find("The default driver list is used."), std::string::npos);
        // One bad line discards the whole text: the valid lines before it are not kept.
        EXPECT_EQ(names(loaded.list), names(DriverList::defaults(emptyDevDir())));
    }
}

TEST(DriverList, TestPatternOptionsReachTheDriver)
{
    auto loaded = DriverList::parse("testpattern overlay\ntestpattern refuse-connect\n", "drivers", emptyDevDir());
    // Declared before the drivers opened on it, so it is destroyed after them.
    timing::VirtualClock clock;
    auto overlay = loaded.list.at(0)->open(clock);
    ASSERT_TRUE(overlay->connect());
    EXPECT_TRUE(overlay->features().hasOverlay);
    // Opening a refusing driver succeeds; the refusal comes as the result of connect().
    auto refusing = loaded.list.at(1)->open(clock);
    EXPECT_EQ(refusing->connect().text(), "The test pattern refused to connect.");
}

TEST(DriverList, LoadReadsTheSettingsFolderOrDefaults)
{
    // Of this process alone: test programs run at once on a machine would rewrite each other's file.
    auto dir = std::filesystem::temp_directory_path() / ("capwin-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A missing drivers file is no error: the result is ok and holds the default list.
    auto absent = DriverList::load(dir, emptyDevDir());
    EXPECT_TRUE(absent.problem.ok()) << absent.problem.text();
    EXPECT_EQ(absent.list.count(), 1);

    // The temporary stream closes at the end of this statement, so the text is on file before
    // load() reads it. Opening it again below truncates, which replaces the text instead of adding
    // to it.
    std::ofstream(dir / "drivers") << "none\ntestpattern\n";
    auto present = DriverList::load(dir, emptyDevDir());
    EXPECT_EQ(present.list.at(0), nullptr);
    ASSERT_NE(present.list.at(1), nullptr);

    std::ofstream(dir / "drivers") << "bogus\n";
    auto bad = DriverList::load(dir, emptyDevDir());
    // Messages from load() start with the full path of the file, where parse() uses the label it
    // is given.
    EXPECT_EQ(bad.problem.text().rfind((dir / "drivers").string() + ", line 1:", 0), 0u) << bad.problem.text();

    // A "drivers" that cannot be read is named, and the default list applies, not "no driver".
    std::filesystem::remove(dir / "drivers");
    // A folder under the file's name cannot be read as a file by any user, root included, which
    // taking away permissions would not ensure. The file has to be removed first, because a folder
    // cannot be created over it.
    std::filesystem::create_directory(dir / "drivers");
    auto unreadable = DriverList::load(dir, emptyDevDir());
    EXPECT_EQ(unreadable.problem.code(), platform::Code::IoError);
    EXPECT_EQ(unreadable.problem.text(),
        "The driver settings " + (dir / "drivers").string()
            + " cannot be read (it is a folder). The default drivers are used.");
    EXPECT_EQ(unreadable.list.count(), 1);
    ASSERT_NE(unreadable.list.at(0), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(DriverList, DriverDescriptionComesFromTheInstalledList)
{
    // The installed list is shared by the whole process, so it is put back at the end for the
    // tests that run after this one. The checks between are all EXPECT, which do not leave the
    // function on failure.
    auto saved = DriverList::installed();
    auto list = std::make_shared<DriverList>();
    list->set(0, DriverList::testPattern());
    // Index 1 stays empty, so the lookups below meet a gap between two drivers as well as indexes
    // outside the list.
    list->set(2, DriverEntry { "Second", "Version: 2", {}, {}, {} });
    DriverList::install(list);

    std::string name, version;
    EXPECT_TRUE(CaptureWindow::getDriverDescription(0, name, version));
    EXPECT_EQ(name, TestPatternDriver::Name);
    EXPECT_FALSE(CaptureWindow::getDriverDescription(1, name, version));
    EXPECT_TRUE(CaptureWindow::getDriverDescription(2, name, version));
    EXPECT_EQ(name + "|" + version, "Second|Version: 2");
    EXPECT_FALSE(CaptureWindow::getDriverDescription(10, name, version));
    EXPECT_FALSE(CaptureWindow::getDriverDescription(-1, name, version));
    DriverList::install(saved);
}

namespace {

// The parts of an entry that merging works with: the identity says which device it is, the node
// where it was last found.
struct Slot {
    const char* name; // empty: no driver at this index
    const char* identity;
    const char* node;
};

// The position in the layout becomes the index. The entries are given nothing to open a driver
// with, so they serve for comparing only.
DriverList listOf(const std::vector<Slot>& layout)
{
    DriverList list;
    for (size_t i = 0; i < layout.size(); ++i)
        if (*layout[i].name)
            list.set(int(i), DriverEntry { layout[i].name, "", {}, layout[i].identity, layout[i].node });
    return list;
}

// Gaps are skipped, so each string carries its index; a driver that moved would otherwise look
// unchanged.
std::vector<std::string> namesAndNodes(const DriverList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < DriverList::MaxDrivers; ++i)
        if (const DriverEntry* e = list.at(i))
            out.push_back(std::to_string(i) + " " + e->name + (e->node.empty() ? "" : " " + e->node.string()));
    return out;
}

} // namespace

TEST(DriverList, RefreshKeepsEveryDriverAtItsIndexAndNewCamerasJoin)
{
    // These slots set identity against node: cam and camMoved share the identity on different
    // nodes, cam and other share the node with different identities. The identity of locked is
    // made from its node, as nothing else is known of a device that could not be opened.
    const Slot cam { "Cam", "v4l2 Cam at usb-1 #0", "/dev/video0" };
    const Slot camMoved { "Cam", "v4l2 Cam at usb-1 #0", "/dev/video4" };
    const Slot other { "Other", "v4l2 Other at usb-2 #0", "/dev/video0" };
    const Slot pattern { "Test Pattern", "testpattern #0", "" };
    const Slot locked { "/dev/video0 (no permission: add yourself to the video group)", "v4l2 node /dev/video0",
        "/dev/video0" };
    const Slot gap { "", "", "" };
    struct Case {
        const char* what;
        std::vector<Slot> current, fresh;
        std::vector<std::string> want;
    };
    // Identity is matched before node. In the fifth case the fresh Cam is on /dev/video0, the node
    // of the locked entry at index 0, but its identity is found at index 1, so that entry gets the
    // new node and index 0 stays as it was. In the fourth case no entry has that identity, so Cam
    // replaces the locked one.
    const Case cases[] = {
        { "a camera plugged in joins after the last driver, the others keep their indexes", { pattern },
            { cam, pattern }, { "0 Test Pattern", "1 Cam /dev/video0" } },
        { "a camera back under another node is the same driver, at its index, on its new node", { cam, pattern },
            { camMoved, pattern }, { "0 Cam /dev/video4", "1 Test Pattern" } },
        { "an unplugged camera keeps its index; another device on its old node is a new driver", { cam, pattern },
            { other, pattern }, { "0 Cam /dev/video0", "1 Test Pattern", "2 Other /dev/video0" } },
        { "a node that could not be opened becomes the device it turns out to be", { locked, pattern },
            { cam, pattern }, { "0 Cam /dev/video0", "1 Test Pattern" } },
        { "the same camera goes before a locked node it now sits on", { locked, camMoved }, { cam },
            { "0 /dev/video0 (no permission: add yourself to the video group) /dev/video0", "1 Cam /dev/video0" } },
        { "a new camera takes its own index when that is free", { gap, pattern }, { cam, pattern },
            { "0 Cam /dev/video0", "1 Test Pattern" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesAndNodes(DriverList::merged(listOf(c.current), listOf(c.fresh))), c.want) << c.what;

    // Built again from the same source, a list is the same list: no driver doubles.
    auto loaded = DriverList::parse("testpattern\nnone\ntestpattern\ntestpattern overlay\n", "drivers", emptyDevDir());
    // refreshed() takes no arguments, so the list itself has to remember what it was built from,
    // this folder included.
    EXPECT_EQ(loaded.list.deviceFolder(), emptyDevDir());
    // Two of these drivers are the same plain test pattern, at indexes 0 and 2, so a match by name
    // could not tell them apart.
    EXPECT_EQ(names(loaded.list.refreshed()), names(loaded.list));
    EXPECT_EQ(names(DriverList::defaults(emptyDevDir()).refreshed()), names(DriverList::defaults(emptyDevDir())));
}

TEST(DriverList, AV4l2DeviceIsFollowedByCardAndBusNotByNodeNumber)
{
    // The occurrence tells apart nodes with the same card and bus: /dev/video1 is number 0 of Cam
    // on usb-1, /dev/video2 number 1.
    auto node = [](const char* path, const char* card, const char* bus, int occurrence = 0) {
        return V4l2Node { path, card, "", "", { card, bus, occurrence } };
    };
    const std::vector<V4l2Node> nodes { node("/dev/video0", "Other", "usb-2"), node("/dev/video1", "Cam", "usb-1"),
        node("/dev/video2", "Cam", "usb-1", 1) };
    struct Case {
        V4l2DeviceId id;
        const char* last;
        const char* want;
    };
    // Card, bus and occurrence must all match for a node to be followed; otherwise the last known
    // path comes back, even if it is not among the nodes, as with /dev/video5.
    for (const auto& c : {
             Case { { "Cam", "usb-1", 0 }, "/dev/video0", "/dev/video1" }, // back under another node
             Case { { "Cam", "usb-1", 1 }, "/dev/video1", "/dev/video2" }, // its second capture node
             Case { { "Cam", "usb-9", 0 }, "/dev/video1", "/dev/video1" }, // another Cam's bus: not there
             Case { {}, "/dev/video5", "/dev/video5" }, // a node never identified stays that node
         })
        EXPECT_EQ(followV4l2Device(nodes, c.id, c.last), std::filesystem::path(c.want)) << c.id.card << c.last;
}
