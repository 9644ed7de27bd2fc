#pragma once

// The built-in test-pattern driver: moving colour bars, a checkerboard or a gradient with a frame counter, in RGB24
// (bottom-up), YUY2 or MJPG, from 160x120 to 3840x2160. Frames are taken on the capture window's clock exactly at
// the requested period, so on a virtual clock a long capture runs at once and every count is exact.

#include "platform/capwin/drivers/Driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace timing {
class Clock;
}

namespace capwin {

struct TestPatternOptions {
    bool overlay { false }; // reports overlay capability
    bool refuseConnect { false };
    uint32_t dropEvery { 0 }; // the N-th, 2N-th, ... frame of a stream is never delivered (0: none)
    uint32_t lateEvery { 0 }; // the N-th, 2N-th, ... frame arrives late (0: none)
    uint32_t lateMicros { 0 }; // how late; 0: one frame period
    uint32_t errorAfter { 0 }; // the stream fails after this many delivered frames (0: never)
    uint32_t startLatencyMicros { 0 }; // the first frame comes this long after streaming starts, as a camera's does
    uint32_t ownMicrosPerFrame { 0 }; // a device with a fixed rate (PAL's 25 fps) keeps it whatever is asked (0: none)
    uint32_t staleSequenceGap { 0 }; // the second frame claims this many lost before it, as a loopback camera's
                                     // count does after STREAMON (0: none)
    // The first frame is stamped this long after the stream's start, between two of the device's frames, as a
    // loopback camera's first buffer (its writer's last frame, stamped at STREAMON); the next is slot 1's (0: none)
    uint32_t staleFirstMicros { 0 };
    // Frames after the first arrive this much late and early by turns (odd slots late), as a busy machine stamps
    // them (0: on time)
    uint32_t jitterMicros { 0 };
    // The frames due in the stream's first this long come when it has passed, one right after another, as a
    // loopback camera's whose writer is starved while its reader starts (0: on time)
    uint32_t starvedMicros { 0 };
};

enum class TestPatternKind { ColourBars, Checkerboard, Gradient };

class TestPatternDriver final : public Driver {
public:
    static constexpr const char* Name = "Vidolan Test Pattern";
    static constexpr const char* Version = "Version: 3.0.0";

    // Sizes the format dialog offers, smallest first.
    static const std::vector<std::pair<int, int>>& sizes();

    TestPatternDriver(timing::Clock& clock, TestPatternOptions options = {});
    ~TestPatternDriver() override;

    platform::Status connect() override;
    void disconnect() override;
    DriverFeatures features() const override;
    records::BITMAPINFOHEADER format() const override;
    platform::Status setFormat(const records::BITMAPINFOHEADER& format) override;
    std::vector<VideoFormatOffer> formatOffers() const override;
    std::vector<DriverSetting> dialogSettings(DriverDialog dialog) const override;
    platform::Status applyDialogSettings(DriverDialog dialog, const std::vector<int>& values) override;
    platform::Status startStreaming(uint32_t microSecPerFrame, uint32_t bufferCount) override;
    GrabResult grab(DriverFrame& frame, int64_t deadlineMicros, uint32_t& dropped) override;
    void stopStreaming() override;
    std::string grabError() const override { return m_error; }

    // Renders frame number `n` in the current format into `out` (resized to the frame's bytes).
    void render(uint64_t n, std::vector<uint8_t>& out);

    TestPatternKind pattern() const { return m_pattern; }
    int brightness() const { return m_brightness; }

private:
    int64_t slotTime(uint64_t slot) const;

    timing::Clock& m_clock;
    TestPatternOptions m_options;
    std::string m_error;
    bool m_connected { false };
    records::BITMAPINFOHEADER m_format;
    TestPatternKind m_pattern { TestPatternKind::ColourBars };
    int m_brightness { 50 }; // 0..100, 50 leaves the pattern as drawn
    bool m_showCounter { true }; // display dialog: draw the frame number

    bool m_streaming { false };
    int64_t m_startMicros { 0 };
    uint32_t m_periodMicros { 0 };
    uint32_t m_bufferCount { 1 };
    uint64_t m_nextSlot { 0 }; // the next frame the device will take
    uint64_t m_delivered { 0 };
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_rgb; // scratch for the JPEG encoder
    struct Encoder;
    std::unique_ptr<Encoder> m_encoder;
};

} // namespace capwin
