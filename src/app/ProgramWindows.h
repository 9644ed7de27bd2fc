#pragma once

// The program-wide windows (the status window) live within the application object's lifetime: the main window's
// start-up makes them, and they go when this object does. The program makes one right after its application
// object, so they go before it; a window destroyed after it would take the program down on its way out.

namespace app {

class ProgramWindows {
public:
    ProgramWindows() = default;
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};

} // namespace app
