/*
 * Makes test pictures, converts them to capture layouts, and turns compressed frames back into
 * pixels that can be scored. Upright packed RGB is the common form: pattern() produces it, the
 * converters read it, and both decoders return it, so psnr() can compare a decoded frame with the
 * original directly. A decoder reports failure as an empty vector, which psnr() scores 0, so a
 * test with a threshold fails without a separate check. The functions share no state.
 */
#include "Pictures.h"

#include "MediaTools.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <turbojpeg.h>

namespace codectest {

std::vector<uint8_t> pattern(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // The ramps stay inside a byte without clamping: red runs from 40 to at most 209,
            // green from 30 to 219, blue from 200 down to 51.
            p[0] = uint8_t(40 + 170 * x / width);
            p[1] = uint8_t(30 + 190 * y / height);
            p[2] = uint8_t(200 - 150 * (x + y) / (width + height));
            // The corner blocks overwrite the ramps, so they must come after them. At 64 x 48 this
            // one covers x 0 to 20 and y 0 to 15, and the right-hand blocks start at x = 42.
            if (x < width / 3 && y < height / 3)
                p[0] = 230, p[1] = 20, p[2] = 20;
            if (x >= 2 * width / 3 && y >= 2 * height / 3)
                p[0] = 20, p[1] = 20, p[2] = 230;
            if (x >= 2 * width / 3 && y < height / 3)
                p[0] = p[1] = p[2] = 0;
            if (x < width / 3 && y >= 2 * height / 3)
                p[0] = p[1] = p[2] = 255;
        }
    return rgb;
}

std::vector<uint8_t> toBgrBottomUp(const std::vector<uint8_t>& rgb, int width, int height)
{
    // Rounds the row up to a multiple of 4: a width of 5 gives 15 bytes and a stride of 16, a
    // width of 64 stays at 192.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bgr(size_t(stride) * height, 0xEE); // padding bytes that must not show
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = &rgb[(size_t(y) * width + x) * 3];
            // Flips the rows: with a height of 48, y = 0 lands in row 47 and y = 47 in row 0.
            uint8_t* d = &bgr[size_t(height - 1 - y) * stride + x * 3];
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    return bgr;
}

std::vector<uint8_t> toYuy2(const std::vector<uint8_t>& rgb, int width, int height)
{
    std::vector<uint8_t> out(size_t(width) * height * 2);
    // White gives 16 + 0.859 * 255 = 235 and black 16, the ends of the video range; any grey gives
    // 128 in both colour formulas below, because their weights cancel out.
    auto luma = [](const uint8_t* p) { return 16 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2]; };
    auto cb = [](const uint8_t* p) { return 128 - 0.148 * p[0] - 0.291 * p[1] + 0.439 * p[2]; };
    auto cr = [](const uint8_t* p) { return 128 + 0.439 * p[0] - 0.368 * p[1] - 0.071 * p[2]; };
    auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    // Each step takes two pixels, so the width must be even; with an odd one, b would lie past the
    // end of the row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            const uint8_t* a = &rgb[(size_t(y) * width + x) * 3];
            const uint8_t* b = a + 3;
            uint8_t* d = &out[(size_t(y) * width + x) * 2];
            d[0] = byte(luma(a));
            // The two pixels keep their own luma but share one Cb and one Cr, each the average of
            // both.
            d[1] = byte((cb(a) + cb(b)) / 2);
            d[2] = byte(luma(b));
            d[3] = byte((cr(a) + cr(b)) / 2);
        }
    return out;
}

records::BITMAPINFOHEADER rgb24Format(int width, int height)
{
    records::BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    // The size counts padded rows, and abs() keeps it positive for a negative, top-down height: 64
    // x 48 gives 192 * 48 = 9216.
    h.biSizeImage = uint32_t(((width * 3 + 3) & ~3) * std::abs(height));
    return h;
}

records::BITMAPINFOHEADER yuy2Format(int width, int height)
{
    records::BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 16;
    h.biCompression = records::makeFourCC("YUY2");
    h.biSizeImage = uint32_t(width * 2 * height);
    return h;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Pictures of different sizes and failed decodes get the worst score instead of reading past
    // the shorter one.
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / double(a.size());
    // Equal pictures would divide by zero, so they get 99. A single value off by one in a 64 x 48
    // picture scores about 88, still below that.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> decodeWithTurbo(const void* jpeg, int32_t size, int width, int height)
{
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    std::vector<uint8_t> rgb;
    auto* data = static_cast<const unsigned char*>(jpeg);
    // The size in the JPEG header must match before any pixels are decoded; otherwise the result
    // stays empty.
    if (tjDecompressHeader3(tj, data, unsigned(size), &w, &h, &subsamp, &colorspace) == 0 && w == width
        && h == height) {
        rgb.resize(size_t(w) * h * 3);
        // Clearing keeps a partly decoded picture from being scored.
        if (tjDecompress2(tj, data, unsigned(size), rgb.data(), w, w * 3, h, TJPF_RGB, 0) != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

std::vector<uint8_t> decodeWithFfmpeg(const void* jpeg, int32_t size, int width, int height, std::string& error)
{
    // Through the shell rather than QProcess: Qt starts its child in the parent's memory until it runs the
    // program, and under ThreadSanitizer that child's bookkeeping hides every later lock of this thread, so the
    // strips of a frame would be reported as racing although they take their mutex.
    QTemporaryDir dir;
    const std::string in = dir.filePath("frame.jpg").toStdString(), out = dir.filePath("frame.rgb").toStdString();
    // The unnamed stream is closed at the end of this statement, so the whole frame is on disk
    // before ffmpeg opens it.
    std::ofstream(in, std::ios::binary).write(static_cast<const char*>(jpeg), size);
    const mediatools::CommandResult r = mediatools::run(
        "ffmpeg -v error -i " + mediatools::quoted(in) + " -f rawvideo -pix_fmt rgb24 -y " + mediatools::quoted(out));
    error = r.output;
    if (r.exitCode != 0) {
        error += " (exit " + std::to_string(r.exitCode) + ")";
        return {};
    }
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Raw output has no header, so the byte count is the only sign of a wrong picture size: 64 x
    // 48 must give 9216.
    if (rgb.size() != size_t(width) * size_t(height) * 3) {
        error += " wrong size " + std::to_string(rgb.size());
        return {};
    }
    return rgb;
}

} // namespace codectest
