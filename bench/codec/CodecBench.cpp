// codec_bench make FILE WIDTH HEIGHT FRAMES
//   writes FRAMES synthetic YUY2 frames (moving gradients and shapes with camera-like noise) to FILE.
// codec_bench run FILE WIDTH HEIGHT TARGET_BYTES FRAMES_TO_COMPRESS
//   picks the lowest quality whose mean compressed frame is at least TARGET_BYTES (so our frames carry at least
//   as much as the peer's), then compresses FRAMES_TO_COMPRESS frames of FILE, cycling through them, through
//   ICSeqCompressFrame on one thread, three times, and prints the best: "fps=F quality=Q bytes=B".

#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace codec;

namespace {

int make(const char* path, int w, int h, int frames)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(7);
    std::vector<uint8_t> frame(size_t(w) * h * 2);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                uint8_t* p = &frame[(size_t(y) * w + x) * 2];
                int luma = 40 + (x + 3 * f) % 160 / 2 + y * 80 / h;
                int dx = x - (w / 2 + int(200 * std::sin(f * 0.1))), dy = y - h / 2;
                if (dx * dx + dy * dy < 120 * 120)
                    luma = 200 - ((dx / 8 + dy / 8) & 1) * 120; // a moving checkered disc
                p[0] = uint8_t(std::clamp(luma + int(random() % 9) - 4, 16, 235));
                p[2] = uint8_t(std::clamp(luma + int(random() % 9) - 4, 16, 235));
                p[1] = uint8_t(128 + (x * 40 / w) - 20 + int(random() % 5) - 2);
                p[3] = uint8_t(128 + (y * 40 / h) - 20 + int(random() % 5) - 2);
            }
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return out ? 0 : 1;
}

struct Choice {
    COMPVARS cv;
    explicit Choice(int32_t quality)
    {
        cv.cbSize = sizeof cv;
        cv.dwFlags = ICMF_COMPVARS_VALID;
        cv.fccType = ICTYPE_VIDEO;
        cv.fccHandler = FOURCC_MJPG;
        cv.hic = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG);
        cv.lQ = quality;
    }
    ~Choice() { ICCompressorFree(&cv); }
};

double meanSize(int quality, const records::BITMAPINFO& in, const std::vector<uint8_t>& frames, size_t frameBytes)
{
    Choice choice(quality * 100);
    if (!ICSeqCompressFrameStart(&choice.cv, &in))
        return -1;
    double total = 0;
    size_t count = frames.size() / frameBytes;
    for (size_t i = 0; i < count; ++i) {
        bool key = false;
        int32_t size = 0;
        if (!ICSeqCompressFrame(&choice.cv, 0, &frames[i * frameBytes], &key, &size))
            return -1;
        total += size;
    }
    ICSeqCompressFrameEnd(&choice.cv);
    return total / double(count);
}

int run(const char* path, int w, int h, double target, long count)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> frames((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(w) * h * 2;
    if (frames.size() < frameBytes)
        return 1;
    frames.resize(frames.size() / frameBytes * frameBytes);
    const size_t available = frames.size() / frameBytes;

    records::BITMAPINFO in {};
    in.bmiHeader.biWidth = w;
    in.bmiHeader.biHeight = h;
    in.bmiHeader.biBitCount = 16;
    in.bmiHeader.biCompression = FOURCC_YUY2;
    in.bmiHeader.biSizeImage = uint32_t(frameBytes);

    int quality = 100;
    for (int lo = 1, hi = 100; lo <= hi;) { // sizes grow with quality
        int mid = (lo + hi) / 2;
        if (meanSize(mid, in, frames, frameBytes) >= target)
            quality = mid, hi = mid - 1;
        else
            lo = mid + 1;
    }

    Choice choice(quality * 100);
    if (!ICSeqCompressFrameStart(&choice.cv, &in))
        return 1;
    double bytes = 0, seconds = 0;
    for (int round = 0; round < 3; ++round) { // best of three, against other load on the machine
        bytes = 0;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < count; ++i) {
            bool key = false;
            int32_t size = 0;
            if (!ICSeqCompressFrame(&choice.cv, 0, &frames[(size_t(i) % available) * frameBytes], &key, &size))
                return 1;
            bytes += size;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds = round == 0 ? s : std::min(seconds, s);
    }
    ICSeqCompressFrameEnd(&choice.cv);
    std::printf("fps=%.2f quality=%d bytes=%.0f\n", double(count) / seconds, quality, bytes / double(count));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 7 && std::strcmp(argv[1], "run") == 0)
        return run(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]), std::atol(argv[6]));
    std::fprintf(stderr, "usage: codec_bench make FILE W H FRAMES | run FILE W H TARGET_BYTES COUNT\n");
    return 2;
}
