#pragma once

// Clearing the way for a session's files and creating them: the overwrite warning, the deletion of old
// files, each file's limit against its drive's free space, pre-allocation, and the files with their streams.

#include "capture/SampleCapture.h"
#include "config/SessionTable.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/fs/Drives.h"
#include "platform/fs/RecordingLock.h"

#include <QPointer>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace capture {

constexpr int64_t ReserveBytes = 524288; // kept free behind each size-limited file

// A file that exists but cannot be deleted: the running command ends and reports it.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file name of a slot.
std::string SessionFileName(const config::SessionInfo& session, int slot);

// The subtitle file beside a capture file: its extension (or the end of its name) becomes ".srt".
std::string SubtitleFileName(const std::string& aviName);

// The locks that keep a second recorder away from a session's files while it runs.
using SessionFileLocks = std::vector<std::unique_ptr<files::RecordingLock>>;

// Locks each file of the session for this process before anything is deleted. False, after an error box naming
// the file and the other process, when another recorder holds one of them. A file whose lock cannot be made (a
// folder that cannot be written) is left unlocked: making the file itself fails with the reason.
bool LockSessionFiles(const files::Drives& drives, const config::SessionInfo& session, SessionFileLocks& locks);

// The caption of the question about erasing a file that is not a video: a person must answer it.
extern const char* const NotAVideoCaption;

// First, whatever the options, for each existing file that is not a video (no RIFF AVI header; for a subtitle
// file, not one of ours): "<name> is not a video ... Erase it?", captioned NotAVideoCaption. Then, with
// OptWarnOverwrite, "Files exist! Data will be erased.  Proceed?" at the first existing file. False at a No.
bool ConfirmOverwrite(const files::Drives& drives, const config::SessionInfo& session);

// Deletes the files of slots `from` .. fileCount - 1 that exist, each with its subtitle file (which would show an
// earlier recording's times on the new one); throws FileError when one cannot be deleted.
void DeleteSessionFiles(const files::Drives& drives, const config::SessionInfo& session, int from = 0);

// Drives, free space and limits of every file, pre-allocation, then each file with its video stream and, with
// audio, its audio stream, into the run's record `s`. False, after a box naming the file, when a file or stream
// cannot be created.
bool PrepareCaptureFiles(CaptureRunStateRecord& s, const files::Drives& drives,
    const QPointer<capwin::CaptureWindow>& cap, const config::SessionInfo& session, bool withAudio,
    const SampleFormats& sample);

// The stamp streams of a time lapse, one per file, below the picture.
bool CreateTextStreams(CaptureRunStateRecord& s, const config::SessionInfo& session, const SampleFormats& sample);

// Releases every stream and file of the run, completing the files on disk, and notes what each file kept.
void ReleaseCaptureFiles(CaptureRunStateRecord& s);

// "Drive D: is full. D:\Rec0.avi kept 59 frames (1.97 seconds); 1 frame could not be stored."
std::string DiskFullText(const CaptureRunStateRecord& s, const config::SessionInfo& session, int slot);

// "D:\Rec0.avi ended at 2.95 MB, before its limit: that was the space drive D: had free for it when the recording
// began."
std::string EndedAtFreeSpaceText(const CaptureRunStateRecord& s, const config::SessionInfo& session, int slot);

} // namespace capture
