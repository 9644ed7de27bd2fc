#pragma once

// The settings files of the program's settings folder: the drive letters and the capture drivers.

#include "platform/capwin/drivers/DriverList.h"
#include "platform/fs/Drives.h"
#include "platform/fs/Environment.h"

#include <memory>
#include <string>
#include <vector>

namespace app {

struct PlatformSettings {
    std::shared_ptr<const files::Drives> drives;
    std::shared_ptr<const capwin::DriverList> drivers;
    std::vector<std::string> problems; // what is wrong with a file, for the user; its defaults apply instead
};

PlatformSettings LoadPlatformSettings(const files::HostEnvironment& env);

// Loads the settings, tells the user about faulty files, and makes them the ones the capture window uses.
void InstallPlatformSettings(const files::HostEnvironment& env);

// Makes loaded settings the ones the capture window uses.
void UsePlatformSettings(const PlatformSettings& settings);

} // namespace app
