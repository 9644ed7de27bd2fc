// The whole recording path on the test pattern, as File > Capture runs it: the capture window's loop on a virtual
// clock (frames exactly at the rate, no waiting), the program's stream writer with the status window updated,
// optional MJPEG software compression, and the AVI file services writing one file. Prints the process's CPU time
// (user + system) per frame of the recording, and of the test pattern alone making the same frames, so the
// source's cost can be left out.
//
// Usage: [RECORD_SIZE=WxH] [RECORD_SOURCE=FILE] record_bench yuy2|mjpeg|mjpg OUT.avi FRAMES [SOURCE.raw]
//   RECORD_SOURCE: the frames to deliver in turn instead of the test pattern's (raw frames as the driver gives
//   them, bottom-up RGB24 for mjpeg; JPEG images one after another for mjpg), made before the recording; the
//   first 30 of them, in turn, as a camera's ring of buffers.
//   yuy2   YUY2 frames (1920x1080 unless RECORD_SIZE says otherwise) stored as they come;
//   mjpeg  RGB24 (bottom-up) frames compressed by the MJPEG compressor at its default quality;
//   mjpg   the driver's own MJPG frames stored as they come (pass-through). A camera's JPEG frames cost the program
//          nothing to make, so the test pattern's are made before the recording (30 of them, delivered in turn on
//          the clock, as the test pattern would): the recording's CPU is the path's alone.
//   SOURCE.raw, when given, receives the driver's frames as they were delivered (untimed run for quality checks).
// Output: "record-cpu-us-per-frame <recording> <source alone> <frames> <recording, the capture thread alone>
//          dropped <frames> of <slots> maxrss-mb <the process's peak resident memory>"

#include "capture/CaptureRunState.h"
#include "capture/StatusCallbacks.h"
#include "capture/StatusDlg.h"
#include "config/SessionTable.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/capwin/drivers/TestPattern.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/fs/Drives.h"
#include "stream/StreamWriter.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace capwin;

namespace {

// The process's CPU (every thread, the kernel's workers for its asynchronous I/O included), or with `who` =
// RUSAGE_THREAD the calling thread's alone.
double cpuMicros(int who = RUSAGE_SELF)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

records::BITMAPINFOHEADER formatFor(bool rgb, int width, int height)
{
    records::BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biBitCount = rgb ? 24 : 16;
    f.biCompression = rgb ? records::BI_RGB : records::makeFourCC("YUY2");
    f.biSizeImage = uint32_t(width * height * (rgb ? 3 : 2));
    return f;
}

// The test pattern's frames made once, then handed out on the clock in turn: a source that costs nothing, as a
// camera's DMA does. Everything but grab() is the test pattern's own.
class ReplayDriver final : public Driver {
public:
    explicit ReplayDriver(timing::Clock& clock)
        : m_clock(clock)
        , m_pattern(clock)
    {
    }
    platform::Status connect() override { return m_pattern.connect(); }
    void disconnect() override { m_pattern.disconnect(); }
    DriverFeatures features() const override { return m_pattern.features(); }
    records::BITMAPINFOHEADER format() const override { return m_pattern.format(); }
    // The frames are made here, before any recording starts: the test pattern's, or a camera-like clip's
    // (RECORD_SOURCE: raw frames of the format's size, or for MJPG a stream of JPEG images).
    platform::Status setFormat(const records::BITMAPINFOHEADER& f) override
    {
        if (platform::Status set = m_pattern.setFormat(f); !set.ok())
            return set;
        if (const char* source = std::getenv("RECORD_SOURCE"))
            return load(source, f) ? platform::Status()
                                   : platform::Status(platform::Code::InvalidArgument,
                                       std::string("RECORD_SOURCE holds no frames: ") + source);
        m_frames.assign(30, {});
        for (size_t i = 0; i < m_frames.size(); ++i) {
            m_pattern.render(i, m_frames[i]);
            m_frames[i].shrink_to_fit(); // rendered into room for the largest JPEG
        }
        return {};
    }
    bool load(const char* source, const records::BITMAPINFOHEADER& f)
    {
        FILE* in = std::fopen(source, "rb");
        if (!in)
            return false;
        m_frames.clear();
        if (f.biCompression != records::makeFourCC("MJPG")) {
            // Raw frames read one by one: the peak memory printed holds the kept frames, not the whole clip.
            const size_t bytes = size_t(f.biWidth) * size_t(std::abs(f.biHeight)) * f.biBitCount / 8;
            std::vector<uint8_t> frame(bytes);
            while (bytes && m_frames.size() < 30 && std::fread(frame.data(), 1, bytes, in) == bytes)
                m_frames.push_back(frame);
            std::fclose(in);
            return !m_frames.empty();
        }
        std::vector<uint8_t> all;
        uint8_t chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            all.insert(all.end(), chunk, chunk + n);
        std::fclose(in);
        {
            // Each image from its start-of-image marker up to the next one.
            size_t start = 0;
            for (size_t i = 2; i + 1 < all.size(); ++i)
                if (all[i] == 0xFF && all[i + 1] == 0xD8 && all[i - 2] == 0xFF && all[i - 1] == 0xD9) {
                    m_frames.emplace_back(all.begin() + long(start), all.begin() + long(i));
                    start = i;
                }
            m_frames.emplace_back(all.begin() + long(start), all.end());
        }
        // A camera hands out frames from a ring of buffers (the program asks for 32): about as many distinct ones
        // here, 30, so that a clip of 30 frames over and over (as the peers read it) keeps its order.
        if (m_frames.size() > 30)
            m_frames.resize(30);
        return !m_frames.empty();
    }
    std::string grabError() const override { return m_pattern.grabError(); }
    void stopStreaming() override { m_streaming = false; }

    platform::Status startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount) override
    {
        if (m_frames.empty())
            if (platform::Status set = setFormat(m_pattern.format()); !set.ok())
                return set;
        m_period = microSecPerFrame ? microSecPerFrame : 33333;
        m_buffers = std::max<uint32_t>(bufferCount, 1);
        m_start = m_clock.nowMicros();
        m_next = 0;
        m_streaming = true;
        return {};
    }

    GrabResult grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped) override
    {
        dropped = 0;
        if (!m_streaming)
            return GrabResult::Error;
        const int64_t now = m_clock.nowMicros();
        if (now >= m_start + int64_t(m_next) * m_period) {
            const uint64_t held = uint64_t((now - m_start) / m_period) - m_next + 1;
            if (held > m_buffers) {
                dropped = uint32_t(held - m_buffers);
                m_next += held - m_buffers;
            }
        }
        const int64_t arrival = m_start + int64_t(m_next) * m_period;
        if (arrival > deadlineMicros) {
            if (deadlineMicros > now)
                m_clock.sleepUntilMicros(deadlineMicros);
            return GrabResult::NotReady;
        }
        if (arrival > now)
            m_clock.sleepUntilMicros(arrival);
        const auto& bytes = m_frames[m_next % m_frames.size()];
        frame.data = bytes.data();
        frame.bytes = uint32_t(bytes.size());
        frame.timeMicros = arrival;
        frame.keyFrame = true;
        ++m_next;
        return GrabResult::Frame;
    }

private:
    timing::Clock& m_clock;
    TestPatternDriver m_pattern;
    std::vector<std::vector<uint8_t>> m_frames;
    bool m_streaming { false };
    int64_t m_start { 0 };
    uint32_t m_period { 33333 };
    uint32_t m_buffers { 1 };
    uint64_t m_next { 0 };
};

std::unique_ptr<Driver> makeSource(timing::Clock& clock, bool replay)
{
    if (replay || std::getenv("RECORD_SOURCE"))
        return std::make_unique<ReplayDriver>(clock);
    return std::make_unique<TestPatternDriver>(clock);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 4 || (mode != "yuy2" && mode != "mjpeg" && mode != "mjpg")) {
        std::fprintf(stderr, "usage: %s yuy2|mjpeg|mjpg OUT.avi FRAMES [SOURCE.raw]\n", argv[0]);
        return 2;
    }
    const bool mjpeg = mode == "mjpeg", passThrough = mode == "mjpg";
    const std::string out = argv[2];
    const uint32_t frames = uint32_t(std::atoi(argv[3]));
    FILE* source = argc > 4 ? std::fopen(argv[4], "wb") : nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a display when one is asked for, as under xvfb-run
    QApplication app(argc, argv);
    int width = 1920, height = 1080;
    if (const char* size = std::getenv("RECORD_SIZE"))
        std::sscanf(size, "%dx%d", &width, &height);
    records::BITMAPINFOHEADER format = formatFor(mjpeg, width, height);
    if (passThrough) {
        format.biCompression = records::makeFourCC("MJPG");
        format.biBitCount = 24;
    }
    // RECORD_FPS sets the rate (30 by default); RECORD_REAL_CLOCK=1 records on the real clock, frames paced as a
    // camera's, to see which rates the disk keeps up with (the drops are printed).
    const double fps = std::getenv("RECORD_FPS") ? std::atof(std::getenv("RECORD_FPS")) : 30.0;
    const uint32_t period = uint32_t(std::lround(1e6 / (fps > 0 ? fps : 30.0)));
    const bool realClock = std::getenv("RECORD_REAL_CLOCK") && std::string(std::getenv("RECORD_REAL_CLOCK")) == "1";

    // The source alone: the same driver making the same frames, no capture window.
    double sourceMicros = 0;
    {
        timing::VirtualClock clock;
        auto driver = makeSource(clock, passThrough);
        (void)driver->connect();
        (void)driver->setFormat(format);
        (void)driver->startStreaming(period, 32);
        DriverFrame frame;
        uint32_t dropped = 0;
        const double t0 = cpuMicros();
        for (uint32_t i = 0; i < frames; ++i)
            driver->grab(frame, INT64_MAX, dropped);
        sourceMicros = cpuMicros() - t0;
        driver->stopStreaming();
    }

    timing::VirtualClock virtualClock;
    timing::SystemClock systemClock;
    timing::Clock& clock = realClock ? static_cast<timing::Clock&>(systemClock) : virtualClock;
    auto list = std::make_shared<DriverList>();
    if (passThrough || std::getenv("RECORD_SOURCE"))
        list->set(0,
            { TestPatternDriver::Name, TestPatternDriver::Version, [](timing::Clock& c) { return makeSource(c, true); },
                {}, {} });
    else
        list->set(0, DriverList::testPattern());
    CaptureEnvironment env;
    env.drivers = list;
    env.clock = &clock;
    env.drives = std::make_shared<files::Drives>(files::DriveMap {});
    QWidget parent;
    CaptureWindow window(&parent, env);
    if (!window.driverConnect(0) || !window.setVideoFormat(&format, sizeof format)) {
        std::fprintf(stderr, "cannot set up the test pattern\n");
        return 1;
    }

    // One session of one file without a limit that matters, its file made as the capture run makes it.
    config::SessionInfo session;
    session.fileCount = 1;
    session.flags = config::SessionEnabled;
    capture::CaptureRunStateRecord s;
    stream::WriterContext writers { s, session };
    s.sampleFps = 1e6 / period;
    s.softwareCompress = mjpeg;
    s.files[0].limit = INT64_MAX;
    s.files[0].drive = 3;
    s.driveFreeBytes[3] = INT64_MAX;
    codec::COMPVARS compVars;
    compVars.cbSize = sizeof compVars;
    std::vector<uint8_t> fileFormat(
        reinterpret_cast<const uint8_t*>(&format), reinterpret_cast<const uint8_t*>(&format) + sizeof format);
    if (mjpeg) {
        compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, codec::FOURCC_MJPG);
        compVars.fccHandler = codec::FOURCC_MJPG;
        compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
        if (!codec::ICSeqCompressFrameStart(&compVars, reinterpret_cast<const records::BITMAPINFO*>(&format))) {
            std::fprintf(stderr, "the MJPEG compressor does not start\n");
            return 1;
        }
        const auto* outFormat = reinterpret_cast<const uint8_t*>(codec::seqOutputFormat(compVars));
        fileFormat.assign(outFormat, outFormat + sizeof(records::BITMAPINFOHEADER));
    }
    // RECORD_BUFFERED=1: the data through the page cache, as where direct writes are not available.
    avifile::WriterOptions writerOptions;
    writerOptions.directWrites
        = !(std::getenv("RECORD_BUFFERED") && std::string(std::getenv("RECORD_BUFFERED")) == "1");
    auto opened = avifile::File::open(out, avifile::Mode::Create, writerOptions);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    s.files[0].avi = std::move(opened.value());
    records::AVISTREAMINFO info;
    info.fccType = records::streamtypeVIDEO;
    info.fccHandler = mjpeg ? codec::FOURCC_MJPG : format.biCompression;
    info.dwScale = period;
    info.dwRate = 1000000;
    info.rcFrame = { 0, 0, format.biWidth, format.biHeight };
    auto video = s.files[0].avi->createStream(info);
    if (video.code() != platform::Code::Ok
        || video->setFormat(0, fileFormat.data(), int32_t(fileFormat.size())) != platform::Code::Ok) {
        std::fprintf(stderr, "cannot make the video stream\n");
        return 1;
    }
    s.files[0].video = *video;

    capture::statusDlg.Create();
    capture::statusDlg.ResetTexts("D:\\record.avi");
    capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);
    parent.show();
    writers.captureWindow = &window;
    writers.compVars = &compVars;
    writers.statusDlg = &capture::statusDlg;
    stream::InstallStreamWriters(window, writers, false, false, mjpeg, false);
    if (source) {
        auto writer = mjpeg ? stream::CompressedVideoCallback : stream::VideoSizeLimitCallback;
        window.setCallbackOnVideoStream([writer, source, &writers](CaptureWindow* cap, VIDEOHDR* hdr) {
            std::fwrite(hdr->lpData, 1, hdr->dwBytesUsed, source);
            return writer(writers, cap, hdr);
        });
    }
    window.setCallbackOnStatus([&s](CaptureWindow* cap, int id, const char* text) {
        return capture::StatusWindowCallback(s, capture::statusDlg, cap, id, text);
    });
    window.setCallbackOnError([](CaptureWindow*, int, const char* text) {
        std::fprintf(stderr, "%s\n", text);
        return true;
    });
    CAPTUREPARMS p;
    p.dwRequestMicroSecPerFrame = period;
    p.fLimitEnabled = 1;
    // The last slot ends just before the limit: exactly `frames` frames.
    p.wTimeLimit = uint32_t((uint64_t(frames) * period + 999999) / 1000000);
    p.wNumVideoRequested = 32;
    p.wPercentDropForError = 100;
    window.captureSetSetup(p);

    const double t0 = cpuMicros(), thread0 = cpuMicros(RUSAGE_THREAD);
    window.captureSequence();
    const double recordMicros = cpuMicros() - t0, threadMicros = cpuMicros(RUSAGE_THREAD) - thread0;
    CAPSTATUS status;
    window.getStatus(status);
    if (mjpeg)
        codec::ICSeqCompressFrameEnd(&compVars);
    s.files[0].video.release();
    (void)s.files[0].avi->release();
    s.files[0].avi.reset();
    if (source)
        std::fclose(source);
    const uint32_t recorded = status.dwCurrentVideoFrame - status.dwCurrentVideoFramesDropped;
    if (recorded == 0)
        return 1;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("record-cpu-us-per-frame %.1f %.1f %u %.1f dropped %u of %u maxrss-mb %.1f\n", recordMicros / recorded,
        sourceMicros / frames, recorded, threadMicros / recorded, status.dwCurrentVideoFramesDropped,
        status.dwCurrentVideoFrame, double(usage.ru_maxrss) / 1024);
    return 0;
}
