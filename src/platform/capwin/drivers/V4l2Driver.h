#pragma once

// Video4Linux2 capture devices: capture-capable /dev/video* nodes, mmap streaming. The kernel's answers are
// translated by V4l2Translate; this class only asks. A device that disappears makes grab() answer Error with a
// sentence, never a crash.

#include "platform/capwin/drivers/Driver.h"

#include <filesystem>
#include <linux/videodev2.h>
#include <string>
#include <vector>

namespace timing {
class Clock;
}

namespace capwin {
namespace v4l2 {
struct SizeChoice;
}

// Which device a node is, whatever its number: a camera unplugged and plugged back may get another node, and
// another device may get its old one. The card name and where the device sits (QUERYCAP's bus_info,
// "usb-0000:00:14.0-1") tell it; `occurrence` counts the earlier capture nodes of the same device, for devices
// with several.
struct V4l2DeviceId {
    std::string card;
    std::string busInfo;
    int occurrence { 0 };
    bool known() const { return !card.empty() || !busInfo.empty(); }
    bool sameDevice(const V4l2DeviceId& other) const { return card == other.card && busInfo == other.busInfo; }
};

struct V4l2Node {
    std::filesystem::path path;
    std::string name; // the card name
    std::string version; // "Version: X.Y.Z"
    std::string problem; // why the node cannot be opened (then `name` says it too); empty when it can
    V4l2DeviceId id; // unknown when the node cannot be opened
};

// The capture-capable nodes videoN under `devDir`, in device order (by N), and those that cannot be opened (no
// permission, busy), with the reason.
std::vector<V4l2Node> findV4l2Devices(const std::filesystem::path& devDir = "/dev");

// The node of `nodes` that is the device `id` now; `lastPath` when none is (opening it then says why).
std::filesystem::path followV4l2Device(
    const std::vector<V4l2Node>& nodes, const V4l2DeviceId& id, const std::filesystem::path& lastPath);

class V4l2Driver final : public Driver {
public:
    // With a known `expected` device, connect() refuses a node that has become another device.
    V4l2Driver(timing::Clock& clock, std::filesystem::path node, V4l2DeviceId expected = {});
    ~V4l2Driver() override;

    platform::Status connect() override;
    void disconnect() override;
    DriverFeatures features() const override;
    records::BITMAPINFOHEADER format() const override;
    platform::Status setFormat(const records::BITMAPINFOHEADER& format) override;
    std::vector<VideoFormatOffer> formatOffers() const override;
    platform::Status setFormatOffer(const VideoFormatOffer& offer) override;
    std::vector<DriverSetting> dialogSettings(DriverDialog dialog) const override;
    platform::Status applyDialogSettings(DriverDialog dialog, const std::vector<int>& values) override;
    platform::Status startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount) override;
    GrabResult grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped) override;
    void stopStreaming() override;
    std::string grabError() const override { return m_error; }
    std::filesystem::path devicePath() const override { return m_node; }
    bool gone() const override;
    std::string frameRateNote(uint32_t requestedMicros) const override;

private:
    struct Mapping {
        void* start { nullptr };
        size_t length { 0 };
    };
    // The steps behind the members above: false when they fail, with m_error saying why.
    bool openDevice();
    bool switchFormat(const records::BITMAPINFOHEADER& format);
    bool applySettings(DriverDialog dialog, const std::vector<int>& values);
    bool startDevice(uint32_t microSecPerFrame, uint32_t bufferCount);
    // Ok, or a failure with m_error's text: `code` unless a failed system call (fail()) said otherwise.
    platform::Status outcome(bool ok, platform::Code code);
    bool fail(const std::string& what);
    bool readFormat();
    bool chooseShowableFormat();
    bool setPixelFormat(uint32_t pixelformat, uint32_t width, uint32_t height, bool exactly);
    std::vector<v4l2::SizeChoice> sizeList() const;
    std::vector<v4l2_frmivalenum> frameIntervals() const;
    std::vector<v4l2_frmivalenum> frameIntervals(uint32_t pixelformat, uint32_t width, uint32_t height) const;

    timing::Clock& m_clock;
    std::filesystem::path m_node;
    V4l2DeviceId m_expected;
    int m_fd { -1 };
    std::string m_error;
    int m_errno { 0 }; // of the system call fail() reported
    records::BITMAPINFOHEADER m_format;
    uint32_t m_pixelformat { 0 };
    uint32_t m_bytesPerLine { 0 };
    std::vector<Mapping> m_buffers;
    bool m_streaming { false };
    bool m_haveSequence { false };
    uint32_t m_lastSequence { 0 };
    uint32_t m_carriedDrops { 0 }; // frames lost since the last one delivered (flagged as errors)
    int64_t m_lastFrameMonotonic { 0 };
    uint32_t m_framePeriodMicros { 0 }; // what the device said it streams at (0: unknown)
    std::vector<uint8_t> m_frame;
};

} // namespace capwin
