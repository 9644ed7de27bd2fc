// flash_beep: a known signal for sync tests. Writes frames to a V4L2 output device (a v4l2loopback camera), black
// but for one white frame each second, and plays a 30 ms 1 kHz beep into an ALSA playback device (the loopback
// card's playback side) at the instant of each white frame, until it is ended (SIGTERM) or its time is up.
//
//   flash_beep VIDEO_NODE YUYV|MJPG WIDTH HEIGHT FPS [ALSA_PLAYBACK [SECONDS]]
//
// Both are timed on CLOCK_MONOTONIC, the clock V4L2 stamps frames with: frame k is written at T0 + k / FPS, and
// each sound period is written for the time ALSA says it will be played (status time plus delay), so the beep
// of second n starts at T0 + n however the device's buffer fills.
//
// v4l2loopback pads a raw frame to whole pages and reports the padded size; ffmpeg's reader refuses such
// frames, so raw sizes that ffmpeg records too are a multiple of 4096 bytes (160x128, 320x256 YUYV).

#include <alsa/asoundlib.h>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> stopping { false };

int64_t monotonicNanos()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntil(int64_t nanos)
{
    timespec ts { time_t(nanos / 1000000000), long(nanos % 1000000000) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stopping) { }
}

std::vector<uint8_t> yuyvFrame(int w, int h, uint8_t luma)
{
    std::vector<uint8_t> f(size_t(w) * h * 2);
    for (size_t i = 0; i < f.size(); i += 2) {
        f[i] = luma;
        f[i + 1] = 128;
    }
    return f;
}

std::vector<uint8_t> jpegFrame(int w, int h, uint8_t grey)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3, grey);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_422, 90, 0);
    std::vector<uint8_t> f(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return f;
}

int fail(const char* what)
{
    std::fprintf(stderr, "flash_beep: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// Plays silence with a beep at every whole second after t0 until stopped.
void playBeeps(const std::string& device, int64_t t0, int64_t end)
{
    constexpr unsigned Rate = 48000;
    snd_pcm_t* pcm = nullptr;
    if (int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0); err < 0) {
        std::fprintf(stderr, "flash_beep: %s: %s\n", device.c_str(), snd_strerror(err));
        return;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, 2); // as dsnoop and plug take it by default
    unsigned rate = Rate;
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    snd_pcm_uframes_t period = Rate / 100, ring = Rate / 10;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring);
    if (int err = snd_pcm_hw_params(pcm, hw); err < 0) {
        std::fprintf(stderr, "flash_beep: %s: %s\n", device.c_str(), snd_strerror(err));
        snd_pcm_close(pcm);
        return;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
    snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    snd_pcm_sw_params(pcm, sw);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    std::vector<int16_t> chunk(period * 2);
    while (!stopping && monotonicNanos() < end) {
        // When the first sample of this chunk will be heard: now, or after what is queued.
        int64_t first = monotonicNanos();
        if (snd_pcm_status(pcm, status) == 0 && snd_pcm_status_get_state(status) == SND_PCM_STATE_RUNNING) {
            snd_htimestamp_t ts {};
            snd_pcm_status_get_htstamp(status, &ts);
            const int64_t stamp = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            if (stamp > 0)
                first = stamp + int64_t(snd_pcm_status_get_delay(status)) * 1000000000 / rate;
        }
        for (size_t i = 0; i < period; ++i) {
            const int64_t t = first + int64_t(i) * 1000000000 / rate - t0;
            const int64_t inSecond = ((t % 1000000000) + 1000000000) % 1000000000;
            chunk[2 * i] = chunk[2 * i + 1] = t >= 0 && inSecond < 30000000
                ? int16_t(std::lround(20000 * std::sin(2 * M_PI * 1000.0 * double(inSecond) / 1e9)))
                : 0;
        }
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data(), period);
        if (n < 0)
            snd_pcm_recover(pcm, int(n), 1);
    }
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: flash_beep VIDEO_NODE YUYV|MJPG WIDTH HEIGHT FPS [ALSA_PLAYBACK [SECONDS]]\n");
        return 2;
    }
    const std::string node = argv[1], kind = argv[2];
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), fps = std::atoi(argv[5]);
    const std::string sound = argc > 6 ? argv[6] : "";
    const double seconds = argc > 7 ? std::atof(argv[7]) : 1e9;
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    if (w <= 0 || h <= 0 || fps <= 0 || (kind != "YUYV" && kind != "MJPG"))
        return 2;

    const bool mjpg = kind == "MJPG";
    const std::vector<uint8_t> black = mjpg ? jpegFrame(w, h, 0) : yuyvFrame(w, h, 16);
    const std::vector<uint8_t> white = mjpg ? jpegFrame(w, h, 255) : yuyvFrame(w, h, 235);
    int fd = open(node.c_str(), O_RDWR);
    if (fd < 0)
        return fail(node.c_str());
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = uint32_t(w);
    fmt.fmt.pix.height = uint32_t(h);
    fmt.fmt.pix.pixelformat = mjpg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = mjpg ? 0 : uint32_t(w * 2);
    fmt.fmt.pix.sizeimage = uint32_t(std::max(black.size(), white.size()) + (mjpg ? 4096 : 0));
    if (ioctl(fd, VIDIOC_S_FMT, &fmt) != 0)
        return fail("VIDIOC_S_FMT");
    v4l2_streamparm parm {};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.timeperframe = { 1, uint32_t(fps) };
    ioctl(fd, VIDIOC_S_PARM, &parm);

    // A whole second from now, so both sides are ready when the first flash comes.
    const int64_t t0 = (monotonicNanos() / 1000000000 + 2) * 1000000000;
    const int64_t end = seconds < 1e8 ? t0 + int64_t(seconds * 1e9) : INT64_MAX;
    std::thread beeps;
    if (!sound.empty())
        beeps = std::thread(playBeeps, sound, t0, end);
    std::printf("flash_beep: first flash at %.6f\n", double(t0) / 1e9);
    std::fflush(stdout);
    std::vector<uint8_t> frame(fmt.fmt.pix.sizeimage, 0);
    for (int64_t k = 0; !stopping; ++k) {
        const int64_t at = t0 + k * 1000000000 / fps;
        if (at >= end)
            break;
        sleepUntil(at);
        const auto& f = k % fps == 0 ? white : black;
        // A loopback device takes raw frames whole; a JPEG frame is as long as its data.
        std::memcpy(frame.data(), f.data(), f.size());
        if (write(fd, frame.data(), mjpg ? f.size() : frame.size()) < 0 && errno != EINTR)
            return fail("write");
    }
    stopping = true;
    if (beeps.joinable())
        beeps.join();
    close(fd);
    return 0;
}
