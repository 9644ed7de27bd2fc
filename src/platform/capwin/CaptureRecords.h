#pragma once

// The capture window's records with every field 32 bits wide (flags, counts and handles alike), so their sizes are
// the ones the program passes and checks (44, 76 and 96 bytes) on any machine. The buffer headers carry real
// pointers and have no fixed size.

#include <cstdint>

namespace capwin {

using BOOL32 = int32_t; // 0 false, anything else true

// What the connected driver offers.
struct CAPDRIVERCAPS {
    uint32_t wDeviceIndex { 0 }; // the driver's index in the driver list
    BOOL32 fHasOverlay { 0 }; // shows video without the CPU (the live picture runs as overlay)
    BOOL32 fHasDlgVideoSource { 0 };
    BOOL32 fHasDlgVideoFormat { 0 };
    BOOL32 fHasDlgVideoDisplay { 0 };
    BOOL32 fCaptureInitialized { 0 }; // the driver is connected and can capture
    BOOL32 fDriverSuppliesPalettes { 0 };
    uint32_t hVideoIn { 0 }; // handles are kept for the layout only; always 0 here
    uint32_t hVideoOut { 0 };
    uint32_t hVideoExtIn { 0 };
    uint32_t hVideoExtOut { 0 };
};
static_assert(sizeof(CAPDRIVERCAPS) == 44);

struct POINT32 {
    int32_t x { 0 };
    int32_t y { 0 };
};
static_assert(sizeof(POINT32) == 8);

// The capture window's state as getStatus reports it.
struct CAPSTATUS {
    uint32_t uiImageWidth { 0 }; // size of the current video format
    uint32_t uiImageHeight { 0 };
    BOOL32 fLiveWindow { 0 }; // preview on
    BOOL32 fOverlayWindow { 0 }; // overlay on
    BOOL32 fScale { 0 };
    POINT32 ptScroll;
    BOOL32 fUsingDefaultPalette { 0 };
    BOOL32 fAudioHardware { 0 }; // a wave input can be opened
    BOOL32 fCapFileExists { 0 }; // the capture file is a real file (not "nul")
    uint32_t dwCurrentVideoFrame { 0 }; // see CaptureWindow::captureSequence for when it counts
    uint32_t dwCurrentVideoFramesDropped { 0 };
    uint32_t dwCurrentWaveSamples { 0 };
    uint32_t dwCurrentTimeElapsedMS { 0 };
    uint32_t hPalCurrent { 0 };
    BOOL32 fCapturingNow { 0 };
    uint32_t dwReturn { 0 }; // id of the last error, 0 when none
    uint32_t wNumVideoAllocated { 0 };
    uint32_t wNumAudioAllocated { 0 };
};
static_assert(sizeof(CAPSTATUS) == 76);

// Which stream paces the other in an interleaved capture.
constexpr uint32_t AVSTREAMMASTER_AUDIO = 0; // video frame times follow the audio clock
constexpr uint32_t AVSTREAMMASTER_NONE = 1; // each stream keeps its own time

constexpr uint32_t VK_ESCAPE = 27;

// Parameters of the next captureSequence.
struct CAPTUREPARMS {
    uint32_t dwRequestMicroSecPerFrame { 66667 };
    BOOL32 fMakeUserHitOKToCapture { 0 }; // not supported: the program prompts itself
    uint32_t wPercentDropForError { 10 }; // more dropped than this percentage reports an error at the end
    BOOL32 fYield { 0 }; // must be 0: the capture runs on the calling thread
    uint32_t dwIndexSize { 0 };
    uint32_t wChunkGranularity { 0 };
    BOOL32 fUsingDOSMemory { 0 };
    uint32_t wNumVideoRequested { 5 }; // frame buffers the driver may queue before frames are dropped
    BOOL32 fCaptureAudio { 0 };
    uint32_t wNumAudioRequested { 4 };
    uint32_t vKeyAbort { VK_ESCAPE }; // 0: no abort key
    BOOL32 fAbortLeftMouse { 0 };
    BOOL32 fAbortRightMouse { 1 };
    BOOL32 fLimitEnabled { 0 };
    uint32_t wTimeLimit { 0 }; // seconds, when fLimitEnabled
    BOOL32 fMCIControl { 0 };
    BOOL32 fStepMCIDevice { 0 };
    uint32_t dwMCIStartTime { 0 };
    uint32_t dwMCIStopTime { 0 };
    BOOL32 fStepCaptureAt2x { 0 };
    uint32_t wStepCaptureAverageFrames { 5 };
    uint32_t dwAudioBufferSize { 0 }; // bytes per audio buffer; 0: the wave input's default
    BOOL32 fDisableWriteCache { 0 };
    uint32_t AVStreamMaster { AVSTREAMMASTER_NONE };
};
static_assert(sizeof(CAPTUREPARMS) == 96);

// VIDEOHDR.dwFlags
constexpr uint32_t VHDR_DONE = 0x1;
constexpr uint32_t VHDR_PREPARED = 0x2;
constexpr uint32_t VHDR_INQUEUE = 0x4;
constexpr uint32_t VHDR_KEYFRAME = 0x8;

// One video frame handed to the video-stream callback.
struct VIDEOHDR {
    uint8_t* lpData { nullptr };
    uint32_t dwBufferLength { 0 };
    uint32_t dwBytesUsed { 0 };
    uint32_t dwTimeCaptured { 0 }; // milliseconds since the capture began
    uintptr_t dwUser { 0 };
    uint32_t dwFlags { 0 };
    uintptr_t dwReserved[4] {};
};

// WAVEHDR.dwFlags
constexpr uint32_t WHDR_DONE = 0x1;
constexpr uint32_t WHDR_PREPARED = 0x2;

// One audio buffer handed to the wave-stream callback.
struct WAVEHDR {
    char* lpData { nullptr };
    uint32_t dwBufferLength { 0 };
    uint32_t dwBytesRecorded { 0 };
    uintptr_t dwUser { 0 };
    uint32_t dwFlags { 0 };
    uint32_t dwLoops { 0 };
    WAVEHDR* lpNext { nullptr };
    uintptr_t reserved { 0 };
};

// Status ids passed to the status callback.
constexpr int IDS_CAP_BEGIN = 300; // a capture begins
constexpr int IDS_CAP_END = 301; // a capture ended
constexpr int IDS_CAP_STAT_CAP_INIT = 502; // preparing the capture
constexpr int IDS_CAP_STAT_VIDEOCURRENT = 511; // progress: frames and dropped frames so far
constexpr int IDS_CAP_STAT_VIDEOAUDIO = 512; // summary at the end of a capture

// Error ids passed to the error callback (0 clears an error).
constexpr int IDS_CAP_NO_DRIVER = 401; // the operation needs a connected driver
constexpr int IDS_CAP_DRIVER_ERROR = 402; // the driver failed (device gone, stream error)
constexpr int IDS_CAP_CANT_OPEN_FILE = 403; // the capture file cannot be created or written
constexpr int IDS_CAP_NO_AUDIO = 404; // the wave input cannot be opened
constexpr int IDS_CAP_TOO_MANY_DROPPED = 405; // more frames dropped than wPercentDropForError allows
constexpr int IDS_CAP_FILE_ALLOC = 406; // file space cannot be set aside
constexpr int IDS_CAP_BAD_PARAMETER = 407; // a format or parameter the driver refuses
constexpr int IDS_CAP_FILE_FULL = 408; // the capture file reached its size limit

} // namespace capwin
