// The capture loop measured against its own driver in one run:
//   DriverOnly           the test pattern's grab of 640x480 YUY2 frames on a virtual clock, no capture window;
//   CaptureLoop          the same frames through CaptureWindow::captureSequence with a do-nothing callback;
//                        the difference per frame is what the loop itself costs (status, callbacks, UI events);
//   SustainedRate/N      N frames per second on the real clock for one second: frames and drops counted,
//                        so the highest N without drops is the rate the loop sustains on this machine.

#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Drives.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace capwin;

namespace {

constexpr uint32_t Yuy2 = records::makeFourCC("YUY2");

records::BITMAPINFOHEADER vga()
{
    records::BITMAPINFOHEADER f;
    f.biWidth = 640;
    f.biHeight = 480;
    f.biCompression = Yuy2;
    f.biBitCount = 16;
    return f;
}

std::unique_ptr<CaptureWindow> makeWindow(timing::Clock& clock)
{
    auto list = std::make_shared<DriverList>();
    list->set(0, DriverList::testPattern());
    CaptureEnvironment env;
    env.drivers = list;
    env.clock = &clock;
    env.drives = std::make_shared<files::Drives>(files::DriveMap {});
    auto window = std::make_unique<CaptureWindow>(nullptr, env);
    window->driverConnect(0);
    auto f = vga();
    window->setVideoFormat(&f, sizeof f);
    window->fileSetCaptureFile("nul");
    return window;
}

void DriverOnly(benchmark::State& state)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    (void)driver.connect();
    (void)driver.setFormat(vga());
    (void)driver.startStreaming(33333, 32);
    DriverFrame frame;
    uint32_t dropped = 0;
    for (auto _ : state) {
        driver.grab(frame, INT64_MAX, dropped);
        benchmark::DoNotOptimize(frame.data);
    }
    state.SetItemsProcessed(state.iterations());
}

void CaptureLoop(benchmark::State& state)
{
    timing::VirtualClock clock;
    auto window = makeWindow(clock);
    CAPTUREPARMS p;
    p.dwRequestMicroSecPerFrame = 33333; // 30 frames per second for 10 s of virtual time: 300 frames per capture
    p.fLimitEnabled = 1;
    p.wTimeLimit = 10;
    window->captureSetSetup(p);
    uint64_t frames = 0;
    window->setCallbackOnVideoStream([&frames](CaptureWindow*, VIDEOHDR*) {
        ++frames;
        return true;
    });
    for (auto _ : state)
        window->captureSequence();
    state.SetItemsProcessed(int64_t(frames));
    state.counters["frames/capture"] = double(frames) / double(state.iterations());
}

void SustainedRate(benchmark::State& state)
{
    timing::SystemClock clock;
    auto window = makeWindow(clock);
    CAPTUREPARMS p;
    p.dwRequestMicroSecPerFrame = uint32_t(1000000 / state.range(0));
    p.fLimitEnabled = 1;
    p.wTimeLimit = 1;
    p.wNumVideoRequested = 32;
    p.wPercentDropForError = 100;
    window->captureSetSetup(p);
    window->setCallbackOnVideoStream([](CaptureWindow*, VIDEOHDR*) { return true; });
    CAPSTATUS s {};
    for (auto _ : state) {
        window->captureSequence();
        window->getStatus(s);
    }
    state.counters["slots"] = s.dwCurrentVideoFrame;
    state.counters["dropped"] = s.dwCurrentVideoFramesDropped;
}

} // namespace

BENCHMARK(DriverOnly);
BENCHMARK(CaptureLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(SustainedRate)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
