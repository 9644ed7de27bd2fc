/*
 * Produces synthetic camera frames on a clock, as 24-bit RGB, YUY2 or JPEG. startStreaming fixes a
 * start time and a period, which divide time into numbered slots; grab picks the next slot, counts
 * the lost ones, works out the arrival time and sleeps until then. render then draws the slot's
 * picture from a few distinct rows that patternRows computes once per frame. The calls go connect,
 * startStreaming, grab; the format and the dialog settings are fields that render reads afresh for
 * each frame.
 */
#include "platform/capwin/drivers/TestPattern.h"

#include "platform/clock/Clock.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cstring>
#include <turbojpeg.h>

namespace capwin {

namespace {

constexpr uint32_t FourccYUY2 = records::makeFourCC("YUY2");
constexpr uint32_t FourccMJPG = records::makeFourCC("MJPG");
constexpr int MinWidth = 160, MinHeight = 120, MaxWidth = 3840, MaxHeight = 2160;
constexpr int JpegQuality = 85;

// Three bytes without padding, in the order of a 24-bit DIB and of TJPF_BGR: render copies whole
// rows of these as raw bytes.
struct Bgr {
    uint8_t b, g, r;
};

constexpr Bgr Bars[8] = {
    { 255, 255, 255 }, { 0, 255, 255 }, { 255, 255, 0 }, { 0, 255, 0 }, // white yellow cyan green
    { 255, 0, 255 }, { 0, 0, 255 }, { 255, 0, 0 }, { 0, 0, 0 }, // magenta red blue black
};

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

int strideOf(const records::BITMAPINFOHEADER& f)
{
    if (f.biCompression == FourccYUY2)
        return f.biWidth * 2;
    // Rows of 24-bit pixels are padded to a multiple of four bytes: a width of 162 has 486 bytes
    // of pixels and a stride of 488.
    return (f.biWidth * 3 + 3) & ~3;
}

uint32_t imageBytes(const records::BITMAPINFOHEADER& f)
{
    // A JPEG's size is not known before it is compressed, so this is the upper bound for 4:2:2
    // sampling.
    if (f.biCompression == FourccMJPG)
        return uint32_t(tjBufSize(f.biWidth, f.biHeight, TJSAMP_422));
    return uint32_t(strideOf(f)) * uint32_t(f.biHeight);
}

records::BITMAPINFOHEADER makeFormat(int width, int height, uint32_t compression)
{
    records::BITMAPINFOHEADER f;
    f.biWidth = width;
    f.biHeight = height;
    f.biCompression = compression;
    f.biBitCount = compression == FourccYUY2 ? 16 : 24;
    // Has to come after the fields above, since imageBytes() reads the width, the height and the
    // compression.
    f.biSizeImage = imageBytes(f);
    return f;
}

// The order is shared with the dialog: dialogSettings() lists the names "RGB 24", "YUY2", "MJPG"
// in it, and applyDialogSettings() uses the chosen number as an index here.
const uint32_t PixelFormats[3] = { records::BI_RGB, FourccYUY2, FourccMJPG };

} // namespace

// Owns one TurboJPEG compressor. tjInitCompress() returns null when it fails, hence the test
// before the handle is destroyed.
struct TestPatternDriver::Encoder {
    tjhandle handle { tjInitCompress() };
    ~Encoder()
    {
        if (handle)
            tjDestroy(handle);
    }
};

// The position in this list is the value of the "Image size" choice, so dialogSettings() and
// applyDialogSettings() both depend on its order.
const std::vector<std::pair<int, int>>& TestPatternDriver::sizes()
{
    static const std::vector<std::pair<int, int>> list { { 160, 120 }, { 176, 144 }, { 320, 240 }, { 352, 288 },
        { 640, 480 }, { 720, 576 }, { 800, 600 }, { 1024, 768 }, { 1280, 720 }, { 1920, 1080 }, { 2560, 1440 },
        { 3840, 2160 } };
    return list;
}

TestPatternDriver::TestPatternDriver(timing::Clock& clock, TestPatternOptions options)
    : m_clock(clock)
    , m_options(options)
    , m_format(makeFormat(320, 240, records::BI_RGB))
{
}

// Defined below Encoder because deleting the encoder through its unique_ptr needs the complete
// type.
TestPatternDriver::~TestPatternDriver() = default;

platform::Status TestPatternDriver::connect()
{
    if (m_options.refuseConnect)
        return platform::Status(platform::Code::IoError,
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The test pattern refused to connect.")));
    m_connected = true;
    return {};
}

void TestPatternDriver::disconnect()
{
    stopStreaming();
    m_connected = false;
}

DriverFeatures TestPatternDriver::features() const
{
    return { m_options.overlay, true, true, true };
}

records::BITMAPINFOHEADER TestPatternDriver::format() const
{
    return m_format;
}

platform::Status TestPatternDriver::setFormat(const records::BITMAPINFOHEADER& format)
{
    // A negative height (top-down rows) is accepted but stored as positive: 640 x -480 becomes 640
    // x 480, and RGB frames still come bottom-up.
    int height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    // Copied out: the header is packed, and std::find takes its value by reference.
    const uint32_t compression = format.biCompression;
    bool known = std::find(std::begin(PixelFormats), std::end(PixelFormats), compression) != std::end(PixelFormats);
    // The width has to be even for each of the formats, since YUY2 stores pixels in pairs. A
    // refusal leaves the present format in force.
    if (!known || format.biWidth < MinWidth || format.biWidth > MaxWidth || height < MinHeight || height > MaxHeight
        || format.biWidth % 2 != 0 || (format.biCompression == records::BI_RGB && format.biBitCount != 24))
        return platform::Status(platform::Code::InvalidArgument,
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The test pattern cannot deliver that format.")));
    m_format = makeFormat(format.biWidth, height, format.biCompression);
    return {};
}

std::vector<VideoFormatOffer> TestPatternDriver::formatOffers() const
{
    // Any rate: frames are taken on the clock at whatever period is asked.
    std::vector<VideoFormatOffer> offers;
    // Three pixel formats times twelve sizes make 36 offers, grouped by pixel format.
    for (uint32_t compression : PixelFormats)
        for (auto [w, h] : sizes())
            offers.push_back({ makeFormat(w, h, compression), compression, {} });
    return offers;
}

std::vector<DriverSetting> TestPatternDriver::dialogSettings(DriverDialog dialog) const
{
    using Kind = DriverSetting::Kind;
    switch (dialog) {
    case DriverDialog::Source:
        return {
            { 1, Kind::Choice, QT_TRANSLATE_NOOP("Vidolan", "Pattern"),
                { QT_TRANSLATE_NOOP("Vidolan", "Colour bars"), QT_TRANSLATE_NOOP("Vidolan", "Checkerboard"),
                    QT_TRANSLATE_NOOP("Vidolan", "Gradient") },
                0, 0, 1, int(m_pattern) },
            { 2, Kind::Range, QT_TRANSLATE_NOOP("Vidolan", "Brightness"), {}, 0, 100, 1, m_brightness },
        };
    case DriverDialog::Format: {
        std::vector<std::string> sizeNames;
        int current = -1;
        for (size_t i = 0; i < sizes().size(); ++i) {
            auto [w, h] = sizes()[i];
            sizeNames.push_back(std::to_string(w) + " x " + std::to_string(h));
            if (w == m_format.biWidth && h == m_format.biHeight)
                current = int(i);
        }
        // setFormat() takes sizes that the list lacks. Such a size is added as a last choice,
        // number 12 after the twelve listed ones, so that the dialog can show it as the current
        // one.
        if (current < 0) {
            sizeNames.push_back(std::to_string(m_format.biWidth) + " x " + std::to_string(m_format.biHeight));
            current = int(sizeNames.size()) - 1;
        }
        const uint32_t compression = m_format.biCompression; // a copy: the header is packed
        int pixel
            = int(std::find(std::begin(PixelFormats), std::end(PixelFormats), compression) - std::begin(PixelFormats));
        return {
            { 1, Kind::Choice, QT_TRANSLATE_NOOP("Vidolan", "Image size"), sizeNames, 0, 0, 1, current },
            { 2, Kind::Choice, QT_TRANSLATE_NOOP("Vidolan", "Pixel format"), { "RGB 24", "YUY2", "MJPG" }, 0, 0, 1,
                pixel },
        };
    }
    case DriverDialog::Display:
        return { { 1, Kind::Check, QT_TRANSLATE_NOOP("Vidolan", "Show frame counter"), {}, 0, 1, 1,
            m_showCounter ? 1 : 0 } };
    }
    return {};
}

// The values come in the order in which dialogSettings() lists the settings. They are all checked
// before the first is stored, so a refused call changes nothing.
platform::Status TestPatternDriver::applyDialogSettings(DriverDialog dialog, const std::vector<int>& values)
{
    const platform::Status refused(platform::Code::InvalidArgument,
        ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The test pattern has no such setting.")));
    switch (dialog) {
    case DriverDialog::Source:
        if (values.size() != 2 || values[0] < 0 || values[0] > 2 || values[1] < 0 || values[1] > 100)
            return refused;
        m_pattern = TestPatternKind(values[0]);
        m_brightness = values[1];
        return {};
    case DriverDialog::Format: {
        if (values.size() != 2 || values[1] < 0 || values[1] > 2 || values[0] < 0)
            return refused;
        int w = m_format.biWidth, h = m_format.biHeight;
        // A number past the list stands for the extra entry that dialogSettings() adds, and keeps
        // the present size.
        if (size_t(values[0]) < sizes().size())
            std::tie(w, h) = sizes()[size_t(values[0])];
        auto wanted = makeFormat(w, h, PixelFormats[values[1]]);
        return setFormat(wanted);
    }
    case DriverDialog::Display:
        if (values.size() != 1)
            return refused;
        m_showCounter = values[0] != 0;
        return {};
    }
    return refused;
}

platform::Status TestPatternDriver::startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount)
{
    if (!m_connected)
        return platform::Status(platform::Code::InvalidArgument,
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The test pattern is not connected.")));
    // The options' own period comes before the caller's, and 33333 (about 30 frames a second)
    // stands in when both are 0. The period is therefore not 0, and grab() divides by it.
    m_periodMicros = m_options.ownMicrosPerFrame ? m_options.ownMicrosPerFrame
        : microSecPerFrame                       ? microSecPerFrame
                                                 : 33333;
    // At least one buffer, so that the newest frame survives however late grab() is called.
    m_bufferCount = std::max<uint32_t>(bufferCount, 1);
    // Slot 0 lies after the start latency. Calling this while streaming starts the count again
    // from slot 0.
    m_startMicros = m_clock.nowMicros() + m_options.startLatencyMicros;
    m_nextSlot = 0;
    m_delivered = 0;
    m_streaming = true;
    return {};
}

void TestPatternDriver::stopStreaming()
{
    m_streaming = false;
}

int64_t TestPatternDriver::slotTime(uint64_t slot) const
{
    // Counted from the start rather than from the last frame, so delays do not add up: with a
    // start of 1000000 and a period of 40000, slot 3 is at 1120000.
    return m_startMicros + int64_t(slot) * m_periodMicros;
}

// Waits no later than the deadline. The frame's data points into m_frame, which the next delivered
// frame redraws, so it has to be used or copied before that. `dropped` holds only the losses found
// in this call and can be above 0 with NotReady too; the slots are already passed then, so a
// caller has to add it up on each call.
GrabResult TestPatternDriver::grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped)
{
    dropped = 0;
    if (!m_streaming) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The test pattern is not streaming."));
        return GrabResult::Error;
    }
    if (m_options.errorAfter && m_delivered >= m_options.errorAfter) {
        m_error = ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The test pattern failed after %1 frames (a simulated device error)."),
            std::to_string(m_delivered));
        // The failure ends the streaming, so later calls report that the pattern is not streaming
        // until startStreaming is called again.
        m_streaming = false;
        return GrabResult::Error;
    }
    // Frames taken while nobody grabbed them fill the buffers; past their count the oldest are lost.
    const int64_t now = m_clock.nowMicros();
    // The test keeps the unsigned arithmetic below from going under zero. With start 0, period
    // 40000, next slot 2, four buffers and a time of 330000, the latest slot is 8 and seven are
    // held: three are lost, and slots 5 to 8 remain.
    if (now >= slotTime(m_nextSlot)) {
        uint64_t latest = uint64_t((now - m_startMicros) / m_periodMicros);
        uint64_t held = latest - m_nextSlot + 1;
        if (held > m_bufferCount) {
            dropped += uint32_t(held - m_bufferCount);
            m_nextSlot += held - m_bufferCount;
        }
    }
    // With dropEvery 5, slots 4, 9, 14 and so on are lost. This follows the overrun step because
    // that step may land on such a slot.
    while (m_options.dropEvery && (m_nextSlot + 1) % m_options.dropEvery == 0) {
        ++m_nextSlot;
        ++dropped;
    }
    // The slot's time is only the starting point. A stale first frame has its own time; after it,
    // jitter moves odd slots later and even ones earlier, and no frame comes before the starved
    // period is over. Lateness is added last, on top of the rest: with lateEvery 3 it falls on
    // slots 2, 5, 8.
    int64_t arrival = slotTime(m_nextSlot);
    if (m_delivered == 0 && m_options.staleFirstMicros)
        arrival = m_startMicros + m_options.staleFirstMicros;
    else if (m_options.jitterMicros && m_delivered > 0)
        arrival += m_nextSlot % 2 ? int64_t(m_options.jitterMicros) : -int64_t(m_options.jitterMicros);
    if (m_delivered > 0)
        arrival = std::max(arrival, m_startMicros + int64_t(m_options.starvedMicros));
    if (m_options.lateEvery && (m_nextSlot + 1) % m_options.lateEvery == 0)
        arrival += m_options.lateMicros ? m_options.lateMicros : m_periodMicros;
    // m_nextSlot stays where it is, so the next call tries the same frame again. A deadline that
    // has already passed returns at once, without sleeping.
    if (arrival > deadlineMicros) {
        if (deadlineMicros > now)
            m_clock.sleepUntilMicros(deadlineMicros);
        return GrabResult::NotReady;
    }
    if (arrival > now)
        m_clock.sleepUntilMicros(arrival);
    render(m_nextSlot, m_frame);
    frame.data = m_frame.data();
    frame.bytes = uint32_t(m_frame.size());
    // The arrival time, not the time of the call: frames fetched late from the buffers keep the
    // spacing at which they were taken.
    frame.timeMicros = arrival;
    frame.keyFrame = true;
    // The gap is reported with the second frame only, and no slot is skipped for it.
    if (m_delivered == 1)
        dropped += m_options.staleSequenceGap;
    ++m_nextSlot;
    ++m_delivered;
    return GrabResult::Frame;
}

namespace {

// The rows of one picture, top-down in BGR: the pattern's two kinds (the checkerboard's alternate rows) and the
// frame counter's band along the top.
struct PatternRows {
    std::vector<Bgr> a, b, counter;
    bool checkered { false };
    bool counterShown { false };
    int band { 0 }; // rows of the counter

    // Returns a reference to one of the members, never a copy, because writeYuy2() tells the rows
    // apart by address.
    const std::vector<Bgr>& at(int y) const
    {
        if (counterShown && y < band)
            return counter;
        if (checkered && (y / 20) % 2 != 0)
            return b;
        return a;
    }
};

// Frame `n` of the pattern, moved `n` pixels to the left and made brighter or darker by `delta`.
PatternRows patternRows(TestPatternKind pattern, int w, int h, uint64_t n, int delta, bool showCounter)
{
    // The remainder is taken in 64 bits, so a large frame number still fits an int. The picture
    // repeats after `w` frames.
    const int shift = int(n % uint64_t(w));
    auto adjust = [&](Bgr c) { return Bgr { clampByte(c.b + delta), clampByte(c.g + delta), clampByte(c.r + delta) }; };
    PatternRows rows;
    rows.a.resize(size_t(w));
    rows.b.resize(size_t(w));
    rows.checkered = pattern == TestPatternKind::Checkerboard;
    for (int x = 0; x < w; ++x) {
        int sx = (x + shift) % w;
        Bgr a {}, b {};
        switch (pattern) {
        case TestPatternKind::ColourBars:
            // At a width of 320 each bar is 40 pixels wide: sx 39 is still white, and sx 40 gives
            // index 1, yellow.
            a = b = Bars[sx * 8 / w];
            break;
        case TestPatternKind::Checkerboard: {
            bool on = (sx / 20) % 2 != 0;
            a = on ? Bgr { 255, 255, 255 } : Bgr { 0, 0, 0 };
            b = on ? Bgr { 0, 0, 0 } : Bgr { 255, 255, 255 };
            break;
        }
        case TestPatternKind::Gradient: {
            // Dividing by w - 1 lets the last pixel reach 255. The least width that setFormat()
            // allows keeps the divisor above 0.
            uint8_t v = uint8_t(sx * 255 / (w - 1));
            a = b = Bgr { uint8_t(255 - v), uint8_t(v / 2 + 64), v };
            break;
        }
        }
        rows.a[size_t(x)] = adjust(a);
        rows.b[size_t(x)] = adjust(b);
    }
    // The frame number in binary, 32 cells along the top: white for 1, dark grey for 0.
    const int cell = std::max(w / 32, 1);
    rows.band = std::max(h / 16, 4);
    rows.counterShown = showCounter;
    rows.counter = rows.a;
    if (showCounter)
        for (int x = 0; x < w && x / cell < 32; ++x) {
            bool bit = (n >> (31 - x / cell)) & 1;
            rows.counter[size_t(x)] = bit ? Bgr { 255, 255, 255 } : Bgr { 64, 64, 64 };
        }
    return rows;
}

void writeYuy2(const PatternRows& rows, int w, int h, std::vector<uint8_t>& out)
{
    const int stride = w * 2;
    out.resize(size_t(stride) * size_t(h));
    // Rows repeat, so convert each distinct row once.
    auto convert = [&](const std::vector<Bgr>& row, uint8_t* dst) {
        // Two pixels become four bytes: brightness of the first, U, brightness of the second, V,
        // with the colour taken from their average. These are the integer BT.601 formulas for
        // limited range: white gives (56100 + 128) >> 8 = 219, plus 16 is 235, and black gives 16.
        for (int x = 0; x + 1 < w; x += 2) {
            const Bgr p = row[size_t(x)], q = row[size_t(x + 1)];
            auto y = [](Bgr c) { return clampByte(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16); };
            int r = (p.r + q.r) / 2, g = (p.g + q.g) / 2, b = (p.b + q.b) / 2;
            dst[x * 2] = y(p);
            dst[x * 2 + 1] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            dst[x * 2 + 2] = y(q);
            dst[x * 2 + 3] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    };
    std::vector<uint8_t> a(static_cast<size_t>(stride)), b(a), c(a);
    convert(rows.a, a.data());
    convert(rows.b, b.data());
    convert(rows.counter, c.data());
    for (int y = 0; y < h; ++y) {
        const auto& row = rows.at(y);
        // Picks the converted row that belongs to the source row, by comparing addresses.
        const auto& src = &row == &rows.counter ? c : &row == &rows.b ? b : a;
        std::memcpy(out.data() + size_t(y) * size_t(stride), src.data(), size_t(stride));
    }
}

} // namespace

void TestPatternDriver::render(uint64_t n, std::vector<uint8_t>& out)
{
    const int w = m_format.biWidth, h = m_format.biHeight;
    // Brightness 50 leaves the colours as they are, 75 adds 127, and 0 and 100 shift by -255 and
    // 255, which makes the pattern fully black or white.
    const PatternRows rows = patternRows(m_pattern, w, h, n, (m_brightness - 50) * 255 / 50, m_showCounter);
    if (m_format.biCompression == FourccYUY2) {
        writeYuy2(rows, w, h, out);
        return;
    }

    // For JPEG the picture is first drawn without padding into m_rgb, and `out` receives the
    // compressed bytes. For RGB it is drawn straight into `out`.
    const int stride = m_format.biCompression == FourccMJPG ? w * 3 : strideOf(m_format);
    auto& rgb = m_format.biCompression == FourccMJPG ? m_rgb : out;
    // Every row is drawn below: only a new size needs the buffer cleared (for the rows' padding).
    if (rgb.size() != size_t(stride) * size_t(h))
        rgb.assign(size_t(stride) * size_t(h), 0);
    const bool bottomUp = m_format.biCompression == records::BI_RGB;
    for (int y = 0; y < h; ++y) {
        const auto& row = rows.at(y);
        int line = bottomUp ? h - 1 - y : y;
        std::memcpy(rgb.data() + size_t(line) * size_t(stride), row.data(), size_t(w) * 3);
    }
    if (m_format.biCompression != FourccMJPG)
        return;

    if (!m_encoder)
        m_encoder = std::make_unique<Encoder>();
    // TJFLAG_NOREALLOC makes TurboJPEG write into this buffer and not allocate its own, so it has
    // to have the worst-case size. `size` goes in as the capacity and comes back as the length of
    // the JPEG.
    out.resize(tjBufSize(w, h, TJSAMP_422));
    unsigned char* dst = out.data();
    unsigned long size = out.size();
    if (tjCompress2(m_encoder->handle, rgb.data(), w, stride, h, TJPF_BGR, &dst, &size, TJSAMP_422, JpegQuality,
            TJFLAG_NOREALLOC)
        != 0) {
        out.clear();
        return;
    }
    // Cut to the real length, because grab() reports the vector's size as the frame's byte count.
    out.resize(size);
}

} // namespace capwin
