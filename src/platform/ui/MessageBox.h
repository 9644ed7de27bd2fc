#pragma once

// Message boxes (real alert dialogs) and the beep. Callable from any thread: from a worker the box is shown
// on the UI thread while the worker waits for the answer.

#include <QWidget>
#include <cstddef>
#include <string>

namespace ui {

class Dialog;

enum class MsgIcon { None, Error, Exclamation, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo };

// Shows text in a modal alert owned by owner (may be null); an empty caption gives the application's name.
// Returns IDOK, IDCANCEL, IDYES or IDNO. Esc or the close box answer Cancel (OK-Cancel), No (Yes-No) or OK.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption = {}, MsgIcon icon = MsgIcon::None,
    MsgButtons buttons = MsgButtons::Ok);
int MessageBox(const Dialog* owner, const std::string& text, const std::string& caption = {},
    MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);
int MessageBox(std::nullptr_t, const std::string& text, const std::string& caption = {}, MsgIcon icon = MsgIcon::None,
    MsgButtons buttons = MsgButtons::Ok);

// The framework's message for a refused value: an exclamation box with the application's name and OK.
void MessageBoxFramework(QWidget* owner, const std::string& text);

// The platform's alert sound.
void MessageBeep();

} // namespace ui
