// The V4L2 driver against the kernel's own test driver, vivid: formats, inputs, frame rates, flagged and
// mistimed buffers, nodes that cannot be opened, unplugging and plugging back.

#include "DeviceSupport.h"
#include "platform/capwin/FrameConvert.h"
#include "platform/capwin/drivers/V4l2Driver.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace capwin;

namespace {

class VividTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from the webcam input at a known size, whatever the one before left behind.
        devices::v4l2ctl("-i 0");
        devices::v4l2ctl("-v width=640,height=360,pixelformat=YUYV");
        devices::setControl("wrap_timestamp=0");
        driver = std::make_unique<V4l2Driver>(clock, devices::vividNode());
        ASSERT_EQ(driver->connect().text(), "");
    }

    // The format dialog's choice whose text is `text`, or -1.
    int formatChoice(const std::string& text)
    {
        auto settings = driver->dialogSettings(DriverDialog::Format);
        if (settings.empty())
            return -1;
        auto& c = settings[0].choices;
        auto it = std::find(c.begin(), c.end(), text);
        return it == c.end() ? -1 : int(it - c.begin());
    }

    // Grabs one frame within two seconds.
    bool grabOne(DriverFrame& frame, uint32_t* droppedSum = nullptr)
    {
        const int64_t until = clock.nowMicros() + 2000000;
        while (clock.nowMicros() < until) {
            uint32_t dropped = 0;
            GrabResult r = driver->grab(frame, until, dropped);
            if (droppedSum)
                *droppedSum += dropped;
            if (r == GrabResult::Frame)
                return true;
            if (r == GrabResult::Error)
                return false;
        }
        return false;
    }

    timing::SystemClock clock;
    std::unique_ptr<V4l2Driver> driver;
};

TEST_F(VividTest, IsListedByCardName)
{
    auto nodes = findV4l2Devices();
    auto it = std::find_if(nodes.begin(), nodes.end(), [](auto& n) { return n.path == devices::vividNode(); });
    ASSERT_NE(it, nodes.end());
    EXPECT_EQ(it->name, "vivid");
    // Its output and metadata nodes are no capture devices.
    EXPECT_TRUE(std::none_of(nodes.begin(), nodes.end(), [](auto& n) { return n.path == "/dev/video1"; }));
    // It is told by its card and bus, which a reconnect follows; a node that has become another device is
    // refused, never recorded from in its place.
    EXPECT_EQ(it->id.busInfo, "platform:vivid-000");
    V4l2Driver same(clock, devices::vividNode(), it->id);
    EXPECT_EQ(same.connect().text(), "");
    V4l2Driver other(clock, devices::vividNode(), { "USB Camera", "usb-0000:00:14.0-1", 0 });
    EXPECT_EQ(other.connect().text(), "/dev/video0 is now vivid, not USB Camera: USB Camera is not plugged in.");
}

// The colour of vivid's eight 75% colour bars, across a row below its on-screen text.
std::vector<QRgb> barColours(const QImage& image)
{
    std::vector<QRgb> bars;
    const int y = image.height() * 3 / 4;
    for (int b = 0; b < 8; ++b)
        bars.push_back(image.pixel(image.width() * (2 * b + 1) / 16, y));
    return bars;
}

TEST_F(VividTest, EveryOfferedPixelFormatRecordsTheSamePicture)
{
    struct Case {
        const char* choice; // the format dialog's text
        const char* recordedAs; // the FOURCC the frames are recorded as ("" for RGB24)
        int tolerance; // per colour channel, against YUYV's picture
        bool grey;
    };
    const Case cases[] = {
        { "640 x 360 YUY2", "YUY2", 0, false },
        { "640 x 360 RGB 24", "", 8, false },
        { "640 x 360 UYVY", "YUY2", 2, false },
        { "640 x 360 NV12", "YUY2", 4, false },
        { "640 x 360 YU12", "YUY2", 4, false },
        { "640 x 360 RGB 565", "", 12, false },
        { "640 x 360 GREY", "YUY2", 12, true },
    };
    std::vector<QRgb> reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        int choice = formatChoice(c.choice);
        ASSERT_GE(choice, 0) << "not offered";
        ASSERT_EQ(driver->applyDialogSettings(DriverDialog::Format, { choice }).text(), "");
        auto f = driver->format();
        EXPECT_EQ(f.biWidth, 640);
        EXPECT_EQ(f.biHeight, 360);
        EXPECT_EQ(f.biCompression, *c.recordedAs ? records::makeFourCC(c.recordedAs) : records::BI_RGB);
        ASSERT_EQ(driver->startStreaming(66667, 4).text(), "");
        DriverFrame frame;
        ASSERT_TRUE(grabOne(frame)) << driver->grabError();
        EXPECT_EQ(frame.bytes, f.biSizeImage);
        QImage image = frameToImage(f, frame.data, frame.bytes);
        driver->stopStreaming();
        ASSERT_FALSE(image.isNull());
        auto bars = barColours(image);
        if (reference.empty()) {
            reference = bars;
            // The bars really are coloured, so a wrong plane order shows.
            EXPECT_NE(qRed(bars[1]), qBlue(bars[1]));
            continue;
        }
        for (size_t b = 0; b < bars.size(); ++b) {
            if (c.grey) {
                // Grey has no colour to compare, and vivid weighs its luma otherwise than its YUYV: the bars
                // keep their brightness order, from the reference's white.
                if (b == 0)
                    EXPECT_NEAR(qGray(bars[b]), qGray(reference[b]), c.tolerance);
                else
                    EXPECT_LT(qGray(bars[b]), qGray(bars[b - 1])) << "bar " << b;
                continue;
            }
            EXPECT_NEAR(qRed(bars[b]), qRed(reference[b]), c.tolerance) << "bar " << b;
            EXPECT_NEAR(qGreen(bars[b]), qGreen(reference[b]), c.tolerance) << "bar " << b;
            EXPECT_NEAR(qBlue(bars[b]), qBlue(reference[b]), c.tolerance) << "bar " << b;
        }
    }
}

// The size "Width/Height      : 720/576" that v4l2-ctl reads from the device.
std::pair<int, int> deviceSize()
{
    std::string out = devices::v4l2ctl("--get-fmt-video");
    auto at = out.find("Width/Height");
    int w = 0, h = 0;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + out.find(':', at) + 1, " %d/%d", &w, &h);
    return { w, h };
}

TEST_F(VividTest, ChangingTheInputRereadsTheFormat)
{
    auto settings = driver->dialogSettings(DriverDialog::Source);
    ASSERT_FALSE(settings.empty());
    ASSERT_EQ(settings[0].label, "Input");
    auto& inputs = settings[0].choices;
    auto tv = std::find(inputs.begin(), inputs.end(), "TV 0");
    ASSERT_NE(tv, inputs.end());
    std::vector<int> values;
    for (auto& s : settings)
        values.push_back(s.value);
    values[0] = int(tv - inputs.begin());
    ASSERT_EQ(driver->applyDialogSettings(DriverDialog::Source, values).text(), "");

    auto [w, h] = deviceSize();
    auto f = driver->format();
    EXPECT_EQ(f.biWidth, w);
    EXPECT_EQ(f.biHeight, h);
    EXPECT_NE(w, 640); // the TV input really has another size
    ASSERT_EQ(driver->startStreaming(0, 4).text(), "");
    DriverFrame frame;
    ASSERT_TRUE(grabOne(frame));
    EXPECT_EQ(frame.bytes, uint32_t(w * h * 2));
    EXPECT_EQ(f.biSizeImage, uint32_t(w * h * 2));
    // The format dialog preselects what the device now delivers.
    auto format = driver->dialogSettings(DriverDialog::Format);
    ASSERT_FALSE(format.empty());
    EXPECT_EQ(format[0].choices[size_t(format[0].value)], std::to_string(w) + " x " + std::to_string(h) + " YUY2");
}

TEST_F(VividTest, AsksForTheNearestFrameIntervalTheDeviceOffers)
{
    struct Case {
        uint32_t micros;
        const char* parm; // what the device then says it delivers
    };
    for (const auto& c : { Case { 33333, "(30/1)" }, Case { 66667, "(15/1)" }, Case { 40000, "(25/1)" } }) {
        SCOPED_TRACE(c.micros);
        ASSERT_EQ(driver->startStreaming(c.micros, 4).text(), "");
        std::string parm = devices::v4l2ctl("--get-parm");
        EXPECT_NE(parm.find(c.parm), std::string::npos) << parm;
        driver->stopStreaming();
    }
}

TEST_F(VividTest, BuffersFlaggedAsErrorsAreDroppedNotRecorded)
{
    // 5 frames a second, slow enough that the emulated machine loses none of its own; 16 buffers hold the frames
    // made while v4l2-ctl runs (up to 0.7 s on a busy host), so none is lost for want of one.
    ASSERT_EQ(driver->startStreaming(200000, 16).text(), "");
    DriverFrame frame;
    uint32_t dropped = 0;
    ASSERT_TRUE(grabOne(frame, &dropped));
    int frames = 0;
    for (int i = 0; i < 3; ++i) {
        // The flag marks a frame the device makes after v4l2-ctl has set it, which can come after several that
        // were already waiting; a second flag set before that frame is made would mark the same one. So each
        // flagged buffer is waited for (as its drop, carried by the next good frame) before the next is asked.
        devices::setControl("inject_v4l2_buf_flag_error=1");
        const uint32_t before = dropped;
        for (int j = 0; j < 15 && dropped == before; ++j, ++frames)
            ASSERT_TRUE(grabOne(frame, &dropped));
        EXPECT_EQ(dropped, before + 1) << "flagged buffer " << i + 1 << ", " << frames << " frames delivered";
    }
    EXPECT_EQ(dropped, 3u) << "in " << frames << " frames delivered";
}

TEST_F(VividTest, TimestampsThatJumpAreReplacedByTheArrivalTime)
{
    for (const char* wrap : { "wrap_timestamp=1", "wrap_timestamp=2" }) {
        SCOPED_TRACE(wrap);
        devices::setControl(wrap);
        ASSERT_EQ(driver->startStreaming(33333, 4).text(), "");
        int64_t previous = 0;
        for (int i = 0; i < 10; ++i) {
            DriverFrame frame;
            ASSERT_TRUE(grabOne(frame));
            int64_t now = clock.nowMicros();
            EXPECT_LE(frame.timeMicros, now);
            EXPECT_GT(frame.timeMicros, now - 1000000) << "frame " << i;
            EXPECT_GT(frame.timeMicros, previous) << "frame " << i;
            previous = frame.timeMicros;
        }
        driver->stopStreaming();
    }
}

TEST(VividNodes, ANodeThatCannotBeOpenedIsListedWithTheReason)
{
    struct stat before { };
    ASSERT_EQ(::stat(devices::vividNode().c_str(), &before), 0);
    ASSERT_EQ(::chmod(devices::vividNode().c_str(), 0600), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // A user outside the video group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        std::string seen;
        for (const auto& n : findV4l2Devices())
            if (n.path == devices::vividNode())
                seen = n.name;
        (void)!::write(fds[1], seen.data(), seen.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    char text[512] {};
    ssize_t n = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(devices::vividNode().c_str(), before.st_mode & 07777);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string name(text, size_t(std::max<ssize_t>(n, 0)));
    EXPECT_NE(name.find("no permission: add yourself to the video group"), std::string::npos) << name;
}

// Last of all (the runner orders it so): the device goes and comes back.
TEST_F(VividTest, UnpluggedWhileStreamingThenPluggedBack)
{
    ASSERT_EQ(driver->startStreaming(33333, 4).text(), "");
    DriverFrame frame;
    ASSERT_TRUE(grabOne(frame));
    ASSERT_TRUE(devices::unplugVivid());
    GrabResult r = GrabResult::NotReady;
    for (int i = 0; i < 100 && r != GrabResult::Error; ++i) {
        uint32_t dropped = 0;
        r = driver->grab(frame, clock.nowMicros() + 20000, dropped);
    }
    EXPECT_EQ(r, GrabResult::Error);
    EXPECT_NE(driver->grabError().find("stopped delivering frames"), std::string::npos) << driver->grabError();
    driver.reset();
    ASSERT_TRUE(devices::replugVivid());

    auto again = std::make_unique<V4l2Driver>(clock, devices::vividNode());
    ASSERT_EQ(again->connect().text(), "");
    ASSERT_EQ(again->startStreaming(33333, 4).text(), "");
    driver = std::move(again);
    ASSERT_TRUE(grabOne(frame));
}

} // namespace
