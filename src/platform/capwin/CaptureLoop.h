#pragma once

// One recording of the capture window: set-up of the driver and the sound input, the loop that takes frames and
// sound periods, the sound's tail at a stop, and tear-down. Everything it needs is passed in, so the window (or a
// test) decides what it records from and where the frames go.
//
// Time: every frame and every sound period carries its capture time on the window's clock. The recording's
// origin is the first frame's time, moved to the grid the first frames' times agree on (the first one alone
// may be late); sound captured before it is dropped, and sound that starts after it is preceded by silence, so a
// flash and a beep taken at one instant lie at one place in the file. Sound the input lost is silence of the
// length its times say: after an overrun it says so, otherwise its times stay later than the sound's line (by
// more than they stray) for several periods in a row and a second. Frames take the
// slot of their time (a slot is one requested frame period) on that grid; the first frames are held until their
// times show it, then each takes the grid point at or before its time (frames come late, not early); slots no
// frame reached are drops, frames that find their slot taken are surplus and skipped. The sound's true rate is
// measured against the clock from its period times (a converting ALSA input may deliver 22,031 samples a second
// under a 22,050 header):
//   - audio master (AVSTREAMMASTER_AUDIO, "Sync Video to Audio (frame rate may change)"): the sound is written as
//     captured, and the picture's rate is to follow it: the run gives each file's video the rate that makes it
//     as long as its sound (frames / sound seconds), so flash and beep stay together to the file's end;
//   - otherwise: the sound is stretched or shrunk to the clock (one sample block repeated or left out at even
//     spacing), so the file keeps the recorded rate and both keep time with the clock.

#include "platform/audio/WaveInput.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureRecords.h"
#include "platform/capwin/drivers/Driver.h"
#include "platform/clock/Clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace capwin {

// What one recording is made of, chosen by the window before it starts.
struct CaptureLoopInputs {
    Driver* driver { nullptr }; // connected, not streaming
    audio::WaveInput* wave { nullptr }; // opened, not started; null: no sound
    timing::Clock* clock { nullptr };
    CAPTUREPARMS parms;
    uint32_t periodMicros { 66667 }; // one frame slot
    uint32_t videoBuffers { 2 }; // frames the driver may hold
    records::WAVEFORMATEX waveFormat;
    avifile::Stream videoStream; // the window's own file; empty streams write nothing
    avifile::Stream audioStream;
    bool livePicture { false };
    std::chrono::microseconds screenPeriod { 16667 }; // the live picture is drawn at most this often
    std::string fileName; // the window's capture file, for messages
};

// What the recording calls back; every member is called on the recording's thread, nested in run().
struct CaptureLoopHooks {
    std::function<void(VIDEOHDR&)> video; // after the frame went to the window's own file
    std::function<void(WAVEHDR&)> wave;
    std::function<void(int id, const std::string& text)> error;
    std::function<void(int id, const std::string& text)> status;
    std::function<void(const DriverFrame&)> preview;
    std::function<bool()> stopRequested;
    std::function<void()> keepAlive; // paints and timers between frames
};

// A line through a sound input's capture times over its sample count: the time sample n was captured at.
// Period times jitter by milliseconds, so a rate measured over a short while is less certain than the nominal
// one: the measured rate takes over after three seconds of sound. The line runs through the middle of the times:
// their lateness (ALSA reports a position when the device has moved past it, by up to one of its own periods)
// then stays one constant, where a line along the earliest ones would wander as more of them come.
class SoundClock {
public:
    explicit SoundClock(uint32_t nominalRate = 1)
        : m_nominal(nominalRate ? nominalRate : 1)
    {
    }
    void add(uint64_t sample, int64_t timeMicros);
    bool empty() const { return m_n == 0; }
    uint64_t count() const { return m_n; }
    uint64_t firstSample() const { return m_x0; }
    // Capture time of sample n (extrapolated beyond the points), and the sample captured at time t.
    double timeOf(double sample) const;
    double sampleAt(double timeMicros) const;
    // Samples per second of the clock, as measured (the nominal rate until enough is seen).
    double rate() const;

private:
    void refit();

    uint32_t m_nominal;
    uint64_t m_n { 0 };
    uint64_t m_x0 { 0 };
    int64_t m_y0 { 0 };
    double m_sx { 0 }, m_sy { 0 }, m_sxx { 0 }, m_sxy { 0 }, m_maxX { 0 }; // relative to the first point
    double m_slope { 0 }, m_intercept { 0 };
};

// The progress line of a capture: "Captured 10 frames (0 dropped) 0.667 sec."
std::string captureProgressText(uint32_t frames, uint32_t dropped, uint32_t ms);

class CaptureLoop {
public:
    CaptureLoop(CaptureLoopInputs inputs, CaptureLoopHooks hooks, CAPSTATUS& status);

    // Starts the driver and the sound input; false (reported through the error hook) when either refuses.
    bool start();
    // Takes frames and sound until a stop, the time limit or an error.
    void run();
    // Stops the devices after the sound up to the picture's end has been delivered; fills the final status:
    // dwCurrentVideoFrame the slots that passed, dwCurrentTimeElapsedMS the time from the origin to the end.
    void finish();

    bool driverFailed() const { return m_driverFailed; }
    uint32_t delivered() const { return m_delivered; }

private:
    struct HeldFrame {
        int64_t timeMicros { 0 };
        std::vector<uint8_t> data;
        bool keyFrame { true };
    };
    struct Placed {
        bool keep { false };
        int64_t slot { 0 };
    };
    int64_t nowFromStart() const { return m_clock.nowMicros() - m_t0; }
    void setOrigin(int64_t timeMicros);
    double filePositionMicros(int64_t timeMicros) const;
    // The clock's time at the file's start: the origin, moved to where the frames' slots lie.
    double fileStartMicros() const { return double(*m_origin) + m_gridPhase; }
    // The first frames are held until their times show the grid they keep: then each takes the slot of its grid
    // point, so neither the picture's slots nor the sound depend on where the first one alone was stamped. The
    // grid is fixed once (the sound waits for it), with sound and without; false when the file refused a frame.
    // From the origin to the grid the frames after the first keep, if they keep one.
    std::optional<double> gridOf(const std::vector<HeldFrame>& frames) const;
    bool fixGrid();
    Placed place(int64_t timeMicros);
    bool takeFrame(const DriverFrame& frame);
    // Writes a frame to its slot and calls back; false when the file refused it.
    bool deliverFrame(int64_t timeMicros, const uint8_t* data, uint32_t bytes, bool keyFrame, int64_t slot);
    // A sound period read from the input; false when the file refused it or the loop must end.
    bool takeSound(const audio::ReadResult& rr, uint64_t maxFileSamples);
    // Moves the held sound into the file once the origin is known.
    bool flushHeld(uint64_t maxFileSamples);
    // One capture time of the input at the next device sample; `afterLoss` as the input marked it.
    void noteSoundTime(int64_t micros, bool afterLoss);
    // Silence for `micros` of lost sound at device sample `at` (held, not yet in the file).
    uint64_t fillLoss(uint64_t at, double micros);
    // A run of late times that all moved: the loss they show is silence where it began.
    void fillLateRun();
    bool writeSound(const std::byte* data, uint32_t bytes);
    bool deliverWave(const std::byte* data, uint32_t bytes);
    void fileError(const platform::Status& r);
    void soundTail();
    uint64_t fileSamplesAt(double filePositionMicros) const;

    CaptureLoopInputs m_in;
    CaptureLoopHooks m_hooks;
    CAPSTATUS& m_status;
    timing::Clock& m_clock;

    int64_t m_t0 { 0 };
    int64_t m_limit { 0 };
    bool m_audioMaster { false };
    uint32_t m_waveBytes { 0 };
    uint32_t m_blockAlign { 1 };
    uint32_t m_rate { 1 };
    std::vector<std::byte> m_waveBuffer;
    std::vector<std::byte> m_outBuffer;

    std::optional<int64_t> m_origin;
    double m_gridPhase { 0 }; // microseconds from the origin to the slots' grid
    bool m_gridKnown { false };
    std::vector<HeldFrame> m_heldFrames; // until the grid is known; the first one's data is already out
    std::optional<int64_t> m_stoppedAt; // a held frame's callback asked for the stop: that frame's time
    int64_t m_lastSlot { -1 };
    int64_t m_lastFrameTime { 0 };
    uint32_t m_delivered { 0 };
    int64_t m_nextStatusMicros { 1000000 };
    std::chrono::steady_clock::time_point m_nextPicture;

    SoundClock m_soundClock;
    uint64_t m_deviceSamples { 0 }; // read from the input since its start
    std::vector<std::byte> m_held; // sound before the origin is known
    uint64_t m_heldStart { 0 }; // device sample of m_held's first block
    double m_trim { 0 }; // audio master: the device sample that lies at the file's start
    bool m_trimKnown { false };
    bool m_inTail { false }; // the sound's tail: what is held goes to the file now
    uint64_t m_fileSamples { 0 };
    uint64_t m_filledSamples { 0 }; // silence put where the input lost sound
    // Times later than the line: a loss the input did not mark, once enough of them in a row say so. The sound
    // from the last time on the line is held meanwhile, so the silence can go where the loss was.
    struct LateTime {
        uint64_t sample;
        int64_t micros;
        double late;
        int64_t seenAt; // by the clock
    };
    std::vector<LateTime> m_late;
    uint64_t m_lateFrom { 0 }; // device sample of the last time on the line before them
    uint64_t m_lastOnLine { 0 };
    double m_strayMicros2 { 0 }; // mean square of how far the times on the line stray from it
    uint64_t m_strayCount { 0 };

    bool m_ended { false };
    bool m_driverFailed { false };
    bool m_waveFailed { false };
    std::vector<std::byte> m_pendingTail; // a period read past the time limit: only its part up to the end counts
    audio::ReadResult m_pendingTailRead;
};

} // namespace capwin
