#include "app/CaptureApp.h"
#include "app/CommandLine.h"
#include "app/ListCommand.h"
#include "app/PlatformSettings.h"
#include "app/ProgramWindows.h"
#include "app/RecordMode.h"
#include "app/StopSignals.h"
#include "app/Translation.h"
#include "res/Resources.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Started with a standard stream closed (`<&- >&- 2>&-`), the next file or pipe opened would take its place.
    app::OpenClosedStandardDescriptors();
    // A mistake on the command line is reported before a display is looked for.
    app::CommandLine line = app::ParseCommandLine(app::RawArguments(argc, argv));
    if (line.action == app::CommandLine::Action::Refuse && !app::MayHoldQtOptions(argc, argv)) {
        std::fputs(line.text.c_str(), stderr);
        return 2;
    }
    // A recording (and --help) needs no display: cron and systemd have none.
    if (line.action == app::CommandLine::Action::Record || line.action == app::CommandLine::Action::Still
        || line.action == app::CommandLine::Action::Print || line.action == app::CommandLine::Action::List)
        app::PrepareForNoDisplay();
    else
        app::WatchForNoDisplay();
    QApplication application(argc, argv);
    app::DisplayFound();
    // Before any text is made; it outlives the program's windows, which go first.
    const auto translation = app::InstallTranslation(app::InstalledTranslationsFolder());
    app::ProgramWindows programWindows; // after the application object, so its windows go first
    QApplication::setApplicationName("Vidolan");
    // No display name: Qt would append it to every window title, and the titles are the program's own texts.
    QApplication::setApplicationVersion(app::ProgramVersion);
    QApplication::setDesktopFileName("org.halvorsk.Vidolan");

    line = app::ParseCommandLine(QApplication::arguments());
    switch (line.action) {
    case app::CommandLine::Action::Print:
        std::fputs(line.text.c_str(), stdout);
        return 0;
    case app::CommandLine::Action::Refuse:
        std::fputs(line.text.c_str(), stderr);
        return 2;
    case app::CommandLine::Action::Record:
        res::RegisterResources();
        return app::RunRecording(line, files::HostEnvironment::fromProcess());
    case app::CommandLine::Action::Still:
        res::RegisterResources();
        return app::SaveStillFromCommandLine(line, files::HostEnvironment::fromProcess());
    case app::CommandLine::Action::List:
        res::RegisterResources();
        return app::RunList(files::HostEnvironment::fromProcess(), stdout);
    case app::CommandLine::Action::Window:
        break;
    }

    res::RegisterResources();
    app::InstallPlatformSettings(files::HostEnvironment::fromProcess());
    app::theApp.m_settingsFile = line.settingsFile;
    app::theApp.m_startFromSavedSettings = true;
    app::theApp.InitInstance();
    return 0;
}
