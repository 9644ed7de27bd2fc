#include "stream/StreamWriter.h"

#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "capture/StatusDlg.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Manager.h"
#include "stream/SubtitleSidecar.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace stream {

namespace {

using capwin::CaptureWindow;

bool timeLimited(const WriterContext& w)
{
    return w.session.flags & config::SessionTimeLimit;
}

int64_t& currentBytes(WriterContext& w)
{
    return w.state.files[size_t(w.state.currentFile)].bytes;
}

int64_t currentLimit(const WriterContext& w)
{
    return w.state.files[size_t(w.state.currentFile)].limit;
}

int64_t currentDriveFree(const WriterContext& w)
{
    const auto& s = w.state;
    return s.driveFreeBytes[size_t(s.files[size_t(s.currentFile)].drive)];
}

// E: seconds of the current file, counted by frames at the sample's rate. The frames since the file began are
// counted first, in whole numbers: at an exact rate such as 15/1, 61 / 15 - 31 / 15 comes out a hair under
// 2.0 and a 2-second file would take one frame too many. (The file's start time is its first frame's time, so
// the second term is 0 but for a start set otherwise.)
double frameTime(const WriterContext& w)
{
    const auto& s = w.state;
    if (!(s.sampleFps > 0))
        return 0.0;
    const int64_t frames = int64_t(s.captureStatus.dwCurrentVideoFrame) - int64_t(s.fileStartFrame);
    return double(frames) / s.sampleFps + (s.fileStartFrame / s.sampleFps - s.fileStartTime);
}

// The length of the current file's picture: as many frame periods as it holds frame slots. (Counting from its
// first frame's time to its last frame's would give N frames only N - 1 periods, and rates one frame high.)
double frameSpan(const WriterContext& w)
{
    const auto& s = w.state;
    return s.sampleFps > 0 ? s.fileFrames / s.sampleFps : 0.0;
}

// W: seconds of the current file by the capture window's clock.
double clockTime(const WriterContext& w)
{
    const auto& s = w.state;
    return s.captureStatus.dwCurrentTimeElapsedMS * 0.001 - s.fileStartTime;
}

int64_t whole(double seconds)
{
    // Truncated toward zero; a value beyond the range of a count is as large as a count gets.
    if (!(seconds > -9.2e18))
        return INT64_MIN;
    return seconds < 9.2e18 ? int64_t(seconds) : INT64_MAX;
}

// A write the disk refused: the file keeps what it has and is left; one on a full disk ends the recording
// when the next file would go to the same disk.
bool diskRefused(const platform::Status& r)
{
    return r == platform::Code::DiskFull || r == platform::Code::IoError;
}

// Stores one chunk of the current file; true when it is stored. Bytes are counted only when stored. A file that
// refused a chunk (its index is full, or its disk) takes nothing more: it is left at the next limit test, which
// every writer makes at once, so the recording moves on instead of losing every later chunk.
bool writeChunk(WriterContext& w, avifile::Stream& stream, int32_t position, int32_t samples, const void* data,
    int32_t bytes, bool countBytes, uint32_t flags = records::AVIIF_KEYFRAME)
{
    auto& s = w.state;
    if (!stream)
        return true;
    if (s.fileWriteRefused)
        return false;
    const platform::Status r = stream.write(position, samples, data, bytes, flags);
    if (r == platform::Code::Ok) {
        if (countBytes)
            currentBytes(w) += bytes;
        return true;
    }
    if (r == platform::Code::FileFull || diskRefused(r)) {
        s.fileWriteRefused = true;
        auto& error = s.files[size_t(s.currentFile)].writeError;
        if (diskRefused(r) && error == platform::Code::Ok)
            error = r.code();
    }
    return false;
}

void refreshStatus(WriterContext& w, CaptureWindow* cap)
{
    if (cap)
        cap->getStatus(w.state.captureStatus);
}

// The position of this frame in the current file; fileFrames counts the slots up to it once it is stored.
uint32_t videoPreamble(WriterContext& w, CaptureWindow* cap)
{
    auto& s = w.state;
    refreshStatus(w, cap);
    return s.captureStatus.dwCurrentVideoFrame - s.fileStartFrame;
}

// The compressed frame, or null when the compressor gave nothing. `key` says whether it is a key frame: a
// compressor that codes differences between frames (H.264) makes most frames depend on earlier ones, and the
// index must say which are not, or players seek to frames they cannot show. The first frame of every file is
// made a key frame, so each file plays from its start on its own.
const void* compress(WriterContext& w, const capwin::VIDEOHDR* hdr, int32_t requested, int32_t& size, bool& key)
{
    key = false;
    size = requested;
    if (!w.compVars)
        return nullptr;
    const uint32_t flags = w.keyFrameDue ? codec::ICSEQ_FORCEKEY : 0;
    const void* data = codec::ICSeqCompressFrame(w.compVars, flags, hdr->lpData, &key, &size);
    if (data)
        w.keyFrameDue = false;
    return data;
}

// A frame the file refused is lost, never counted as captured.
bool writeFrame(WriterContext& w, uint32_t position, const void* data, int32_t bytes, bool key = true)
{
    auto& s = w.state;
    if (data
        && !writeChunk(w, s.files[size_t(s.currentFile)].video, int32_t(position), 1, data, bytes, true,
            key ? records::AVIIF_KEYFRAME : 0)) {
        ++s.files[size_t(s.currentFile)].framesLost;
        return false;
    }
    return true;
}

// Writes a frame at its slot; fileFrames then counts the slots up to it.
void writeFrameAt(WriterContext& w, uint32_t position, const void* data, int32_t bytes, bool key = true)
{
    if (writeFrame(w, position, data, bytes, key))
        w.state.fileFrames = int32_t(position + 1);
}

void writeWave(WriterContext& w, const capwin::WAVEHDR* hdr)
{
    auto& s = w.state;
    const int32_t bytes = int32_t(hdr->dwBytesRecorded);
    const int32_t n = bytes / std::max(s.audioBlockAlign, 1);
    auto& samples = s.files[size_t(s.currentFile)].audioSamples;
    if (writeChunk(w, s.files[size_t(s.currentFile)].audio, int32_t(samples), n, hdr->lpData, bytes, true))
        samples += uint32_t(n);
}

enum class Leave { KeepFreeSpace, LowerFreeSpace };

void SwitchToNextFile(WriterContext& w, std::optional<double> seconds, Leave leave, bool timeLapse = false)
{
    auto& s = w.state;
    const auto& status = s.captureStatus;
    const int i = s.currentFile;
    auto& result = s.files[size_t(i)].result;
    result.frames = s.fileFrames;
    result.dropped = int32_t(status.dwCurrentVideoFramesDropped - s.fileStartDropped);
    if (seconds)
        result.seconds = *seconds;
    // Left at the space its drive had free, before its own limit: the summary says so. Judged when the file is
    // first left: the last file is left again at each chunk that still comes, with its drive's space lowered.
    if (!std::exchange(s.files[size_t(i)].left, true) && s.files[size_t(i)].writeError == platform::Code::Ok
        && !s.fileWriteRefused)
        s.files[size_t(i)].endedAtFreeSpace = timeLimited(w)
            ? s.files[size_t(i)].bytes >= currentDriveFree(w)
            : s.files[size_t(i)].limitCappedBySpace && s.files[size_t(i)].bytes >= currentLimit(w);
    if (leave == Leave::LowerFreeSpace)
        s.driveFreeBytes[size_t(s.files[size_t(i)].drive)] -= s.files[size_t(i)].bytes;

    // A full disk ends the recording when the next file would be on the same disk.
    const bool diskFull = s.files[size_t(i)].writeError != platform::Code::Ok;
    const bool last = i + 1 >= std::min(w.session.fileCount, config::MaxSessionFiles);
    if (last || (diskFull && s.files[size_t(i) + 1].drive == s.files[size_t(i)].drive)) {
        if (w.captureWindow)
            w.captureWindow->captureStop();
        return;
    }
    s.currentFile = i + 1;
    w.keyFrameDue = true;
    if (w.statusDlg)
        w.statusDlg->m_strCurrentFile = config::FileNameWithFolder(capture::SessionFileName(w.session, i + 1));
    s.fileStartFrame = status.dwCurrentVideoFrame + 1;
    s.fileStartDropped = status.dwCurrentVideoFramesDropped;
    s.fileWriteRefused = false;
    // The new file has no frame yet: a recording that ends now leaves it unwritten.
    s.fileFrames = 0;
    if (timeLapse)
        s.fileStartTime = status.dwCurrentTimeElapsedMS * 0.001;
    else
        s.fileStartTime = s.sampleFps > 0 ? (status.dwCurrentVideoFrame + 1.0) / s.sampleFps : 0.0;
}

bool sizeFull(WriterContext& w)
{
    return currentBytes(w) >= currentLimit(w) || w.state.fileWriteRefused;
}

// A time-limited file is also capped by its drive's free space.
bool byteCapReached(WriterContext& w)
{
    return currentBytes(w) >= currentDriveFree(w) || w.state.fileWriteRefused;
}

bool timeFull(WriterContext& w, int64_t seconds)
{
    return seconds >= currentLimit(w) || byteCapReached(w);
}

// With audio, files change at audio buffers; a file that refused a frame is left at once all the same.
void leaveRefusedFile(WriterContext& w)
{
    if (w.state.fileWriteRefused)
        SwitchToNextFile(w, std::nullopt, Leave::KeepFreeSpace);
}

const char* const Weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char* const Months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

} // namespace

std::string TimeLapseStamp(const timing::LocalTime& t, int32_t frame)
{
    // Written out here rather than by the C library, so a stamp reads the same whatever the user's language.
    char when[128] = "";
    if (t.weekday >= 0 && t.weekday < 7 && t.month >= 1 && t.month <= 12) {
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        std::snprintf(when, sizeof when, "%s, %s %02d, %04d %02d:%02d:%02d%s", Weekdays[t.weekday], Months[t.month - 1],
            t.day, t.year, hour12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
    }
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "%s, #%d", when, frame);
    return stamp;
}

bool VideoWithAudioCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(w, cap);
    writeFrameAt(w, position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    leaveRefusedFile(w);
    return true;
}

bool CompressedVideoWithAudioCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(w, cap);
    int32_t size = 0;
    bool key = false;
    const void* data = compress(w, hdr, 100000, size, key);
    writeFrameAt(w, position, data, size, key);
    leaveRefusedFile(w);
    return true;
}

bool VideoSizeLimitCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(w, cap);
    writeFrameAt(w, position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    if (sizeFull(w))
        SwitchToNextFile(w, frameSpan(w), Leave::KeepFreeSpace);
    return true;
}

bool VideoTimeLimitCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(w, cap);
    writeFrameAt(w, position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    const double e = frameTime(w);
    if (e >= double(currentLimit(w)) || byteCapReached(w))
        SwitchToNextFile(w, frameSpan(w), Leave::LowerFreeSpace);
    return true;
}

bool CompressedVideoCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(w, cap);
    int32_t size = 0;
    bool key = false;
    const void* data = compress(w, hdr, 0, size, key);
    writeFrameAt(w, position, data, size, key);
    if (timeLimited(w) ? timeFull(w, whole(frameTime(w))) : sizeFull(w))
        SwitchToNextFile(w, frameSpan(w), Leave::KeepFreeSpace);
    return true;
}

bool TimeLapseCallback(WriterContext& w, CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    auto& s = w.state;
    const void* data = hdr->lpData;
    int32_t size = int32_t(hdr->dwBytesUsed);
    refreshStatus(w, cap);
    // Less than a second per frame truncates to 0: then every frame is recorded rather than dividing by zero.
    const uint32_t step = s.frameRateInt > 0 ? uint32_t(s.frameRateInt) : 1u;
    if (s.captureStatus.dwCurrentVideoFrame % step != 0)
        return true;
    bool key = true;
    if (s.softwareCompress)
        data = compress(w, hdr, int32_t(hdr->dwBytesUsed), size, key);
    if (writeFrame(w, uint32_t(s.fileFrames), data, size, key)) {
        CaptureWindow* clockOwner = cap ? cap : w.captureWindow.data();
        const timing::LocalTime now = clockOwner ? clockOwner->clock().localTime() : timing::SystemClock().localTime();
        // The stamp as a subtitle, in the subtitle file and at the frame's position of the stamp stream.
        const std::string cue
            = w.subtitleSidecars[size_t(s.currentFile)].addCue(s.fileFrames, TimeLapseStamp(now, s.fileFrames));
        const std::vector<uint8_t> chunk = Gab2Chunk("Date and time", cue);
        writeChunk(
            w, s.files[size_t(s.currentFile)].audio, s.fileFrames, 1, chunk.data(), int32_t(chunk.size()), false);
        ++s.fileFrames;
    }

    if (timeLimited(w) ? timeFull(w, whole(clockTime(w))) : sizeFull(w))
        SwitchToNextFile(w, clockTime(w), Leave::LowerFreeSpace, true);
    return true;
}

bool WaveSizeLimitCallback(WriterContext& w, CaptureWindow*, capwin::WAVEHDR* hdr)
{
    writeWave(w, hdr);
    if (sizeFull(w))
        SwitchToNextFile(w, std::nullopt, Leave::KeepFreeSpace);
    return true;
}

bool WaveTimeLimitCallback(WriterContext& w, CaptureWindow*, capwin::WAVEHDR* hdr)
{
    writeWave(w, hdr);
    if (timeFull(w, whole(frameTime(w))))
        SwitchToNextFile(w, std::nullopt, Leave::LowerFreeSpace);
    return true;
}

void InstallStreamWriters(
    CaptureWindow& cap, WriterContext& w, bool withAudio, bool timeLimit, bool softwareCompress, bool secsPerFrame)
{
    // Each writer is bound to this run's context: the capture window keeps it until the run clears its callbacks.
    const auto video = [&w](bool (*writer)(WriterContext&, CaptureWindow*, capwin::VIDEOHDR*)) {
        return [&w, writer](CaptureWindow* c, capwin::VIDEOHDR* hdr) { return writer(w, c, hdr); };
    };
    const auto wave = [&w](bool (*writer)(WriterContext&, CaptureWindow*, capwin::WAVEHDR*)) {
        return [&w, writer](CaptureWindow* c, capwin::WAVEHDR* hdr) { return writer(w, c, hdr); };
    };
    if (secsPerFrame) {
        cap.setCallbackOnVideoStream(video(TimeLapseCallback));
        return;
    }
    if (withAudio) {
        cap.setCallbackOnWaveStream(wave(timeLimit ? WaveTimeLimitCallback : WaveSizeLimitCallback));
        cap.setCallbackOnVideoStream(
            video(softwareCompress ? CompressedVideoWithAudioCallback : VideoWithAudioCallback));
    } else if (softwareCompress) {
        cap.setCallbackOnVideoStream(video(CompressedVideoCallback));
    } else {
        cap.setCallbackOnVideoStream(video(timeLimit ? VideoTimeLimitCallback : VideoSizeLimitCallback));
    }
}

} // namespace stream
