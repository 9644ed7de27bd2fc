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
    // No display name: Qt would append it to every window title, and the titles are the program's own texts.
    QApplication::setDesktopFileName("vidolan");
    res::RegisterResources();
    app::InstallPlatformSettings(files::HostEnvironment::fromProcess());
    app::theApp.InitInstance();
    return 0;
}
