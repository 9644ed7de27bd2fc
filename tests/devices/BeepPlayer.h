#pragma once

// The sound half of the sync tests' known signal: silence with a 30 ms 1 kHz beep at each whole second from t0 of
// CLOCK_MONOTONIC (the clock V4L2 stamps frames with), played into an ALSA playback device such as the loopback
// card's playback side. Each 10 ms chunk is written for the time ALSA says its first sample will be heard (the
// status's timestamp plus its delay), so every beep starts at its second however the device's buffer fills.
// Used by flash_beep and by the device tests, which link ALSA and threads.

#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace devices {

// Now on CLOCK_MONOTONIC, in nanoseconds.
int64_t monotonicNanos();

// The first whole second at least one second from now: time for a player and a camera to be ready.
int64_t nextStartNanos();

class BeepPlayer {
public:
    // Opens the device (48 kHz, 16-bit stereo, 10 ms periods in a 100 ms ring, monotonic timestamps) and plays on
    // a thread of its own until end (nanoseconds on CLOCK_MONOTONIC) or until it is destroyed. A device that
    // cannot be opened plays nothing and says why in error().
    BeepPlayer(const std::string& device, int64_t t0, int64_t end);
    ~BeepPlayer();
    BeepPlayer(const BeepPlayer&) = delete;
    BeepPlayer& operator=(const BeepPlayer&) = delete;

    bool playing() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    void play(int64_t end);

    snd_pcm_t* m_pcm { nullptr };
    unsigned m_rate { 0 };
    snd_pcm_uframes_t m_period { 0 };
    int64_t m_t0 { 0 };
    std::string m_error;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace devices
