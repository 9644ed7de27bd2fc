#pragma once

// The state of one session run, shared by the run, the sample and stream callbacks and the status display.
// Each run owns its own record and binds it into the callbacks it installs, so two runs never share one.

#include "config/SessionTable.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace capture {

constexpr int DriveTableSize = 26; // one entry per drive letter A..Z

struct FileResult {
    double seconds { 0.0 }; // the file's recorded duration
    int32_t frames { 0 }; // frames written to the file
    int32_t dropped { 0 }; // frames the driver dropped while the file was current
};

// One file of the session, from its creation before the recording to its results after it.
struct SessionFileState {
    std::unique_ptr<avifile::File> avi;
    avifile::Stream video;
    avifile::Stream audio; // or the text stream of a time lapse
    int32_t drive { 0 };
    int64_t limit { 0 }; // bytes, or seconds in a time-limited session
    int64_t bytes { 0 };
    uint32_t audioSamples { 0 };
    FileResult result {};
    // The first write its disk refused (Ok when none), and the frames that reached no file while it was current;
    // what the file kept once completed (its video slots and audio samples).
    platform::Code writeError { platform::Code::Ok };
    int32_t framesLost { 0 };
    uint32_t keptFrames { 0 };
    uint32_t keptSamples { 0 };
    // Its size limit was lowered to the space its drive had free at the start; and it was left because it reached
    // that space (a size limit so lowered, or a time-limited file's byte cap), not its own limit.
    bool limitCappedBySpace { false };
    bool endedAtFreeSpace { false };
    bool left { false }; // a writer has left the file (the last one: stopped)
    // The real time the file covered, from its first frame slot to the end of the recording (its own duration
    // where the run has nothing better): the summary's rate is the frames the device delivered per real second.
    double realSeconds { 0.0 };
};

struct CaptureRunStateRecord {
    bool softwareCompress { false };

    // The sample capture and what it measured.
    uint32_t sampleFrameCount { 0 };
    uint32_t sampleFramesSeen { 0 };
    uint64_t sampleBytesSum { 0 }; // 64 bits: many large frames would overflow 32
    uint32_t sampleAvgFrameBytes { 0 };
    uint32_t sampleWaveBufferBytes { 0 };
    // With audio the sample lasts until the sound input's first buffer, so its length is really measured.
    bool sampleWantsWave { false };
    bool sampleWaveSeen { false };
    double sampleFps { 0.0 };
    // With software compression: a few of the sample's frames, on which the compressor's speed is measured
    // before the recording, and the frames a second it reached there (0: not measured).
    std::vector<std::vector<uint8_t>> sampleFrames;
    double compressorFps { 0.0 };
    double videoMBps { 0.0 };
    double audioMBps { 0.0 };
    double dataRateMBps { 0.0 };
    int32_t audioBlockAlign { 0 };
    double audioSampleRate { 0.0 };

    std::array<int64_t, DriveTableSize> driveFreeBytes {};
    // The session's files, created before the recording and released after it.
    std::array<SessionFileState, config::MaxSessionFiles> files;

    // The file being written.
    int32_t currentFile { 0 }; // after the recording: the last file written, -1 when none
    int32_t fileFrames { 0 };
    uint32_t fileStartFrame { 0 };
    uint32_t fileStartDropped { 0 };
    double fileStartTime { 0.0 };
    // The current file refused a chunk (its index is full, or its disk): it is left at once and takes no more.
    bool fileWriteRefused { false };

    bool sampling { false }; // the sample is being recorded
    bool recording { false }; // the stream writers are recording (not the sample)

    int32_t frameRateInt { 0 }; // the session's frame rate truncated; seconds between frames in a time lapse
    capwin::CAPSTATUS captureStatus; // the capture window's status as last read
};

// The record of the run in progress, for what reports a recording from outside it (the command line's progress
// line); null between runs. A run sets it for its own duration with a CurrentRunScope.
const CaptureRunStateRecord* CurrentCaptureRunState();

class CurrentRunScope {
public:
    explicit CurrentRunScope(const CaptureRunStateRecord& run);
    ~CurrentRunScope();
    CurrentRunScope(const CurrentRunScope&) = delete;
    CurrentRunScope& operator=(const CurrentRunScope&) = delete;

private:
    const CaptureRunStateRecord* m_previous { nullptr };
};

} // namespace capture
