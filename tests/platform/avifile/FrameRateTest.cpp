// The rate a video stream states for the frame period a recording asked for, and what readers make of it.

#include "platform/avifile/FrameRate.h"

#include "Helpers.h"

#include <gtest/gtest.h>

using namespace avitest;
using avifile::streamRateForPeriod;

TEST(FrameRate, PeriodsOfWholeHalfAndNtscRatesGiveThoseRatesExactly)
{
    struct Case {
        uint32_t period;
        uint32_t rate, scale; // dwRate, dwScale
    };
    for (const Case& c : {
             Case { 33333, 3000000, 100000 }, // 30/1
             Case { 40000, 1000000, 40000 }, // 25/1
             Case { 33367, 3000000, 100100 }, // 30000/1001
             Case { 41708, 3000000, 125125 }, // 24000/1001
             Case { 16683, 3000000, 50050 }, // 60000/1001
             Case { 41667, 3000000, 125000 }, // 24/1
             Case { 133333, 3000000, 400000 }, // 15/2
             Case { 1000000, 1000000, 1000000 }, // 1/1: a time lapse asks for a frame a second
             Case { 1000, 1000000, 1000 }, // 1000/1
             Case { 33334, 1000000, 33334 }, // no rate of those kinds: as asked
             Case { 3000000, 1000000, 3000000 }, // a frame every 3 s
             Case { 0, 1000000, 0 },
         }) {
        SCOPED_TRACE(c.period);
        const auto r = streamRateForPeriod(c.period);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.scale, c.scale);
        // Whatever the rate, the period read back from it is the one asked for.
        if (c.period) {
            EXPECT_EQ(uint32_t(1e6 * r.scale / r.rate + 0.5), c.period);
        }
    }
}

// ffprobe reduces the stated fraction: its stream rate and average rate are the exact ones.
TEST(FrameRate, ReadersSeeTheExactFraction)
{
    if (!haveTool("ffprobe"))
        FAIL() << "ffprobe is needed (Debian package ffmpeg; scripts/install-deps installs it)";
    ScratchDir dir;
    for (auto [period, expected] : { std::pair { 33333u, "30/1" }, std::pair { 33367u, "30000/1001" } }) {
        SCOPED_TRACE(expected);
        const auto rate = streamRateForPeriod(period);
        const auto path = dir.file("rate.avi");
        {
            auto opened = avifile::File::open(path, avifile::Mode::Create);
            ASSERT_TRUE(opened) << opened.error();
            auto v = opened.value()->createStream(videoInfo(32, 16, rate.rate, rate.scale));
            const auto f = yuy2Format(32, 16);
            ASSERT_EQ(v->setFormat(0, &f, sizeof f), platform::Code::Ok);
            std::vector<uint8_t> frame(32 * 16 * 2, 0x80);
            for (int i = 0; i < 30; ++i)
                ASSERT_EQ(
                    v->write(i, 1, frame.data(), int32_t(frame.size()), records::AVIIF_KEYFRAME), platform::Code::Ok);
        }
        const QJsonObject s = mediatools::ffprobeJson(
            "-show_entries stream=r_frame_rate,avg_frame_rate,time_base -of json " + mediatools::quoted(path))
                                  .value("streams")
                                  .toArray()
                                  .at(0)
                                  .toObject();
        EXPECT_EQ(s.value("r_frame_rate").toString(), expected);
        EXPECT_EQ(s.value("avg_frame_rate").toString(), expected);
    }
}
