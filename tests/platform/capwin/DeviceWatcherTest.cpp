/*
 * Checks on a real temporary folder that DeviceWatcher calls back once when a video node appears
 * and once when it goes, and that a folder it can't watch shows in error(). Callbacks are awaited
 * by running the Qt event loop in waitFor.
 */
#include "platform/capwin/drivers/DeviceWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace capwin;

namespace {

// Runs the event loop until `calls` reaches `want` or half a second passes.
void waitFor(const int& calls, int want)
{
    QElapsedTimer t;
    t.start();
    while (calls < want && t.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(DeviceWatcher, TellsOfVideoNodesThatComeAndGoOnly)
{
    auto dir = std::filesystem::temp_directory_path() / ("watch-dev-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int calls = 0;
    DeviceWatcher watcher(dir, [&] { ++calls; });
    ASSERT_EQ(watcher.error(), "");

    std::ofstream(dir / "snd").put('x'); // no video node: nothing to tell
    // A pass takes the full half second here: the count staying at 0 for that long is the
    // evidence.
    waitFor(calls, 1);
    EXPECT_EQ(calls, 0);
    std::ofstream(dir / "video3").put('x');
    waitFor(calls, 1);
    EXPECT_EQ(calls, 1);
    std::filesystem::remove(dir / "video3");
    waitFor(calls, 2);
    EXPECT_EQ(calls, 2);
    std::filesystem::remove_all(dir);

    DeviceWatcher nowhere(dir / "absent", [] {});
    EXPECT_NE(nowhere.error().find("Cannot watch"), std::string::npos);
}

} // namespace
