/*
 * Clears the names a session will record to, creates the AVI files there and completes them
 * afterwards. Locking and the overwrite questions belong before the deletion, because a deleted
 * recording cannot be brought back. PrepareCaptureFiles then turns the sample's formats and the
 * drives' free space into open files, streams and limits in the run record, and CreateTextStreams
 * adds to those same files. ReleaseCaptureFiles empties the record again, also after a preparation
 * that stopped halfway. The two message texts at the end are built from what the run left in the
 * record.
 */
#include "capture/FilePreparation.h"

#include "capture/CaptureRunState.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "platform/fs/Files.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace capture {

std::string SessionFileName(const config::SessionInfo& session, int slot)
{
    // The name sits in a fixed array, and one that fills it has no terminating zero, so the length
    // search stops at the array's end. The slot is not checked here; the loops below take theirs
    // from fileCountOf.
    const auto& name = session.fileNames[size_t(slot)];
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

std::string SubtitleFileName(const std::string& aviName)
{
    const size_t base = aviName.find_last_of("\\/:");
    const size_t dot = aviName.rfind('.');
    // A dot counts as an extension only when it lies in the last path part and is not that part's
    // first character. In "D:\Rec0.avi" the separator is at 2 and the dot at 7, giving
    // "D:\Rec0.srt"; in "D:\a.b\rec" the dot at 4 lies before the separator at 6, so ".srt" is
    // added to the whole name.
    const bool hasExtension = dot != std::string::npos && (base == std::string::npos || dot > base + 1);
    return (hasExtension ? aviName.substr(0, dot) : aviName) + ".srt";
}

namespace {

int fileCountOf(const config::SessionInfo& session)
{
    // The count comes from the session's settings; clamping it keeps each loop over the slots
    // inside the record's array of MaxSessionFiles entries, and a negative count means no files.
    return std::clamp(session.fileCount, 0, config::MaxSessionFiles);
}

// Returns false so that a caller can report and give up in one statement. It releases nothing:
// what was already opened stays in the run record until ReleaseCaptureFiles.
bool failed(const std::string& name, const std::string& why)
{
    ui::MessageBox(nullptr, ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), name, why),
        ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
    return false;
}

// The first bytes of an AVI file: "RIFF", its size, "AVI ". An empty file (made and never written) holds nothing
// to lose either.
bool isVideoOrEmpty(const files::Drives& drives, const std::string& name)
{
    platform::Result<files::RawFile> opened = files::RawFile::open(drives, name, files::RawFile::Mode::Read);
    // A file that cannot be opened passes only when it does not exist at all. One that exists but
    // cannot be read is treated as not a video, so the user is asked before it is erased.
    if (!opened.ok())
        return !files::fileSize(drives, name).has_value() && !files::fileExists(drives, name);
    std::byte head[12] {};
    const platform::Result<size_t> n = opened->readAt(0, head);
    if (!n)
        return false;
    if (*n == 0)
        return true;
    // Bytes 4 to 7 hold the size, which differs from file to file and is not compared. A file of 1
    // to 11 bytes is too short for the header and counts as something else.
    return *n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

// A subtitle file as a time lapse writes it: cues numbered from 1 ("1\n00:00:00,000 --> ..."), or empty.
bool isOurSubtitlesOrEmpty(const files::Drives& drives, const std::string& name)
{
    platform::Result<files::RawFile> opened = files::RawFile::open(drives, name, files::RawFile::Mode::Read);
    // Unlike the video check, a missing file gives false here, so the caller has to test that the
    // file exists first.
    if (!opened.ok())
        return false;
    std::byte head[20] {};
    const platform::Result<size_t> n = opened->readAt(0, head);
    if (!n)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(head), *n);
    return text.empty() || text.starts_with("1\n00:") || text.starts_with("1\r\n00:");
}

} // namespace

const char* const NotAVideoCaption = QT_TRANSLATE_NOOP("Vidolan", "Not a Video");

bool LockSessionFiles(const files::Drives& drives, const config::SessionInfo& session, SessionFileLocks& locks)
{
    // Lock files already dealt with in this call, whether or not a lock could be made for them.
    std::vector<std::filesystem::path> taken;
    for (int i = 0; i < fileCountOf(session); ++i) {
        const std::string name = SessionFileName(session, i);
        const platform::Result<files::HostPath> host = drives.hostPath(name);
        // A name that leads to no real file has nothing to lock. It is passed over without a
        // message here, and PrepareCaptureFiles reports it when it comes to create the file.
        if (!host.ok() || host->nullDevice)
            continue;
        // The path is normalized first, so that two spellings of one file, such as "a/../b.avi"
        // and "b.avi", lead to the same lock file and are recognized as duplicates.
        const std::filesystem::path lockFile = files::RecordingLock::lockFileOf(host->path.lexically_normal());
        // Two slots of one name share one lock (a second lock of the process on a file would go with the first).
        if (std::find(taken.begin(), taken.end(), lockFile) != taken.end())
            continue;
        // Stays 0 when the holder's process is not known, which selects the message without a
        // process number.
        pid_t holder = 0;
        platform::Result<std::unique_ptr<files::RecordingLock>> r
            = files::RecordingLock::lock(host->path.lexically_normal(), &holder);
        if (r.code() == platform::Code::Busy) {
            // The locks gained for earlier slots are given up too, so a refused session does not
            // keep other recorders away from files it will not use.
            locks.clear();
            ui::MessageBox(nullptr,
                holder > 0 ? ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                                   "%1 is being recorded by another Vidolan (process %2). Nothing was "
                                                   "deleted; this session is not recorded."),
                    name, std::to_string(holder))
                           : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                                   "%1 is being recorded by another Vidolan. Nothing was deleted; this "
                                                   "session is not recorded."),
                               name),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
            return false;
        }
        taken.push_back(lockFile);
        // A folder where no lock can be made is recorded unlocked, as before locks existed.
        if (r.ok())
            locks.push_back(std::move(r).value());
    }
    return true;
}

// Works in two passes. The first protects files that do not look like recordings and runs whatever
// the options say; the second is the ordinary overwrite warning and runs only when its option is
// set. Nothing is deleted here, so a No at any question leaves the files as they were.
bool ConfirmOverwrite(const files::Drives& drives, const config::SessionInfo& session)
{
    // Whatever the settings name (a mapped root reaches every file), only a video of ours is erased unasked.
    auto ask = [](const std::string& text) {
        return ui::MessageBox(
                   nullptr, text, ui::localized(NotAVideoCaption), ui::MsgIcon::Exclamation, ui::MsgButtons::YesNo)
            == ui::IDYES;
    };
    for (int i = 0; i < fileCountOf(session); ++i) {
        const std::string name = SessionFileName(session, i);
        if (files::isNullDevice(name))
            continue;
        if (files::fileExists(drives, name) && !isVideoOrEmpty(drives, name)
            && !ask(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                          "%1 is not a video (it has no AVI header), and recording into it erases "
                                          "it.  Erase it?"),
                name)))
            return false;
        // The subtitle file is checked even when the video itself does not exist, because
        // DeleteSessionFiles removes it by name in either case.
        const std::string subtitles = SubtitleFileName(name);
        if (files::fileExists(drives, subtitles) && !isOurSubtitlesOrEmpty(drives, subtitles)
            && !ask(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                          "%1 is not the subtitle file of a recording, and recording into %2 erases "
                                          "it.  Erase it?"),
                subtitles, name)))
            return false;
    }
    if (!(config::CaptureOptions.optionFlags & config::OptWarnOverwrite))
        return true;
    // The question names what it would erase: each existing file, as the session names it and where it is.
    std::string existing;
    // The names are collected first, so that one question covers them all instead of one box for
    // each file.
    for (int i = 0; i < fileCountOf(session); ++i) {
        const std::string name = SessionFileName(session, i);
        if (!files::fileExists(drives, name))
            continue;
        const platform::Result<files::HostPath> host = drives.hostPath(name);
        existing += "\n" + name;
        // The host path is added only when it differs from the session's name, since a mapped
        // drive letter does not tell where the file really is.
        if (host.ok() && !host->nullDevice && host->path.string() != name)
            existing += " (" + host->path.string() + ")";
    }
    if (existing.empty())
        return true;
    return ui::MessageBox(nullptr,
               ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Files exist! Data will be erased.  Proceed?")) + "\n"
                   + existing,
               ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Warning")), ui::MsgIcon::Exclamation, ui::MsgButtons::YesNo)
        == ui::IDYES;
}

void DeleteSessionFiles(const files::Drives& drives, const config::SessionInfo& session, int from)
{
    // A negative start is taken as slot 0. The deletion is not undone on failure: when slot 2
    // throws, the files of slots 0 and 1 are already gone.
    for (int i = std::max(from, 0); i < fileCountOf(session); ++i) {
        const std::string name = SessionFileName(session, i);
        const bool nullDevice = files::isNullDevice(name);
        // A null device has no subtitle file beside it, so its own name fills both places and no
        // ".srt" name is derived from it.
        for (const std::string& file : { name, nullDevice ? name : SubtitleFileName(name) }) {
            const platform::Status deleted = files::deleteFile(drives, file);
            if (!deleted.ok())
                throw FileError(deleted.text());
        }
    }
}

// The record must already hold softwareCompress and, with audio, the dataRateMBps from
// MeasureSample, because the stream format and the limits depend on them. After a false return the
// files made so far are still open in the record, and ReleaseCaptureFiles has to be called for
// them.
bool PrepareCaptureFiles(CaptureRunStateRecord& s, const files::Drives& drives,
    const QPointer<capwin::CaptureWindow>& cap, const config::SessionInfo& session, bool withAudio,
    const SampleFormats& sample)
{
    const int count = fileCountOf(session);
    const bool timeLimit = session.flags & config::SessionTimeLimit;
    const auto& options = config::CaptureOptions;

    // What each drive still has to give, shared by the files on it and reduced as each one takes
    // its part.
    std::array<int64_t, DriveTableSize> driveRemaining {};
    // This loop has to finish before any limit is worked out. Setting a drive's remaining space
    // inside the second loop would give back what earlier files on that drive had already claimed.
    for (int i = 0; i < count; ++i) {
        const int d = config::GetPathDriveIndex(SessionFileName(session, i));
        s.files[i].drive = d;
        // Free space beyond what a signed count holds is more than any file needs.
        const uint64_t free = config::GetDriveFreeBytes(d);
        s.driveFreeBytes[d] = driveRemaining[d] = int64_t(std::min<uint64_t>(free, uint64_t(INT64_MAX)));
        s.files[i].bytes = 0;
        s.files[i].limitCappedBySpace = false;
        s.files[i].endedAtFreeSpace = false;
        s.files[i].left = false;
    }

    for (int i = 0; i < count; ++i) {
        const std::string name = SessionFileName(session, i);
        const int d = s.files[i].drive;
        s.files[i].limit = session.fileLimits[i];
        // The reserve comes off both the file's limit and the space left for the next file. With
        // 150 MB free and two files of 100 MB, the first gets 104857600 - 524288 = 104333312 bytes
        // and leaves 51904512. The second is lowered to that, is marked limitCappedBySpace, and
        // gets 51380224. Once a drive is used up, the remaining space and the next limits on it
        // turn negative.
        if (!timeLimit) {
            int64_t limitBytes = int64_t(session.fileLimits[i]) * 1048576;
            s.files[i].limitCappedBySpace = limitBytes > driveRemaining[d];
            if (limitBytes > driveRemaining[d])
                limitBytes = driveRemaining[d];
            driveRemaining[d] -= limitBytes + ReserveBytes;
            s.files[i].limit = int64_t(double(limitBytes) - double(ReserveBytes));
            if (options.optionFlags & config::OptPreallocate) {
                // The allocation takes a 32-bit size: nothing outside it is asked for.
                const bool fits = s.files[i].limit >= 0 && s.files[i].limit <= int64_t(UINT32_MAX);
                // The capture file has to be named before the allocation, which carries only a
                // size. A failure is shown but does not end the preparation, as the file can still
                // grow while it is written.
                const bool ok
                    = cap && fits && cap->fileSetCaptureFile(name) && cap->fileAlloc(uint32_t(s.files[i].limit));
                if (!ok)
                    ui::MessageBox(nullptr, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Can't Allocate File")), name,
                        ui::MsgIcon::Exclamation);
            }
        }

        platform::Result<files::HostPath> host = drives.hostPath(name);
        // A recording needs a real file to come back to, so the null device is refused with its
        // own reason.
        if (!host.ok() || host->nullDevice)
            return failed(
                name, host.ok() ? ui::localized(QT_TRANSLATE_NOOP("Vidolan", "it is the null device.")) : host.error());
        platform::Result<std::unique_ptr<avifile::File>> opened
            = avifile::File::open(host->path, avifile::Mode::Create);
        if (!opened)
            return failed(name, opened.error());
        // The record takes ownership before any stream is made, so a failure further down still
        // leaves the file where ReleaseCaptureFiles finds it.
        s.files[i].avi = std::move(opened).value();

        platform::Result<avifile::Stream> video = s.files[i].avi->createStream(sample.sampleVideoInfo);
        if (!video)
            return failed(name, video.error());
        s.files[i].video = *video;
        // With software compression the frames reach the file compressed, so the stream has to
        // describe the compressor's output and not the device's.
        const std::vector<uint8_t>& format = s.softwareCompress ? sample.compressedFormat : sample.sampleVideoFormat;
        records::BITMAPINFOHEADER bih {};
        std::memcpy(&bih, format.data(), std::min(sizeof bih, format.size()));
        // The format is the header plus 4 bytes for each colour it declares: 40 + 4 * 256 = 1064
        // for a full palette. The sum is made in 64 bits so a huge colour count cannot overflow,
        // and is held to the bytes really present.
        const int32_t formatSize
            = std::min<int64_t>(int64_t(bih.biSize) + 4 * int64_t(bih.biClrUsed), int64_t(format.size()));
        if (const platform::Status formatted = video->setFormat(0, format.data(), formatSize); !formatted.ok())
            return failed(name, formatted.text());

        if (withAudio) {
            s.files[i].audioSamples = 0;
            // Room for one interleave interval is kept back: at 1 MB a second and 0.5 seconds the
            // limit drops by 524288 bytes. A time limit counts seconds and drops by one. This
            // follows the pre-allocation, which therefore used the larger size.
            if (!timeLimit)
                s.files[i].limit -= int64_t(s.dataRateMBps * options.audioInterleaveSeconds * 1048576.0);
            else
                s.files[i].limit -= 1;
            platform::Result<avifile::Stream> audio = s.files[i].avi->createStream(sample.sampleAudioInfo);
            s.files[i].audio = audio.ok() ? *audio : avifile::Stream();
            if (!audio || !audio->setFormat(0, sample.sampleAudioFormat.data(), sample.sampleAudioFormatSize).ok())
                return failed(name, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "the audio stream cannot be made.")));
        }
    }
    return true;
}

// Needs the files that PrepareCaptureFiles opened, prepared without audio, because the text stream
// takes the place of the audio stream in each record.
bool CreateTextStreams(CaptureRunStateRecord& s, const config::SessionInfo& session, const SampleFormats& sample)
{
    records::AVISTREAMINFO info {};
    info.fccType = records::streamtypeTEXT;
    info.fccHandler = records::makeFourCC("DRAW");
    // The stamps use the video's time base, so stamp n falls at the same time as frame n.
    info.dwScale = sample.sampleVideoInfo.dwScale;
    info.dwRate = sample.sampleVideoInfo.dwRate;
    const records::RECT& picture = sample.sampleVideoInfo.rcFrame;
    // A strip 20 high directly under the picture: for a picture of 320 by 240 it runs from 240 to
    // 260 and is 320 wide.
    info.rcFrame = { 0, picture.bottom, picture.right, picture.bottom + 20 };
    const uint8_t format[4] = { 4, 0, 0, 0 };
    for (int i = 0; i < fileCountOf(session); ++i) {
        if (!s.files[i].avi)
            return false;
        platform::Result<avifile::Stream> text = s.files[i].avi->createStream(info);
        s.files[i].audio = text.ok() ? *text : avifile::Stream();
        if (!text || !text->setFormat(0, format, 4).ok())
            return failed(SessionFileName(session, i),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "the stamp stream cannot be made.")));
    }
    return true;
}

void ReleaseCaptureFiles(CaptureRunStateRecord& s)
{
    // Goes through all slots, not just the session's count, so the release needs no session and an
    // unused slot simply gets zero counts.
    for (size_t i = 0; i < s.files.size(); ++i) {
        if (s.files[i].avi)
            (void)s.files[i].avi->release(); // what it kept is counted below, whatever completing it met
        // What the completed file holds: on a full disk, completing it may have given up its newest chunks.
        s.files[i].keptFrames = s.files[i].video ? s.files[i].video.info().dwLength : 0;
        // For a time lapse this counts stamps, since the text stream sits in the audio member.
        // Both lengths must be read before the streams are released below.
        s.files[i].keptSamples = s.files[i].audio ? s.files[i].audio.info().dwLength : 0;
        s.files[i].video.release();
        s.files[i].audio.release();
        s.files[i].avi.reset();
    }
}

std::string DiskFullText(const CaptureRunStateRecord& s, const config::SessionInfo& session, int slot)
{
    // The frames and seconds come from the slot's result, so this text is meaningful only after
    // the run has filled it in.
    const FileResult& r = s.files[size_t(slot)].result;
    const int lost = s.files[size_t(slot)].framesLost;
    return ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan", "Drive %1: is full. %2 kept %3 frames (%4 seconds); %5 %6 could not be stored."),
        std::string(1, char('A' + std::clamp(s.files[size_t(slot)].drive, 0, DriveTableSize - 1))),
        SessionFileName(session, slot), ui::printed("%d", r.frames), ui::printed("%.2f", r.seconds),
        ui::printed("%d", lost),
        ui::localized(lost == 1 ? QT_TRANSLATE_NOOP("Vidolan", "frame") : QT_TRANSLATE_NOOP("Vidolan", "frames")));
}

std::string EndedAtFreeSpaceText(const CaptureRunStateRecord& s, const config::SessionInfo& session, int slot)
{
    // The size shown is the bytes counted for the file over 1048576, so 3093299 bytes read as 2.95
    // MB.
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                 "%1 ended at %2 MB, before its limit: that was the space drive %3: had free for it "
                                 "when the recording began."),
        SessionFileName(session, slot), ui::printed("%.2f", double(s.files[size_t(slot)].bytes) / 1048576.0),
        std::string(1, char('A' + std::clamp(s.files[size_t(slot)].drive, 0, DriveTableSize - 1))));
}

} // namespace capture
