/*
 * Compresses synthetic pictures to MJPEG and decodes them with two decoders to check orientation,
 * colours, range and quality. MjpegChoice keeps a compressor open for the length of a test,
 * compressOne runs a one-frame sequence on it, and compressWith does the same after writing
 * encoder options into the record's state word. The strip tests encode one picture whole and
 * split, and require identical pixels from the same decoder. Other tests cover the formats
 * accepted and refused, the quality scale, the packing of the options and how many strips a frame
 * is cut into.
 */
#include "Pictures.h"
#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>

using namespace codec;
using namespace codectest;
using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

namespace {

// A chosen MJPEG compressor, as the chooser leaves the record.
struct MjpegChoice {
    COMPVARS cv;
    // Quality is on the record's 0 to 10000 scale, so the default of 9000 asks for JPEG quality
    // 90.
    explicit MjpegChoice(int32_t quality = 9000)
    {
        cv.cbSize = sizeof cv;
        cv.dwFlags = ICMF_COMPVARS_VALID;
        cv.fccType = ICTYPE_VIDEO;
        cv.fccHandler = FOURCC_MJPG;
        // The result is not checked here. If opening fails, hic is 0, no sequence can start and
        // compressOne returns an empty vector.
        cv.hic = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG);
        cv.lQ = quality;
    }
    ~MjpegChoice() { ICCompressorFree(&cv); }
};

BITMAPINFO info(const BITMAPINFOHEADER& h)
{
    // Value-initialised, so the colour entries after the header are zero rather than stray stack
    // bytes.
    BITMAPINFO bi {};
    bi.bmiHeader = h;
    return bi;
}

// Compresses one frame; returns its bytes (copied), empty on failure.
std::vector<uint8_t> compressOne(COMPVARS& cv, const BITMAPINFOHEADER& format, const std::vector<uint8_t>& bits)
{
    BITMAPINFO in = info(format);
    if (!ICSeqCompressFrameStart(&cv, &in))
        return {};
    bool key = false;
    int32_t size = 0;
    auto* data = static_cast<const uint8_t*>(ICSeqCompressFrame(&cv, 0, bits.data(), &key, &size));
    std::vector<uint8_t> out;
    // A frame not marked as a key frame counts as a failure too, since each MJPEG frame stands
    // alone.
    if (data && key && size > 0)
        out.assign(data, data + size);
    // Must come after the copy above, because End gives up the buffer that data points into.
    ICSeqCompressFrameEnd(&cv);
    return out;
}

} // namespace

TEST(MjpegFormat, OutputFormatForEachInputTheDriversDeliver)
{
    struct Case {
        const char* name;
        BITMAPINFOHEADER in;
    };
    BITMAPINFOHEADER rgb32 = rgb24Format(160, 120);
    rgb32.biBitCount = 32;
    const Case cases[] = {
        { "RGB24 bottom-up", rgb24Format(320, 240) },
        { "RGB24 top-down", rgb24Format(322, -240) },
        { "RGB32", rgb32 },
        { "YUY2", yuy2Format(1280, 720) },
    };
    MjpegChoice choice;
    ASSERT_NE(choice.cv.hic, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO in = info(c.in);
        // With a null output the message returns the size the format needs; the second call below
        // fills a buffer of that size.
        int32_t size = ICSendMessage(choice.cv.hic, ICM_COMPRESS_GET_FORMAT, &in, nullptr);
        ASSERT_EQ(size, 40);
        // The 0xCC fill makes a field the compressor leaves unwritten stand out, where a zeroed
        // buffer could hide it.
        std::vector<uint8_t> buffer(size, 0xCC);
        auto* out = reinterpret_cast<BITMAPINFO*>(buffer.data());
        ASSERT_EQ(ICSendMessage(choice.cv.hic, ICM_COMPRESS_GET_FORMAT, &in, out), ICERR_OK);
        BITMAPINFOHEADER h;
        std::memcpy(&h, buffer.data(), sizeof h);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biCompression, records::makeFourCC("MJPG"));
        EXPECT_EQ(h.biWidth, c.in.biWidth);
        EXPECT_EQ(h.biHeight, std::abs(c.in.biHeight)); // JPEG frames are upright
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 24);
        // Room for any frame: at least the uncompressed 4:2:2 picture.
        EXPECT_GE(h.biSizeImage, uint32_t(c.in.biWidth * std::abs(c.in.biHeight) * 2));
    }
}

TEST(MjpegFormat, DeclinesWhatItCannotCompress)
{
    // h is a by-value copy, so base stays usable and each case built this way differs from it in a
    // single field.
    auto with = [](BITMAPINFOHEADER h, auto change) {
        change(h);
        return h;
    };
    const BITMAPINFOHEADER base = rgb24Format(64, 48);
    // Two cases are less obvious. YUY2 stores pixels in pairs that share their colour samples, so
    // a width of 63 leaves half a pair. INT32_MIN has no positive counterpart in 32 bits, so such
    // a height cannot be turned upright by negating it.
    const std::pair<const char*, BITMAPINFOHEADER> cases[] = {
        { "already MJPEG", with(base, [](auto& h) { h.biCompression = FOURCC_MJPG; }) },
        { "8-bit palette", with(base, [](auto& h) { h.biBitCount = 8; }) },
        { "16-bit RGB", with(base, [](auto& h) { h.biBitCount = 16; }) },
        { "YUY2 odd width", yuy2Format(63, 48) },
        { "zero width", with(base, [](auto& h) { h.biWidth = 0; }) },
        { "negative width", with(base, [](auto& h) { h.biWidth = -64; }) },
        { "zero height", with(base, [](auto& h) { h.biHeight = 0; }) },
        { "too wide", with(base, [](auto& h) { h.biWidth = MjpegMaxDimension + 2; }) },
        { "most negative height", with(base, [](auto& h) { h.biHeight = INT32_MIN; }) },
        { "short header", with(base, [](auto& h) { h.biSize = 12; }) },
    };
    MjpegChoice choice;
    for (const auto& [name, header] : cases) {
        SCOPED_TRACE(name);
        BITMAPINFO in = info(header);
        // The size query and the sequence start must refuse the same formats, and a refused start
        // leaves no output format in the record.
        EXPECT_EQ(ICCompressGetFormatSize(choice.cv.hic, &in), ICERR_BADFORMAT);
        EXPECT_FALSE(ICSeqCompressFrameStart(&choice.cv, &in));
        EXPECT_EQ(seqOutputFormat(choice.cv), nullptr);
    }
    BITMAPINFO in = info(base);
    // A missing input format is a bad parameter even with a valid handle, and handle 0 is a bad
    // handle even with a valid format.
    EXPECT_EQ(ICCompressGetFormat(choice.cv.hic, nullptr, nullptr), ICERR_BADPARAM);
    EXPECT_EQ(ICCompressGetFormat(0, &in, nullptr), ICERR_BADHANDLE);
}

// Width 98 makes BGR rows padded (294 bytes of pixels in 296), height 66 is no multiple of the JPEG block.
constexpr int W = 98, H = 66;

struct RoundTrip {
    // Becomes part of the test's name, so it must be unique in the list and hold no spaces or
    // punctuation.
    const char* name;
    bool yuy2;
    bool ffmpeg;
};

// GoogleTest finds this through argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const RoundTrip& r, std::ostream* os)
{
    *os << r.name;
}

class MjpegRoundTrip : public ::testing::TestWithParam<RoundTrip> { };

// Decoded frames match the source picture upright: PSNR at least 30 dB at quality 90 (a picture upside down,
// mirrored or in the wrong colour order is far below 20 dB), black and white in full range.
TEST_P(MjpegRoundTrip, DecodesBackToTheUprightPicture)
{
    const RoundTrip& p = GetParam();
    const std::vector<uint8_t> rgb = pattern(W, H);
    MjpegChoice choice(9000);
    // Both layouts are made from the same RGB picture, so one set of expectations serves them all.
    std::vector<uint8_t> jpeg = p.yuy2 ? compressOne(choice.cv, yuy2Format(W, H), toYuy2(rgb, W, H))
                                       : compressOne(choice.cv, rgb24Format(W, H), toBgrBottomUp(rgb, W, H));
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(jpeg[0], 0xFF);
    ASSERT_EQ(jpeg[1], 0xD8); // SOI

    std::string error;
    std::vector<uint8_t> decoded = p.ffmpeg ? decodeWithFfmpeg(jpeg.data(), int32_t(jpeg.size()), W, H, error)
                                            : decodeWithTurbo(jpeg.data(), int32_t(jpeg.size()), W, H);
    ASSERT_EQ(decoded.size(), rgb.size()) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_GE(psnr(decoded, rgb), 30.0);
    // The red block is at the top left, the blue one at the bottom right.
    const uint8_t* topLeft = &decoded[(5 * W + 5) * 3];
    const uint8_t* bottomRight = &decoded[((H - 5) * W + W - 5) * 3];
    // Index 0 is red and index 2 is blue, so swapped channels fail here just as a flipped picture
    // does.
    EXPECT_GT(topLeft[0], 180);
    EXPECT_LT(topLeft[2], 70);
    EXPECT_GT(bottomRight[2], 180);
    EXPECT_LT(bottomRight[0], 70);
    // Black stays black and white stays white (video-range YUY2 is stretched to JPEG's full range).
    const uint8_t* black = &decoded[(5 * W + W - 5) * 3];
    const uint8_t* white = &decoded[((H - 5) * W + 5) * 3];
    // The limits catch a missing range expansion: video-range black is 16, above 6, and
    // video-range white is 235, below 249.
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(black[c], 6) << "channel " << c;
        EXPECT_GE(white[c], 249) << "channel " << c;
    }
}

// Crosses both input layouts with both decoders. A full test name reads
// Inputs/MjpegRoundTrip.DecodesBackToTheUprightPicture/Yuy2Turbo.
INSTANTIATE_TEST_SUITE_P(Inputs, MjpegRoundTrip,
    ::testing::Values(RoundTrip { "BgrBottomUpTurbo", false, false }, RoundTrip { "BgrBottomUpFfmpeg", false, true },
        RoundTrip { "Yuy2Turbo", true, false }, RoundTrip { "Yuy2Ffmpeg", true, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test without parameters. It can share the fixture's name because the parameterised suite
// is registered under the prefix Inputs/.
TEST(MjpegRoundTrip, TopDownRgbStaysUpright)
{
    const std::vector<uint8_t> rgb = pattern(W, H);
    std::vector<uint8_t> bottomUp = toBgrBottomUp(rgb, W, H);
    // Rows are padded to a multiple of 4 bytes: 98 * 3 = 294, plus 3 is 297, and clearing the low
    // two bits gives 296.
    const int stride = (W * 3 + 3) & ~3;
    std::vector<uint8_t> topDown(bottomUp.size());
    // Reverses the order of whole rows, padding included: row 0 takes source row 65 and row 65
    // takes source row 0.
    for (int y = 0; y < H; ++y)
        std::memcpy(&topDown[size_t(y) * stride], &bottomUp[size_t(H - 1 - y) * stride], stride);
    MjpegChoice choice;
    // The negative height is what tells the compressor that the first row is the top one; the bits
    // themselves do not show it.
    std::vector<uint8_t> jpeg = compressOne(choice.cv, rgb24Format(W, -H), topDown);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_GE(psnr(decodeWithTurbo(jpeg.data(), int32_t(jpeg.size()), W, H), rgb), 30.0);
}

TEST(MjpegQuality, FollowsTheRecordsQuality)
{
    const std::vector<uint8_t> bgr = toBgrBottomUp(pattern(W, H), W, H);
    const std::vector<uint8_t> rgb = pattern(W, H);
    // On the JPEG scale these ask for 10, 95, the compressor's default and 75.
    MjpegChoice low(1000), high(9500), byDefault(ICQUALITY_DEFAULT), seventyFive(7500);
    std::vector<uint8_t> small = compressOne(low.cv, rgb24Format(W, H), bgr);
    std::vector<uint8_t> large = compressOne(high.cv, rgb24Format(W, H), bgr);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    // The low-quality frame must be less than half the size of the other, so a quality setting
    // that had no effect would fail here.
    EXPECT_LT(small.size() * 2, large.size());
    EXPECT_LT(psnr(decodeWithTurbo(small.data(), int32_t(small.size()), W, H), rgb),
        psnr(decodeWithTurbo(large.data(), int32_t(large.size()), W, H), rgb));
    // The default is the compressor's own 7500.
    EXPECT_EQ(compressOne(byDefault.cv, rgb24Format(W, H), bgr), compressOne(seventyFive.cv, rgb24Format(W, H), bgr));
}

TEST(MjpegQuality, ScaleMapsOntoJpegQuality)
{
    // The pairs fit lQ / 100 rounded to the nearest whole number and held within 1 to 100: 150
    // gives 1.5 and so 2, 9949 gives 99.49 and so 99, 49 rounds to 0 and is raised to 1, and 20000
    // gives 200 and is cut to 100.
    const std::pair<int32_t, int> cases[]
        = { { 0, 1 }, { 49, 1 }, { 150, 2 }, { 7500, 75 }, { 9949, 99 }, { 10000, 100 }, { 20000, 100 }, { -5, 1 } };
    for (auto [lQ, jpeg] : cases)
        EXPECT_EQ(jpegQualityFromICQuality(lQ), jpeg) << lQ;
}

namespace {

// The pattern with grain, so the frames use many Huffman symbols.
std::vector<uint8_t> grainyPattern(int w, int h)
{
    std::vector<uint8_t> rgb = pattern(w, h);
    // A fixed start value gives the same grain for the same size on each call, so frames encoded
    // with different options can be compared.
    uint32_t seed = 12345;
    for (uint8_t& b : rgb) {
        seed = seed * 1664525u + 1013904223u;
        // The top 5 bits of seed give 0 to 31, so the grain runs from -16 to 15. Without the
        // clamp, black with a grain of -16 would wrap round to 240, nearly white.
        b = uint8_t(std::clamp(int(b) + int(seed >> 27) - 16, 0, 255));
    }
    return rgb;
}

std::vector<uint8_t> compressWith(const MjpegOptions& options, const BITMAPINFOHEADER& format,
    const std::vector<uint8_t>& bits, int32_t quality = 8000)
{
    MjpegChoice choice(quality);
    // Has to be written before compressOne, which runs the sequence from start to end.
    choice.cv.lpState = mjpegStateWord(options); // as the chooser leaves the record
    return compressOne(choice.cv, format, bits);
}

// Counts the markers of a JPEG outside its entropy-coded data's stuffed bytes (FF 00).
int countMarkers(const std::vector<uint8_t>& jpeg, uint8_t first, uint8_t last)
{
    int n = 0;
    // Testing i + 1 < size keeps an empty vector from wrapping the unsigned size round, as size -
    // 1 would. Stuffed bytes are passed over because the ranges the callers give start above 00.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= first && jpeg[i + 1] <= last)
            ++n;
    return n;
}

} // namespace

// Strips are encoded apart and joined into one JPEG with restart markers. Whole MCU rows make the same blocks as
// the frame encoded whole, so every decoder must give exactly the picture of the single-strip frame; the
// optimised tables, shared by the strips, must code every symbol of every strip.
TEST(MjpegStrips, JoinIntoOneJpegThatDecodesToTheWholeFramesPicture)
{
    constexpr int w = 322, h = 250; // rows padded, no multiple of 8; strips of 64 rows and a short last one
    const std::vector<uint8_t> rgb = grainyPattern(w, h);
    struct Case {
        const char* name;
        bool yuy2;
        bool optimise;
        bool standard;
        int strips;
    };
    // The height of 250 makes 32 MCU rows of 8 lines. At 16 strips each takes two MCU rows, or 16
    // lines, and the last has 250 - 240 = 10 lines left. That case also needs 15 restart markers,
    // so their numbers, which cycle from D0 to D7, must wrap.
    const Case cases[] = {
        { "BGR optimised 4 strips", false, true, false, 4 },
        { "BGR optimised 3 strips", false, true, false, 3 },
        { "BGR standard Huffman 4 strips", false, false, false, 4 },
        { "BGR standard quantisation 16 strips", false, true, true, 16 },
        { "YUY2 optimised 4 strips", true, true, false, 4 },
        { "YUY2 standard Huffman 5 strips", true, false, false, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BITMAPINFOHEADER format = c.yuy2 ? yuy2Format(w, h) : rgb24Format(w, h);
        const std::vector<uint8_t> bits = c.yuy2 ? toYuy2(rgb, w, h) : toBgrBottomUp(rgb, w, h);
        MjpegOptions whole;
        whole.optimiseHuffman = c.optimise;
        whole.standardTables = c.standard;
        whole.strips = 1;
        // Copied from whole, so the strip count is the sole difference between the two encodings.
        MjpegOptions split = whole;
        split.strips = c.strips;
        // Makes sure the requested count is not lowered for this frame size; otherwise the marker
        // counts below would not fit.
        ASSERT_EQ(mjpegStripCount(split, w, h), c.strips);
        const std::vector<uint8_t> one = compressWith(whole, format, bits);
        const std::vector<uint8_t> joined = compressWith(split, format, bits);
        ASSERT_FALSE(one.empty());
        ASSERT_FALSE(joined.empty());
        EXPECT_EQ(countMarkers(one, 0xD0, 0xD7), 0);
        // Restart markers stand between strips, so 4 strips have 3 of them, and the frame encoded
        // whole has none.
        EXPECT_EQ(countMarkers(joined, 0xD0, 0xD7), c.strips - 1);
        EXPECT_EQ(countMarkers(joined, 0xDD, 0xDD), 1); // DRI
        EXPECT_EQ(countMarkers(joined, 0xDA, 0xDA), 1); // one scan: a baseline JPEG
        // A second end marker would mean that a strip's own trailer was joined in, and a decoder
        // could stop there with part of the picture.
        EXPECT_EQ(countMarkers(joined, 0xD9, 0xD9), 1);

        const std::vector<uint8_t> expected = decodeWithTurbo(one.data(), int32_t(one.size()), w, h);
        ASSERT_EQ(expected.size(), rgb.size());
        EXPECT_GE(psnr(expected, rgb), 28.0);
        // Exact equality, not PSNR: splitting changes how the coefficients are coded, not their
        // values, so one decoder must produce the same bytes for both frames.
        EXPECT_EQ(decodeWithTurbo(joined.data(), int32_t(joined.size()), w, h), expected);
        std::string error;
        std::vector<uint8_t> byFfmpeg = decodeWithFfmpeg(joined.data(), int32_t(joined.size()), w, h, error);
        EXPECT_TRUE(error.empty()) << error;
        ASSERT_EQ(byFfmpeg.size(), rgb.size());
        EXPECT_GE(psnr(byFfmpeg, rgb), 28.0);
        EXPECT_GE(psnr(byFfmpeg, expected), 32.0); // ffmpeg's own upsampling and colours, the same picture
    }
}

TEST(MjpegSettings, OptimisedTablesMakeSmallerFramesOfTheSamePicture)
{
    constexpr int w = 320, h = 240;
    const std::vector<uint8_t> bits = toBgrBottomUp(grainyPattern(w, h), w, h);
    MjpegOptions standard;
    standard.optimiseHuffman = false;
    const MjpegOptions optimised; // the default
    EXPECT_TRUE(optimised.optimiseHuffman);
    const std::vector<uint8_t> plain = compressWith(standard, rgb24Format(w, h), bits);
    const std::vector<uint8_t> small = compressWith(optimised, rgb24Format(w, h), bits);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(small.empty());
    // Requires a saving of more than 5 percent in integer arithmetic: if plain has 20000 bytes,
    // small must have fewer than 19000.
    EXPECT_LT(small.size() * 100, plain.size() * 95);
    EXPECT_EQ(decodeWithTurbo(small.data(), int32_t(small.size()), w, h),
        decodeWithTurbo(plain.data(), int32_t(plain.size()), w, h)); // only the coding differs
}

TEST(MjpegSettings, TheSettingsWordRoundTripsAndZeroIsTheDefaults)
{
    // A record whose lpState was left at 0 therefore compresses with the default options.
    const MjpegOptions defaults = mjpegOptionsFromStateWord(0);
    EXPECT_TRUE(defaults.optimiseHuffman);
    EXPECT_FALSE(defaults.standardTables);
    EXPECT_EQ(defaults.strips, 0);
    // optimiseHuffman is on by default and the word is still 0, so the word has to record that
    // optimisation is switched off, not that it is on.
    EXPECT_EQ(mjpegStateWord(MjpegOptions {}), 0u);
    // Trying the 16 combinations together catches settings that overlap in the word, which
    // changing one option at a time could miss.
    for (bool optimise : { false, true })
        for (bool standard : { false, true })
            for (int strips : { 0, 1, 7, MjpegMaxStrips }) {
                MjpegOptions o;
                o.optimiseHuffman = optimise;
                o.standardTables = standard;
                o.strips = strips;
                const MjpegOptions back = mjpegOptionsFromStateWord(mjpegStateWord(o));
                EXPECT_EQ(back.optimiseHuffman, optimise);
                EXPECT_EQ(back.standardTables, standard);
                EXPECT_EQ(back.strips, strips);
            }
    // Unknown bits are ignored; a strip count beyond the limit is the limit.
    EXPECT_TRUE(mjpegOptionsFromStateWord(0xFFFF0000u).optimiseHuffman);
    EXPECT_EQ(mjpegOptionsFromStateWord(0x1F00u).strips, MjpegMaxStrips);
}

TEST(MjpegSettings, StripCountFollowsTheFrameAndTheRestartIntervalLimit)
{
    auto strips = [](int n) {
        MjpegOptions o;
        o.strips = n;
        return o;
    };
    struct Case {
        const char* name;
        MjpegOptions options;
        int width, height, expected;
    };
    // An MCU covers 16 by 8 pixels here. A height of 16 has 2 MCU rows, so 16 strips shrink to 2.
    // At 16384 by 1024, two strips would need intervals of 64 * 1024 = 65536 MCUs, one more than
    // 16 bits hold, so 3 are used. At 16384 by 16384 an interval holds at most 63 of the 2048 MCU
    // rows, which would take 33 strips, so the frame stays whole.
    const Case cases[] = {
        { "small frames on one thread", strips(0), 640, 480, 1 },
        { "1080p on one thread", strips(0), 1920, 1080, 1 },
        { "asked for", strips(4), 1920, 1080, 4 },
        { "no more strips than MCU rows", strips(16), 64, 16, 2 },
        { "intervals over 16 bits: more strips", strips(2), 16384, 1024, 3 }, // 64 MCU rows x 1024 MCUs
        { "too wide and tall to split: whole", strips(2), 16384, 16384, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mjpegStripCount(c.options, c.width, c.height), c.expected) << c.name;
    // Above 1080p the compressor splits by itself, one strip for each processor it may use, up to 8.
    cpu_set_t set;
    // The affinity mask is read rather than the number of installed processors, because the
    // process may be confined to some of them.
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The expected count depends on the machine: 1 with one processor, 4 with four, 8 with
    // sixteen. The interval limit does not interfere, as even two strips are 135 MCU rows of 240
    // MCUs, or 32400 per interval.
    EXPECT_EQ(mjpegStripCount(strips(0), 3840, 2160), std::min(CPU_COUNT(&set), 8));
}
