#pragma once

// Watches what a recording receives for the failures that spoil an unattended one: a sound input that gives
// only silence, a picture that stopped changing (a stuck camera or source) or that is black (a lens cap, an
// input with no signal). It sees the buffers the capture callbacks receive and keeps, per failure, how long
// it has lasted; once one lasts the warning time it is reported, and the summary names it.

#include "platform/capwin/CaptureRecords.h"
#include "platform/records/Records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace capture {

enum class SignalFault { Silent = 0, Frozen = 1, Black = 2 };

class SignalWatch {
public:
    // A new recording: what its frames and sound buffers hold, and after how many seconds a fault is reported
    // (0: never). Without a sound format no sound is watched.
    void start(const records::BITMAPINFOHEADER& video, const records::WAVEFORMATEX* sound, double warnAfterSeconds);

    // One frame as the video callback receives it; its time is dwTimeCaptured.
    void frame(const capwin::VIDEOHDR& hdr);
    // One sound buffer as the wave callback receives it; its time follows from the samples before it.
    void sound(const capwin::WAVEHDR& hdr);

    bool watchesSound() const { return m_sound.nSamplesPerSec > 0; }
    // The loudest sample of the latest sound buffer, in dB below full scale (0 is full scale; SilentDb and
    // below for digital silence). SilentDb before the first buffer.
    double soundLevelDb() const { return m_levelDb; }
    static constexpr double SilentDb = -90.0;

    // The faults that have lasted the warning time and still last, as one line for the status line (empty when
    // none).
    std::string currentWarning() const;
    // One line per fault that lasted the warning time at any point of the recording, for the summary.
    std::vector<std::string> summaryLines() const;

    // Called once each time a fault has lasted the warning time, with its line.
    std::function<void(const std::string&)> onWarning;

    // Below this peak (about -60 dB) a sound buffer counts as silence; below this mean brightness (of 255)
    // a frame counts as black.
    static constexpr double SilencePeak = 0.001;
    static constexpr int BlackMeanLuma = 16;

private:
    struct Episode {
        double since { -1.0 }; // when the fault began; -1 while it does not hold
        bool warned { false }; // the current episode has been reported
        int reported { 0 }; // episodes that lasted the warning time
        double firstFrom { 0.0 }; // when the first of them began
        double longest { 0.0 }; // seconds
    };
    void update(SignalFault fault, bool holds, double now);
    std::string describe(SignalFault fault, double seconds) const;

    records::BITMAPINFOHEADER m_video {};
    records::WAVEFORMATEX m_sound {};
    double m_warnAfter { 0.0 };
    double m_levelDb { SilentDb };
    uint64_t m_soundSamples { 0 };
    uint64_t m_lastHash { 0 };
    bool m_haveFrame { false };
    double m_lastFrameTime { 0.0 };
    std::array<Episode, 3> m_episodes {};
};

// The loudest sample of PCM data in `format` as a fraction of full scale (0 to 1).
double PeakOf(const records::WAVEFORMATEX& format, const void* data, uint32_t bytes);

} // namespace capture
