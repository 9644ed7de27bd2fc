/*
 * Checks the driver that draws moving test pictures, without a camera and without real waiting. In
 * the timing tests the driver shares a virtual clock with the test: a grab moves it on to the next
 * frame or to the deadline, and the test moves it by hand to play a slow reader. The picture tests
 * set a format, render a frame by its number and turn the bytes into an image, so that pixels can
 * be compared across pixel formats. A format can be set directly or through dialog values, and
 * both change the same driver state.
 */
#include "platform/capwin/drivers/TestPattern.h"

#include "platform/capwin/FrameConvert.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <tuple>

using namespace capwin;

namespace {

// A null fourcc asks for uncompressed RGB at 24 bits. MJPG states 24 bits too, and YUY2 states 16.
// biSizeImage is not filled in here, so the tests take the frame size from driver.format().
records::BITMAPINFOHEADER formatOf(int w, int h, const char* fourcc)
{
    records::BITMAPINFOHEADER f;
    f.biWidth = w;
    f.biHeight = h;
    f.biCompression = fourcc ? records::makeFourCC(fourcc) : records::BI_RGB;
    f.biBitCount = fourcc && std::string(fourcc) == "YUY2" ? 16 : 24;
    return f;
}

// Leaves the driver in the requested format for whatever the test does next. The size check is an
// upper bound because a compressed frame may be shorter than biSizeImage.
QImage renderAs(TestPatternDriver& driver, const char* fourcc, uint64_t n, int w = 320, int h = 240)
{
    EXPECT_TRUE(driver.setFormat(formatOf(w, h, fourcc)));
    std::vector<uint8_t> bytes;
    driver.render(n, bytes);
    EXPECT_LE(bytes.size(), driver.format().biSizeImage);
    // The image must hold its own pixels, since bytes is gone once this returns.
    return frameToImage(driver.format(), bytes.data(), uint32_t(bytes.size()));
}

// Averages the absolute difference over red, green and blue, from 0 to 255. The division drops the
// fraction: at 320 x 240 the divisor is 230400, and a smaller sum gives 0. Image a must have
// pixels, and b must be at least as large.
int meanDifference(const QImage& a, const QImage& b)
{
    long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return int(sum / (a.width() * a.height() * 3));
}

} // namespace

// Frame k is due at k * 40000 us, and the grab itself brings the clock there: 0, 40000, 80000.
TEST(TestPattern, FramesArriveExactlyOnTheVirtualClock)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    ASSERT_TRUE(driver.connect());
    ASSERT_TRUE(driver.startStreaming(40000, 4));
    DriverFrame frame;
    uint32_t dropped = 0;
    for (int64_t k = 0; k < 3; ++k) {
        ASSERT_EQ(driver.grab(frame, INT64_MAX, dropped), GrabResult::Frame);
        EXPECT_EQ(frame.timeMicros, k * 40000);
        EXPECT_EQ(clock.nowMicros(), k * 40000);
        EXPECT_EQ(dropped, 0u);
    }
    // Nothing before the deadline: the clock stops at the deadline.
    EXPECT_EQ(driver.grab(frame, 100000, dropped), GrabResult::NotReady);
    // Frame 3 is due at 120000, past the deadline, so the grab must not run on to it.
    EXPECT_EQ(clock.nowMicros(), 100000);
    // Nobody grabbed for ten periods: four buffers hold slots 7..10, slots 3..6 are lost.
    clock.advanceMicros(300000); // now 400000 = slot 10
    ASSERT_EQ(driver.grab(frame, INT64_MAX, dropped), GrabResult::Frame);
    // The loss is reported with the first frame after the gap. That frame carries the time of its
    // slot, 280000, although the clock already stands at 400000.
    EXPECT_EQ(dropped, 4u);
    EXPECT_EQ(frame.timeMicros, 7 * 40000);
}

// Drops and delays are counted over slots, the failure over delivered frames. Slots 0, 1, 3 and 4
// arrive, at 0, 10000 + 5000, 30000 + 5000 and 40000, and the grab after these four fails.
TEST(TestPattern, FaultsDropDelayAndFail)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock, { .dropEvery = 3, .lateEvery = 2, .lateMicros = 5000, .errorAfter = 4 });
    ASSERT_TRUE(driver.connect());
    ASSERT_TRUE(driver.startStreaming(10000, 8));
    DriverFrame frame;
    uint32_t dropped = 0;
    struct Expect {
        int64_t time;
        uint32_t dropped;
    };
    // Slot 2 and 5 are lost (every third), slots 1 and 3 arrive 5 ms late (every second).
    const Expect expected[] = { { 0, 0 }, { 15000, 0 }, { 35000, 1 }, { 40000, 0 } };
    for (const auto& e : expected) {
        ASSERT_EQ(driver.grab(frame, INT64_MAX, dropped), GrabResult::Frame);
        EXPECT_EQ(frame.timeMicros, e.time);
        EXPECT_EQ(dropped, e.dropped);
    }
    EXPECT_EQ(driver.grab(frame, INT64_MAX, dropped), GrabResult::Error);
    EXPECT_EQ(driver.grabError(), "The test pattern failed after 4 frames (a simulated device error).");
}

// The same frame number is drawn in three formats, so differences come from the format alone. The
// limits leave room for the colour YUY2 shares between two pixels and for JPEG's losses.
TEST(TestPattern, EveryPixelFormatShowsTheSamePictureAndItMoves)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    QImage rgb = renderAs(driver, nullptr, 5);
    QImage yuy2 = renderAs(driver, "YUY2", 5);
    QImage mjpg = renderAs(driver, "MJPG", 5);
    ASSERT_FALSE(rgb.isNull());
    ASSERT_FALSE(yuy2.isNull());
    ASSERT_FALSE(mjpg.isNull());
    EXPECT_EQ(rgb.size(), QSize(320, 240));
    // RGB24 rows are stored bottom-up: the frame counter band must come out at the top.
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(64, 64, 64));
    EXPECT_EQ(rgb.pixel(0, 239), qRgb(255, 255, 255)); // first bar, shifted by 5 pixels: still white
    EXPECT_LE(meanDifference(rgb, yuy2), 6);
    EXPECT_LE(meanDifference(rgb, mjpg), 8);
    // Both pictures are RGB here, so a difference can come only from the frame number.
    EXPECT_GT(meanDifference(rgb, renderAs(driver, nullptr, 50)), 0);
}

TEST(TestPattern, FormatsOutsideItsRangeAreRefused)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    const records::BITMAPINFOHEADER refused[] = { formatOf(100, 100, nullptr), formatOf(3842, 2160, "YUY2"),
        formatOf(3840, 2162, "MJPG"), formatOf(321, 240, "YUY2"), formatOf(320, 240, "H264") };
    for (const auto& f : refused)
        EXPECT_FALSE(driver.setFormat(f)) << f.biWidth << "x" << f.biHeight;
    // No format has been accepted yet, so 320 is the width the driver started with: a refusal
    // leaves the current format in place.
    EXPECT_EQ(driver.format().biWidth, 320);
    ASSERT_TRUE(driver.setFormat(formatOf(1920, 1080, "YUY2")));
    EXPECT_EQ(driver.format().biSizeImage, 1920u * 1080 * 2);
    ASSERT_TRUE(driver.setFormat(formatOf(160, 120, nullptr)));
    // A row of 160 * 3 = 480 bytes is already a multiple of 4, so no padding adds to the size.
    EXPECT_EQ(driver.format().biSizeImage, 160u * 120 * 3);
}

TEST(TestPattern, TheLargeSizesAreOfferedAndDrawnInEveryPixelFormat)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    const auto settings = driver.dialogSettings(DriverDialog::Format);
    ASSERT_EQ(settings.size(), 2u);
    // A reference into settings, which must therefore outlive the loop.
    const auto& names = settings[0].choices;
    for (const auto& [w, h, name] : { std::tuple { 2560, 1440, "2560 x 1440" }, { 3840, 2160, "3840 x 2160" } }) {
        auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        for (int pixel = 0; pixel < 3; ++pixel) {
            SCOPED_TRACE(std::string(name) + " format " + std::to_string(pixel));
            // Values follow the order of the settings: first the index of the size, then that of
            // the pixel format.
            ASSERT_TRUE(driver.applyDialogSettings(DriverDialog::Format, { int(at - names.begin()), pixel }));
            ASSERT_EQ(driver.format().biWidth, w);
            ASSERT_EQ(driver.format().biHeight, h);
            std::vector<uint8_t> bytes;
            driver.render(6, bytes);
            ASSERT_LE(bytes.size(), driver.format().biSizeImage);
            QImage picture = frameToImage(driver.format(), bytes.data(), uint32_t(bytes.size()));
            ASSERT_EQ(picture.size(), QSize(w, h));
            // Frame 6 in the counter band at the top (its next-to-last cell white, the last grey), the white bar
            // below it at the left, the black one at the right.
            const int cell = w / 32;
            // The band has 32 cells, the lowest bit at the right. Frame 6 is binary 110, so bit 1
            // is white and bit 0 grey. At a width of 2560 a cell is 80 pixels, and x = 2440 is the
            // middle of the next-to-last one. The limits allow for rounding in YUY2 and MJPG.
            EXPECT_GE(qGreen(picture.pixel(w - cell - cell / 2, 0)), 240);
            EXPECT_LE(std::abs(qGreen(picture.pixel(w - 1, 0)) - 64), 8);
            EXPECT_GE(qGreen(picture.pixel(w / 32, h - 1)), 240);
            EXPECT_LE(qGreen(picture.pixel(w - w / 32, h - 1)), 16);
        }
    }
}

TEST(TestPattern, SourceDialogSettingsChangeThePicture)
{
    timing::VirtualClock clock;
    TestPatternDriver driver(clock);
    auto settings = driver.dialogSettings(DriverDialog::Source);
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].label, "Pattern");
    EXPECT_EQ(settings[1].label, "Brightness");
    // Frame 0 is drawn before and after the change, so the bars have not moved and the same pixel
    // can be compared.
    QImage before = renderAs(driver, nullptr, 0);
    ASSERT_TRUE(driver.applyDialogSettings(DriverDialog::Source, { 0, 100 }));
    QImage brighter = renderAs(driver, nullptr, 0);
    EXPECT_EQ(qRed(brighter.pixel(319, 239)), 255); // the black bar turns white at full brightness
    EXPECT_EQ(qRed(before.pixel(319, 239)), 0);
    EXPECT_FALSE(driver.applyDialogSettings(DriverDialog::Source, { 3, 50 }));
    ASSERT_TRUE(driver.applyDialogSettings(DriverDialog::Format, { 4, 1 })); // 640 x 480, YUY2
    // The dialog changes the current format by itself, with no call to setFormat.
    EXPECT_EQ(driver.format().biWidth, 640);
    EXPECT_EQ(driver.format().biCompression, records::makeFourCC("YUY2"));
}
