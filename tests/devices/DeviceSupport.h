#pragma once

// What the device tests share: vivid's capture node, its controls set the way a user would (v4l2-ctl), and
// vivid unplugged and plugged back through sysfs.

#include <filesystem>
#include <string>

namespace devices {

// vivid's capture node (/dev/video0 in the device VM).
std::filesystem::path vividNode();

// `v4l2-ctl -d <node> <args>`: what it printed; a failure is a test failure.
std::string v4l2ctl(const std::string& args);

// Sets one of vivid's controls by v4l2-ctl's name ("wrap_timestamp=1").
void setControl(const std::string& nameAndValue);

// Unbinds vivid's platform device (as an unplugged camera: its nodes go) and binds it again.
bool unplugVivid();
bool replugVivid();
// The same without waiting for /dev/video0: the node vivid gets back may have another number.
bool unbindVivid();
bool bindVivid();

} // namespace devices
