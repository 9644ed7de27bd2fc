#pragma once

// The settings that steer every recording, whatever the session.

#include <cstdint>

namespace config {

enum OptionFlags : int32_t {
    OptPromptBeforeCapture = 0x04,
    OptCaptureSummary = 0x08,
    OptPreallocate = 0x10,
    OptWarnOverwrite = 0x20,
    OptDefaultInterleave = 0x40,
    OptSyncVideoToAudio = 0x80,
    OptSampleHeader = 0x100,
    OptSetCapturedRate = 0x200,
};

enum StatusDisplayKind : int32_t {
    StatusWindow = 0,
    StatusTitleBar = 1,
    StatusNone = 2,
};

struct CaptureOptionsRecord {
    int32_t optionFlags { 0 };
    double audioInterleaveSeconds { 0.0 };
    int32_t statusDisplay { StatusWindow };
    int32_t videoBufferCount { 0 };
    int32_t audioBufferCount { 0 };
    int32_t cycleCount { 0 };
    // Seconds of silent sound or of a frozen or black picture after which a recording warns; 0 never warns.
    int32_t warnAfterSeconds { 10 };
};

extern CaptureOptionsRecord CaptureOptions;

constexpr int32_t DefaultOptionFlags
    = OptPromptBeforeCapture | OptCaptureSummary | OptWarnOverwrite | OptDefaultInterleave | OptSyncVideoToAudio;
constexpr double DefaultAudioInterleaveSeconds = 0.5;
constexpr int32_t DefaultWarnAfterSeconds = 10;

// The first start-up step for the options: interleave length, switches and status display.
void SetCaptureOptionDefaults();

} // namespace config
