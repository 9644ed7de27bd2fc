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

WriterContext writerContext;

namespace {

using capture::CaptureRunState;
using capwin::CaptureWindow;

const config::SessionInfo& session()
{
    return config::sessionTable[size_t(std::clamp(config::currentSession, 0, config::SessionCount - 1))];
}

bool timeLimited()
{
    return session().flags & config::SessionTimeLimit;
}

int64_t& currentBytes()
{
    return CaptureRunState.files[size_t(CaptureRunState.currentFile)].bytes;
}

int64_t currentLimit()
{
    return CaptureRunState.files[size_t(CaptureRunState.currentFile)].limit;
}

int64_t currentDriveFree()
{
    const auto& s = CaptureRunState;
    return s.driveFreeBytes[size_t(s.files[size_t(s.currentFile)].drive)];
}

// E: seconds of the current file, counted by frames at the sample's rate. The frames since the file began are
// counted first, in whole numbers: at an exact rate such as 15/1, 61 / 15 - 31 / 15 comes out a hair under
// 2.0 and a 2-second file would take one frame too many. (The file's start time is its first frame's time, so
// the second term is 0 but for a start set otherwise.)
double frameTime()
{
    const auto& s = CaptureRunState;
    if (!(s.sampleFps > 0))
        return 0.0;
    const int64_t frames = int64_t(s.captureStatus.dwCurrentVideoFrame) - int64_t(s.fileStartFrame);
    return double(frames) / s.sampleFps + (s.fileStartFrame / s.sampleFps - s.fileStartTime);
}

// The length of the current file's picture: as many frame periods as it holds frame slots. (Counting from its
// first frame's time to its last frame's would give N frames only N - 1 periods, and rates one frame high.)
double frameSpan()
{
    const auto& s = CaptureRunState;
    return s.sampleFps > 0 ? s.fileFrames / s.sampleFps : 0.0;
}

// W: seconds of the current file by the capture window's clock.
double clockTime()
{
    const auto& s = CaptureRunState;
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
bool writeChunk(avifile::Stream& stream, int32_t position, int32_t samples, const void* data, int32_t bytes,
    bool countBytes, uint32_t flags = records::AVIIF_KEYFRAME)
{
    auto& s = CaptureRunState;
    if (!stream)
        return true;
    if (s.fileWriteRefused)
        return false;
    const platform::Status r = stream.write(position, samples, data, bytes, flags);
    if (r == platform::Code::Ok) {
        if (countBytes)
            currentBytes() += bytes;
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

void refreshStatus(CaptureWindow* cap)
{
    if (cap)
        cap->getStatus(CaptureRunState.captureStatus);
}

// The position of this frame in the current file; fileFrames counts the slots up to it once it is stored.
uint32_t videoPreamble(CaptureWindow* cap)
{
    auto& s = CaptureRunState;
    refreshStatus(cap);
    return s.captureStatus.dwCurrentVideoFrame - s.fileStartFrame;
}

// The compressed frame, or null when the compressor gave nothing. `key` says whether it is a key frame: a
// compressor that codes differences between frames (H.264) makes most frames depend on earlier ones, and the
// index must say which are not, or players seek to frames they cannot show. The first frame of every file is
// made a key frame, so each file plays from its start on its own.
const void* compress(const capwin::VIDEOHDR* hdr, int32_t requested, int32_t& size, bool& key)
{
    key = false;
    size = requested;
    if (!writerContext.compVars)
        return nullptr;
    const uint32_t flags = writerContext.keyFrameDue ? codec::ICSEQ_FORCEKEY : 0;
    const void* data = codec::ICSeqCompressFrame(writerContext.compVars, flags, hdr->lpData, &key, &size);
    if (data)
        writerContext.keyFrameDue = false;
    return data;
}

// A frame the file refused is lost, never counted as captured.
bool writeFrame(uint32_t position, const void* data, int32_t bytes, bool key = true)
{
    auto& s = CaptureRunState;
    if (data
        && !writeChunk(s.files[size_t(s.currentFile)].video, int32_t(position), 1, data, bytes, true,
            key ? records::AVIIF_KEYFRAME : 0)) {
        ++s.files[size_t(s.currentFile)].framesLost;
        return false;
    }
    return true;
}

// Writes a frame at its slot; fileFrames then counts the slots up to it.
void writeFrameAt(uint32_t position, const void* data, int32_t bytes, bool key = true)
{
    if (writeFrame(position, data, bytes, key))
        CaptureRunState.fileFrames = int32_t(position + 1);
}

void writeWave(const capwin::WAVEHDR* hdr)
{
    auto& s = CaptureRunState;
    const int32_t bytes = int32_t(hdr->dwBytesRecorded);
    const int32_t n = bytes / std::max(s.audioBlockAlign, 1);
    auto& samples = s.files[size_t(s.currentFile)].audioSamples;
    if (writeChunk(s.files[size_t(s.currentFile)].audio, int32_t(samples), n, hdr->lpData, bytes, true))
        samples += uint32_t(n);
}

enum class Leave { KeepFreeSpace, LowerFreeSpace };

void SwitchToNextFile(std::optional<double> seconds, Leave leave, bool timeLapse = false)
{
    auto& s = CaptureRunState;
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
        s.files[size_t(i)].endedAtFreeSpace = timeLimited()
            ? s.files[size_t(i)].bytes >= currentDriveFree()
            : s.files[size_t(i)].limitCappedBySpace && s.files[size_t(i)].bytes >= currentLimit();
    if (leave == Leave::LowerFreeSpace)
        s.driveFreeBytes[size_t(s.files[size_t(i)].drive)] -= s.files[size_t(i)].bytes;

    // A full disk ends the recording when the next file would be on the same disk.
    const bool diskFull = s.files[size_t(i)].writeError != platform::Code::Ok;
    const bool last = i + 1 >= std::min(session().fileCount, config::MaxSessionFiles);
    if (last || (diskFull && s.files[size_t(i) + 1].drive == s.files[size_t(i)].drive)) {
        if (writerContext.captureWindow)
            writerContext.captureWindow->captureStop();
        return;
    }
    s.currentFile = i + 1;
    writerContext.keyFrameDue = true;
    capture::statusDlg.m_strCurrentFile = config::FileNameWithFolder(capture::SessionFileName(session(), i + 1));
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

bool sizeFull()
{
    return currentBytes() >= currentLimit() || CaptureRunState.fileWriteRefused;
}

// A time-limited file is also capped by its drive's free space.
bool byteCapReached()
{
    return currentBytes() >= currentDriveFree() || CaptureRunState.fileWriteRefused;
}

bool timeFull(int64_t seconds)
{
    return seconds >= currentLimit() || byteCapReached();
}

// With audio, files change at audio buffers; a file that refused a frame is left at once all the same.
void leaveRefusedFile()
{
    if (CaptureRunState.fileWriteRefused)
        SwitchToNextFile(std::nullopt, Leave::KeepFreeSpace);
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

bool VideoWithAudioCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(cap);
    writeFrameAt(position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    leaveRefusedFile();
    return true;
}

bool CompressedVideoWithAudioCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(cap);
    int32_t size = 0;
    bool key = false;
    const void* data = compress(hdr, 100000, size, key);
    writeFrameAt(position, data, size, key);
    leaveRefusedFile();
    return true;
}

bool VideoSizeLimitCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(cap);
    writeFrameAt(position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    if (sizeFull())
        SwitchToNextFile(frameSpan(), Leave::KeepFreeSpace);
    return true;
}

bool VideoTimeLimitCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(cap);
    writeFrameAt(position, hdr->lpData, int32_t(hdr->dwBytesUsed));
    const double e = frameTime();
    if (e >= double(currentLimit()) || byteCapReached())
        SwitchToNextFile(frameSpan(), Leave::LowerFreeSpace);
    return true;
}

bool CompressedVideoCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    const uint32_t position = videoPreamble(cap);
    int32_t size = 0;
    bool key = false;
    const void* data = compress(hdr, 0, size, key);
    writeFrameAt(position, data, size, key);
    if (timeLimited() ? timeFull(whole(frameTime())) : sizeFull())
        SwitchToNextFile(frameSpan(), Leave::KeepFreeSpace);
    return true;
}

bool TimeLapseCallback(CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    auto& s = CaptureRunState;
    const void* data = hdr->lpData;
    int32_t size = int32_t(hdr->dwBytesUsed);
    refreshStatus(cap);
    // Less than a second per frame truncates to 0: then every frame is recorded rather than dividing by zero.
    const uint32_t step = s.frameRateInt > 0 ? uint32_t(s.frameRateInt) : 1u;
    if (s.captureStatus.dwCurrentVideoFrame % step != 0)
        return true;
    bool key = true;
    if (s.softwareCompress)
        data = compress(hdr, int32_t(hdr->dwBytesUsed), size, key);
    if (writeFrame(uint32_t(s.fileFrames), data, size, key)) {
        CaptureWindow* clockOwner = cap ? cap : writerContext.captureWindow.data();
        const timing::LocalTime now = clockOwner ? clockOwner->clock().localTime() : timing::SystemClock().localTime();
        // The stamp as a subtitle, in the subtitle file and at the frame's position of the stamp stream.
        const std::string cue
            = subtitleSidecars[size_t(s.currentFile)].addCue(s.fileFrames, TimeLapseStamp(now, s.fileFrames));
        const std::vector<uint8_t> chunk = Gab2Chunk("Date and time", cue);
        writeChunk(s.files[size_t(s.currentFile)].audio, s.fileFrames, 1, chunk.data(), int32_t(chunk.size()), false);
        ++s.fileFrames;
    }

    if (timeLimited() ? timeFull(whole(clockTime())) : sizeFull())
        SwitchToNextFile(clockTime(), Leave::LowerFreeSpace, true);
    return true;
}

bool WaveSizeLimitCallback(CaptureWindow*, capwin::WAVEHDR* hdr)
{
    writeWave(hdr);
    if (sizeFull())
        SwitchToNextFile(std::nullopt, Leave::KeepFreeSpace);
    return true;
}

bool WaveTimeLimitCallback(CaptureWindow*, capwin::WAVEHDR* hdr)
{
    writeWave(hdr);
    if (timeFull(whole(frameTime())))
        SwitchToNextFile(std::nullopt, Leave::LowerFreeSpace);
    return true;
}

void InstallStreamWriters(CaptureWindow& cap, bool withAudio, bool timeLimit, bool softwareCompress, bool secsPerFrame)
{
    if (secsPerFrame) {
        cap.setCallbackOnVideoStream(TimeLapseCallback);
        return;
    }
    if (withAudio) {
        cap.setCallbackOnWaveStream(timeLimit ? WaveTimeLimitCallback : WaveSizeLimitCallback);
        cap.setCallbackOnVideoStream(softwareCompress ? CompressedVideoWithAudioCallback : VideoWithAudioCallback);
    } else if (softwareCompress) {
        cap.setCallbackOnVideoStream(CompressedVideoCallback);
    } else {
        cap.setCallbackOnVideoStream(timeLimit ? VideoTimeLimitCallback : VideoSizeLimitCallback);
    }
}

} // namespace stream
