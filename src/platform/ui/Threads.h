#pragma once

// The UI thread and short-lived workers.

#include <functional>

namespace ui {

// True on the thread that runs the QApplication.
bool isUiThread();

// Runs fn on the UI thread and waits until it has run, as a sent message does: directly when called on the
// UI thread; otherwise it is queued to the UI thread, which runs it from whatever event loop it is in (the
// main loop, a modal dialog's loop, a message box), and the caller blocks meanwhile. An exception thrown by
// fn is rethrown in the caller.
void callOnUiThread(const std::function<void()>& fn);

// Starts fn on a new detached thread (the connect worker); the caller does not wait. An exception that
// escapes fn is logged and ends only that thread.
void startWorkerThread(std::function<void()> fn);

} // namespace ui
