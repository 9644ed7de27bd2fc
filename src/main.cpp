#include "app/CaptureApp.h"
#include "app/PlatformSettings.h"
#include "app/ProgramWindows.h"
#include "res/Resources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    app::ProgramWindows programWindows; // after the application object, so its windows go first
    QApplication::setApplicationName("Vidolan");
    QApplication::setApplicationDisplayName("Vidolan");
    QApplication::setDesktopFileName("vidolan");
    res::RegisterResources();
    app::InstallPlatformSettings(files::HostEnvironment::fromProcess());
    app::theApp.InitInstance();
    return 0;
}
