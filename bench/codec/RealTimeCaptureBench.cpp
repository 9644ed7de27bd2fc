// realtime_capture_bench FOURCC SECONDS OUT.avi [SOURCE.bgr]
//   A recording as the program makes it, on the real clock: the test-pattern driver delivers 1920x1080 RGB24
//   (bottom-up) at 30 frames per second to the capture loop, whose video callback compresses each frame through
//   ICSeqCompressFrame at the compressor's defaults and writes it into OUT.avi, flagged as the compressor says.
//   Prints "slots=S dropped=D compress_ms=M": the frame slots of SECONDS, those that got no frame because the
//   loop was still busy, and the mean time a frame spent in the compressor. Run it pinned to the cores it should
//   keep up on (taskset); no dropped slot means the compressor keeps real time there.
//   With SOURCE.bgr (raw 1920x1080 RGB24 frames, a camera-like clip), each frame the driver delivers is replaced
//   by the clip's next one before it is compressed: the test pattern's colour bars compress far faster than a
//   camera's grainy picture, so a real-time claim is measured on the clip.

#include "platform/avifile/File.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Manager.h"
#include "platform/fs/Drives.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace capwin;
using namespace codec;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: realtime_capture_bench FOURCC SECONDS OUT.avi [SOURCE.bgr]\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> clip;
    if (argc == 5) {
        FILE* in = std::fopen(argv[4], "rb");
        std::vector<uint8_t> frame(1920 * 1080 * 3);
        while (in && clip.size() < 32 && std::fread(frame.data(), 1, frame.size(), in) == frame.size())
            clip.push_back(frame);
        if (in)
            std::fclose(in);
        if (clip.empty()) {
            std::fprintf(stderr, "realtime_capture_bench: no 1920x1080 RGB24 frames in %s\n", argv[4]);
            return 1;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const records::FOURCC handler = records::makeFourCC(argv[1]);
    const int seconds = std::atoi(argv[2]);

    timing::SystemClock clock;
    auto list = std::make_shared<DriverList>();
    list->set(0, DriverList::testPattern());
    CaptureEnvironment env;
    env.drivers = list;
    env.clock = &clock;
    env.drives = std::make_shared<files::Drives>(files::DriveMap {});
    CaptureWindow window(nullptr, env);
    if (!window.driverConnect(0)) {
        std::fprintf(stderr, "realtime_capture_bench: the test pattern did not connect\n");
        return 1;
    }
    records::BITMAPINFO format {};
    format.bmiHeader.biWidth = 1920;
    format.bmiHeader.biHeight = 1080;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biSizeImage = 1920 * 1080 * 3;
    window.setVideoFormat(&format.bmiHeader, sizeof format.bmiHeader);
    window.fileSetCaptureFile("nul");

    COMPVARS cv;
    cv.cbSize = sizeof cv;
    cv.dwFlags = ICMF_COMPVARS_VALID;
    cv.fccType = ICTYPE_VIDEO;
    cv.fccHandler = handler;
    cv.hic = ICOpen(ICTYPE_VIDEO, handler);
    cv.lQ = ICQUALITY_DEFAULT;
    if (handler == records::makeFourCC("H264"))
        cv.lKey = 250; // the chooser's default for it
    ICSetFrameRate(cv.hic, 30.0);
    const int32_t outSize = ICCompressGetFormatSize(cv.hic, &format);
    std::vector<uint8_t> outFormat(size_t(outSize > 0 ? outSize : 0));
    if (!cv.hic || outSize <= 0
        || ICCompressGetFormat(cv.hic, &format, reinterpret_cast<records::BITMAPINFO*>(outFormat.data())) != 0
        || !ICSeqCompressFrameStart(&cv, &format)) {
        std::fprintf(stderr, "realtime_capture_bench: no compressor %s for 1920x1080 RGB24\n", argv[1]);
        return 1;
    }
    auto opened = avifile::File::open(argv[3], avifile::Mode::Create);
    if (!opened) {
        std::fprintf(stderr, "realtime_capture_bench: %s\n", opened.error().c_str());
        return 1;
    }
    records::AVISTREAMINFO info {};
    info.fccType = records::streamtypeVIDEO;
    info.fccHandler = handler;
    info.dwScale = 1;
    info.dwRate = 30;
    info.rcFrame = { 0, 0, 1920, 1080 };
    auto stream = opened.value()->createStream(info).value();
    (void)stream.setFormat(0, outFormat.data(), int32_t(outFormat.size()));

    CAPTUREPARMS parms;
    parms.dwRequestMicroSecPerFrame = 33333;
    parms.fLimitEnabled = 1;
    parms.wTimeLimit = uint32_t(seconds);
    parms.wPercentDropForError = 100;
    window.captureSetSetup(parms);
    std::chrono::steady_clock::duration spent {};
    int64_t frames = 0;
    window.setCallbackOnVideoStream([&](CaptureWindow* cap, VIDEOHDR* hdr) {
        CAPSTATUS status {};
        cap->getStatus(status);
        bool key = false;
        int32_t size = 0;
        const auto start = std::chrono::steady_clock::now();
        const void* bits = clip.empty() ? hdr->lpData : clip[size_t(frames) % clip.size()].data();
        const void* data = ICSeqCompressFrame(&cv, 0, bits, &key, &size);
        spent += std::chrono::steady_clock::now() - start;
        ++frames;
        if (data)
            (void)stream.write(int32_t(status.dwCurrentVideoFrame), 1, data, size, key ? records::AVIIF_KEYFRAME : 0);
        return true;
    });
    window.captureSequence();
    CAPSTATUS status {};
    window.getStatus(status);
    ICSeqCompressFrameEnd(&cv);
    ICCompressorFree(&cv);
    opened.value().reset();
    std::printf("slots=%u dropped=%u compress_ms=%.1f\n", status.dwCurrentVideoFrame,
        status.dwCurrentVideoFramesDropped,
        frames ? std::chrono::duration<double, std::milli>(spent).count() / double(frames) : 0.0);
    return 0;
}
