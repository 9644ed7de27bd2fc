/*
 * Generates a timed beep signal on a playback thread. The constructor configures the device, then
 * starts play(), which works out when each chunk will be heard and computes its samples from that
 * time. Start, end and chunk times share one monotonic clock, so they can be subtracted directly.
 */
#include "BeepPlayer.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace devices {

int64_t monotonicNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t nextStartNanos()
{
    // Division drops the fraction before 2 is added: at 5.3 s this gives 7 s, and at 5.999 s still
    // 7 s.
    return (monotonicNanos() / 1000000000 + 2) * 1000000000;
}

BeepPlayer::BeepPlayer(const std::string& device, int64_t t0, int64_t end)
    : m_t0(t0)
{
    constexpr unsigned Rate = 48000;
    auto failed = [&](int err) {
        m_error = device + ": " + snd_strerror(err);
        if (m_pcm)
            snd_pcm_close(m_pcm);
        // Cleared so that the destructor does not close the handle again.
        m_pcm = nullptr;
    };
    if (int err = snd_pcm_open(&m_pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0); err < 0) {
        failed(err);
        return;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(m_pcm, hw);
    snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE);
    snd_pcm_hw_params_set_channels(m_pcm, hw, 2); // as dsnoop and plug take it by default
    m_rate = Rate;
    // ALSA may substitute a nearby rate and writes it back; play() converts frames to time with
    // that value.
    snd_pcm_hw_params_set_rate_near(m_pcm, hw, &m_rate, nullptr);
    m_period = Rate / 100;
    snd_pcm_uframes_t ring = Rate / 10;
    snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &m_period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &ring);
    if (int err = snd_pcm_hw_params(m_pcm, hw); err < 0) {
        failed(err);
        return;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(m_pcm, sw);
    snd_pcm_sw_params_set_tstamp_mode(m_pcm, sw, SND_PCM_TSTAMP_ENABLE);
    snd_pcm_sw_params_set_tstamp_type(m_pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    snd_pcm_sw_params(m_pcm, sw);
    // Started last, because play() reads the handle, rate and period without a lock.
    m_thread = std::thread([this, end] { play(end); });
}

BeepPlayer::~BeepPlayer()
{
    m_stop = true;
    // The thread must finish before the handle it writes to is closed.
    if (m_thread.joinable())
        m_thread.join();
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

void BeepPlayer::play(int64_t end)
{
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    std::vector<int16_t> chunk(m_period * 2);
    while (!m_stop && monotonicNanos() < end) {
        // When the first sample of this chunk will be heard: now, or after what is queued.
        int64_t first = monotonicNanos();
        if (snd_pcm_status(m_pcm, status) == 0 && snd_pcm_status_get_state(status) == SND_PCM_STATE_RUNNING) {
            snd_htimestamp_t ts {};
            snd_pcm_status_get_htstamp(status, &ts);
            const int64_t stamp = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            // The delay is in frames: 960 queued at 48,000 Hz put this chunk 20 ms after the
            // stamp.
            if (stamp > 0)
                first = stamp + int64_t(snd_pcm_status_get_delay(status)) * 1000000000 / m_rate;
        }
        for (size_t i = 0; i < m_period; ++i) {
            const int64_t t = first + int64_t(i) * 1000000000 / m_rate - m_t0;
            const int64_t inSecond = ((t % 1000000000) + 1000000000) % 1000000000;
            // Taking the phase from the time within the second lets a beep continue smoothly
            // across chunks.
            chunk[2 * i] = chunk[2 * i + 1] = t >= 0 && inSecond < 30000000
                ? int16_t(std::lround(20000 * std::sin(2 * M_PI * 1000.0 * double(inSecond) / 1e9)))
                : 0;
        }
        // The blocking write paces the loop. After an underrun, recovery prepares the stream again
        // and the next pass takes a fresh time.
        if (snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, chunk.data(), m_period); n < 0)
            snd_pcm_recover(m_pcm, int(n), 1);
    }
    snd_pcm_drop(m_pcm);
}

} // namespace devices
