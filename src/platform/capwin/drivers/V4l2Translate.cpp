#include "platform/capwin/drivers/V4l2Translate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace capwin::v4l2 {

bool isVideoCaptureNode(const v4l2_capability& cap)
{
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::string fieldText(const uint8_t* text, size_t size)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, size));
    return std::string(reinterpret_cast<const char*>(text), end ? size_t(end - text) : size);
}

std::string cardName(const v4l2_capability& cap)
{
    return fieldText(cap.card, sizeof cap.card);
}

std::string versionText(const v4l2_capability& cap)
{
    uint32_t v = cap.version;
    return "Version: " + std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff) + "."
        + std::to_string(v & 0xff);
}

bool isSupportedPixelFormat(uint32_t pf)
{
    return pf == V4L2_PIX_FMT_YUYV || pf == V4L2_PIX_FMT_MJPEG || pf == V4L2_PIX_FMT_JPEG || pf == V4L2_PIX_FMT_BGR24;
}

std::optional<records::BITMAPINFOHEADER> bitmapFormat(const v4l2_pix_format& pix)
{
    if (!isSupportedPixelFormat(pix.pixelformat) || pix.width == 0 || pix.height == 0 || pix.width > 16384
        || pix.height > 16384)
        return std::nullopt;
    records::BITMAPINFOHEADER f;
    f.biWidth = int32_t(pix.width);
    f.biHeight = int32_t(pix.height);
    switch (pix.pixelformat) {
    case V4L2_PIX_FMT_YUYV:
        f.biCompression = records::makeFourCC("YUY2");
        f.biBitCount = 16;
        f.biSizeImage = pix.width * 2 * pix.height;
        break;
    case V4L2_PIX_FMT_BGR24:
        f.biCompression = records::BI_RGB;
        f.biBitCount = 24;
        f.biSizeImage = ((pix.width * 3 + 3) & ~3u) * pix.height;
        break;
    default: // MJPEG, JPEG
        f.biCompression = records::makeFourCC("MJPG");
        f.biBitCount = 24;
        f.biSizeImage = pix.sizeimage ? pix.sizeimage : pix.width * pix.height * 2;
        break;
    }
    return f;
}

std::optional<uint32_t> pixelFormatFor(const records::BITMAPINFOHEADER& f)
{
    if (f.biCompression == records::makeFourCC("YUY2"))
        return V4L2_PIX_FMT_YUYV;
    if (f.biCompression == records::makeFourCC("MJPG"))
        return V4L2_PIX_FMT_MJPEG;
    if (f.biCompression == records::BI_RGB && f.biBitCount == 24)
        return V4L2_PIX_FMT_BGR24;
    return std::nullopt;
}

std::string SizeChoice::text() const
{
    const char* kind = pixelformat == V4L2_PIX_FMT_YUYV ? "YUY2"
        : pixelformat == V4L2_PIX_FMT_BGR24             ? "RGB 24"
                                                        : "MJPG";
    return std::to_string(width) + " x " + std::to_string(height) + " " + kind;
}

std::vector<SizeChoice> sizeChoices(uint32_t pixelformat, const std::vector<v4l2_frmsizeenum>& answers)
{
    static const uint32_t usual[][2] = { { 160, 120 }, { 176, 144 }, { 320, 240 }, { 352, 288 }, { 640, 480 },
        { 720, 480 }, { 720, 576 }, { 800, 600 }, { 1024, 768 }, { 1280, 720 }, { 1280, 1024 }, { 1920, 1080 } };
    std::vector<SizeChoice> out;
    for (const auto& a : answers) {
        if (a.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            out.push_back({ pixelformat, a.discrete.width, a.discrete.height });
            continue;
        }
        const auto& s = a.stepwise;
        for (auto [w, h] : usual) {
            bool inRange = w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height;
            bool onStep = a.type == V4L2_FRMSIZE_TYPE_CONTINUOUS
                || ((s.step_width == 0 || (w - s.min_width) % s.step_width == 0)
                    && (s.step_height == 0 || (h - s.min_height) % s.step_height == 0));
            if (inRange && onStep)
                out.push_back({ pixelformat, w, h });
        }
    }
    return out;
}

std::optional<ControlSetting> controlSetting(
    const v4l2_queryctrl& q, int32_t current, const std::vector<v4l2_querymenu>& menu)
{
    if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))
        return std::nullopt;
    ControlSetting c;
    c.setting.id = int(q.id);
    c.setting.label = fieldText(q.name, sizeof q.name);
    switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER:
        if (q.minimum > q.maximum)
            return std::nullopt;
        c.setting.kind = DriverSetting::Kind::Range;
        c.setting.minimum = q.minimum;
        c.setting.maximum = q.maximum;
        c.setting.step = q.step > 0 ? q.step : 1;
        c.setting.value = std::clamp(current, q.minimum, q.maximum);
        return c;
    case V4L2_CTRL_TYPE_BOOLEAN:
        c.setting.kind = DriverSetting::Kind::Check;
        c.setting.minimum = 0;
        c.setting.maximum = 1;
        c.setting.value = current ? 1 : 0;
        return c;
    case V4L2_CTRL_TYPE_MENU:
        c.setting.kind = DriverSetting::Kind::Choice;
        for (const auto& m : menu) {
            if (m.id != q.id || int(m.index) < q.minimum || int(m.index) > q.maximum)
                continue;
            c.setting.choices.push_back(fieldText(m.name, sizeof m.name));
            c.menuIndexes.push_back(int(m.index));
        }
        if (c.setting.choices.empty())
            return std::nullopt;
        c.setting.value = 0;
        for (size_t i = 0; i < c.menuIndexes.size(); ++i)
            if (c.menuIndexes[i] == current)
                c.setting.value = int(i);
        return c;
    default:
        return std::nullopt;
    }
}

uint32_t droppedBetween(uint32_t previous, uint32_t sequence)
{
    uint32_t gap = sequence - previous; // wraps correctly
    return gap == 0 || gap > 0x80000000u ? 0 : gap - 1;
}

void copyFrame(const records::BITMAPINFOHEADER& format, uint32_t bytesPerLine, const uint8_t* src, size_t used,
    std::vector<uint8_t>& out)
{
    const bool rgb = format.biCompression == records::BI_RGB;
    if (!rgb && format.biCompression != records::makeFourCC("YUY2")) {
        out.assign(src, src + used);
        return;
    }
    const size_t w = size_t(std::max(format.biWidth, 0)), h = size_t(std::abs(format.biHeight));
    const size_t row = w * (rgb ? 3 : 2), stride = rgb ? (row + 3) & ~size_t(3) : row;
    const size_t in = std::max<size_t>(bytesPerLine, row);
    if (rgb) {
        out.assign(stride * h, 0);
    } else {
        out.resize(stride * h);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = i % 2 ? 0x80 : 0x10; // black in YUY2
    }
    for (size_t y = 0; y < h && y * in + row <= used; ++y)
        std::memcpy(out.data() + (rgb ? h - 1 - y : y) * stride, src + y * in, row);
}

int64_t timestampMicros(const timeval& tv)
{
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

} // namespace capwin::v4l2
