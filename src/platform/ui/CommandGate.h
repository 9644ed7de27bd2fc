#pragma once

// Whether a window's menu commands may run now. Mouse and keyboard cannot reach a window under a modal
// dialog, nor any window while a recording holds the UI thread; other routes (a screen reader's "activate",
// an automation tool) trigger the menu's actions directly. Every menu route asks here first, so a command
// is refused in the same cases whatever way it arrives.

class QWidget;

namespace ui {

// While one is alive, no menu command runs: a recording on the UI thread holds one for its duration.
class CommandHold {
public:
    CommandHold();
    ~CommandHold();
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;
};

bool commandsHeld();

// False while a command hold exists, or while a modal window other than `window` (or one of its own
// children) blocks it.
bool windowTakesCommands(const QWidget* window);

} // namespace ui
