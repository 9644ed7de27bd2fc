// libav_bench FOURCC SOURCE WIDTH HEIGHT FRAMES LOOPS OUT.avi
//   SOURCE holds FRAMES raw BGR24 frames, rows top-down (as ffmpeg writes -pix_fmt bgr24). They are turned into
//   what a capture driver delivers (BI_RGB 24-bit, bottom-up) before timing, then compressed LOOPS times over
//   through ICSeqCompressFrame at the compressor's defaults, as the stream writer does: the timer runs around
//   the compress calls alone. The frames of the first pass are written to OUT.avi (outside the timer) for the
//   size and PSNR comparison. Prints "fps=F bytes=B keys=K" (B: mean bytes per frame).

#include "platform/avifile/File.h"
#include "platform/codec/Manager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace codec;

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: libav_bench FOURCC SOURCE WIDTH HEIGHT FRAMES LOOPS OUT.avi\n");
        return 2;
    }
    const records::FOURCC handler = records::makeFourCC(argv[1]);
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), frames = std::atoi(argv[5]), loops = std::atoi(argv[6]);
    const size_t row = size_t(w) * 3, frameBytes = row * h;

    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::vector<uint8_t>> source(static_cast<size_t>(frames), std::vector<uint8_t>(frameBytes));
    std::vector<uint8_t> topDown(frameBytes);
    for (auto& frame : source) {
        if (!in.read(reinterpret_cast<char*>(topDown.data()), std::streamsize(frameBytes))) {
            std::fprintf(stderr, "libav_bench: %s holds fewer than %d frames\n", argv[2], frames);
            return 1;
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(&frame[size_t(h - 1 - y) * row], &topDown[size_t(y) * row], row);
    }

    COMPVARS cv;
    cv.cbSize = sizeof cv;
    cv.dwFlags = ICMF_COMPVARS_VALID;
    cv.fccType = ICTYPE_VIDEO;
    cv.fccHandler = handler;
    cv.hic = ICOpen(ICTYPE_VIDEO, handler);
    cv.lQ = ICQUALITY_DEFAULT;
    if (handler == records::makeFourCC("H264"))
        cv.lKey = 250; // the chooser's default for it
    if (!cv.hic) {
        std::fprintf(stderr, "libav_bench: no compressor %s\n", argv[1]);
        return 1;
    }
    ICSetFrameRate(cv.hic, 30.0);
    records::BITMAPINFO format {};
    format.bmiHeader.biWidth = w;
    format.bmiHeader.biHeight = h;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biSizeImage = uint32_t(frameBytes);
    const int32_t outSize = ICCompressGetFormatSize(cv.hic, &format);
    std::vector<uint8_t> outFormat(size_t(outSize > 0 ? outSize : 0));
    if (outSize <= 0
        || ICCompressGetFormat(cv.hic, &format, reinterpret_cast<records::BITMAPINFO*>(outFormat.data())) != 0) {
        std::fprintf(stderr, "libav_bench: the compressor does not take %dx%d RGB24\n", w, h);
        return 1;
    }

    auto opened = avifile::File::open(argv[7], avifile::Mode::Create);
    if (!opened) {
        std::fprintf(stderr, "libav_bench: %s\n", opened.error().c_str());
        return 1;
    }
    records::AVISTREAMINFO info {};
    info.fccType = records::streamtypeVIDEO;
    info.fccHandler = handler;
    info.dwScale = 1;
    info.dwRate = 30;
    info.rcFrame = { 0, 0, w, h };
    auto stream = opened.value()->createStream(info).value();
    (void)stream.setFormat(0, outFormat.data(), int32_t(outFormat.size()));

    if (!ICSeqCompressFrameStart(&cv, &format)) {
        std::fprintf(stderr, "libav_bench: the sequence did not start\n");
        return 1;
    }
    std::chrono::steady_clock::duration spent {};
    int64_t bytes = 0;
    int keys = 0;
    for (int loop = 0; loop < loops; ++loop)
        for (int n = 0; n < frames; ++n) {
            bool key = false;
            int32_t size = 0;
            const auto start = std::chrono::steady_clock::now();
            const void* data = ICSeqCompressFrame(&cv, 0, source[size_t(n)].data(), &key, &size);
            spent += std::chrono::steady_clock::now() - start;
            if (!data) {
                std::fprintf(stderr, "libav_bench: frame %d gave no data\n", n);
                return 1;
            }
            if (loop == 0) {
                bytes += size;
                keys += key;
                (void)stream.write(n, 1, data, size, key ? records::AVIIF_KEYFRAME : 0);
            }
        }
    ICSeqCompressFrameEnd(&cv);
    ICCompressorFree(&cv);
    opened.value().reset();
    const double seconds = std::chrono::duration<double>(spent).count();
    std::printf("fps=%.2f bytes=%lld keys=%d\n", double(frames) * loops / seconds, (long long)(bytes / frames), keys);
    return 0;
}
