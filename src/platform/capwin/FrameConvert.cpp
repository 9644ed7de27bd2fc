/*
 * Turns one frame into a 32-bit picture: the size is checked first, then the branch for 24-bit
 * RGB, YUY2 or MJPG fills the image. Short data, a size mismatch or a decoder failure gives a null
 * image. No state outlives a call.
 */
#include "platform/capwin/FrameConvert.h"

#include <algorithm>
#include <turbojpeg.h>

namespace capwin {

namespace {

inline uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// BT.601 limited range, integer arithmetic.
inline QRgb yuvToRgb(int y, int u, int v)
{
    // The factors are scaled by 256, and adding 128 rounds before the shift. White (235, 128, 128)
    // gives 219 * 298 + 128 = 65390, shifted to 255; y = 16 gives 0.
    int c = (y - 16) * 298, d = u - 128, e = v - 128;
    return qRgb(clampByte((c + 409 * e + 128) >> 8), clampByte((c - 100 * d - 208 * e + 128) >> 8),
        clampByte((c + 516 * d + 128) >> 8));
}

} // namespace

QImage frameToImage(const records::BITMAPINFOHEADER& format, const uint8_t* data, uint32_t bytes)
{
    const int w = format.biWidth, h = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    if (!data || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return {};
    QImage image(w, h, QImage::Format_RGB32);

    if (format.biCompression == records::BI_RGB && format.biBitCount == 24) {
        // Rows are padded to 4 bytes: width 5 has 15 bytes of pixels and a stride of 16.
        const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
        if (bytes < stride * size_t(h))
            return {};
        const bool bottomUp = format.biHeight > 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = data + stride * size_t(bottomUp ? h - 1 - y : y);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = qRgb(src[2], src[1], src[0]);
        }
        return image;
    }
    if (format.biCompression == records::makeFourCC("YUY2")) {
        const size_t stride = size_t(w) * 2;
        // Two pixels share one u and v and are written as a pair, so an odd width would write past
        // the row.
        if (w % 2 != 0 || bytes < stride * size_t(h))
            return {};
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = data + stride * size_t(y);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; x += 2, src += 4) {
                dst[x] = yuvToRgb(src[0], src[1], src[3]);
                dst[x + 1] = yuvToRgb(src[2], src[1], src[3]);
            }
        }
        return image;
    }
    if (format.biCompression == records::makeFourCC("MJPG")) {
        tjhandle handle = tjInitDecompress();
        if (!handle)
            return {};
        int jw = 0, jh = 0, sub = 0, space = 0;
        // The JPEG's own size must match, since the decoder writes straight into an image made for
        // w by h.
        bool ok = tjDecompressHeader3(handle, data, bytes, &jw, &jh, &sub, &space) == 0 && jw == w && jh == h
            && tjDecompress2(handle, data, bytes, image.bits(), w, int(image.bytesPerLine()), h, TJPF_BGRX, 0) == 0;
        tjDestroy(handle);
        return ok ? image : QImage();
    }
    return {};
}

} // namespace capwin
