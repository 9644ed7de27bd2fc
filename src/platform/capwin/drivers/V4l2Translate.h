#pragma once

// What V4L2 devices answer, turned into the capture window's terms. Pure functions of the kernel's records, so
// they are tested on answers recorded from devices; the driver (V4l2Driver) only asks and passes the answers here.

#include "platform/capwin/drivers/Driver.h"

#include <cstdint>
#include <linux/videodev2.h>
#include <optional>
#include <string>
#include <vector>

namespace capwin::v4l2 {

// A node we can capture from: single-planar video capture with streaming I/O. Metadata-only and output nodes
// are not.
bool isVideoCaptureNode(const v4l2_capability& cap);

// Why a device node could not be opened (errno of open()), for the driver list: "no permission: add yourself to
// the video group", "in use by another program", ...
std::string openFailureReason(int error);

// The card name (the driver list's name) and "Version: X.Y.Z" from the driver's version.
std::string cardName(const v4l2_capability& cap);
std::string versionText(const v4l2_capability& cap);
// Where the device sits ("usb-0000:00:14.0-1", "platform:vivid-000").
std::string busInfo(const v4l2_capability& cap);

// The pixel formats we can deliver, and what they are recorded as: YUYV as 'YUY2'; UYVY, NV12, YU12 (I420) and
// GREY converted to 'YUY2' (an even width only); MJPEG/JPEG as 'MJPG'; BGR24 and RGB565 as RGB24 (rows turned
// bottom-up by the driver). Nothing for any other.
std::optional<records::BITMAPINFOHEADER> bitmapFormat(const v4l2_pix_format& pix);
std::optional<uint32_t> pixelFormatFor(const records::BITMAPINFOHEADER& format);
bool isSupportedPixelFormat(uint32_t pixelformat);
// The name of a pixel format in the format dialog: "YUY2", "NV12", "RGB 24", "RGB 565", ...
std::string pixelFormatName(uint32_t pixelformat);

struct SizeChoice {
    uint32_t pixelformat { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::string text() const; // "640 x 480 YUY2"
};

// The sizes a frame-size enumeration answers for one pixel format. Discrete answers as they are; a stepwise or
// continuous range gives the usual sizes that lie on it.
std::vector<SizeChoice> sizeChoices(uint32_t pixelformat, const std::vector<v4l2_frmsizeenum>& answers);

// A control of the source dialog: integers as ranges, booleans as checks, menus as choices (menu entries by their
// index; missing entries are skipped, so `menuIndexes` maps choice positions back to menu indexes). Nothing for
// disabled controls and kinds we do not show.
struct ControlSetting {
    DriverSetting setting;
    std::vector<int> menuIndexes;
};
std::optional<ControlSetting> controlSetting(
    const v4l2_queryctrl& query, int32_t current, const std::vector<v4l2_querymenu>& menu);

// Frames the device skipped between two buffers, from their sequence numbers.
uint32_t droppedBetween(uint32_t previousSequence, uint32_t sequence);
// The same, believed only as far as the time between the two frames agrees: a loopback device's first buffer
// after STREAMON carries an old sequence and the next one the writer's current count, a gap of thousands in one
// frame period. `periodMicros` 0: the sequence alone.
uint32_t droppedBetween(uint32_t previousSequence, uint32_t sequence, int64_t elapsedMicros, uint32_t periodMicros);

// A buffer the device filled in `pixelformat`, in our frame layout (`format`, what bitmapFormat made of it):
// YUY2 rows top-down and RGB24 rows bottom-up, each at our own line length, read at the device's `bytesPerLine`
// (a line shorter than a row is not believed), converted on the way where the device's format is another. Each
// byte of `out` is written once; only the first `used` bytes of `src` are read, and rows they do not hold are
// black, so an uncompressed frame always has its full size. Compressed frames are the `used` bytes as they are.
void copyFrame(uint32_t pixelformat, const records::BITMAPINFOHEADER& format, uint32_t bytesPerLine, const uint8_t* src,
    size_t used, std::vector<uint8_t>& out);

// A buffer's timestamp (CLOCK_MONOTONIC) in microseconds.
int64_t timestampMicros(const timeval& tv);

// When a dequeued buffer's frame was taken, in CLOCK_MONOTONIC microseconds: its timestamp when the buffer's
// flags say it is monotonic and it lies between a few seconds before `monotonicNow` and now, after `previous`
// (the last frame's time); else the arrival time `monotonicNow`, so a clock that jumps or wraps cannot place a
// frame far off.
int64_t frameTimeMicros(uint32_t flags, const timeval& tv, int64_t monotonicNow, int64_t previous);

// Of the frame intervals the device offers (VIDIOC_ENUM_FRAMEINTERVALS answers), the one nearest `micros`;
// of two as near, the shorter. Nothing when it offers none.
std::optional<v4l2_fract> nearestInterval(uint32_t micros, const std::vector<v4l2_frmivalenum>& answers);

// What the format dialog says of the rate: asked for one frame every `requestedMicros`, the device delivers at
// `interval` (nearestInterval's answer; none: the device offers no list, and takes what it is asked).
std::string frameRateNote(uint32_t requestedMicros, const std::optional<v4l2_fract>& interval);

// The kernel's fixed-size text fields as strings, stopping at the first NUL.
std::string fieldText(const uint8_t* text, size_t size);

} // namespace capwin::v4l2
