#include "platform/audio/AlsaWaveInput.h"

#include "platform/audio/PcmFormat.h"
#include "platform/clock/SyncTrace.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <alsa/asoundlib.h>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

namespace audio {

namespace {

// Any width other than 8 bits is taken as 16, so the format must be a checked one: open()
// validates it first. Eight-bit wave samples are unsigned, hence U8.
snd_pcm_format_t alsaFormat(const records::WAVEFORMATEX& f)
{
    return f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

// The PCM is PipeWire's ALSA plugin (as `pipewire`, or as `default` where pipewire-alsa is installed): an I/O
// plugin that names itself in its description.
bool isPipeWirePlugin(snd_pcm_t* pcm)
{
    if (snd_pcm_type(pcm) != SND_PCM_TYPE_IOPLUG)
        return false;
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) < 0)
        return false;
    snd_pcm_dump(pcm, out);
    char* text = nullptr;
    const size_t n = snd_output_buffer_string(out, &text);
    const bool found = text && std::string_view(text, n).find("PipeWire") != std::string_view::npos;
    snd_output_close(out);
    return found;
}

// Owns one ALSA parameter block, so early returns free it; a copy would free the same block twice,
// so copying is deleted.
struct HwParams {
    snd_pcm_hw_params_t* p { nullptr };
    HwParams() { snd_pcm_hw_params_malloc(&p); }
    ~HwParams() { snd_pcm_hw_params_free(p); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
};

} // namespace

struct AlsaWaveInput::Converter {
    SwrContext* swr { nullptr };
    snd_pcm_format_t format { SND_PCM_FORMAT_S16_LE };
    unsigned channels { 1 };
    unsigned rate { 48000 };
    uint32_t frameBytes { 2 };
    std::vector<std::byte> native;
    ~Converter() { swr_free(&swr); }
};

AlsaWaveInput::AlsaWaveInput(timing::Clock& clock, std::string pcmName, std::string configText)
    : m_clock(clock)
    , m_pcmName(std::move(pcmName))
    , m_configText(std::move(configText))
{
}

AlsaWaveInput::~AlsaWaveInput()
{
    // The PCM may have been opened from m_config, so it is closed before the tree is deleted.
    close();
    if (m_config)
        snd_config_delete(m_config);
}

// `what` completes the sentence after the device's name and carries no full stop, because the stop
// is added last, after ALSA's reason. An err of 0 means ALSA has no reason to give.
std::string AlsaWaveInput::fail(const std::string& what, int err)
{
    m_lastError = ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan", "The audio input \"%1\" %2"), m_pcmName, ui::localized(what.c_str()));
    if (err)
        m_lastError += std::string(": ") + snd_strerror(err);
    m_lastError += ".";
    return m_lastError;
}

platform::Status AlsaWaveInput::failure(const std::string& text, int err)
{
    return platform::Status(err ? platform::codeFromErrno(-err) : platform::Code::InvalidArgument, text);
}

int AlsaWaveInput::openPcm(snd_pcm_t** pcm, int mode)
{
    if (m_configText.empty())
        return snd_pcm_open(pcm, m_pcmName.c_str(), SND_PCM_STREAM_CAPTURE, mode);
    // The private tree holds just m_configText and is built on the first open, then reused until
    // the destructor. m_config is set only after a successful load, so a failed one is tried again
    // next time.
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

platform::Status AlsaWaveInput::probe()
{
    if (m_pcm)
        return {};
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device held by another program answers at once instead of hanging the start-up.
    int err = openPcm(&pcm, SND_PCM_NONBLOCK);
    if (err < 0)
        return failure(fail(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened for capture"), err), err);
    snd_pcm_close(pcm);
    return {};
}

// Uses the open device if there is one, otherwise opens it for the length of the call. When it
// cannot be opened the list is empty and the reason is in m_lastError.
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
            // Each format starts from a fresh copy, since setting the sample format and channels
            // narrows the parameters and would spoil the test of the next one.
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

// Sets `hw` up for a format the device has (16 or 32 bits, the nearest channels and rate) and `c` to convert from
// it to `format`; a negative ALSA error when the device has none.
int AlsaWaveInput::setUpConversion(snd_pcm_hw_params_t* hw, const records::WAVEFORMATEX& format, Converter& c)
{
    unsigned channels = format.nChannels, rate = format.nSamplesPerSec;
    int err = snd_pcm_hw_params_any(m_pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0 && snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE) < 0) {
        c.format = SND_PCM_FORMAT_S32_LE;
        err = snd_pcm_hw_params_set_format(m_pcm, hw, c.format);
    }
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels_near(m_pcm, hw, &channels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr);
    AVChannelLayout in {}, out {};
    av_channel_layout_default(&in, int(channels));
    av_channel_layout_default(&out, format.nChannels);
    if (err >= 0
        && swr_alloc_set_opts2(&c.swr, &out, format.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
               int(format.nSamplesPerSec), &in,
               c.format == SND_PCM_FORMAT_S16_LE ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32, int(rate), 0, nullptr)
            < 0)
        err = -EINVAL;
    if (err >= 0 && swr_init(c.swr) < 0)
        err = -EINVAL;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    c.channels = channels;
    c.rate = rate;
    return err;
}

platform::Status AlsaWaveInput::open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount)
{
    close();
    m_overruns = 0;
    if (std::string why = validatePcmFormat(format); !why.empty())
        return failure(fail(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "cannot capture this format. %1"),
                                why.substr(0, why.size() - 1)),
                           0),
            0);
    // Non-blocking: read() waits with snd_pcm_wait, so a device that stops delivering cannot hang the capture.
    int err = openPcm(&m_pcm, SND_PCM_NONBLOCK);
    if (err < 0) {
        m_pcm = nullptr;
        return failure(fail(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened for capture"), err), err);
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
    m_converter.reset();
    if ((err = snd_pcm_hw_params_any(m_pcm, hw.p)) < 0
        || (err = snd_pcm_hw_params_set_access(m_pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (err = snd_pcm_hw_params_set_format(m_pcm, hw.p, alsaFormat(format))) < 0
        || (err = snd_pcm_hw_params_set_channels(m_pcm, hw.p, format.nChannels)) < 0
        || (err = snd_pcm_hw_params_set_rate(m_pcm, hw.p, format.nSamplesPerSec, 0)) < 0) {
        // Not in this format: in one the device has (16 bits, the nearest channels and rate), converted here.
        auto c = std::make_unique<Converter>();
        const int refused = err;
        err = setUpConversion(hw.p, format, *c);
        if (err < 0) {
            std::string message
                = fail(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "does not support %1"), described), refused);
            close();
            m_lastError = message;
            return failure(message, refused);
        }
        c->frameBytes = c->channels * (c->format == SND_PCM_FORMAT_S16_LE ? 2 : 4);
        // The device's periods and ring at its own rate.
        period = std::max<snd_pcm_uframes_t>(period * c->rate / format.nSamplesPerSec, 1);
        ring = std::max<snd_pcm_uframes_t>(ring * c->rate / format.nSamplesPerSec, period * 4);
        m_converter = std::move(c);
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
        return failure(message, err);
    }
    // Status times on the monotonic clock, the one V4L2 stamps its frames with: both then share one time line.
    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) >= 0) {
        if (snd_pcm_sw_params_current(m_pcm, sw) >= 0
            && snd_pcm_sw_params_set_tstamp_mode(m_pcm, sw, SND_PCM_TSTAMP_ENABLE) >= 0)
            snd_pcm_sw_params_set_tstamp_type(m_pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
        snd_pcm_sw_params(m_pcm, sw); // without it the times are the call's, which still serve
        snd_pcm_sw_params_free(sw);
    }
    m_pipeWire = isPipeWirePlugin(m_pcm);
    m_format = format;
    m_bufferBytes = bytes;
    m_bufferCount = count;
    m_pending.assign(bytes, std::byte { 0 });
    m_pendingFrames = 0;
    m_pendingTimes.clear();
    m_lastError.clear();
    return {};
}

platform::Status AlsaWaveInput::start()
{
    if (!m_pcm)
        return failure(fail(QT_TRANSLATE_NOOP("Vidolan", "is not open"), 0), 0);
    if (m_running)
        snd_pcm_drop(m_pcm);
    int err = snd_pcm_prepare(m_pcm);
    if (err >= 0)
        err = snd_pcm_start(m_pcm);
    if (err < 0) {
        m_running = false;
        return failure(fail(QT_TRANSLATE_NOOP("Vidolan", "cannot start"), err), err);
    }
    m_running = true;
    if (m_converter)
        swr_init(m_converter->swr); // nothing of an earlier run comes out of it
    m_pendingFrames = 0;
    m_pendingTimes.clear();
    m_lost = false;
    m_leastBeyondRing = -1;
    m_framesSinceStart = 0;
    m_startedAt = m_lastSoundAt = std::chrono::steady_clock::now();
    return {};
}

int AlsaWaveInput::pull()
{
    const uint32_t align = m_format.nBlockAlign;
    const snd_pcm_uframes_t frames = m_bufferBytes / align;
    while (m_pendingFrames < frames) {
        snd_pcm_sframes_t n;
        if (m_converter) {
            // Enough of the device's frames for what is missing, converted into the buffer being assembled.
            Converter& c = *m_converter;
            const uint64_t missing = frames - m_pendingFrames;
            const uint64_t want = std::max<uint64_t>(missing * c.rate / m_format.nSamplesPerSec, 1);
            c.native.resize(size_t(want) * c.frameBytes);
            n = snd_pcm_readi(m_pcm, c.native.data(), want);
            if (n > 0) {
                // What does not fit stays in the converter and comes out with the next frames.
                uint8_t* outPlane = reinterpret_cast<uint8_t*>(m_pending.data() + m_pendingFrames * align);
                const uint8_t* inPlane = reinterpret_cast<const uint8_t*>(c.native.data());
                const int got = swr_convert(c.swr, &outPlane, int(missing), &inPlane, int(n));
                if (got > 0) {
                    m_pendingFrames += snd_pcm_uframes_t(got);
                    noteTime(unsigned(got));
                }
                m_lastSoundAt = std::chrono::steady_clock::now();
                continue;
            }
        } else {
            n = snd_pcm_readi(m_pcm, m_pending.data() + m_pendingFrames * align, frames - m_pendingFrames);
        }
        if (n > 0) {
            m_pendingFrames += snd_pcm_uframes_t(n);
            m_lastSoundAt = std::chrono::steady_clock::now();
            noteTime(static_cast<unsigned long>(n));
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
        // Overrun, or a suspend the device could not resume from: start it again and keep filling the buffer;
        // the next time noted says how much was lost.
        m_lost = true;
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

bool AlsaWaveInput::aheadOfTime() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_startedAt;
    return std::chrono::microseconds(m_framesSinceStart * 1000000 / m_format.nSamplesPerSec) > elapsed + AheadLimit;
}

void AlsaWaveInput::noteTime(unsigned long justRead)
{
    m_framesSinceStart += justRead;
    const int64_t next = capturedAt(0);
    if (m_lost) {
        // The first frame after the loss, by the same status: the frames just read came after it.
        const unsigned long first = m_pendingFrames - std::min(justRead, m_pendingFrames);
        m_pendingTimes.push_back({ uint32_t(first),
            next - int64_t(uint64_t(m_pendingFrames - first) * 1000000 / m_format.nSamplesPerSec), true });
        m_lost = false;
    }
    m_pendingTimes.push_back({ uint32_t(m_pendingFrames), next, false });
}

std::vector<FrameTime> AlsaWaveInput::takeTimes(unsigned long frames)
{
    // A time at the end of the frames taken is the start of what follows: it goes with that.
    std::vector<FrameTime> out, rest;
    for (const FrameTime& t : m_pendingTimes) {
        if (t.frame < frames)
            out.push_back(t);
        else
            rest.push_back({ uint32_t(t.frame - frames), t.micros, t.afterLoss });
    }
    m_pendingTimes = std::move(rest);
    return out;
}

bool AlsaWaveInput::bufferReady()
{
    if (!m_running)
        return false;
    // A failing, silent or running-ahead device is "ready" too: read() then reports it at once.
    return pull() < 0 || m_pendingFrames * m_format.nBlockAlign >= m_bufferBytes || silentTooLong() || aheadOfTime();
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
        if (aheadOfTime()) {
            const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedAt);
            result.status = ReadStatus::Error;
            result.error = fail(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                                      "delivered %1 seconds of sound in %2 seconds: it is not a "
                                                      "device that records in real time, and would fill the disk"),
                                    ui::printed("%.1f", double(m_framesSinceStart) / m_format.nSamplesPerSec),
                                    ui::printed("%.1f", elapsed.count())),
                0);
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
    result.status = ReadStatus::Ok;
    result.bytes = m_bufferBytes;
    result.times = takeTimes(frames);
    // The first frame's time, from the first one the device reported in the buffer.
    if (!result.times.empty()) {
        const FrameTime& first = result.times.front();
        result.timestampMicros = first.micros - int64_t(uint64_t(first.frame) * 1000000 / m_format.nSamplesPerSec);
    } else {
        result.timestampMicros = m_clock.nowMicros() - int64_t(uint64_t(frames) * 1000000 / m_format.nSamplesPerSec);
    }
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
    const int64_t at = capturedAt(m_pendingFrames);
    std::memcpy(out.data(), m_pending.data(), frames * align);
    std::memmove(m_pending.data(), m_pending.data() + frames * align, (m_pendingFrames - frames) * align);
    m_pendingFrames -= frames;
    result.status = ReadStatus::Ok;
    result.bytes = uint32_t(frames * align);
    result.timestampMicros = at;
    result.times = takeTimes(frames);
    return result;
}

int64_t AlsaWaveInput::capturedAt(unsigned long frames)
{
    const int64_t now = m_clock.nowMicros();
    const int64_t fallback = now - int64_t(uint64_t(frames) * 1000000 / m_format.nSamplesPerSec);
    snd_pcm_status_t* status = nullptr;
    if (snd_pcm_status_malloc(&status) < 0)
        return fallback;
    int64_t at = fallback;
    if (snd_pcm_status(m_pcm, status) >= 0) {
        snd_htimestamp_t ts {};
        snd_pcm_status_get_htstamp(status, &ts);
        snd_pcm_sframes_t delay = snd_pcm_status_get_delay(status);
        if (m_pipeWire && delay >= 0) {
            const long beyond = long(delay - std::min<snd_pcm_sframes_t>(snd_pcm_status_get_avail(status), delay));
            // Learnt in the first second, then kept: a least value that went on falling would move the times
            // bit by bit, a drift of milliseconds a minute.
            if (m_leastBeyondRing < 0 || (beyond < m_leastBeyondRing && m_framesSinceStart < m_format.nSamplesPerSec))
                m_leastBeyondRing = beyond;
            delay -= m_leastBeyondRing;
        }
        timespec mono {}, real {};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        clock_gettime(CLOCK_REALTIME, &real);
        int64_t stamp = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        const int64_t monoNow = int64_t(mono.tv_sec) * 1000000 + mono.tv_nsec / 1000;
        const int64_t realNow = int64_t(real.tv_sec) * 1000000 + real.tv_nsec / 1000;
        // A plugin that keeps ALSA's default clock stamps by the wall clock: the same instant, moved over.
        if (stamp <= realNow && realNow - stamp < 1000000)
            stamp += monoNow - realNow;
        // A status time from another clock, or from long ago, is not believed.
        if ((ts.tv_sec || ts.tv_nsec) && delay >= 0 && stamp <= monoNow && monoNow - stamp < 1000000) {
            // The device's delay is in its own frames; a converter holds a few more.
            const uint64_t deviceRate = m_converter ? m_converter->rate : m_format.nSamplesPerSec;
            const int64_t held = m_converter ? swr_get_delay(m_converter->swr, m_format.nSamplesPerSec) : 0;
            const int64_t behind = int64_t(uint64_t(delay) * 1000000 / deviceRate)
                + (int64_t(frames) + held) * 1000000 / int64_t(m_format.nSamplesPerSec);
            at = stamp - behind + (now - monoNow);
        }
        timing::syncTrace("alsa %llu %lu %lld %ld %ld %ld %lld", static_cast<unsigned long long>(m_framesSinceStart),
            frames, static_cast<long long>(stamp), long(snd_pcm_status_get_delay(status)),
            long(snd_pcm_status_get_avail(status)), m_leastBeyondRing, static_cast<long long>(at));
    }
    snd_pcm_status_free(status);
    return at;
}

// Drops the sound still in the device at once. Frames left in m_pending become unreadable, and
// start() discards them.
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
    m_converter.reset();
    m_format = {};
    m_bufferBytes = 0;
    m_bufferCount = 0;
}

} // namespace audio
