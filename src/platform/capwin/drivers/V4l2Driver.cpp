/*
 * Captures video from a V4L2 device node through memory-mapped buffers, and finds such nodes under
 * a device directory. The public Status calls each run a bool worker and pass its result through
 * outcome(), which combines it with the message and errno the worker left in m_error and m_errno.
 * m_format, m_pixelformat and m_bytesPerLine mirror what the device last reported; readFormat()
 * alone sets them, and copyFrame() relies on them for every frame. The order is connect, then
 * format or settings, then startStreaming, then repeated grab calls; format and setting changes
 * are refused while m_streaming is set. stopStreaming() undoes the buffer work and is reached from
 * disconnect, from a restart and from a failed grab.
 */
#include "platform/capwin/drivers/V4l2Driver.h"

#include "platform/capwin/drivers/V4l2Translate.h"
#include "platform/clock/Clock.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace capwin {

namespace {

// Repeats a request that a signal interrupted, so callers see EINTR as neither a failure nor an
// answer. Any other failure comes back as -1 with errno still set, which fail() and gone() read.
int xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// Reads the clock that grab() compares with the buffers' timestamps, in whole microseconds: 12 s
// and 345678901 ns give 12345678.
int64_t monotonicMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

constexpr int InputSettingId = -1; // the source dialog's input list; controls use their V4L2 ids

} // namespace

// Collects the numbered nodes first and opens them afterwards, so the result is in numeric order
// (video2 before video10) whatever order the directory gives. A directory that cannot be opened
// yields an empty list through the error code. Nodes that open but are not capture nodes are left
// out; nodes that exist but cannot be opened stay in, with the reason in their text and an empty
// id.
std::vector<V4l2Node> findV4l2Devices(const std::filesystem::path& devDir)
{
    std::map<int, std::filesystem::path> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
        std::string name = entry.path().filename().string();
        // Nine digits at most keep std::stoi within an int: 999999999 fits, while a ten-digit
        // number might overflow and throw.
        if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 5 + 9
            || !std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue; // not a numbered node, or a number too long to be one
        nodes.emplace(std::stoi(name.substr(5)), entry.path());
    }
    std::vector<V4l2Node> out;
    // Tells identical devices apart: occurrence goes up by one for each earlier entry of the list
    // that sameDevice() matches. It therefore depends on the numeric order of the nodes, and
    // followV4l2Device() must compare it against a list built the same way.
    auto idOf = [&out](const v4l2_capability& cap) {
        V4l2DeviceId id { v4l2::cardName(cap), v4l2::busInfo(cap) };
        for (const auto& earlier : out)
            id.occurrence += earlier.id.sameDevice(id);
        return id;
    };
    for (const auto& [number, path] : nodes) {
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A node that vanished meanwhile is no device; any other is one the user should hear about.
            if (errno != ENOENT && errno != ENODEV && errno != ENXIO)
                out.push_back({ path, path.string() + " (" + v4l2::openFailureReason(errno) + ")", {},
                    v4l2::openFailureReason(errno), {} });
            continue;
        }
        v4l2_capability cap {};
        if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && v4l2::isVideoCaptureNode(cap))
            out.push_back({ path, v4l2::cardName(cap), v4l2::versionText(cap), {}, idOf(cap) });
        ::close(fd);
    }
    return out;
}

// Finds where a known device is now, since its node number can change when it is plugged in again.
// Both the identity and the occurrence must match, or one of two equal devices could be taken for
// the other. With an unknown id, or no match, the last path is returned, so the caller gets a path
// that may not exist or may belong to another device.
std::filesystem::path followV4l2Device(
    const std::vector<V4l2Node>& nodes, const V4l2DeviceId& id, const std::filesystem::path& lastPath)
{
    if (id.known())
        for (const auto& node : nodes)
            if (node.id.sameDevice(id) && node.id.occurrence == id.occurrence)
                return node.path;
    return lastPath;
}

// Opens nothing; connect() does that. An expected id that is not known() turns off the identity
// check in openDevice().
V4l2Driver::V4l2Driver(timing::Clock& clock, std::filesystem::path node, V4l2DeviceId expected)
    : m_clock(clock)
    , m_node(std::move(node))
    , m_expected(std::move(expected))
{
}

V4l2Driver::~V4l2Driver()
{
    disconnect();
}

// Turns a worker's result into a Status. A recorded errno decides the code; the given code serves
// only when the failure had none. m_errno is cleared on success too, because a worker can succeed
// after a failed step: openDevice() may fail to read the format and then find another, and that
// old errno must not colour a later failure.
platform::Status V4l2Driver::outcome(bool ok, platform::Code code)
{
    const int error = std::exchange(m_errno, 0);
    if (ok)
        return {};
    return platform::Status(error ? platform::codeFromErrno(error) : code, m_error);
}

// Records errno and a message for a request that has just failed, so it must be called before
// anything else can change errno. It returns false so that a worker can end with "return
// fail(...)".
bool V4l2Driver::fail(const std::string& what)
{
    const int error = errno; // before the lookup below
    m_errno = error;
    m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 (%2): %3."), ui::localized(what.c_str()),
        m_node.string(), std::strerror(error));
    return false;
}

platform::Status V4l2Driver::connect()
{
    return outcome(openDevice(), platform::Code::NotFound);
}

// Opens the node and accepts it only if it captures video, is the expected device and has a format
// that can be shown. Each refusal after the open goes through disconnect(), so a failed connect
// leaves m_fd at -1.
bool V4l2Driver::openDevice()
{
    // Non-blocking mode matters later: VIDIOC_DQBUF then answers EAGAIN when no buffer is ready,
    // where it would otherwise hold up grab() past its deadline.
    m_fd = ::open(m_node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_errno = errno;
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot open the video device %1: %2."),
            m_node.string(), v4l2::openFailureReason(errno));
        return false;
    }
    v4l2_capability cap {};
    if (xioctl(m_fd, VIDIOC_QUERYCAP, &cap) != 0 || !v4l2::isVideoCaptureNode(cap)) {
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 is not a video capture device."), m_node.string());
        disconnect();
        return false;
    }
    // A node path may now belong to a different device than the one chosen, so the card and bus
    // are checked before any format is touched.
    if (m_expected.known() && !m_expected.sameDevice({ v4l2::cardName(cap), v4l2::busInfo(cap) })) {
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 is now %2, not %3: %3 is not plugged in."),
            m_node.string(), v4l2::cardName(cap), m_expected.card);
        disconnect();
        return false;
    }
    // The device's present format is kept when it can be shown; only otherwise is the device asked
    // to change it.
    if (!readFormat() && !chooseShowableFormat()) {
        disconnect();
        return false;
    }
    return true;
}

bool V4l2Driver::chooseShowableFormat()
{
    // The device's current format is one we cannot show: ask for one we can, at its present size if it has one.
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Used when the device cannot tell its format or reports a zero width or height.
    uint32_t w = 640, h = 480;
    if (xioctl(m_fd, VIDIOC_G_FMT, &fmt) == 0 && fmt.fmt.pix.width && fmt.fmt.pix.height) {
        w = fmt.fmt.pix.width;
        h = fmt.fmt.pix.height;
    }
    // Tried in this order until one works. The size need not be met exactly: any size the device
    // settles on will do, as long as readFormat() can use the result.
    for (uint32_t pf : { V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420,
             V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_GREY })
        if (setPixelFormat(pf, w, h, false))
            return true;
    // Replaces the message of the last attempt, which would speak of one format only.
    m_error = ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan",
            "%1 offers no pixel format this program can show (YUYV, UYVY, NV12, YU12, GREY, MJPEG, BGR24 or RGB565)."),
        m_node.string());
    return false;
}

// Streaming is stopped first because turning the stream off and freeing the buffers need the open
// descriptor. Calling it again, or without a connection, does nothing.
void V4l2Driver::disconnect()
{
    stopStreaming();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Takes over the device's current format. The three fields change together and only on success, so
// after a failure they still describe the earlier format. A format that cannot be shown returns
// false without setting m_error; the callers supply that message.
bool V4l2Driver::readFormat()
{
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_G_FMT, &fmt) != 0)
        return fail(QT_TRANSLATE_NOOP("Vidolan", "Cannot read the video format"));
    auto f = v4l2::bitmapFormat(fmt.fmt.pix);
    if (!f)
        return false;
    m_format = *f;
    m_pixelformat = fmt.fmt.pix.pixelformat;
    m_bytesPerLine = fmt.fmt.pix.bytesperline;
    return true;
}

// Tells an unplugged device from one that merely failed a request. A driver that is not connected
// is not reported as gone.
bool V4l2Driver::gone() const
{
    if (m_fd < 0)
        return false;
    // An unplugged device's open file answers every request with ENODEV.
    v4l2_capability cap {};
    return xioctl(m_fd, VIDIOC_QUERYCAP, &cap) != 0 && errno == ENODEV;
}

std::string V4l2Driver::frameRateNote(uint32_t requestedMicros) const
{
    if (m_fd < 0 || !requestedMicros)
        return {};
    return v4l2::frameRateNote(requestedMicros, v4l2::nearestInterval(requestedMicros, frameIntervals()));
}

DriverFeatures V4l2Driver::features() const
{
    return { false, true, true, false };
}

records::BITMAPINFOHEADER V4l2Driver::format() const
{
    return m_format;
}

platform::Status V4l2Driver::setFormat(const records::BITMAPINFOHEADER& format)
{
    return outcome(switchFormat(format), platform::Code::InvalidArgument);
}

// The height is widened to 64 bits before its sign is dropped, because the most negative 32-bit
// value has no positive counterpart in 32 bits. A biHeight of -480 asks the device for 480 lines.
bool V4l2Driver::switchFormat(const records::BITMAPINFOHEADER& format)
{
    auto pf = v4l2::pixelFormatFor(format);
    if (!pf) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The device cannot deliver that format."));
        return false;
    }
    return setPixelFormat(*pf, uint32_t(format.biWidth),
        uint32_t(format.biHeight < 0 ? -int64_t(format.biHeight) : format.biHeight), true);
}

// Asks the device for a format and then reads back what it really set. With exactly false, any
// showable answer is a success; with it true, the pixel format, width and height must all match.
bool V4l2Driver::setPixelFormat(uint32_t pixelformat, uint32_t width, uint32_t height, bool exactly)
{
    if (m_fd < 0 || m_streaming) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The device cannot deliver that format."));
        return false;
    }
    v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = pixelformat;
    // Asks for progressive frames rather than interlaced fields.
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0)
        return fail(QT_TRANSLATE_NOOP("Vidolan", "The device refused the format"));
    // The device may adjust what it was asked: keep only an exact answer, where one was asked for.
    bool exact = fmt.fmt.pix.pixelformat == pixelformat && fmt.fmt.pix.width == width && fmt.fmt.pix.height == height;
    // Read back even when the answer is not exact: the device has already switched, and m_format
    // must follow it although the call then returns false.
    bool showable = readFormat();
    if (!showable || (exactly && !exact)) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The device cannot deliver that format."));
        return false;
    }
    return true;
}

std::vector<v4l2_frmivalenum> V4l2Driver::frameIntervals() const
{
    return frameIntervals(m_pixelformat, uint32_t(m_format.biWidth), uint32_t(m_format.biHeight));
}

// Lists the intervals for one pixel format and size by asking for index 0, 1, 2 and so on until
// the device refuses. A stepwise or continuous answer describes the whole range by itself, so the
// loop ends there; the limit of 256 ends it for a device that never refuses.
std::vector<v4l2_frmivalenum> V4l2Driver::frameIntervals(uint32_t pixelformat, uint32_t width, uint32_t height) const
{
    std::vector<v4l2_frmivalenum> answers;
    for (uint32_t i = 0; i < 256; ++i) {
        v4l2_frmivalenum ival {};
        ival.index = i;
        ival.pixel_format = pixelformat;
        ival.width = width;
        ival.height = height;
        if (xioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0)
            break;
        answers.push_back(ival);
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
    }
    return answers;
}

// Lists the sizes of every supported pixel format, in the device's order. The format dialog's
// value is an index into this list: dialogSettings() shows it and applySettings() builds it again
// to look the index up, so the order must be the same in both.
std::vector<v4l2::SizeChoice> V4l2Driver::sizeList() const
{
    std::vector<v4l2::SizeChoice> out;
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc {};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        if (!v4l2::isSupportedPixelFormat(desc.pixelformat))
            continue;
        std::vector<v4l2_frmsizeenum> answers;
        for (uint32_t j = 0; j < 256; ++j) {
            v4l2_frmsizeenum size {};
            size.index = j;
            size.pixel_format = desc.pixelformat;
            if (xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            answers.push_back(size);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
        auto sizes = v4l2::sizeChoices(desc.pixelformat, answers);
        out.insert(out.end(), sizes.begin(), sizes.end());
    }
    return out;
}

// Turns the size list into offers in terms of the recorded format, with the device's own pixel
// format kept beside each so that setFormatOffer() can ask for exactly that one.
std::vector<VideoFormatOffer> V4l2Driver::formatOffers() const
{
    std::vector<VideoFormatOffer> offers;
    if (m_fd < 0)
        return offers;
    for (const v4l2::SizeChoice& size : sizeList()) {
        v4l2_pix_format pix {};
        pix.pixelformat = size.pixelformat;
        pix.width = size.width;
        pix.height = size.height;
        const auto recorded = v4l2::bitmapFormat(pix);
        if (!recorded)
            continue;
        // One offer per recorded format: the device's own form of it (YUYV for YUY2, BGR24 for RGB) before one
        // that is converted on the way, as the device lists its formats in its order of preference.
        const bool seen = std::any_of(offers.begin(), offers.end(), [&](const VideoFormatOffer& o) {
            return o.format.biWidth == recorded->biWidth && o.format.biHeight == recorded->biHeight
                && o.format.biCompression == recorded->biCompression;
        });
        // Direct means that asking for the recorded format would choose this very pixel format. If
        // a converted form was listed first, the direct one replaces it in place below; if the
        // direct form came first, the converted one is skipped.
        const bool direct = v4l2::pixelFormatFor(*recorded) == size.pixelformat;
        if (seen && !direct)
            continue;
        VideoFormatOffer offer { *recorded, size.pixelformat, {} };
        // An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30 and
        // 1001/30000 gives about 29.97. Ranges add nothing, which leaves the rate list empty for a
        // device that reports only those.
        for (const v4l2_frmivalenum& ival : frameIntervals(size.pixelformat, size.width, size.height))
            if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE && ival.discrete.numerator > 0)
                offer.framesPerSecond.push_back(double(ival.discrete.denominator) / ival.discrete.numerator);
        std::sort(offer.framesPerSecond.begin(), offer.framesPerSecond.end(), std::greater<>());
        if (seen) {
            for (VideoFormatOffer& o : offers)
                if (o.format.biWidth == recorded->biWidth && o.format.biHeight == recorded->biHeight
                    && o.format.biCompression == recorded->biCompression)
                    o = offer;
        } else {
            offers.push_back(std::move(offer));
        }
    }
    return offers;
}

// Uses the offer's own driverFormat instead of deriving one from the header, as the same recorded
// format can come from several device formats.
platform::Status V4l2Driver::setFormatOffer(const VideoFormatOffer& offer)
{
    const int32_t height = offer.format.biHeight; // a copy: the header is packed
    return outcome(setPixelFormat(offer.driverFormat, uint32_t(offer.format.biWidth),
                       uint32_t(height < 0 ? -height : height), true),
        platform::Code::InvalidArgument);
}

// Reads the settings from the device on every call. The order of the result matters:
// applySettings() lists them again and pairs them with its values by position.
std::vector<DriverSetting> V4l2Driver::dialogSettings(DriverDialog dialog) const
{
    std::vector<DriverSetting> out;
    if (m_fd < 0)
        return out;
    if (dialog == DriverDialog::Format) {
        DriverSetting s { 1, DriverSetting::Kind::Choice, QT_TRANSLATE_NOOP("Vidolan", "Image size and format"), {}, 0,
            0, 1, 0 };
        auto sizes = sizeList();
        for (size_t i = 0; i < sizes.size(); ++i) {
            s.choices.push_back(sizes[i].text());
            // Marks the entry in use; if none matches, the value stays 0, the first entry.
            if (sizes[i].pixelformat == m_pixelformat && int32_t(sizes[i].width) == m_format.biWidth
                && int32_t(sizes[i].height) == m_format.biHeight)
                s.value = int(i);
        }
        if (!s.choices.empty())
            out.push_back(s);
        return out;
    }
    if (dialog != DriverDialog::Source)
        return out;
    // The input list comes before the controls and is left out when the device names no inputs.
    DriverSetting inputs { InputSettingId, DriverSetting::Kind::Choice, "Input", {}, 0, 0, 1, 0 };
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_input input {};
        input.index = i;
        if (xioctl(m_fd, VIDIOC_ENUMINPUT, &input) != 0)
            break;
        inputs.choices.push_back(v4l2::fieldText(input.name, sizeof input.name));
    }
    int current = 0;
    if (xioctl(m_fd, VIDIOC_G_INPUT, &current) == 0)
        inputs.value = current;
    if (!inputs.choices.empty())
        out.push_back(inputs);
    v4l2_queryctrl q {};
    // With this flag the device answers with the first control above the given id and writes that
    // control's id into q. Setting the flag again at the end of each round walks on to the next,
    // until the device has none left and the request fails.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (xioctl(m_fd, VIDIOC_QUERYCTRL, &q) == 0) {
        v4l2_control ctrl { q.id, 0 };
        std::vector<v4l2_querymenu> menu;
        // Entries the device refuses are left out, so a menu from 0 to 3 without an entry 2 yields
        // three items. The counter is 64 bits wide so that a maximum at the top of the 32-bit
        // range cannot overflow it, and at most 64 indexes are asked for.
        if (q.type == V4L2_CTRL_TYPE_MENU)
            for (int64_t i = q.minimum; i <= q.maximum && i < int64_t(q.minimum) + 64; ++i) {
                v4l2_querymenu m {};
                m.id = q.id;
                m.index = uint32_t(i);
                if (xioctl(m_fd, VIDIOC_QUERYMENU, &m) == 0)
                    menu.push_back(m);
            }
        // A control whose value cannot be read is not shown.
        if (xioctl(m_fd, VIDIOC_G_CTRL, &ctrl) == 0)
            if (auto c = v4l2::controlSetting(q, ctrl.value, menu))
                out.push_back(c->setting);
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return out;
}

platform::Status V4l2Driver::applyDialogSettings(DriverDialog dialog, const std::vector<int>& values)
{
    return outcome(applySettings(dialog, values), platform::Code::InvalidArgument);
}

// Applies one value per setting, in the order dialogSettings() gives. The settings are read
// afresh, and a different count means the device's list has changed since the dialog was filled,
// so nothing is applied. A refused setting does not stop the ones after it, but makes the result
// false.
bool V4l2Driver::applySettings(DriverDialog dialog, const std::vector<int>& values)
{
    auto settings = dialogSettings(dialog);
    auto noSuchSetting = [&] {
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 has no such setting now."), m_node.string());
        return false;
    };
    if (settings.size() != values.size() || m_streaming)
        return noSuchSetting();
    if (dialog == DriverDialog::Format) {
        auto sizes = sizeList();
        if (values.empty() || values[0] < 0 || size_t(values[0]) >= sizes.size())
            return noSuchSetting();
        const auto& s = sizes[size_t(values[0])];
        return setPixelFormat(s.pixelformat, s.width, s.height, true);
    }
    bool ok = true;
    for (size_t i = 0; i < settings.size(); ++i) {
        // Only changed values are sent, so controls the user left alone are not written back.
        if (settings[i].value == values[i])
            continue;
        if (settings[i].id == InputSettingId) {
            int input = values[i];
            // The request stands before "&& ok" on purpose: the other way round, one earlier
            // failure would keep this one from being sent.
            ok = xioctl(m_fd, VIDIOC_S_INPUT, &input) == 0 && ok;
            continue;
        }
        int value = values[i];
        if (settings[i].kind == DriverSetting::Kind::Choice) {
            // Choices are listed by menu entry; find the entry's index again.
            v4l2_queryctrl q {};
            q.id = uint32_t(settings[i].id);
            std::vector<v4l2_querymenu> menu;
            if (xioctl(m_fd, VIDIOC_QUERYCTRL, &q) == 0)
                for (int64_t m = q.minimum; m <= q.maximum && m < int64_t(q.minimum) + 64; ++m) {
                    v4l2_querymenu entry {};
                    entry.id = q.id;
                    entry.index = uint32_t(m);
                    if (xioctl(m_fd, VIDIOC_QUERYMENU, &entry) == 0)
                        menu.push_back(entry);
                }
            // The value 0 is only a filler; what is wanted here is menuIndexes.
            auto c = v4l2::controlSetting(q, 0, menu);
            if (!c || value < 0 || size_t(value) >= c->menuIndexes.size())
                continue;
            // The dialog's value is a position among the listed choices, while the device wants
            // its own menu index; the two differ where the menu has gaps.
            value = c->menuIndexes[size_t(value)];
        }
        v4l2_control ctrl { uint32_t(settings[i].id), value };
        ok = xioctl(m_fd, VIDIOC_S_CTRL, &ctrl) == 0 && ok;
    }
    if (!ok)
        fail(QT_TRANSLATE_NOOP("Vidolan", "The device refused a setting"));
    // An input (and some controls) bring their own format: what the device now delivers is what counts.
    if (!readFormat() && !chooseShowableFormat()) {
        m_error = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "After that setting, %1"), m_error);
        return false;
    }
    return ok;
}

platform::Status V4l2Driver::startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount)
{
    return outcome(startDevice(microSecPerFrame, bufferCount), platform::Code::IoError);
}

// Sets the frame rate, then requests, maps and queues the buffers, and turns the stream on last.
// m_streaming becomes true only once all of it has worked, so grab() refuses to run after a failed
// start.
bool V4l2Driver::startDevice(uint32_t microSecPerFrame, uint32_t bufferCount)
{
    if (m_fd < 0) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The video device is not connected."));
        return false;
    }
    // Makes a restart begin without old buffers: m_buffers must be empty here for its positions to
    // match the device's buffer indexes.
    stopStreaming();
    if (microSecPerFrame) {
        v4l2_streamparm parm {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Asked for an interval it does not offer, a device takes the next one it likes (vivid: 1/40 s for
        // 33333 us): ask for the nearest it offers.
        parm.parm.capture.timeperframe = v4l2::nearestInterval(microSecPerFrame, frameIntervals())
                                             .value_or(v4l2_fract { microSecPerFrame, 1000000 });
        xioctl(m_fd, VIDIOC_S_PARM, &parm); // a device with a fixed rate keeps its own; frames then drop or repeat
    }
    m_framePeriodMicros = 0;
    // The period the device really uses is read back, as it may differ from the request;
    // droppedBetween() needs it to judge gaps. An interval of 1/30 s becomes 33333 us. Without a
    // usable answer the requested period stands in.
    v4l2_streamparm got {};
    got.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_G_PARM, &got) == 0 && got.parm.capture.timeperframe.denominator)
        m_framePeriodMicros = uint32_t(std::min<uint64_t>(
            uint64_t(got.parm.capture.timeperframe.numerator) * 1000000 / got.parm.capture.timeperframe.denominator,
            UINT32_MAX));
    if (m_framePeriodMicros == 0)
        m_framePeriodMicros = microSecPerFrame;
    v4l2_requestbuffers req {};
    // One requested buffer becomes 2 and 100 become 32. The device may change the count again, so
    // the loop below goes by what it wrote back into req.
    req.count = std::clamp<uint32_t>(bufferCount, 2, 32);
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0)
        return fail(QT_TRANSLATE_NOOP("Vidolan", "The device cannot stream"));
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf {};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0)
            return fail(QT_TRANSLATE_NOOP("Vidolan", "The device cannot stream"));
        void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (p == MAP_FAILED)
            return fail(QT_TRANSLATE_NOOP("Vidolan", "Cannot map the device's buffers"));
        // Pushed in index order, because grab() finds a frame's memory as m_buffers[buf.index].
        m_buffers.push_back({ p, buf.length });
        // Every buffer is handed to the device before the stream starts, so that it has somewhere
        // to write its first frames.
        if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0)
            return fail(QT_TRANSLATE_NOOP("Vidolan", "The device cannot stream"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
        // The message is made before stopStreaming(), whose own requests could overwrite errno.
        fail(QT_TRANSLATE_NOOP("Vidolan", "The device cannot start streaming"));
        stopStreaming();
        return false;
    }
    m_streaming = true;
    // The first frame of a stream has no predecessor: no loss is worked out for it, and nothing is
    // carried over from an earlier stream.
    m_haveSequence = false;
    m_carriedDrops = 0;
    m_lastFrameMonotonic = 0;
    return true;
}

// Waits for one frame until the deadline, copies it out and gives the buffer back. NotReady means
// try again: no frame yet, a signal, or a frame that could not be used. On a device error the
// stream is stopped, so further calls return Error until startStreaming() succeeds again.
GrabResult V4l2Driver::grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped)
{
    dropped = 0;
    if (!m_streaming) {
        m_error = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The video device is not streaming."));
        return GrabResult::Error;
    }
    // A deadline already past gives a wait of 0, which still picks up a frame that is ready. The
    // wait is rounded up to whole milliseconds, 2500 us to 3 ms, since rounding down would return
    // too early and make the caller spin. One call waits a second at most.
    int64_t wait = std::max<int64_t>(deadlineMicros - m_clock.nowMicros(), 0);
    pollfd pfd { m_fd, POLLIN, 0 };
    int r = poll(&pfd, 1, int(std::min<int64_t>((wait + 999) / 1000, 1000)));
    if (r < 0 && errno == EINTR)
        return GrabResult::NotReady;
    if (r < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        m_error = ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The video device %1 stopped delivering frames (it was unplugged or failed)."),
            m_node.string());
        stopStreaming();
        return GrabResult::Error;
    }
    if (r == 0)
        return GrabResult::NotReady;
    v4l2_buffer buf {};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
        if (errno == EAGAIN)
            return GrabResult::NotReady;
        m_error = ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "The video device %1 failed: %2."), m_node.string(), std::strerror(errno));
        stopStreaming();
        return GrabResult::Error;
    }
    if (buf.index >= m_buffers.size()) {
        xioctl(m_fd, VIDIOC_QBUF, &buf); // not a buffer we mapped: no frame in it for us
        return GrabResult::NotReady;
    }
    // The previous frame's time is kept aside before the fields are updated, because both the new
    // timestamp and the loss estimate are worked out against it.
    const int64_t monotonicNow = monotonicMicros();
    const int64_t previousFrame = m_lastFrameMonotonic;
    const int64_t taken = v4l2::frameTimeMicros(buf.flags, buf.timestamp, monotonicNow, previousFrame);
    uint32_t lost = m_haveSequence
        ? v4l2::droppedBetween(m_lastSequence, buf.sequence, taken - previousFrame, m_framePeriodMicros)
        : 0;
    m_haveSequence = true;
    m_lastSequence = buf.sequence;
    m_lastFrameMonotonic = taken;
    if (buf.flags & V4L2_BUF_FLAG_ERROR) {
        // The device says the frame is damaged: it counts as lost, and the next good frame carries the count.
        m_carriedDrops += lost + 1;
        // A damaged frame's buffer goes back as well; without this the device would run out of
        // buffers. If 2 frames were lost before the damaged one, 3 are carried, and a good frame
        // right after it reports 3 dropped.
        xioctl(m_fd, VIDIOC_QBUF, &buf);
        return GrabResult::NotReady;
    }
    dropped = m_carriedDrops + lost;
    m_carriedDrops = 0;
    // The device's own count of bytes is held to the buffer; rows it left out are black.
    const auto* src = static_cast<const uint8_t*>(m_buffers[buf.index].start);
    v4l2::copyFrame(m_pixelformat, m_format, m_bytesPerLine, src,
        std::min<size_t>(buf.bytesused, m_buffers[buf.index].length), m_frame);
    // The data points into m_frame, which the next delivered frame overwrites, so the caller must
    // be done with it before grabbing again.
    frame.data = m_frame.data();
    frame.bytes = uint32_t(m_frame.size());
    // Moves the timestamp from the monotonic clock to the capture clock by the difference between
    // the two. With monotonic 5000000 and capture clock 200000, a frame taken at 4990000 is
    // stamped 190000, 10 ms ago on either clock.
    frame.timeMicros = m_lastFrameMonotonic + (m_clock.nowMicros() - monotonicNow);
    frame.keyFrame = true;
    // Queued again only after the copy, as the device may write into the buffer from this point
    // on.
    xioctl(m_fd, VIDIOC_QBUF, &buf);
    return GrabResult::Frame;
}

// Stops the stream, unmaps the buffers and then has the device free them. The order matters: a
// device can refuse to free buffers that are still mapped. It also cleans up after a start that
// failed before m_streaming was set, and does nothing when there is nothing to undo.
void V4l2Driver::stopStreaming()
{
    if (m_fd >= 0 && m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    for (auto& b : m_buffers)
        munmap(b.start, b.length);
    if (m_fd >= 0 && !m_buffers.empty()) {
        // The count is left at zero, which asks the device to free its buffers; while it holds
        // them it can refuse a change of format.
        v4l2_requestbuffers req {};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(m_fd, VIDIOC_REQBUFS, &req);
    }
    m_buffers.clear();
    m_streaming = false;
}

} // namespace capwin
