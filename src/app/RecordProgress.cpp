/*
 * Turns the state of the current capture run into one line of text and prints it from a one-second
 * timer. Each tick builds the line afresh and prints nothing when it is empty. Ticks arrive only
 * while Qt events are being processed, so a capture loop that does not process them also silences
 * the progress.
 */
#include "app/RecordProgress.h"

#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "capture/StatusDlg.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "platform/translate/Translate.h"

#include <algorithm>

namespace app {

std::string RecordProgressLine()
{
    const capture::CaptureRunStateRecord* run = capture::CurrentCaptureRunState();
    if (!run)
        return {};
    const capture::CaptureRunStateRecord& s = *run;
    // The clamp keeps the lookup inside the table: a currentSession of -1 reads the first session.
    const config::SessionInfo& session
        = config::sessionTable[size_t(std::clamp(config::currentSession, 0, config::SessionCount - 1))];
    // A slow rate (or a time lapse) makes a sample of seconds to minutes: say how far it is.
    if (s.sampling)
        return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1: sample, %2 of %3 frames"),
            config::FileNameWithFolder(capture::SessionFileName(session, 0)),
            ui::printed("%u", std::min(s.sampleFramesSeen, s.sampleFrameCount)), ui::printed("%u", s.sampleFrameCount));
    if (!s.recording)
        return {};
    // The seconds below count from the start of this file, not of the run: frame 900 at 30 fps
    // with a fileStartTime of 20 gives 10 s. A rate of zero gives 0 instead of a division by zero.
    const int current = std::clamp(s.currentFile, 0, config::MaxSessionFiles - 1);
    // A time lapse counts its files by the capture's clock, every other session by frames, as the writers do.
    const double seconds = (session.flags & config::SessionSecsPerFrame)
        ? s.captureStatus.dwCurrentTimeElapsedMS * 0.001 - s.fileStartTime
        : s.sampleFps > 0 ? s.captureStatus.dwCurrentVideoFrame / s.sampleFps - s.fileStartTime
                          : 0.0;
    // Integer division rounds down to whole megabytes, so 1572864 free bytes show as 1.
    const uint64_t freeMB = config::GetDriveFreeBytes(s.files[size_t(current)].drive) / 1048576;
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1: %2 frames, %3 dropped, %4 s, %5 MB, %6 MB free"),
        capture::statusDlg.m_strCurrentFile, ui::printed("%d", s.fileFrames),
        ui::printed("%d", int32_t(s.captureStatus.dwCurrentVideoFramesDropped - s.fileStartDropped)),
        ui::printed("%.2f", std::max(seconds, 0.0)),
        ui::printed("%.2f", double(s.files[size_t(current)].bytes) / 1048576.0),
        ui::printed("%llu", static_cast<unsigned long long>(freeMB)));
}

RecordProgress::RecordProgress(std::FILE* out)
    : m_out(out)
{
    // The timer is a member, so its connection ends with this object and the captured `this`
    // cannot outlive it.
    m_timer.setInterval(1000);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { report(); });
    m_timer.start();
}

void RecordProgress::report()
{
    const std::string line = RecordProgressLine();
    if (line.empty())
        return;
    std::fprintf(m_out, "%s\n", line.c_str());
    // Without the flush, a buffered stream such as a pipe could hold lines back long after their
    // second.
    std::fflush(m_out);
}

} // namespace app
