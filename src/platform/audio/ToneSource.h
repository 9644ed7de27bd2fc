#pragma once

// A synthetic wave input: a sine per channel (440 Hz left, 660 Hz right by default), with exactly as many
// samples as the elapsed time on its clock holds. With a timing::VirtualClock read() advances the clock to the
// moment the buffer is complete, so tests get exact counts without waiting; with the system clock it sleeps
// until then, like a real device.
//
// Sample n of channel c (n counted from start(), phase continuous across buffers):
//   v = amplitude * sin(2 pi * frequencies[c] * n / samplesPerSec)
//   16 bit: round(v * 32767), signed; 8 bit: 128 + round(v * 127), unsigned.
// Buffer k (0-based, F frames each) is complete at start + ceil((k + 1) * F * 1e6 / samplesPerSec) microseconds,
// and its timestamp is start + floor(k * F * 1e6 / samplesPerSec). An overrun can be staged: the frames of a
// stretch of time are never delivered, as a device loses them when its reader is late, and the frame after
// them carries its own time, marked afterLoss. Unmarked (as a sound server loses a quantum), the input says
// nothing but its times: where the frames before the loss ended, and then, at the same frame, where those
// after it began.

#include "platform/audio/WaveInput.h"

#include <array>
#include <cstdint>

namespace audio {

class ToneSource final : public WaveInput {
public:
    struct Options {
        std::array<double, 2> frequencies { 440.0, 660.0 };
        double amplitude { 0.5 }; // of full scale, 0..1
        // Samples per second of the clock that the source really delivers, as a device whose crystal (or a
        // rate converter) is off its nominal rate; 0: the nominal rate. Timestamps follow the true rate.
        double trueRate { 0 };
        // An overrun: the frames captured in [lossAtMicros, lossAtMicros + lossMicros) from the start are lost.
        int64_t lossAtMicros { -1 };
        int64_t lossMicros { 0 };
        bool lossMarked { true }; // false: no overrun is counted or marked, only the times show it
        // After the loss, the buffers that begin within this long of it say they began this much later still, as
        // a sound server's times do while it catches up.
        int64_t lateAfterLossForMicros { 0 };
        int64_t lateAfterLossMicros { 0 };
    };

    explicit ToneSource(timing::Clock& clock);
    ToneSource(timing::Clock& clock, Options options);

    std::string name() const override { return "tone"; }
    std::vector<records::WAVEFORMATEX> supportedFormats() override;
    platform::Status open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount) override;
    platform::Status start() override;
    ReadResult read(std::span<std::byte> out) override;
    bool bufferReady() override;
    ReadResult readCaptured(std::span<std::byte> out, uint32_t maxBytes) override;
    void stop() override;
    void close() override;
    records::WAVEFORMATEX format() const override { return m_format; }
    uint32_t bufferBytes() const override { return m_bufferBytes; }
    uint32_t bufferCount() const override { return m_bufferCount; }
    uint64_t overruns() const override
    {
        return m_options.lossMarked && m_lossFrames && m_framesDelivered > m_lossFrom ? 1 : 0;
    }
    std::string lastError() const override { return m_lastError; }

    // The time at which the next buffer is complete (valid while running).
    int64_t nextBufferDueMicros() const;

    // Frames delivered since start().
    uint64_t framesDelivered() const { return m_framesDelivered; }

private:
    int64_t frameTimeMicros(uint64_t frame, bool roundUp) const;
    // The device's frame (counting lost ones) of delivered frame `frame`.
    uint64_t deviceFrame(uint64_t frame) const { return frame >= m_lossFrom ? frame + m_lossFrames : frame; }
    int64_t deliveredTimeMicros(uint64_t frame, bool roundUp) const
    {
        return frameTimeMicros(deviceFrame(frame), roundUp);
    }
    void fill(std::byte* dst, uint32_t frames);
    void noteTimes(ReadResult& result, uint64_t first, uint64_t frames) const;

    timing::Clock& m_clock;
    Options m_options;
    records::WAVEFORMATEX m_format {};
    uint32_t m_bufferBytes { 0 };
    uint32_t m_bufferCount { 0 };
    bool m_open { false };
    bool m_running { false };
    int64_t m_startMicros { 0 };
    uint64_t m_framesDelivered { 0 };
    uint64_t m_lossFrom { UINT64_MAX }; // the first delivered frame after the loss
    uint64_t m_lossFrames { 0 };
    std::string m_lastError;
};

} // namespace audio
