#include "app/CaptureApp.h"
#include "res/Resources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vidolan");
    QApplication::setApplicationDisplayName("Vidolan");
    QApplication::setDesktopFileName("vidolan");
    res::RegisterResources();
    app::theApp.InitInstance();
    return 0;
}
