/*
 * Shows a running capture to the user through a message box, the status window's counters or the
 * main title. The two status functions only read the run's record or the status window's file
 * name, and all three return true whatever they were given.
 */
#include "capture/StatusCallbacks.h"

#include "capture/CaptureRunState.h"
#include "capture/StatusDlg.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <string>

namespace capture {

bool ErrorCallback(capwin::CaptureWindow* cap, int id, const char* text)
{
    if (id == 0)
        return true;
    ui::MessageBox(static_cast<QWidget*>(cap), text ? text : "",
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Error #%1"), std::to_string(id)), ui::MsgIcon::Error);
    return true;
}

bool StatusWindowCallback(
    const CaptureRunStateRecord& s, CStatusDlg& statusWindow, capwin::CaptureWindow*, int, const char*)
{
    statusWindow.m_strFrames = ui::printed("%d", s.fileFrames);
    // Frames run on across files, so the file's start time is subtracted: 450 frames at 30 FPS
    // with a start of 10 gives 5.00. Without a rate it shows 0.00.
    statusWindow.m_strElapsed = ui::printed(
        "%.2f", s.sampleFps > 0 ? s.captureStatus.dwCurrentVideoFrame / s.sampleFps - s.fileStartTime : 0.0);
    statusWindow.m_strDropped
        = ui::printed("%d", int32_t(s.captureStatus.dwCurrentVideoFramesDropped - s.fileStartDropped));
    // An index outside the table falls back to the first file.
    const int current = s.currentFile >= 0 && s.currentFile < int(s.files.size()) ? s.currentFile : 0;
    statusWindow.m_strFileSize = ui::printed("%.2f", double(s.files[current].bytes) / 1048576.0);
    statusWindow.UpdateData(false);
    return true;
}

bool StatusTitleCallback(
    ui::Dialog& mainWindow, const CStatusDlg& statusWindow, capwin::CaptureWindow*, int, const char* text)
{
    mainWindow.SetWindowText(statusWindow.m_strCurrentFile + ", " + (text ? text : ""));
    return true;
}

} // namespace capture
