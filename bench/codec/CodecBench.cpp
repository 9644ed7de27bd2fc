// codec_bench run SOURCE WIDTH HEIGHT QUALITY FRAMES OUTPUT [STATE...]
//   SOURCE holds raw frames as a capture driver delivers them and the capture run hands them to the compressor:
//   BI_RGB 24-bit BGR, bottom row first, rows padded to 4 bytes. The frames are read into memory first. Then
//   FRAMES frames (cycling through the source) are compressed through the sequence-compression calls the stream
//   writer makes (ICSeqCompressFrameStart / ICSeqCompressFrame) at JPEG quality QUALITY (1..100), three times;
//   the best round counts. Only the compress calls are timed: process CPU time (every thread of the compressor)
//   and wall time. The first pass over the source is written to OUTPUT as concatenated JPEG frames, so the caller
//   can measure the quality with a decoder of its own choice.
//   STATE: optional compressor settings, "optimise=0|1", "standard=0|1" (quantisation tables) and "strips=N"
//   (0: the compressor chooses); without them the compressor's defaults.
//   Prints: "cpu_ms=C wall_ms=W bytes=B frames=N strips=S optimise=O".

#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace codec;

namespace {

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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

int run(int argc, char** argv)
{
    const char* path = argv[2];
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), quality = std::atoi(argv[5]);
    const long count = std::atol(argv[6]);
    const char* outPath = argv[7];
    std::vector<std::string> state(argv + 8, argv + argc);

    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t frameBytes = stride * size_t(h);
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> frames((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t available = frames.size() / frameBytes;
    if (available == 0 || count <= 0) {
        std::fprintf(stderr, "codec_bench: %s holds no %dx%d BGR24 frame\n", path, w, h);
        return 1;
    }

    records::BITMAPINFO in {};
    in.bmiHeader.biWidth = w;
    in.bmiHeader.biHeight = h; // bottom-up
    in.bmiHeader.biBitCount = 24;
    in.bmiHeader.biCompression = records::BI_RGB;
    in.bmiHeader.biSizeImage = uint32_t(frameBytes);

    Choice choice(quality * 100);
    if (choice.cv.hic == 0) {
        std::fprintf(stderr, "codec_bench: no MJPEG compressor\n");
        return 1;
    }
    MjpegOptions options;
    for (const std::string& s : state) {
        if (s.rfind("optimise=", 0) == 0)
            options.optimiseHuffman = std::atoi(s.c_str() + 9) != 0;
        else if (s.rfind("standard=", 0) == 0)
            options.standardTables = std::atoi(s.c_str() + 9) != 0;
        else if (s.rfind("strips=", 0) == 0)
            options.strips = std::atoi(s.c_str() + 7);
    }
    choice.cv.lpState = mjpegStateWord(options); // as the chooser leaves the record
    choice.cv.cbState = choice.cv.lpState ? 4 : 0;
    ICSetState(choice.cv.hic, choice.cv.lpState);
    if (!ICSeqCompressFrameStart(&choice.cv, &in)) {
        std::fprintf(stderr, "codec_bench: the compressor refuses %dx%d BGR24\n", w, h);
        return 1;
    }

    // The frames for the quality measure, outside any timing.
    {
        std::ofstream out(outPath, std::ios::binary);
        for (size_t i = 0; i < available; ++i) {
            bool key = false;
            int32_t size = 0;
            const void* data = ICSeqCompressFrame(&choice.cv, 0, &frames[i * frameBytes], &key, &size);
            if (!data)
                return 1;
            out.write(static_cast<const char*>(data), size);
        }
        if (!out)
            return 1;
    }

    double bestCpu = 0, bestWall = 0, bytes = 0;
    for (int round = 0; round < 3; ++round) { // best of three, against other load on the machine
        double total = 0;
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        for (long i = 0; i < count; ++i) {
            bool key = false;
            int32_t size = 0;
            if (!ICSeqCompressFrame(&choice.cv, 0, &frames[(size_t(i) % available) * frameBytes], &key, &size))
                return 1;
            total += size;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = processCpuSeconds() - cpu0;
        bestCpu = round == 0 ? cpu : std::min(bestCpu, cpu);
        bestWall = round == 0 ? wall : std::min(bestWall, wall);
        bytes = total;
    }
    ICSeqCompressFrameEnd(&choice.cv);

    const int strips = mjpegStripCount(options, w, h), optimise = options.optimiseHuffman ? 1 : 0;
    std::printf("cpu_ms=%.3f wall_ms=%.3f bytes=%.0f frames=%ld strips=%d optimise=%d\n", 1000 * bestCpu / count,
        1000 * bestWall / count, bytes / double(count), count, strips, optimise);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 8 && std::strcmp(argv[1], "run") == 0)
        return run(argc, argv);
    std::fprintf(stderr, "usage: codec_bench run SOURCE W H QUALITY FRAMES OUTPUT [optimise=0|1] [strips=N]\n");
    return 2;
}
