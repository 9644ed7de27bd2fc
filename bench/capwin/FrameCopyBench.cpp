// The V4L2 driver's one copy of a frame, against memcpy of the same bytes, at 1920x1080: what a YUYV frame
// costs on its way from the device's buffer into the frame the capture loop gets (rows at the device's line
// length, so a straight row copy), and what converting NV12 or UYVY on that same pass adds. Compare each
// FrameCopy/... time with Memcpy's: the ratio is the copy's cost in memcpys of one frame.

#include "platform/capwin/drivers/V4l2Translate.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

using namespace capwin;

namespace {

constexpr uint32_t Width = 1920, Height = 1080;

records::BITMAPINFOHEADER yuy2()
{
    records::BITMAPINFOHEADER f;
    f.biWidth = Width;
    f.biHeight = Height;
    f.biCompression = records::makeFourCC("YUY2");
    f.biBitCount = 16;
    f.biSizeImage = Width * Height * 2;
    return f;
}

void Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> src(Width * Height * 2, 0x55), out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void FrameCopy(benchmark::State& state, uint32_t pixelformat, uint32_t bytesPerLine, size_t bufferBytes)
{
    std::vector<uint8_t> src(bufferBytes, 0x55), out;
    const auto format = yuy2();
    for (auto _ : state) {
        v4l2::copyFrame(pixelformat, format, bytesPerLine, src.data(), src.size(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Width * Height * 2));
}

} // namespace

BENCHMARK(Memcpy);
BENCHMARK_CAPTURE(FrameCopy, YUYV, V4L2_PIX_FMT_YUYV, Width * 2, Width * Height * 2);
BENCHMARK_CAPTURE(FrameCopy, UYVY, V4L2_PIX_FMT_UYVY, Width * 2, Width * Height * 2);
BENCHMARK_CAPTURE(FrameCopy, NV12, V4L2_PIX_FMT_NV12, Width, Width * Height * 3 / 2);
BENCHMARK_MAIN();
