#include "platform/ui/CommandGate.h"

#include <QApplication>
#include <QWidget>

namespace ui {

namespace {

int holds = 0; // UI thread only

} // namespace

CommandHold::CommandHold()
{
    ++holds;
}

CommandHold::~CommandHold()
{
    --holds;
}

bool commandsHeld()
{
    return holds > 0;
}

bool windowTakesCommands(const QWidget* window)
{
    if (commandsHeld())
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !window)
        return true;
    // A modal window blocks every window but itself and the windows it owns.
    for (const QWidget* w = window->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == modal)
            return true;
    return false;
}

} // namespace ui
