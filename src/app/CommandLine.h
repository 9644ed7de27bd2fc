#pragma once

// The program's command line: the window (optionally with a settings file), or a recording without a window.
//
//     vidolan [--settings FILE]
//     vidolan --record [--settings FILE] [--video-only] [--driver N] [--no-prompt]
//     vidolan --still FILE [--settings FILE] [--driver N]
//     vidolan --list
//     vidolan --help | --version

#include <QStringList>
#include <optional>
#include <string>

namespace app {

// "3.0": what --version shows.
extern const char* const ProgramVersion;

struct CommandLine {
    enum class Action {
        Window, // the main window
        Record, // the enabled sessions, recorded without a window
        Still, // the driver's current picture saved as a PNG, without a window
        List, // what this machine offers a recording, as settings-file lines, on standard output
        Print, // --help or --version: `text` goes to standard output, exit status 0
        Refuse, // a mistake on the command line: `text` goes to standard error, exit status 2
    };
    Action action { Action::Window };
    std::string settingsFile; // empty: the start-up defaults
    bool videoOnly { false }; // File > Capture > Video Only instead of Video & Audio Interleave
    std::optional<int> driver; // the driver index (0..9) to record from instead of driver 0
    bool noPrompt { false }; // answers Yes and OK to every question the recording would ask
    std::string stillFile; // --still: where the picture goes
    std::string text;
};

// `arguments` as QCoreApplication::arguments() gives them: the program first, Qt's own options removed.
CommandLine ParseCommandLine(const QStringList& arguments);

// The arguments as given, before Qt takes its own options out.
QStringList RawArguments(int argc, char** argv);

// True when an argument looks like one of Qt's own (-platform, -style, ...), which only the QApplication knows.
bool MayHoldQtOptions(int argc, char** argv);

// Before the QApplication of a run without a window: the offscreen platform, and none of Qt's remarks about it
// (no display, no raise()) on standard error, which is the program's progress and messages there.
void PrepareForNoDisplay();

// Around the QApplication of the window: where no display can be reached, Qt would abort with its own advice
// (reinstalling); the program says instead that there is no display and how to record without one, and exits
// with status 2. DisplayFound, once the QApplication stands, gives Qt's messages their usual way back.
void WatchForNoDisplay();
void DisplayFound();

} // namespace app
