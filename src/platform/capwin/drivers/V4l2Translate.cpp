/*
 * Translates the kernel's V4L2 records into the capture window's formats, settings, times and
 * texts, keeping no state between calls. A pixel format goes through bitmapFormat, which fixes the
 * recorded layout, and copyFrame later converts each buffer into that layout, so the two must
 * agree on row length, row order and even widths. Enumeration answers for sizes, controls and
 * frame intervals become size lists, dialog settings and the nearest rate. Several values a driver
 * may leave at zero, such as a line length, an image size or a step, get a replacement here.
 */
#include "platform/capwin/drivers/V4l2Translate.h"

#include "platform/translate/Translate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace capwin::v4l2 {

bool isVideoCaptureNode(const v4l2_capability& cap)
{
    // `capabilities` describes the whole device, `device_caps` just the opened node. A camera's
    // metadata node shares the first with its video node, so testing that alone would list both.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::string openFailureReason(int error)
{
    if (error == EACCES || error == EPERM)
        return ui::localized(QT_TRANSLATE_NOOP("Vidolan", "no permission: add yourself to the video group"));
    if (error == EBUSY)
        return ui::localized(QT_TRANSLATE_NOOP("Vidolan", "in use by another program"));
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "cannot be opened: %1"), std::strerror(error));
}

std::string fieldText(const uint8_t* text, size_t size)
{
    // A name that fills its whole field has no NUL, so the search is bounded by `size` and the
    // full field is taken when none is found.
    const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, size));
    return std::string(reinterpret_cast<const char*>(text), end ? size_t(end - text) : size);
}

std::string cardName(const v4l2_capability& cap)
{
    return fieldText(cap.card, sizeof cap.card);
}

std::string busInfo(const v4l2_capability& cap)
{
    return fieldText(cap.bus_info, sizeof cap.bus_info);
}

std::string versionText(const v4l2_capability& cap)
{
    // One byte per part, the major number highest: 0x060805 reads as 6.8.5.
    uint32_t v = cap.version;
    return "Version: " + std::to_string((v >> 16) & 0xff) + "." + std::to_string((v >> 8) & 0xff) + "."
        + std::to_string(v & 0xff);
}

// A format added here also needs its row size and its case in copyFrame; without the case its rows
// would be left unwritten. It needs a name in pixelFormatName too, where the default is "MJPG".
bool isSupportedPixelFormat(uint32_t pf)
{
    switch (pf) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB565:
        return true;
    default:
        return false;
    }
}

// Decides three bytes a pixel, padded rows and bottom-up order, both in bitmapFormat and in
// copyFrame.
bool recordsAsRgb24(uint32_t pf)
{
    return pf == V4L2_PIX_FMT_BGR24 || pf == V4L2_PIX_FMT_RGB565;
}

bool isCompressed(uint32_t pf)
{
    return pf == V4L2_PIX_FMT_MJPEG || pf == V4L2_PIX_FMT_JPEG;
}

std::optional<records::BITMAPINFOHEADER> bitmapFormat(const v4l2_pix_format& pix)
{
    // The 16384 limit keeps the size products below within 32 bits: 16384 * 3 * 16384 is about 805
    // million.
    if (!isSupportedPixelFormat(pix.pixelformat) || pix.width == 0 || pix.height == 0 || pix.width > 16384
        || pix.height > 16384)
        return std::nullopt;
    records::BITMAPINFOHEADER f;
    f.biWidth = int32_t(pix.width);
    f.biHeight = int32_t(pix.height);
    if (recordsAsRgb24(pix.pixelformat)) {
        f.biCompression = records::BI_RGB;
        f.biBitCount = 24;
        // RGB rows are padded to a multiple of four bytes: 322 pixels take 966 bytes, stored as
        // 968. copyFrame computes the same stride.
        f.biSizeImage = ((pix.width * 3 + 3) & ~3u) * pix.height;
    } else if (isCompressed(pix.pixelformat)) {
        f.biCompression = records::makeFourCC("MJPG");
        f.biBitCount = 24;
        // Compressed frames vary in length, so this is the device's buffer size, or two bytes a
        // pixel when it names none: 614400 for 640 x 480.
        f.biSizeImage = pix.sizeimage ? pix.sizeimage : pix.width * pix.height * 2;
    } else {
        // YUV and grey frames are recorded as YUY2, which holds two pixels in four bytes.
        if (pix.width % 2 != 0)
            return std::nullopt;
        f.biCompression = records::makeFourCC("YUY2");
        f.biBitCount = 16;
        f.biSizeImage = pix.width * 2 * pix.height;
    }
    return f;
}

// Not an exact inverse of bitmapFormat, which maps several device formats to one recorded format.
// An NV12 format recorded as YUY2 comes back as YUYV, and RGB565 comes back as BGR24.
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

std::string pixelFormatName(uint32_t pf)
{
    switch (pf) {
    case V4L2_PIX_FMT_YUYV:
        return "YUY2";
    case V4L2_PIX_FMT_UYVY:
        return "UYVY";
    case V4L2_PIX_FMT_NV12:
        return "NV12";
    case V4L2_PIX_FMT_YUV420:
        return "YU12";
    case V4L2_PIX_FMT_GREY:
        return "GREY";
    case V4L2_PIX_FMT_BGR24:
        return "RGB 24";
    case V4L2_PIX_FMT_RGB565:
        return "RGB 565";
    default:
        return "MJPG";
    }
}

std::string SizeChoice::text() const
{
    return std::to_string(width) + " x " + std::to_string(height) + " " + pixelFormatName(pixelformat);
}

std::vector<SizeChoice> sizeChoices(uint32_t pixelformat, const std::vector<v4l2_frmsizeenum>& answers)
{
    // A range can hold thousands of sizes, so it is tested against this short list; a range that
    // contains none of these adds nothing.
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
            // Steps count from the minimum, not from zero: with a minimum of 48 and a step of 32,
            // 176 is on the step and 160 is not. A step of 0 accepts every size, which also avoids
            // a division by zero. For a size below the minimum the subtraction wraps, but inRange
            // already rejects it.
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
        // std::clamp below needs its lower bound not above the upper one, so a reversed range is
        // refused first.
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
            // `menu` may hold entries of other controls or outside this control's limits; both are
            // passed over.
            if (m.id != q.id || int(m.index) < q.minimum || int(m.index) > q.maximum)
                continue;
            c.setting.choices.push_back(fieldText(m.name, sizeof m.name));
            // Grows in step with `choices`, so one position serves both. Entries with indexes 1
            // and 3 become positions 0 and 1, and a current value of 3 is shown as position 1.
            c.menuIndexes.push_back(int(m.index));
        }
        if (c.setting.choices.empty())
            return std::nullopt;
        // Stays on the first choice when the current value matches no listed entry.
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
    // From 10 to 13 the gap is 3, so two frames were lost; from 0xFFFFFFFF to 1 it is 2, so one
    // was. A repeated number or one that went backwards (a gap over half the range) counts as no
    // loss.
    return gap == 0 || gap > 0x80000000u ? 0 : gap - 1;
}

// Works one output row at a time: finds the source line and its chroma, checks that the device
// delivered them whole, then converts or blackens the row. The pairwise loops rely on the even
// width bitmapFormat demands for YUY2; with an odd one they would write past the row.
void copyFrame(uint32_t pixelformat, const records::BITMAPINFOHEADER& format, uint32_t bytesPerLine, const uint8_t* src,
    size_t used, std::vector<uint8_t>& out)
{
    if (isCompressed(pixelformat) || !isSupportedPixelFormat(pixelformat)) {
        out.assign(src, src + used);
        return;
    }
    const bool rgb = recordsAsRgb24(pixelformat);
    const size_t w = size_t(std::max(format.biWidth, 0)), h = size_t(std::abs(format.biHeight));
    const size_t outRow = w * (rgb ? 3 : 2), stride = rgb ? (outRow + 3) & ~size_t(3) : outRow;
    // The device's line length of the first plane; one shorter than a row of pixels is not believed.
    const size_t pixelBytes = pixelformat == V4L2_PIX_FMT_BGR24 ? 3
        : pixelformat == V4L2_PIX_FMT_RGB565 || pixelformat == V4L2_PIX_FMT_YUYV || pixelformat == V4L2_PIX_FMT_UYVY
        ? 2
        : 1;
    // With a reported line length of 0, a 640 pixel YUYV line is taken as 1280 bytes. For the
    // planar formats this is the luma line, one byte a pixel.
    const size_t in = std::max<size_t>(bytesPerLine, w * pixelBytes);
    // An odd height still has a chroma row for its last line: 5 lines have 3 chroma rows.
    const size_t lumaBytes = in * h, chromaRows = (h + 1) / 2;
    // Each frame is written once, row by row, into the buffer the last frame left; only rows the device did
    // not deliver are filled (black), so a short frame shows nothing stale.
    out.resize(stride * h);
    for (size_t y = 0; y < h; ++y) {
        // The first line from the device goes to the last row of an RGB picture, since a positive
        // biHeight means bottom-up there.
        uint8_t* dst = out.data() + (rgb ? h - 1 - y : y) * stride;
        const uint8_t* line = src + y * in;
        // Asks for the pixels of the line but not its padding, so a last line delivered without
        // padding still counts.
        bool have = y * in + w * pixelBytes <= used;
        const uint8_t *u = nullptr, *v = nullptr;
        if (pixelformat == V4L2_PIX_FMT_NV12) {
            // One interleaved U and V line follows the luma plane for every two picture lines, at
            // the luma line length.
            u = src + lumaBytes + (y / 2) * in;
            have = have && lumaBytes + (y / 2) * in + w <= used;
        } else if (pixelformat == V4L2_PIX_FMT_YUV420) {
            const size_t cin = in / 2;
            u = src + lumaBytes + (y / 2) * cin;
            v = src + lumaBytes + chromaRows * cin + (y / 2) * cin;
            // The V plane lies behind the U plane, so when the V row is there the U row is too.
            have = have && lumaBytes + chromaRows * cin + (y / 2) * cin + w / 2 <= used;
        }
        if (!have) {
            if (rgb) {
                std::memset(dst, 0, stride);
            } else {
                for (size_t i = 0; i < outRow; i += 2) {
                    dst[i] = 0x10; // black in YUY2
                    dst[i + 1] = 0x80;
                }
            }
            continue;
        }
        switch (pixelformat) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_BGR24:
            std::memcpy(dst, line, outRow);
            break;
        case V4L2_PIX_FMT_UYVY:
            // Two pixels arrive as U Y V Y and leave as Y U Y V, so the bytes of each pair swap
            // places.
            for (size_t x = 0; x < outRow; x += 4) {
                dst[x] = line[x + 1];
                dst[x + 1] = line[x];
                dst[x + 2] = line[x + 3];
                dst[x + 3] = line[x + 2];
            }
            break;
        case V4L2_PIX_FMT_GREY:
            // Grey is full range; YUY2's luma runs from 16 to 235.
            for (size_t x = 0; x < w; ++x) {
                // Black 0 gives 16 and white 255 gives 235; the 127 rounds to nearest instead of
                // down.
                dst[2 * x] = uint8_t(16 + (line[x] * 219 + 127) / 255);
                dst[2 * x + 1] = 0x80;
            }
            break;
        case V4L2_PIX_FMT_NV12:
            // Two pixels share one U and one V. As x is even, u[x] is the U and u[x + 1] the V of
            // the pair.
            for (size_t x = 0; x < w; x += 2) {
                dst[2 * x] = line[x];
                dst[2 * x + 1] = u[x];
                dst[2 * x + 2] = line[x + 1];
                dst[2 * x + 3] = u[x + 1];
            }
            break;
        case V4L2_PIX_FMT_YUV420:
            for (size_t x = 0; x < w; x += 2) {
                dst[2 * x] = line[x];
                dst[2 * x + 1] = u[x / 2];
                dst[2 * x + 2] = line[x + 1];
                dst[2 * x + 3] = v[x / 2];
            }
            break;
        case V4L2_PIX_FMT_RGB565:
            for (size_t x = 0; x < w; ++x) {
                const unsigned p = unsigned(line[2 * x]) | unsigned(line[2 * x + 1]) << 8;
                const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
                // The top bits are repeated in the low ones so that full scale stays full: 31
                // becomes 248 | 7 = 255, where a plain shift would stop at 248. The bytes are
                // stored blue, green, red.
                dst[3 * x] = uint8_t(b << 3 | b >> 2);
                dst[3 * x + 1] = uint8_t(g << 2 | g >> 4);
                dst[3 * x + 2] = uint8_t(r << 3 | r >> 2);
            }
            break;
        }
        // The buffer is reused between frames, so the padding is cleared too: two bytes for a 322
        // pixel row.
        if (rgb)
            std::memset(dst + outRow, 0, stride - outRow);
    }
}

int64_t timestampMicros(const timeval& tv)
{
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t frameTimeMicros(uint32_t flags, const timeval& tv, int64_t monotonicNow, int64_t previous)
{
    // Other timestamp kinds need not run on the clock `monotonicNow` comes from, so they cannot be
    // compared with it.
    if ((flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
        return monotonicNow;
    // A frame can have waited in the queue, but not for long; one from the future or from long ago, or one
    // before the last frame, is a clock that jumped or wrapped.
    constexpr int64_t OldestBelievable = 5000000, Ahead = 100000;
    // Tested before timestampMicros multiplies the seconds by a million, which could otherwise
    // overflow.
    if (tv.tv_sec < 0 || tv.tv_sec > std::numeric_limits<int64_t>::max() / 2000000)
        return monotonicNow;
    const int64_t t = timestampMicros(tv);
    if (t < monotonicNow - OldestBelievable || t > monotonicNow + Ahead || t <= previous)
        return monotonicNow;
    // A stamp up to 100 ms ahead is accepted but cut back to now, so no frame lies in the future.
    return std::min(t, monotonicNow);
}

std::optional<v4l2_fract> nearestInterval(uint32_t micros, const std::vector<v4l2_frmivalenum>& answers)
{
    auto microsOf = [](const v4l2_fract& f) { return f.denominator ? 1e6 * f.numerator / f.denominator : 0.0; };
    std::optional<v4l2_fract> best;
    double bestDistance = 0;
    // Keeps the best interval so far. Asked for 50000, offers of 1/25 s (40000) and 3/50 s (60000)
    // are equally near, and 1/25 wins. The half microsecond of slack lets fractions that differ by
    // rounding count as equal; a zero denominator is skipped.
    auto consider = [&](v4l2_fract f) {
        const double d = std::abs(microsOf(f) - micros);
        // Of two as near, the shorter interval: frames to spare rather than slots without one.
        if (f.denominator
            && (!best || d < bestDistance - 0.5 || (d <= bestDistance + 0.5 && microsOf(f) < microsOf(*best)))) {
            best = f;
            bestDistance = d;
        }
    };
    for (const auto& a : answers) {
        if (a.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            consider(a.discrete);
            continue;
        }
        const double lo = microsOf(a.stepwise.min), hi = microsOf(a.stepwise.max);
        double want = std::clamp(double(micros), lo, hi);
        const double step = a.type == V4L2_FRMIVAL_TYPE_STEPWISE ? microsOf(a.stepwise.step) : 0.0;
        // Snaps to the nearest step counted from the minimum, but not past the maximum: from 10000
        // in steps of 5000, a wish for 33000 becomes 35000.
        if (step > 0)
            want = std::min(lo + std::round((want - lo) / step) * step, hi);
        consider({ uint32_t(std::lround(want)), 1000000 });
    }
    return best;
}

} // namespace capwin::v4l2

namespace capwin::v4l2 {

std::string frameRateNote(uint32_t requestedMicros, const std::optional<v4l2_fract>& interval)
{
    auto fps = [](double rate) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", rate);
        return std::string(text);
    };
    const std::string asked = fps(1e6 / requestedMicros);
    // A zero numerator is handled like no interval, since the rate below divides by it.
    if (!interval || !interval->numerator)
        return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                     "Frame rate: %1 frames a second asked for; the device lists no rates of its own."),
            asked);
    const double delivered = double(interval->denominator) / interval->numerator;
    const std::string rate = fps(delivered);
    // Compares the rounded texts, not the numbers: 33333 microseconds is 30.0003 frames a second,
    // which prints as 30.000 just like a device's 1/30.
    if (rate == asked)
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Frame rate: the device delivers the %1 frames a second asked for."), asked);
    return ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan",
            "Frame rate: %1 frames a second asked for; at this size the device delivers %2, the nearest it offers."),
        asked, rate);
}

} // namespace capwin::v4l2
