#pragma once

// A capture driver as the capture window sees it. Each backend (the built-in test pattern, V4L2 devices) implements
// this interface; the capture window owns one connected driver at a time.
//
// Threads: every member is called on the thread that owns the capture window (the UI thread), one call at a time.
// No member may throw; failures are a platform::Status with a text a user can read.

#include "platform/records/Records.h"
#include "platform/records/Status.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace capwin {

// The driver's setup dialogs, which the capture window shows as modal dialogs built from the driver's settings.
enum class DriverDialog {
    Source, // what the driver captures from (input, pattern, picture controls)
    Format, // image size and pixel format
    Display, // how the live picture is shown
};

// One control of a driver dialog: a list of choices or a number in a range.
struct DriverSetting {
    enum class Kind { Choice, Range, Check };
    int id { 0 }; // the driver's own id, unique within one dialog
    Kind kind { Kind::Choice };
    std::string label;
    std::vector<std::string> choices; // Choice: the texts, value = index
    int minimum { 0 }; // Range
    int maximum { 0 };
    int step { 1 };
    int value { 0 }; // current value: choice index, number, or 0/1
};

struct DriverFeatures {
    bool hasOverlay { false };
    bool hasDlgVideoSource { false };
    bool hasDlgVideoFormat { false };
    bool hasDlgVideoDisplay { false };
};

// A frame the driver delivered. `data` stays valid until the next grab or stopStreaming.
struct DriverFrame {
    const uint8_t* data { nullptr };
    uint32_t bytes { 0 };
    int64_t timeMicros { 0 }; // when the frame was taken, on the capture window's clock
    bool keyFrame { true };
};

// A format the driver can be switched to, as the device offers it.
struct VideoFormatOffer {
    records::BITMAPINFOHEADER format; // what is recorded: size, BI_RGB 24 bit, 'YUY2' or 'MJPG'
    uint32_t driverFormat { 0 }; // the driver's own code for how the device delivers it (V4L2: the pixel format)
    std::vector<double> framesPerSecond; // the rates the device offers in this format, fastest first; empty: any
};

enum class GrabResult {
    Frame, // a frame was delivered
    NotReady, // nothing arrived before the deadline
    Error, // the device failed or disappeared; grabError() says why; streaming is over
};

class Driver {
public:
    virtual ~Driver() = default;

    // Required. Opens the device; fails when it refuses. Called once per instance.
    virtual platform::Status connect() = 0;

    // Required. Stops streaming and releases the device. Safe to call when not connected.
    virtual void disconnect() = 0;

    // Required. What the driver offers; valid after a successful connect.
    virtual DriverFeatures features() const = 0;

    // Required. The current video format: a BITMAPINFOHEADER (biCompression BI_RGB for RGB24 bottom-up, or a FourCC
    // such as 'YUY2' or 'MJPG'; biSizeImage the largest frame).
    virtual records::BITMAPINFOHEADER format() const = 0;

    // Required. Switches to another format; fails (format unchanged) when the driver cannot deliver it.
    // Not called while streaming.
    virtual platform::Status setFormat(const records::BITMAPINFOHEADER& format) = 0;

    // Optional (default: none). The formats the device offers, each once. Valid after a successful connect.
    virtual std::vector<VideoFormatOffer> formatOffers() const { return {}; }

    // Optional. Switches to one of formatOffers(); fails (format unchanged) when the device refuses it now. Not
    // called while streaming.
    virtual platform::Status setFormatOffer(const VideoFormatOffer& offer) { return setFormat(offer.format); }

    // Optional (default: none). The settings of a dialog, with their current values; empty when the driver has
    // no such dialog.
    virtual std::vector<DriverSetting> dialogSettings(DriverDialog) const { return {}; }

    // Optional. Applies the values the user chose (same order as dialogSettings). Fails when refused; the
    // settings stay as they were. Not called while streaming; a format change shows in format() afterwards.
    virtual platform::Status applyDialogSettings(DriverDialog, const std::vector<int>& values)
    {
        (void)values;
        return platform::Status(platform::Code::InvalidArgument, "This driver has no settings.");
    }

    // Required. Starts delivering frames, one every `microSecPerFrame` (0: the driver's own rate), holding at most
    // `bufferCount` frames that were taken but not yet grabbed; older ones are dropped. Fails when it cannot start.
    virtual platform::Status startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount) = 0;

    // Required while streaming. Delivers the oldest frame held, waiting for one until the clock reaches
    // `deadlineMicros` at most. `dropped` receives the frames lost since the previous grab (buffers full, the device
    // skipped them).
    virtual GrabResult grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped) = 0;

    // Required. Stops delivering frames. Safe when not streaming.
    virtual void stopStreaming() = 0;

    // Why the last grab() gave GrabResult::Error, for a message box or the error callback.
    virtual std::string grabError() const = 0;

    // Optional. The device node the driver uses ("/dev/video0"); empty for a driver without one.
    virtual std::filesystem::path devicePath() const { return {}; }

    // Optional. A sentence for the format dialog: the frame rate the device will deliver when asked for one
    // frame every `requestedMicros` (empty: nothing to say).
    virtual std::string frameRateNote(uint32_t requestedMicros) const
    {
        (void)requestedMicros;
        return {};
    }

    // Optional. True when the connected device has been unplugged: the driver then serves nothing.
    virtual bool gone() const { return false; }
};

} // namespace capwin
