/*
 * Controls vivid from outside the program: v4l2-ctl changes its settings, and the platform
 * driver's sysfs files unbind and bind it. Unplugging and replugging also poll until /dev/video0
 * has gone or come back.
 */
#include "DeviceSupport.h"

#include "MediaTools.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace devices {

std::filesystem::path vividNode()
{
    return "/dev/video0";
}

std::string v4l2ctl(const std::string& args)
{
    auto r = mediatools::run("v4l2-ctl -d " + vividNode().string() + " " + args);
    EXPECT_EQ(r.exitCode, 0) << "v4l2-ctl " << args << ": " << r.output;
    return r.output;
}

void setControl(const std::string& nameAndValue)
{
    v4l2ctl("-c " + nameAndValue);
}

namespace {

bool writeSysfs(const char* file, const char* text)
{
    std::ofstream out(file);
    out << text;
    // ofstream buffers the text, so without the flush a write the kernel refuses would not yet
    // show in the stream's state.
    out.flush();
    return bool(out);
}

bool waitFor(bool present)
{
    // 200 tries 25 ms apart: about five seconds.
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(vividNode()) == present)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

} // namespace

bool unbindVivid()
{
    return writeSysfs("/sys/bus/platform/drivers/vivid/unbind", "vivid.0");
}

bool bindVivid()
{
    return writeSysfs("/sys/bus/platform/drivers/vivid/bind", "vivid.0");
}

bool unplugVivid()
{
    return unbindVivid() && waitFor(false);
}

bool replugVivid()
{
    return bindVivid() && waitFor(true);
}

} // namespace devices
