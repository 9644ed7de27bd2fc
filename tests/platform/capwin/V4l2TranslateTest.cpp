/*
 * Checks the translation between V4L2's structures and the headers, dialog settings and frames the
 * capture code works with. The tests fill the kernel's structures by hand, so they need no device.
 * They follow the course of a capture: which nodes to list, which formats, sizes, controls and
 * rates to offer, then how a buffer becomes a frame with a time and a count of lost frames. The
 * functions under test get what they need as arguments, including the current time and the
 * previous frame's time or sequence.
 */
#include "platform/capwin/drivers/V4l2Translate.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace capwin;

namespace {

// Answers of VIDIOC_QUERYCAP as a USB webcam gives them: one node for video, one for metadata.
v4l2_capability capability(const char* card, uint32_t version, uint32_t deviceCaps)
{
    // Zeroed first, so that the fields not set below are 0 and the short names end in NUL.
    v4l2_capability cap {};
    std::strncpy(reinterpret_cast<char*>(cap.driver), "uvcvideo", sizeof cap.driver);
    std::strncpy(reinterpret_cast<char*>(cap.card), card, sizeof cap.card);
    cap.version = version;
    // These flags describe the whole device and are the same for both nodes. V4L2_CAP_DEVICE_CAPS
    // says that device_caps is valid, and that field alone tells the video node from the metadata
    // node.
    cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT
        | V4L2_CAP_DEVICE_CAPS;
    cap.device_caps = deviceCaps;
    return cap;
}

// A sizeimage of 0 plays a device that states no size, which leaves the translation to work it out
// from width and height.
v4l2_pix_format pix(uint32_t w, uint32_t h, uint32_t pf, uint32_t sizeimage = 0)
{
    v4l2_pix_format p {};
    p.width = w;
    p.height = h;
    p.pixelformat = pf;
    p.sizeimage = sizeimage;
    return p;
}

} // namespace

TEST(V4l2Translate, OnlyVideoCaptureNodesWithStreamingAreListed)
{
    auto video = capability("HD Pro Webcam C920", 0x060100, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
    auto meta = capability("HD Pro Webcam C920", 0x060100, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
    // Captures video but offers only read and write, without the streaming the listing asks for.
    auto readOnly = capability("Old grabber", 0x040000, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE);
    EXPECT_TRUE(v4l2::isVideoCaptureNode(video));
    EXPECT_FALSE(v4l2::isVideoCaptureNode(meta));
    EXPECT_FALSE(v4l2::isVideoCaptureNode(readOnly));
    // A driver without device caps answers for the whole device.
    auto old = video;
    // Without V4L2_CAP_DEVICE_CAPS the zero in device_caps means nothing, and the node must not be
    // turned away because of it.
    old.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    old.device_caps = 0;
    EXPECT_TRUE(v4l2::isVideoCaptureNode(old));

    EXPECT_EQ(v4l2::cardName(video), "HD Pro Webcam C920");
    // The version holds one number in each byte: 0x060100 is 6, 1, 0.
    EXPECT_EQ(v4l2::versionText(video), "Version: 6.1.0");
    v4l2_capability full = video; // a card name that fills the field has no NUL
    std::memset(full.card, 'x', sizeof full.card);
    // The card field is 32 bytes long, and the name must stop at its end even without a
    // terminator.
    EXPECT_EQ(v4l2::cardName(full), std::string(32, 'x'));
}

TEST(V4l2Translate, PixelFormatsBecomeBitmapHeaders)
{
    auto yuyv = v4l2::bitmapFormat(pix(640, 480, V4L2_PIX_FMT_YUYV, 614400));
    ASSERT_TRUE(yuyv);
    EXPECT_EQ(yuyv->biCompression, records::makeFourCC("YUY2"));
    EXPECT_EQ(yuyv->biBitCount, 16);
    EXPECT_EQ(yuyv->biSizeImage, 614400u);
    auto mjpg = v4l2::bitmapFormat(pix(1280, 720, V4L2_PIX_FMT_MJPEG, 1843789));
    ASSERT_TRUE(mjpg);
    EXPECT_EQ(mjpg->biCompression, records::makeFourCC("MJPG"));
    // The length of a JPEG frame does not follow from its width and height, so the device's own
    // figure is kept.
    EXPECT_EQ(mjpg->biSizeImage, 1843789u);
    auto bgr = v4l2::bitmapFormat(pix(322, 240, V4L2_PIX_FMT_BGR24));
    ASSERT_TRUE(bgr);
    EXPECT_EQ(bgr->biCompression, records::BI_RGB);
    // 322 * 3 = 966 bytes, rounded up to 968.
    EXPECT_EQ(bgr->biSizeImage, 968u * 240); // rows padded to 4 bytes
    // The other YUV and grey formats are recorded as YUY2, RGB565 as RGB24; an odd width has no YUY2 form.
    for (uint32_t pf : { V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_GREY }) {
        auto f = v4l2::bitmapFormat(pix(640, 480, pf));
        ASSERT_TRUE(f) << v4l2::pixelFormatName(pf);
        EXPECT_EQ(f->biCompression, records::makeFourCC("YUY2"));
        // This is the size after conversion, not the device's: an NV12 frame takes 460800 bytes at
        // 640 x 480, its YUY2 form 614400.
        EXPECT_EQ(f->biSizeImage, 640u * 480 * 2);
        // YUY2 stores two pixels together with one pair of colour values, so 641 pixels do not
        // divide into pairs.
        EXPECT_FALSE(v4l2::bitmapFormat(pix(641, 480, pf)));
    }
    auto rgb565 = v4l2::bitmapFormat(pix(322, 240, V4L2_PIX_FMT_RGB565));
    ASSERT_TRUE(rgb565);
    EXPECT_EQ(rgb565->biCompression, records::BI_RGB);
    EXPECT_EQ(rgb565->biSizeImage, 968u * 240);
    // Raw Bayer data has no translation, and a width of 0 is refused even for a format that has
    // one.
    EXPECT_FALSE(v4l2::bitmapFormat(pix(640, 480, V4L2_PIX_FMT_SBGGR8)));
    EXPECT_FALSE(v4l2::bitmapFormat(pix(0, 480, V4L2_PIX_FMT_YUYV)));
    // The way back, from a header to the format to ask the device for.
    EXPECT_EQ(v4l2::pixelFormatFor(*yuyv), V4L2_PIX_FMT_YUYV);
    EXPECT_EQ(v4l2::pixelFormatFor(*bgr), V4L2_PIX_FMT_BGR24);
}

TEST(V4l2Translate, FrameSizeAnswersBecomeChoices)
{
    std::vector<v4l2_frmsizeenum> discrete(2);
    discrete[0].type = discrete[1].type = V4L2_FRMSIZE_TYPE_DISCRETE;
    discrete[0].discrete = { 640, 480 };
    discrete[1].discrete = { 1280, 720 };
    auto d = v4l2::sizeChoices(V4L2_PIX_FMT_YUYV, discrete);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].text(), "1280 x 720 YUY2");

    // A stepwise range (as vivid answers): the usual sizes that lie on its steps.
    v4l2_frmsizeenum step {};
    step.type = V4L2_FRMSIZE_TYPE_STEPWISE;
    // Least, greatest and step, for the width and then for the height. 352 x 288 fits, as 352 =
    // 320 + 32 and 288 = 240 + 3 * 16. A size like 800 x 600 does not, because 600 - 240 = 360 is
    // no multiple of 16.
    step.stepwise = { 320, 1280, 32, 240, 720, 16 };
    std::vector<std::string> texts;
    for (const auto& c : v4l2::sizeChoices(V4L2_PIX_FMT_MJPEG, { step }))
        texts.push_back(c.text());
    EXPECT_EQ(
        texts, (std::vector<std::string> { "320 x 240 MJPG", "352 x 288 MJPG", "640 x 480 MJPG", "1280 x 720 MJPG" }));
}

// A control becomes a range or a list of choices, and carries the control's id so that a change
// can be matched to it. Controls that are disabled, or that are buttons without a value, give no
// setting.
TEST(V4l2Translate, ControlsBecomeDialogSettings)
{
    v4l2_queryctrl brightness {};
    brightness.id = V4L2_CID_BRIGHTNESS;
    brightness.type = V4L2_CTRL_TYPE_INTEGER;
    std::strcpy(reinterpret_cast<char*>(brightness.name), "Brightness");
    brightness.minimum = 0;
    brightness.maximum = 255;
    brightness.step = 1;
    auto b = v4l2::controlSetting(brightness, 128, {});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->setting.kind, DriverSetting::Kind::Range);
    EXPECT_EQ(b->setting.label, "Brightness");
    EXPECT_EQ(b->setting.value, 128);
    EXPECT_EQ(b->setting.id, int(V4L2_CID_BRIGHTNESS));

    v4l2_queryctrl power {};
    power.id = V4L2_CID_POWER_LINE_FREQUENCY;
    power.type = V4L2_CTRL_TYPE_MENU;
    std::strcpy(reinterpret_cast<char*>(power.name), "Power Line Frequency");
    power.minimum = 0;
    power.maximum = 2;
    std::vector<v4l2_querymenu> menu(2); // entry 1 missing, as drivers may answer
    menu[0].id = menu[1].id = power.id;
    menu[0].index = 0;
    std::strcpy(reinterpret_cast<char*>(menu[0].name), "Disabled");
    menu[1].index = 2;
    std::strcpy(reinterpret_cast<char*>(menu[1].name), "60 Hz");
    auto p = v4l2::controlSetting(power, 2, menu);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->setting.choices, (std::vector<std::string> { "Disabled", "60 Hz" }));
    // The setting's value is a position in choices, not the device's index. With entry 1 missing,
    // the device's 2 is at position 1, and menuIndexes[1] leads back to 2.
    EXPECT_EQ(p->setting.value, 1);
    EXPECT_EQ(p->menuIndexes, (std::vector<int> { 0, 2 }));

    auto disabled = brightness;
    disabled.flags = V4L2_CTRL_FLAG_DISABLED;
    EXPECT_FALSE(v4l2::controlSetting(disabled, 0, {}));
    auto button = brightness;
    button.type = V4L2_CTRL_TYPE_BUTTON;
    EXPECT_FALSE(v4l2::controlSetting(button, 0, {}));
}

TEST(V4l2Translate, OtherPixelFormatsAreConvertedInOnePass)
{
    // 2x2 frames (4x2 for the 4:2:0 ones): each source sample is a distinct number, so a wrong plane or order shows.
    auto header = [](int32_t w, int32_t h, uint32_t compression) {
        // Leaves the bit count and image size unset; these tests describe a frame by its width,
        // height and compression.
        records::BITMAPINFOHEADER f;
        f.biWidth = w;
        f.biHeight = h;
        f.biCompression = compression;
        return f;
    };
    const auto yuy2 = header(2, 2, records::makeFourCC("YUY2"));
    const auto yuy2Wide = header(4, 2, records::makeFourCC("YUY2"));
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        uint32_t pixelformat;
        records::BITMAPINFOHEADER format;
        // Length of a line in the source, which may differ from that of the finished frame: NV12
        // has 4 bytes a line here, its YUY2 form 8.
        uint32_t bytesPerLine;
        Bytes data;
        Bytes expected;
    };
    // GREY maps 0 to 255 onto 16 to 235 and rounds: 200 gives 16 + 200 * 219 / 255 = 187.8, so
    // 188. In the complete NV12 and YU12 cases the first colour pair, 50 and 60, serves pixels 1
    // and 2 of the upper row and 5 and 6 of the lower one. In the RGB565 case blue and white, the
    // lower row, come first in the result.
    const Case cases[] = {
        { "UYVY swaps luma and chroma", V4L2_PIX_FMT_UYVY, yuy2, 4, { 1, 2, 3, 4, 5, 6, 7, 8 },
            { 2, 1, 4, 3, 6, 5, 8, 7 } },
        { "GREY is scaled to video range, with neutral chroma", V4L2_PIX_FMT_GREY, yuy2, 2, { 0, 128, 200, 255 },
            { 16, 0x80, 126, 0x80, 188, 0x80, 235, 0x80 } },
        // Y plane (lines of 4), then U V pairs for both rows.
        { "NV12 shares its chroma line between two rows", V4L2_PIX_FMT_NV12, yuy2Wide, 4,
            { 1, 2, 3, 4, 5, 6, 7, 8, 50, 60, 51, 61 }, { 1, 50, 2, 60, 3, 51, 4, 61, 5, 50, 6, 60, 7, 51, 8, 61 } },
        { "YU12 (I420): U plane, then V plane", V4L2_PIX_FMT_YUV420, yuy2Wide, 4,
            { 1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 60, 61 }, { 1, 50, 2, 60, 3, 51, 4, 61, 5, 50, 6, 60, 7, 51, 8, 61 } },
        { "NV12 without its chroma plane is black", V4L2_PIX_FMT_NV12, yuy2Wide, 4, { 1, 2, 3, 4, 5, 6, 7, 8 },
            { 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80 } },
        // Pure red, green, blue and white, little-endian 5-6-5; RGB24 rows bottom-up in B G R with padding.
        { "RGB565 widens to RGB24", V4L2_PIX_FMT_RGB565, header(2, 2, records::BI_RGB), 4,
            { 0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00, 0xff, 0xff },
            { 255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a stray byte, which shows whether old content is replaced rather than added
        // to.
        Bytes out { 99 };
        v4l2::copyFrame(c.pixelformat, c.format, c.bytesPerLine, c.data.data(), c.data.size(), out);
        EXPECT_EQ(out, c.expected);
    }

    // The frame buffer is reused: rows a short frame leaves out are black, not the last frame's.
    Bytes out;
    const Bytes full { 1, 2, 3, 4, 5, 6, 7, 8 };
    v4l2::copyFrame(V4L2_PIX_FMT_YUYV, yuy2, 4, full.data(), full.size(), out);
    // The same buffer again, with only 4 of the 8 bytes: the first row is copied, and the second
    // must turn black (0x10, 0x80) instead of keeping 5, 6, 7, 8.
    v4l2::copyFrame(V4L2_PIX_FMT_YUYV, yuy2, 4, full.data(), 4, out);
    EXPECT_EQ(out, (Bytes { 1, 2, 3, 4, 0x10, 0x80, 0x10, 0x80 }));
}

// A timestamp is kept if it is monotonic, not ahead of now, not long past and not before the
// previous frame; otherwise the frame gets the current time.
TEST(V4l2Translate, TimestampsAreBelievedOnlyWhenMonotonicAndNearNow)
{
    const int64_t now = 100'000'000; // 100 s of uptime
    struct Case {
        const char* name;
        uint32_t flags;
        timeval tv;
        // Time of the frame before, in microseconds. With 0 it sets no bound on these timestamps.
        int64_t previous;
        int64_t expected;
    };
    const uint32_t mono = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // In the first case 99 s and 970000 us make 99'970'000, which is after the previous 99'900'000
    // and before now, so it stands. In the case before the previous frame, 99'950'000 is less than
    // 99'960'000; falling back to now keeps the times rising.
    const Case cases[] = {
        { "a frame taken 30 ms ago", mono, { 99, 970000 }, 99'900'000, 99'970'000 },
        { "no timestamp kind", V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN, { 99, 970000 }, 0, now },
        { "a copied timestamp", V4L2_BUF_FLAG_TIMESTAMP_COPY, { 99, 970000 }, 0, now },
        { "wrapped to near the end of 64 bits", mono, { 9223372036, 854775 }, 0, now },
        { "wrapped to near the end of 32 bits", mono, { 4294, 967295 }, 0, now },
        { "from long ago", mono, { 10, 0 }, 0, now },
        { "before the previous frame", mono, { 99, 950000 }, 99'960'000, now },
        { "a little ahead of the clock", mono, { 100, 50000 }, 0, now },
    };
    for (const auto& c : cases)
        EXPECT_EQ(v4l2::frameTimeMicros(c.flags, c.tv, now, c.previous), c.expected) << c.name;
}

TEST(V4l2Translate, TheNearestOfferedFrameIntervalIsAskedFor)
{
    // Pairs are numerator and denominator of a duration in seconds, so { 1, 30 } lasts 33333 us.
    auto discrete = [](std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
        std::vector<v4l2_frmivalenum> out;
        for (auto [n, d] : list) {
            v4l2_frmivalenum e {};
            e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e.discrete = { n, d };
            out.push_back(e);
        }
        return out;
    };
    // vivid's webcam at 640x360.
    const auto vivid = discrete({ { 1, 60 }, { 1, 50 }, { 1, 40 }, { 1, 30 }, { 1, 25 }, { 1, 15 }, { 1, 10 } });
    auto fract = [](std::optional<v4l2_fract> f) {
        return f ? std::to_string(f->numerator) + "/" + std::to_string(f->denominator) : std::string("none");
    };
    // Nearness is measured between durations: 1/40 is 25000 us, 8333 away, while 1/30 is less than
    // 1 us away.
    EXPECT_EQ(fract(v4l2::nearestInterval(33333, vivid)), "1/30"); // not 1/40, the next below 33333 us
    EXPECT_EQ(fract(v4l2::nearestInterval(66667, vivid)), "1/15");
    EXPECT_EQ(fract(v4l2::nearestInterval(1000000, vivid)), "1/10"); // slower than any: the slowest
    EXPECT_EQ(fract(v4l2::nearestInterval(36667, discrete({ { 1, 30 }, { 2, 55 } }))), "2/55"); // equally near: shorter
    // With no intervals listed there is nothing to choose, and the result is empty.
    EXPECT_EQ(fract(v4l2::nearestInterval(33333, {})), "none");

    v4l2_frmivalenum range {};
    range.type = V4L2_FRMIVAL_TYPE_STEPWISE;
    range.stepwise = { { 1, 60 }, { 1, 5 }, { 1, 1000 } }; // 16.7 ms to 200 ms in 1 ms steps
    // The least interval is 16667 us. From there to 40000 is 23333, nearest to 23 steps of 1000,
    // and 16667 + 23000 = 39667.
    EXPECT_EQ(fract(v4l2::nearestInterval(40000, { range })), "39667/1000000"); // on a step from the least
    // A request shorter than the range gets the least interval.
    EXPECT_EQ(fract(v4l2::nearestInterval(1000, { range })), "16667/1000000");
}

TEST(V4l2Translate, TheFormatDialogSaysWhichRateTheDeviceDelivers)
{
    // 33333 us and 1/30 s differ by a fraction of a microsecond, which must still count as the
    // rate asked for.
    EXPECT_EQ(v4l2::frameRateNote(33333, v4l2_fract { 1, 30 }),
        "Frame rate: the device delivers the 30.000 frames a second asked for.");
    EXPECT_EQ(v4l2::frameRateNote(33367, v4l2_fract { 1, 40 }),
        "Frame rate: 29.970 frames a second asked for; at this size the device delivers 40.000, the nearest it "
        "offers.");
    // An empty interval is what nearestInterval gives for an empty list.
    EXPECT_EQ(v4l2::frameRateNote(66667, std::nullopt),
        "Frame rate: 15.000 frames a second asked for; the device lists no rates of its own.");
}

TEST(V4l2Translate, NodesThatCannotBeOpenedSayWhy)
{
    EXPECT_EQ(v4l2::openFailureReason(EACCES), "no permission: add yourself to the video group");
    EXPECT_EQ(v4l2::openFailureReason(EBUSY), "in use by another program");
    // Errors without a wording of their own end in the system's text for the code.
    EXPECT_EQ(v4l2::openFailureReason(EIO), "cannot be opened: Input/output error");
}

TEST(V4l2Translate, SequenceGapsCountDroppedFrames)
{
    EXPECT_EQ(v4l2::droppedBetween(10, 11), 0u);
    // Between 10 and 14 lie 11, 12 and 13. The loss is the difference less one, and two equal
    // numbers must give 0 instead of going below it.
    EXPECT_EQ(v4l2::droppedBetween(10, 14), 3u);
    // Unsigned subtraction gives 2 across the wrap, so one frame, number 0, was lost.
    EXPECT_EQ(v4l2::droppedBetween(0xffffffffu, 1), 1u); // the counter wraps
    EXPECT_EQ(v4l2::droppedBetween(10, 10), 0u);
    // Taken as unsigned, 5 - 10 would be a gap of over four thousand million; a step backwards has
    // to be told apart from a wrap.
    EXPECT_EQ(v4l2::droppedBetween(10, 5), 0u); // a restarted stream is no loss
    EXPECT_EQ(v4l2::timestampMicros({ 12, 345678 }), 12345678);
    // A gap counts only as far as the time between the frames agrees (a loopback camera's first buffer after
    // STREAMON has an old sequence, the next the writer's count).
    EXPECT_EQ(v4l2::droppedBetween(7, 4697, 33333, 33333), 0u);
    // The sequence alone would claim 4689 lost frames, but ten intervals have room for only nine
    // between the two.
    EXPECT_EQ(v4l2::droppedBetween(7, 4697, 10 * 33333, 33333), 9u);
    EXPECT_EQ(v4l2::droppedBetween(7, 10, 10 * 33333, 33333), 2u); // the sequence bounds it too
    // 45000 us is 1.35 intervals, which rounds to one, so nothing fits in between.
    EXPECT_EQ(v4l2::droppedBetween(7, 10, 45000, 33333), 0u); // jitter is no loss
    EXPECT_EQ(v4l2::droppedBetween(7, 10, 0, 0), 2u); // rate unknown: the sequence alone
}

TEST(V4l2Translate, DeviceBuffersBecomeFullFramesWithoutReadingPastTheirData)
{
    auto header = [](int32_t w, int32_t h, uint32_t compression) {
        records::BITMAPINFOHEADER f;
        f.biWidth = w;
        f.biHeight = h;
        f.biCompression = compression;
        return f;
    };
    const auto yuy2 = header(2, 2, records::makeFourCC("YUY2"));
    const auto rgb = header(2, 2, records::BI_RGB); // rows of 6 bytes, 8 with padding, bottom-up
    using Bytes = std::vector<uint8_t>;
    // One device buffer and the frame it must become. The result has the full size of the format
    // even where the data falls short; MJPG, which has no fixed size, keeps the length it came
    // with.
    struct Case {
        const char* name;
        records::BITMAPINFOHEADER format;
        uint32_t bytesPerLine;
        Bytes data; // exactly the bytes the device said it used
        Bytes expected;
    };
    // A row that is only partly there turns black as a whole: 6 bytes of YUY2 fill the first row,
    // and the 5 and 6 left over are not used. In the short RGB24 frame the missing second line is
    // the first row of the result, because rows run bottom-up. A stated line length of 3 cannot
    // hold a row of 6 bytes, so the row's own length is used.
    const Case cases[] = {
        { "YUY2 lines padded by the device", yuy2, 6, { 1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0 },
            { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "YUY2 frame shorter than its size", yuy2, 4, { 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 4, 0x10, 0x80, 0x10, 0x80 } },
        { "YUY2 with no bytes used", yuy2, 4, {}, { 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80 } },
        { "RGB24 turned bottom-up", rgb, 6, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
            { 7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0 } },
        { "RGB24 line length shorter than a row", rgb, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 },
            { 7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0 } },
        { "RGB24 frame shorter than its size", rgb, 6, { 1, 2, 3, 4, 5, 6, 7, 8 },
            { 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0 } },
        { "MJPG as it came", header(2, 2, records::makeFourCC("MJPG")), 0, { 0xff, 0xd8, 0xff, 0xd9 },
            { 0xff, 0xd8, 0xff, 0xd9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out { 99 };
        // Picks the device format that matches the header, so these cases test line lengths, row
        // order and missing data rather than conversion.
        uint32_t pf = c.format.biCompression == records::BI_RGB     ? V4L2_PIX_FMT_BGR24
            : c.format.biCompression == records::makeFourCC("YUY2") ? V4L2_PIX_FMT_YUYV
                                                                    : V4L2_PIX_FMT_MJPEG;
        v4l2::copyFrame(pf, c.format, c.bytesPerLine, c.data.data(), c.data.size(), out);
        EXPECT_EQ(out, c.expected);
    }
}
