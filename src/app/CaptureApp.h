#pragma once

#include "platform/capwin/CaptureWindow.h"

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
};

extern CCaptureApp theApp;

} // namespace app
