#pragma once

// Message boxes in a program that runs without a user (recording from the command line): while a handler is set,
// ui::MessageBox shows no window and returns the handler's answer instead, and MessageBeep is silent. The handler
// is called on the UI thread, where the box would have been shown.

#include "platform/ui/MessageBox.h"

#include <functional>
#include <string>

namespace ui {

struct MessageBoxRequest {
    std::string caption; // as the box would show it: the application's name when none was given
    std::string text;
    MsgIcon icon { MsgIcon::None };
    MsgButtons buttons { MsgButtons::Ok };
};

// Returns IDOK, IDCANCEL, IDYES or IDNO, one of the box's own buttons.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// An empty function shows boxes again.
void setMessageBoxHandler(MessageBoxHandler handler);
const MessageBoxHandler& messageBoxHandler();

} // namespace ui
