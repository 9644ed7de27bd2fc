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

#include "BeepPlayer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> stopping { false };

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

    // The signal is the measure's truth, so it goes first: v4l2loopback stamps a frame when it is written, and a
    // generator the recorders starve (three at once on the emulated machine's two cores, a busy host) writes its
    // flashes late: seen 10-12 ms on every flash of a row, the picture's rate drifting 1.7 ms a minute. At a
    // real-time priority (root in the device VM) it writes on time, as a camera stamps when it takes a frame; the
    // sound thread started below inherits it.
    sched_param realTime {};
    realTime.sched_priority = 50;
    if (sched_setscheduler(0, SCHED_FIFO, &realTime) != 0)
        std::fprintf(stderr, "flash_beep: not at a real-time priority (%s): a busy machine may delay the signal\n",
            std::strerror(errno));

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
    const int64_t t0 = devices::nextStartNanos();
    const int64_t end = seconds < 1e8 ? t0 + int64_t(seconds * 1e9) : INT64_MAX;
    std::optional<devices::BeepPlayer> beeps;
    if (!sound.empty()) {
        beeps.emplace(sound, t0, end);
        if (!beeps->playing())
            std::fprintf(stderr, "flash_beep: %s\n", beeps->error().c_str());
    }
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
    beeps.reset();
    close(fd);
    return 0;
}
