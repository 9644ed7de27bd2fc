#pragma once

// Clearing the way for a session's files and creating them: the overwrite warning, the deletion of old
// files, each file's limit against its drive's free space, pre-allocation, and the files with their streams.

#include "capture/SampleCapture.h"
#include "config/SessionTable.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/fs/Drives.h"

#include <QPointer>
#include <stdexcept>
#include <string>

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

// With OptWarnOverwrite: asks "Files exist! Data will be erased.  Proceed?" at the first existing file.
// False when the user answers No.
bool ConfirmOverwrite(const files::Drives& drives, const config::SessionInfo& session);

// Deletes the files of slots `from` .. fileCount - 1 that exist, each with its subtitle file (which would show an
// earlier recording's times on the new one); throws FileError when one cannot be deleted.
void DeleteSessionFiles(const files::Drives& drives, const config::SessionInfo& session, int from = 0);

// Drives, free space and limits of every file, pre-allocation, then each file with its video stream and, with
// audio, its audio stream. False, after a box naming the file, when a file or stream cannot be created.
bool PrepareCaptureFiles(const files::Drives& drives, const QPointer<capwin::CaptureWindow>& cap,
    const config::SessionInfo& session, bool withAudio, const SampleFormats& sample);

// The stamp streams of a time lapse, one per file, below the picture.
bool CreateTextStreams(const config::SessionInfo& session, const SampleFormats& sample);

// Releases every stream and file of the run, completing the files on disk, and notes what each file kept.
void ReleaseCaptureFiles();

// "Drive D: is full. D:\Rec0.avi kept 59 frames (1.97 seconds); 1 frame could not be stored."
std::string DiskFullText(const config::SessionInfo& session, int slot);

} // namespace capture
