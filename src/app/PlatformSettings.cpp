/*
 * Loads the drive map and the driver list and makes them the program's own. Loading only collects
 * problems, so each caller decides what a faulty file means: the install path shows boxes and
 * carries on, while another caller can refuse before anything is put to use.
 */
#include "app/PlatformSettings.h"

#include "app/CaptureApp.h"
#include "config/DriveSpace.h"
#include "platform/fs/DriveMap.h"
#include "platform/ui/MessageBox.h"

namespace app {

PlatformSettings LoadPlatformSettings(const files::HostEnvironment& env)
{
    PlatformSettings settings;

    files::DriveMapLoad driveMap = files::loadDriveMap(env);
    if (!driveMap.problem.ok())
        settings.problems.push_back(driveMap.problem.text());
    // No fixed working directory: relative paths follow the process's current directory.
    settings.drives = std::make_shared<files::Drives>(driveMap.map);

    capwin::LoadedDriverList drivers = capwin::DriverList::load(files::settingsFolder(env));
    if (!drivers.problem.ok())
        settings.problems.push_back(drivers.problem.text());
    settings.drivers = std::make_shared<capwin::DriverList>(std::move(drivers.list));
    return settings;
}

void InstallPlatformSettings(const files::HostEnvironment& env)
{
    PlatformSettings settings = LoadPlatformSettings(env);
    for (const std::string& problem : settings.problems)
        ui::MessageBox(nullptr, problem, {}, ui::MsgIcon::Exclamation);
    UsePlatformSettings(settings);
}

void UsePlatformSettings(const PlatformSettings& settings)
{
    // All these places share the same two objects, so a driver index or drive letter means the
    // same throughout. Call this before a window copies m_captureEnvironment, because that copy
    // does not follow later changes.
    capwin::DriverList::install(settings.drivers);
    theApp.m_captureEnvironment.drivers = settings.drivers;
    theApp.m_captureEnvironment.drives = settings.drives;
    config::programDrives = settings.drives;
}

} // namespace app
