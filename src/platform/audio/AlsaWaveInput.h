#pragma once

// Wave input from an ALSA capture PCM, interleaved read access (snd_pcm_readi), so every PCM kind works,
// plugins included. Samples are read as the device's periods arrive and assembled into buffers of any size, so
// a buffer may be larger than the device's whole ring (dsnoop's, for one). An overrun (-EPIPE) is counted, the
// PCM is prepared and started again, and filling the same buffer goes on. A device that delivers nothing for a
// second is an error, and so is one that delivers far more than the time passed holds (ALSA's `null`, which
// would fill a disk in seconds). Every read of the device's periods gives a capture time: ALSA's status time
// less its delay.

#include "platform/audio/WaveInput.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_config snd_config_t;
typedef struct _snd_pcm_hw_params snd_pcm_hw_params_t;

namespace audio {

class AlsaWaveInput final : public WaveInput {
public:
    // `pcmName` as ALSA knows it ("default", "hw:1,0", or a name of `configText`). With `configText` set, the
    // PCM is looked up in that ALSA configuration only (snd_pcm_open_lconf), not in the system's: tests use it
    // to capture from a file through the file plugin.
    AlsaWaveInput(timing::Clock& clock, std::string pcmName, std::string configText = {});
    ~AlsaWaveInput() override;
    AlsaWaveInput(const AlsaWaveInput&) = delete;
    AlsaWaveInput& operator=(const AlsaWaveInput&) = delete;

    // Opens the PCM for capture and closes it again: fails with ALSA's reason when it cannot be opened.
    platform::Status probe();

    std::string name() const override { return "ALSA " + m_pcmName; }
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
    uint64_t overruns() const override { return m_overruns; }
    std::string lastError() const override { return m_lastError; }

private:
    static constexpr std::chrono::milliseconds SilenceLimit { 1000 };
    // No device captures ahead of time; a few seconds of slack, so a burst after a stall is not refused.
    static constexpr std::chrono::seconds AheadLimit { 5 };

    int openPcm(snd_pcm_t** pcm, int mode);
    // When the first of the `frames` frames held before the next one to read was captured, on m_clock: ALSA's
    // status time less its delay (the frames captured but not yet read); the time of the call where the device
    // gives no status time.
    int64_t capturedAt(unsigned long frames);
    // Reads what the device holds into the buffer being assembled, without waiting; a negative ALSA error when
    // the device failed beyond recovery.
    int pull();
    bool silentTooLong() const;
    bool aheadOfTime() const;
    // Notes the capture time of the pending buffer's next frame after `justRead` frames came in.
    void noteTime(unsigned long justRead);
    // The times of the pending buffer's first `frames` frames, taken out; the rest move to the front.
    std::vector<FrameTime> takeTimes(unsigned long frames);
    std::string fail(const std::string& what, int err);
    // A failure with fail()'s text: its code from ALSA's (negative errno) error, InvalidArgument without one.
    static platform::Status failure(const std::string& text, int err);

    timing::Clock& m_clock;
    std::string m_pcmName;
    std::string m_configText;
    snd_config_t* m_config { nullptr };
    snd_pcm_t* m_pcm { nullptr };
    records::WAVEFORMATEX m_format {};
    uint32_t m_bufferBytes { 0 };
    uint32_t m_bufferCount { 0 };
    bool m_running { false };
    std::vector<std::byte> m_pending; // the buffer being assembled
    unsigned long m_pendingFrames { 0 };
    std::vector<FrameTime> m_pendingTimes; // capture times in the buffer being assembled
    bool m_lost { false }; // frames were lost since the last time noted
    uint64_t m_framesSinceStart { 0 };
    std::chrono::steady_clock::time_point m_startedAt;
    // A device that cannot deliver the chosen format (a raw hw: input takes no 8-bit 22,050 Hz) records in one
    // it has, converted here: its format, its frames as read, and the converter (null: the device's own).
    struct Converter;
    std::unique_ptr<Converter> m_converter;
    // Sets `hw` up for a format the device has and `c` to convert from it: a negative ALSA error when none.
    int setUpConversion(snd_pcm_hw_params_t* hw, const records::WAVEFORMATEX& format, Converter& c);
    std::chrono::steady_clock::time_point m_lastSoundAt;
    // PipeWire's ALSA plugin: its delay is what its ring holds, the time since the server's last cycle, and
    // about one quantum more, the age of the cycle's first frame, counted again after that frame was handed
    // over (measured against a known signal: 19 ms too much at a quantum of 1024 frames, 39-40 ms at 2048).
    // The least the delay exceeds the ring by in the first second is taken as that surplus and left out, which
    // keeps the part that varies.
    bool m_pipeWire { false };
    long m_leastBeyondRing { -1 };
    uint64_t m_overruns { 0 };
    std::string m_lastError;
};

} // namespace audio
