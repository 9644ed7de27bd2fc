#pragma once

#include "platform/capwin/CaptureWindow.h"

#include <string>

namespace app {

class CCaptureDlg;

// The application object: runs the main window as a modal dialog and ends the program when it closes.
class CCaptureApp {
public:
    // Returns false: the program ends when the main window has closed.
    bool InitInstance();

    CCaptureDlg* m_pMainWnd { nullptr };
    // Handed to the main window's capture window: the installed drivers and the system clock unless a test
    // gives its own.
    capwin::CaptureEnvironment m_captureEnvironment;
    // A settings file (--settings) loaded into the window once it runs; empty: the start-up defaults.
    std::string m_settingsFile;
    // Without m_settingsFile: the saved settings when they were saved to start with (the program does; tests
    // start from the defaults).
    bool m_startFromSavedSettings { false };
};

extern CCaptureApp theApp;

} // namespace app
