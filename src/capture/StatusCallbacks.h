#pragma once

// What the user sees of a recording while it runs: the status window's counters, the main window's title, and
// the capture window's error reports.

#include "capture/CaptureRunState.h"
#include "capture/StatusDlg.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/ui/Dialog.h"

namespace capture {

// A box "Error #<id>" with the text, owned by the capture window; id 0 (an error cleared) shows nothing.
bool ErrorCallback(capwin::CaptureWindow* cap, int id, const char* text);

// Refreshes the status window's counters from the run's record and pushes them to the window.
bool StatusWindowCallback(
    const CaptureRunStateRecord& s, CStatusDlg& statusWindow, capwin::CaptureWindow* cap, int id, const char* text);

// The main window's title: the current file's name (as the status window holds it), ", " and the capture window's
// text.
bool StatusTitleCallback(
    ui::Dialog& mainWindow, const CStatusDlg& statusWindow, capwin::CaptureWindow* cap, int id, const char* text);

} // namespace capture
