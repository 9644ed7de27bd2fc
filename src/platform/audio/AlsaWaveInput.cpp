#include "platform/audio/AlsaWaveInput.h"

#include "platform/audio/PcmFormat.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstring>

namespace audio {

namespace {

snd_pcm_format_t alsaFormat(const records::WAVEFORMATEX& f)
{
    return f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

struct HwParams {
    snd_pcm_hw_params_t* p { nullptr };
    HwParams() { snd_pcm_hw_params_malloc(&p); }
    ~HwParams() { snd_pcm_hw_params_free(p); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
};

} // namespace

AlsaWaveInput::AlsaWaveInput(timing::Clock& clock, std::string pcmName, std::string configText)
    : m_clock(clock)
    , m_pcmName(std::move(pcmName))
    , m_configText(std::move(configText))
{
}

AlsaWaveInput::~AlsaWaveInput()
{
    close();
    if (m_config)
        snd_config_delete(m_config);
}

std::string AlsaWaveInput::fail(const std::string& what, int err)
{
    m_lastError = ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan", "The audio input \"%1\" %2"), m_pcmName, ui::localized(what.c_str()));
    if (err)
        m_lastError += std::string(": ") + snd_strerror(err);
    m_lastError += ".";
    return m_lastError;
}

int AlsaWaveInput::openPcm(snd_pcm_t** pcm, int mode)
{
    if (m_configText.empty())
        return snd_pcm_open(pcm, m_pcmName.c_str(), SND_PCM_STREAM_CAPTURE, mode);
    if (!m_config) {
        snd_config_t* top = nullptr;
        int err = snd_config_top(&top);
        if (err < 0)
            return err;
        snd_input_t* in = nullptr;
        err = snd_input_buffer_open(&in, m_configText.data(), ssize_t(m_configText.size()));
        if (err >= 0) {
            err = snd_config_load(top, in);
            snd_input_close(in);
        }
        if (err < 0) {
            snd_config_delete(top);
            return err;
        }
        m_config = top;
    }
    return snd_pcm_open_lconf(pcm, m_pcmName.c_str(), SND_PCM_STREAM_CAPTURE, mode, m_config);
}

std::string AlsaWaveInput::probe()
{
    if (m_pcm)
        return {};
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device held by another program answers at once instead of hanging the start-up.
    int err = openPcm(&pcm, SND_PCM_NONBLOCK);
    if (err < 0)
        return fail(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened for capture"), err);
    snd_pcm_close(pcm);
    return {};
}

std::vector<records::WAVEFORMATEX> AlsaWaveInput::supportedFormats()
{
    std::vector<records::WAVEFORMATEX> formats;
    snd_pcm_t* pcm = m_pcm;
    bool own = false;
    if (!pcm) {
        if (int err = openPcm(&pcm, SND_PCM_NONBLOCK); err < 0) {
            fail(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened for capture"), err);
            return formats;
        }
        own = true;
    }
    HwParams any;
    HwParams test;
    if (snd_pcm_hw_params_any(pcm, any.p) >= 0
        && snd_pcm_hw_params_set_access(pcm, any.p, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0) {
        for (const auto& f : allPcmFormats()) {
            snd_pcm_hw_params_copy(test.p, any.p);
            if (snd_pcm_hw_params_set_format(pcm, test.p, alsaFormat(f)) >= 0
                && snd_pcm_hw_params_set_channels(pcm, test.p, f.nChannels) >= 0
                && snd_pcm_hw_params_test_rate(pcm, test.p, f.nSamplesPerSec, 0) == 0)
                formats.push_back(f);
        }
    }
    if (own)
        snd_pcm_close(pcm);
    return formats;
}

std::string AlsaWaveInput::open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount)
{
    close();
    m_overruns = 0;
    if (std::string why = validatePcmFormat(format); !why.empty())
        return fail(ui::localizedWith(
                        QT_TRANSLATE_NOOP("Vidolan", "cannot capture this format. %1"), why.substr(0, why.size() - 1)),
            0);
    // Non-blocking: read() waits with snd_pcm_wait, so a device that stops delivering cannot hang the capture.
    int err = openPcm(&m_pcm, SND_PCM_NONBLOCK);
    if (err < 0) {
        m_pcm = nullptr;
        return fail(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened for capture"), err);
    }
    const uint32_t align = format.nBlockAlign;
    const uint32_t bytes
        = std::max(bufferBytes ? bufferBytes - bufferBytes % align : defaultBufferBytes(format), align);
    const uint32_t count = std::max<uint32_t>(bufferCount, 1);

    HwParams hw;
    // Buffers are assembled from periods, so the device's ring may be smaller than one buffer (dsnoop's is
    // fixed): ask for periods of at most 50 ms and a ring of the buffers asked for; take what it grants.
    const snd_pcm_uframes_t frames = bytes / align;
    snd_pcm_uframes_t period = std::min<snd_pcm_uframes_t>(frames, std::max<uint32_t>(format.nSamplesPerSec / 20, 1));
    snd_pcm_uframes_t ring = std::max<snd_pcm_uframes_t>(frames * std::max<uint32_t>(count, 2), period * 4);
    const std::string described = describeFormat(format);
    if ((err = snd_pcm_hw_params_any(m_pcm, hw.p)) < 0
        || (err = snd_pcm_hw_params_set_access(m_pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (err = snd_pcm_hw_params_set_format(m_pcm, hw.p, alsaFormat(format))) < 0
        || (err = snd_pcm_hw_params_set_channels(m_pcm, hw.p, format.nChannels)) < 0
        || (err = snd_pcm_hw_params_set_rate(m_pcm, hw.p, format.nSamplesPerSec, 0)) < 0) {
        std::string message
            = fail(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "does not support %1"), described), err);
        close();
        m_lastError = message;
        return message;
    }
    // The device may round the period and ring; read() still delivers exactly `bytes` per buffer.
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(m_pcm, hw.p, &period, &dir);
    snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw.p, &ring);
    if ((err = snd_pcm_hw_params(m_pcm, hw.p)) < 0) {
        std::string message
            = fail(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "cannot be set up for %1"), described), err);
        close();
        m_lastError = message;
        return message;
    }
    m_format = format;
    m_bufferBytes = bytes;
    m_bufferCount = count;
    m_pending.assign(bytes, std::byte { 0 });
    m_pendingFrames = 0;
    m_lastError.clear();
    return {};
}

bool AlsaWaveInput::start()
{
    if (!m_pcm) {
        fail(QT_TRANSLATE_NOOP("Vidolan", "is not open"), 0);
        return false;
    }
    if (m_running)
        snd_pcm_drop(m_pcm);
    int err = snd_pcm_prepare(m_pcm);
    if (err >= 0)
        err = snd_pcm_start(m_pcm);
    if (err < 0) {
        fail(QT_TRANSLATE_NOOP("Vidolan", "cannot start"), err);
        m_running = false;
        return false;
    }
    m_running = true;
    m_pendingFrames = 0;
    m_lastSoundAt = std::chrono::steady_clock::now();
    return true;
}

int AlsaWaveInput::pull()
{
    const uint32_t align = m_format.nBlockAlign;
    const snd_pcm_uframes_t frames = m_bufferBytes / align;
    while (m_pendingFrames < frames) {
        snd_pcm_sframes_t n
            = snd_pcm_readi(m_pcm, m_pending.data() + m_pendingFrames * align, frames - m_pendingFrames);
        if (n > 0) {
            m_pendingFrames += snd_pcm_uframes_t(n);
            m_lastSoundAt = std::chrono::steady_clock::now();
            continue;
        }
        int err = int(n);
        if (n == 0 || err == -EAGAIN)
            return 0; // nothing more yet
        if (err == -EINTR)
            continue;
        if (err == -ESTRPIPE) {
            while ((err = snd_pcm_resume(m_pcm)) == -EAGAIN)
                m_clock.sleepUntilMicros(m_clock.nowMicros() + 10000);
            if (err >= 0)
                continue;
        } else if (err == -EPIPE) {
            ++m_overruns;
        } else {
            return err;
        }
        // Overrun, or a suspend the device could not resume from: start it again and keep filling the buffer.
        int again = snd_pcm_prepare(m_pcm);
        if (again >= 0)
            again = snd_pcm_start(m_pcm);
        if (again < 0)
            return again;
    }
    return 0;
}

bool AlsaWaveInput::silentTooLong() const
{
    return std::chrono::steady_clock::now() - m_lastSoundAt > SilenceLimit;
}

bool AlsaWaveInput::bufferReady()
{
    if (!m_running)
        return false;
    // A failing or silent device is "ready" too: read() then reports it at once.
    return pull() < 0 || m_pendingFrames * m_format.nBlockAlign >= m_bufferBytes || silentTooLong();
}

ReadResult AlsaWaveInput::read(std::span<std::byte> out)
{
    ReadResult result;
    if (!m_running) {
        result.error = fail(QT_TRANSLATE_NOOP("Vidolan", "is not running"), 0);
        return result;
    }
    if (out.size() < m_bufferBytes) {
        result.status = ReadStatus::Error;
        result.error = fail(QT_TRANSLATE_NOOP("Vidolan", "was given a buffer smaller than one audio buffer"), 0);
        return result;
    }
    const uint32_t align = m_format.nBlockAlign;
    const snd_pcm_uframes_t frames = m_bufferBytes / align;
    for (;;) {
        if (int err = pull(); err < 0) {
            result.status = ReadStatus::Error;
            result.error = fail(QT_TRANSLATE_NOOP("Vidolan", "stopped delivering audio"), err);
            return result;
        }
        if (m_pendingFrames >= frames)
            break;
        if (silentTooLong()) {
            result.status = ReadStatus::Error;
            result.error = fail(QT_TRANSLATE_NOOP("Vidolan",
                                    "delivered no sound for a second (is it in use, muted at the source, or gone?)"),
                0);
            return result;
        }
        snd_pcm_wait(m_pcm, 50);
    }
    std::memcpy(out.data(), m_pending.data(), m_bufferBytes);
    m_pendingFrames = 0;
    const int64_t duration = int64_t(uint64_t(frames) * 1000000 / m_format.nSamplesPerSec);
    result.status = ReadStatus::Ok;
    result.bytes = m_bufferBytes;
    result.timestampMicros = m_clock.nowMicros() - duration;
    return result;
}

ReadResult AlsaWaveInput::readCaptured(std::span<std::byte> out, uint32_t maxBytes)
{
    ReadResult result;
    if (!m_running) {
        result.error = fail(QT_TRANSLATE_NOOP("Vidolan", "is not running"), 0);
        return result;
    }
    // What the device has now joins the buffer being assembled; its first part is handed out.
    if (int err = pull(); err < 0) {
        result.status = ReadStatus::Error;
        result.error = fail(QT_TRANSLATE_NOOP("Vidolan", "stopped delivering audio"), err);
        return result;
    }
    const uint32_t align = m_format.nBlockAlign;
    const unsigned long frames
        = std::min<unsigned long>({ m_pendingFrames, m_bufferBytes / align - 1, maxBytes / align, out.size() / align });
    std::memcpy(out.data(), m_pending.data(), frames * align);
    std::memmove(m_pending.data(), m_pending.data() + frames * align, (m_pendingFrames - frames) * align);
    m_pendingFrames -= frames;
    result.status = ReadStatus::Ok;
    result.bytes = uint32_t(frames * align);
    result.timestampMicros = m_clock.nowMicros() - int64_t(uint64_t(frames) * 1000000 / m_format.nSamplesPerSec);
    return result;
}

void AlsaWaveInput::stop()
{
    if (m_pcm && m_running)
        snd_pcm_drop(m_pcm);
    m_running = false;
}

void AlsaWaveInput::close()
{
    stop();
    if (m_pcm)
        snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    m_format = {};
    m_bufferBytes = 0;
    m_bufferCount = 0;
}

} // namespace audio
