// The main window's status line and File > Save Still: what the program is doing, shown where the user looks.

#include "app/CaptureDlg.h"
#include "app/StatusLine.h"
#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "capture/SignalWatch.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace app {

namespace {

// Timer ids are shared with the base dialog, so OnTimer picks out this one and passes the others
// on.
constexpr int StatusLineTimer = 20;
// 250 ms between updates, so the figures change about four times a second.
constexpr int StatusLineMillis = 250;

// The session whose files a capture command writes first: the first enabled one, else the first.
const config::SessionInfo& firstEnabledSession()
{
    // Falls back to entry 0 even when that session is disabled, so a caller always gets a real
    // table entry. Whoever must tell the two cases apart asks anySessionEnabled first.
    for (const config::SessionInfo& session : config::sessionTable)
        if (session.flags & config::SessionEnabled)
            return session;
    return config::sessionTable[0];
}

bool anySessionEnabled()
{
    for (const config::SessionInfo& session : config::sessionTable)
        if (session.flags & config::SessionEnabled)
            return true;
    return false;
}

// "D:\Capture0.avi (/home/me/Videos/Capture0.avi)": the program's name and where the file really is.
std::string withHostPath(const std::string& name)
{
    return config::FileNameWithFolder(name);
}

} // namespace

StatusLine* CCaptureDlg::statusLine() const
{
    return m_pStatusLine.data();
}

// An empty text stands for a missing status line as well as for one that shows nothing.
std::string CCaptureDlg::StatusLineText() const
{
    return m_pStatusLine ? m_pStatusLine->text() : std::string();
}

void CCaptureDlg::ShowReadyStatus()
{
    if (!m_pStatusLine)
        return;
    // This has to come before firstEnabledSession, which would return the disabled session 0 and
    // promise a recording into its file.
    if (!anySessionEnabled()) {
        m_pStatusLine->setText(ui::localized(QT_TRANSLATE_NOOP(
            "Vidolan", "No session is enabled (Setup > Video Sessions):\nFile > Capture records nothing.")));
        return;
    }
    m_pStatusLine->setText(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Ready: File > Capture records into\n%1"),
        withHostPath(capture::SessionFileName(firstEnabledSession(), 0))));
}

void CCaptureDlg::StartRecordingStatus(const config::SessionInfo&, bool)
{
    // Cleared even without a status line, so figures of an earlier recording cannot turn up as the
    // second line of this one.
    m_strProgress.clear();
    if (!m_pStatusLine)
        return;
    m_pStatusLine->setRecording(true);
    if (m_pSignalWatch && m_pSignalWatch->watchesSound())
        m_pStatusLine->setSoundLevel(m_pSignalWatch->soundLevelDb());
    else
        m_pStatusLine->hideSoundLevel();
    // Called once directly because the timer's first tick comes only after 250 ms.
    UpdateRecordingStatus();
    SetTimer(StatusLineTimer, StatusLineMillis);
}

namespace {

// The figures of the recording as it stands, short enough for the line beside the meter and Stop: "12.3 s,
// 4.52 MB, 20.1 GB free, 0 dropped" (seconds since the start, the current file's size, its drive's room).
std::string RecordingFigures(const capture::CaptureRunStateRecord& s)
{
    // currentFile can be below 0 while no file has been started, so it is clamped before it serves
    // as an index; -1 reads the entry of file 0.
    const int current = std::clamp(s.currentFile, 0, config::MaxSessionFiles - 1);
    const uint64_t free = config::GetDriveFreeBytes(s.files[size_t(current)].drive);
    char room[32];
    // From 1 GB (2 to the power of 30 bytes) the room is given in GB with one decimal, below that
    // in whole MB: 1,610,612,736 bytes read "1.5 GB", 536,870,912 bytes read "512 MB".
    if (free >= (uint64_t(1) << 30))
        std::snprintf(room, sizeof room, "%.1f GB", double(free) / double(uint64_t(1) << 30));
    else
        std::snprintf(room, sizeof room, "%.0f MB", double(free) / 1048576.0);
    char seconds[32], size[32];
    // Milliseconds to seconds and bytes to MB: 12,345 ms become "12.3", and 4,739,564 bytes become
    // "4.52".
    std::snprintf(seconds, sizeof seconds, "%.1f", s.captureStatus.dwCurrentTimeElapsedMS * 0.001);
    std::snprintf(size, sizeof size, "%.2f", double(s.files[size_t(current)].bytes) / 1048576.0);
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 s, %2 MB, %3 free, %4 dropped"), seconds, size, room,
        std::to_string(s.captureStatus.dwCurrentVideoFramesDropped));
}

} // namespace

// Runs once from StartRecordingStatus and then on each tick of the status timer. It needs both the
// run state and the signal watch and leaves the line as it is when either is missing.
void CCaptureDlg::UpdateRecordingStatus()
{
    if (!m_pRunState || !m_pSignalWatch)
        return;
    const auto& s = *m_pRunState;
    const capture::SignalWatch& watch = *m_pSignalWatch;
    // Figures are taken only while the recording runs. Afterwards m_strProgress keeps the last
    // ones, which EndRecordingStatus shows again.
    if (s.recording)
        m_strProgress = RecordingFigures(s);
    if (!m_pStatusLine)
        return;
    // The session comes from the global currentSession, clamped so that a value outside the table
    // still gives a valid entry.
    const config::SessionInfo& session
        = config::sessionTable[size_t(std::clamp(config::currentSession, 0, config::SessionCount - 1))];
    const std::string warning = watch.currentWarning();
    // A current warning takes the place of the file name on the first line; the figures stay on
    // the second. When the warning is gone, the next tick brings the file name back.
    const std::string first = !warning.empty()
        ? warning
        : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Recording %1"),
            withHostPath(capture::SessionFileName(session, std::clamp(s.currentFile, 0, config::MaxSessionFiles - 1))));
    m_pStatusLine->setText(first + "\n" + m_strProgress);
    if (watch.watchesSound())
        m_pStatusLine->setSoundLevel(watch.soundLevelDb());
}

void CCaptureDlg::OnTimer(int id)
{
    if (id == StatusLineTimer) {
        UpdateRecordingStatus();
        return;
    }
    ui::Dialog::OnTimer(id);
}

void CCaptureDlg::EndRecordingStatus(
    const capture::CaptureRunStateRecord& s, const config::SessionInfo& session, bool recorded)
{
    // Stopped first, since a later tick could write "Recording ..." over the closing text.
    KillTimer(StatusLineTimer);
    if (!m_pStatusLine)
        return;
    m_pStatusLine->setRecording(false);
    m_pStatusLine->hideSoundLevel();
    // A negative currentFile means that no file was begun, so the recording counts as empty even
    // if recorded is true.
    if (!recorded || s.currentFile < 0) {
        m_pStatusLine->setText(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Nothing was recorded into %1."),
            withHostPath(capture::SessionFileName(session, 0))));
        return;
    }
    // The last figures stay, and where the files went: the first and the last of them.
    const std::string firstFile = withHostPath(capture::SessionFileName(session, 0));
    // With currentFile 3 this names files 0 and 3, joined by "to". Only the first carries its host
    // path, which keeps the line short.
    const std::string files = s.currentFile > 0 ? ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 to %2"), firstFile,
                                  capture::SessionFileName(session, s.currentFile))
                                                : firstFile;
    // The signal watch may be absent; then there are no warnings and the line names the files.
    const std::vector<std::string> warnings
        = m_pSignalWatch ? m_pSignalWatch->summaryLines() : std::vector<std::string> {};
    // Only the first summary line fits here, and it replaces the file names.
    const std::string first
        = !warnings.empty() ? warnings.front() : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Recorded %1"), files);
    m_pStatusLine->setText(first + "\n" + m_strProgress);
}

void CCaptureDlg::OnSaveStill()
{
    const std::string name = capture::SessionFileName(firstEnabledSession(), 0);
    const platform::Result<files::HostPath> host = config::CurrentDrives().hostPath(name);
    // The path is read only after ok() holds. The null device is refused too, because it has no
    // folder to put a picture in.
    if (!host.ok() || host->nullDevice) {
        ui::MessageBox(this,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot save a still beside %1: %2"), name,
                host.ok() ? std::string("it is the null device") : host.error()),
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        return;
    }
    // Capture0.avi gets Capture0-still1.png, Capture0-still2.png, ...: the first name not yet taken.
    const std::filesystem::path base = host->path.parent_path() / host->path.stem();
    std::filesystem::path still;
    for (int n = 1;; ++n) {
        still = base.string() + "-still" + std::to_string(n) + ".png";
        std::error_code error;
        // An error from exists counts as a name that is taken, so the search goes on; the limit
        // below ends it where the folder cannot be examined at all.
        if (!std::filesystem::exists(still, error) && !error)
            break;
        if (n >= 100000)
            break;
    }
    SaveStill(still.string());
}

// Returns the path once the picture is written, or an empty string after telling the user why not.
// It does not look for an existing file at path; finding a free name is the work of OnSaveStill.
std::string CCaptureDlg::SaveStill(const std::string& path)
{
    capwin::CAPSTATUS status;
    // Only the success of capGetStatus matters here, not the figures it fills in. The window is
    // tested first because previewImage is called on it directly; on failure the null image leads
    // to the refusal below.
    const QImage image = m_hWndCap && capGetStatus(m_hWndCap, status) ? m_hWndCap->previewImage() : QImage();
    auto refuse = [this](const std::string& why) {
        ui::MessageBox(this, why, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        return std::string();
    };
    if (image.isNull())
        return refuse(ui::localized(
            QT_TRANSLATE_NOOP("Vidolan", "No picture to save: connect a driver (Setup > Capture Drivers) first.")));
    // The format is given explicitly, so the file is a PNG whatever its extension says.
    QImageWriter writer(QString::fromStdString(path), "png");
    if (!writer.write(image))
        return refuse(ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Cannot save %1: %2"), path, writer.errorString().toStdString()));
    if (m_pStatusLine)
        m_pStatusLine->setText(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Still saved (%1 by %2 pixels):\n%3"),
            std::to_string(image.width()), std::to_string(image.height()), path));
    return path;
}

} // namespace app
