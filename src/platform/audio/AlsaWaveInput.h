#pragma once

// Wave input from an ALSA capture PCM, interleaved read access (snd_pcm_readi), so every PCM kind works,
// plugins included. The buffer count becomes the device ring: bufferCount periods of one buffer each (at least
// two, as ALSA needs). An overrun (-EPIPE) is counted, the PCM is prepared and started again, and the read goes
// on filling the same buffer. Timestamps are the clock's time when the buffer completed minus its duration.

#include "platform/audio/WaveInput.h"

#include <string>

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_config snd_config_t;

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

    // Opens the PCM for capture and closes it again: empty when it can be opened, else ALSA's reason.
    std::string probe();

    std::string name() const override { return "ALSA " + m_pcmName; }
    std::vector<records::WAVEFORMATEX> supportedFormats() override;
    std::string open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount) override;
    bool start() override;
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
    int openPcm(snd_pcm_t** pcm, int mode);
    std::string fail(const std::string& what, int err);

    timing::Clock& m_clock;
    std::string m_pcmName;
    std::string m_configText;
    snd_config_t* m_config { nullptr };
    snd_pcm_t* m_pcm { nullptr };
    records::WAVEFORMATEX m_format {};
    uint32_t m_bufferBytes { 0 };
    uint32_t m_bufferCount { 0 };
    bool m_running { false };
    uint64_t m_overruns { 0 };
    std::string m_lastError;
};

} // namespace audio
