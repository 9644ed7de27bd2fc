/*
 * Exercises the compressor calls, the registry of compressors and the preview decoders with small
 * synthetic frames, and judges frames by decoding them again. The Sequence tests run start,
 * compress, end and free on one COMPVARS record, which carries the state from call to call. The
 * global operator new and delete are replaced for the whole program, but allocations count only
 * while a test has raised a flag on its own thread. The registry tests use either a local Registry
 * or the installed one shared by the process, and take out what they add to the shared one.
 */
#include "platform/codec/Manager.h"

#include "Pictures.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/codec/Registry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <new>

// Counts C++ allocations on the testing thread, so a test can show that compressing a frame allocates nothing.
namespace {
// Another thread sees its own copy, still false, so what it allocates in the meantime is not
// counted.
thread_local bool countAllocations = false;
// Keeps its value from one measurement to the next, so a test sets it to 0 before raising the
// flag.
std::atomic<long> allocations { 0 };
} // namespace

// Every plain form is replaced, so whichever form a library allocates with, its delete frees the same way.
namespace {
// Returns null when memory runs out and leaves the reaction to the caller: the plain forms throw,
// the nothrow forms pass the null on.
void* countedAllocation(std::size_t size) noexcept
{
    if (countAllocations)
        ++allocations;
    // malloc(0) may return null, which would look like a failure and make operator new throw;
    // asking for one byte avoids that.
    return std::malloc(size ? size : 1);
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Going through the single-object form counts an array once and gives it the same bad_alloc on
    // failure.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void operator delete(void* p) noexcept
{
    // free() accepts null, so deleting a null pointer still does nothing.
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The size is not needed, because free() finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
// Called by the language when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

using namespace codec;
using namespace codectest;
using records::BITMAPINFO;

namespace {

// 64 * 3 = 192 bytes is a multiple of 4, so the RGB rows need no padding at this size; the even
// width lets YUY2 pair its pixels.
constexpr int W = 64, H = 48;

// Gives each test a record with an open MJPG compressor but no started sequence, and two clearly
// different frames in the input layout described by `in`.
class Sequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        cv.cbSize = sizeof cv;
        cv.dwFlags = ICMF_COMPVARS_VALID;
        cv.fccType = ICTYPE_VIDEO;
        cv.fccHandler = FOURCC_MJPG;
        cv.lQ = 8000;
        cv.hic = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG);
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_NE(cv.hic, 0u);
        in.bmiHeader = rgb24Format(W, H);
        first = toBgrBottomUp(pattern(W, H), W, H);
        // The second frame is the first one inverted (255 becomes 0, 20 becomes 235), so a result
        // that still shows the old frame scores far too low.
        std::vector<uint8_t> other = pattern(W, H);
        for (uint8_t& b : other)
            b = uint8_t(255 - b);
        second = toBgrBottomUp(other, W, H);
    }
    // Also runs after a test that has already freed the record or stopped at a failed assertion,
    // so it relies on a repeated free being harmless.
    void TearDown() override { ICCompressorFree(&cv); }

    COMPVARS cv;
    BITMAPINFO in {};
    std::vector<uint8_t> first, second;
};

} // namespace

TEST_F(Sequence, StartFillsTheRecordAndEveryFrameIsAKeyFrame)
{
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    EXPECT_NE(cv.lpbiIn, 0u);
    EXPECT_NE(cv.lpbiOut, 0u);
    EXPECT_NE(cv.lpBitsOut, 0u);
    ASSERT_NE(seqOutputFormat(cv), nullptr);
    EXPECT_EQ(seqOutputFormat(cv)->bmiHeader.biCompression, FOURCC_MJPG);
    ASSERT_NE(seqInputFormat(cv), nullptr);
    EXPECT_EQ(std::memcmp(&seqInputFormat(cv)->bmiHeader, &in.bmiHeader, sizeof in.bmiHeader), 0);
    // size goes in as the wished size and comes back as the real one; the middle round asks for
    // 100000 to show that the result still fits biSizeImage.
    for (int i = 0; i < 3; ++i) {
        bool key = false;
        int32_t size = i == 1 ? 100000 : 0; // the requested size is a wish, not a limit MJPEG works to
        ASSERT_NE(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size), nullptr);
        EXPECT_TRUE(key);
        EXPECT_GT(size, 0);
        EXPECT_LE(uint32_t(size), seqOutputFormat(cv)->bmiHeader.biSizeImage);
    }
    // lFrame goes up by one for each compressed frame, while lKeyCount stays at 0 even though all
    // three came back as key frames.
    EXPECT_EQ(cv.lFrame, 3);
    EXPECT_EQ(cv.lKeyCount, 0);
}

TEST_F(Sequence, DataStaysValidUntilTheNextCall)
{
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    bool key = false;
    int32_t size = 0;
    auto* data = static_cast<const uint8_t*>(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size));
    ASSERT_NE(data, nullptr);
    // The returned pointer leads to memory the caller does not own, so a copy is needed to notice
    // a later change.
    const std::vector<uint8_t> copy(data, data + size);
    // Other calls on the compressor do not touch the frame.
    BITMAPINFO query = in;
    std::vector<uint8_t> format(ICCompressGetFormatSize(cv.hic, &query));
    ASSERT_EQ(ICCompressGetFormat(cv.hic, &query, reinterpret_cast<BITMAPINFO*>(format.data())), ICERR_OK);
    ASSERT_EQ(std::memcmp(data, copy.data(), copy.size()), 0);
    // 30 dB allows a mean squared error of about 65 (255 * 255 / 1000), or roughly 8 levels per
    // colour value. A failed decode gives an empty picture, which psnr() scores 0.
    EXPECT_GE(psnr(decodeWithTurbo(data, size, W, H), pattern(W, H)), 30.0);

    // The next call replaces it with the next frame.
    int32_t nextSize = 0;
    auto* next = static_cast<const uint8_t*>(ICSeqCompressFrame(&cv, 0, second.data(), &key, &nextSize));
    ASSERT_NE(next, nullptr);
    // The decoder returns upright RGB, so the reference is built from pattern() again and not from
    // `second`, which is bottom-up BGR.
    std::vector<uint8_t> inverted = pattern(W, H);
    for (uint8_t& b : inverted)
        b = uint8_t(255 - b);
    EXPECT_GE(psnr(decodeWithTurbo(next, nextSize, W, H), inverted), 30.0);
}

TEST_F(Sequence, CompressingAFrameAllocatesNothing)
{
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    BITMAPINFO yuy2 {};
    yuy2.bmiHeader = yuy2Format(W, H);
    std::vector<uint8_t> yuy2Bits = toYuy2(pattern(W, H), W, H);
    // Round 0 measures RGB24 input and round 1 YUY2. The second start comes without an end before
    // it, so it also replaces a running sequence.
    for (int round = 0; round < 2; ++round) {
        const std::vector<uint8_t>& bits = round == 0 ? first : yuy2Bits;
        if (round == 1) {
            ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &yuy2));
        }
        bool key = false;
        int32_t size = 0;
        // Start may allocate its buffers, so counting begins only after it.
        allocations = 0;
        countAllocations = true;
        const void* data = nullptr;
        // No assertion stands inside the counted stretch, since the test library could allocate
        // there itself. Five frames also catch an allocation that only a later frame would make.
        for (int i = 0; i < 5; ++i)
            data = ICSeqCompressFrame(&cv, 0, bits.data(), &key, &size);
        countAllocations = false;
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(allocations.load(), 0) << "input " << round;
    }
}

TEST_F(Sequence, FailuresGiveNullAndZeroSize)
{
    // Both start with values a failure must not leave behind, so the checks prove that the call
    // overwrites them.
    bool key = true;
    int32_t size = 1234;
    // Before a sequence starts.
    EXPECT_EQ(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(key);
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    size = 1234;
    EXPECT_EQ(ICSeqCompressFrame(&cv, 0, nullptr, &key, &size), nullptr); // no frame data
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ICSeqCompressFrameStart(&cv, nullptr), false); // no format: and the old sequence is gone
    EXPECT_EQ(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size), nullptr);

    // After the end of a sequence: the compressor stays chosen and can start again.
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    ICSeqCompressFrameEnd(&cv);
    // End drops the output buffer and both formats are out of reach, but hic below stays set,
    // which is what allows another start.
    EXPECT_EQ(cv.lpBitsOut, 0u);
    EXPECT_EQ(seqOutputFormat(cv), nullptr);
    EXPECT_EQ(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size), nullptr);
    EXPECT_NE(cv.hic, 0u);
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    EXPECT_NE(ICSeqCompressFrame(&cv, 0, first.data(), &key, &size), nullptr);
}

TEST_F(Sequence, FreeReleasesTheChoiceAndStaleCopiesReachNothing)
{
    ASSERT_TRUE(ICSeqCompressFrameStart(&cv, &in));
    // Keeps the handle numbers the record had while the sequence ran, as a caller's forgotten copy
    // would.
    const COMPVARS stale = cv;
    const HIC hic = cv.hic;
    ICCompressorFree(&cv);
    EXPECT_EQ(cv.hic, 0u);
    // The OR is zero only if each of the four handles is zero.
    EXPECT_EQ(cv.lpbiIn | cv.lpbiOut | cv.lpBitsOut | cv.lpBitsPrev, 0u);
    EXPECT_EQ(cv.dwFlags & ICMF_COMPVARS_VALID, 0u);
    EXPECT_EQ(cv.fccHandler, FOURCC_MJPG); // the chooser opens on the last choice
    EXPECT_EQ(cv.lQ, 8000);
    // The free has closed the compressor itself, so its old handle is refused here and not closed
    // a second time.
    EXPECT_EQ(ICClose(hic), ICERR_BADHANDLE);
    EXPECT_EQ(ICCompressGetFormatSize(hic, &in), ICERR_BADHANDLE);

    COMPVARS copy = stale;
    bool key = false;
    int32_t size = 0;
    // The copy still holds nonzero handles, yet they are looked up and found gone, so the calls
    // fail instead of reaching released memory.
    EXPECT_EQ(ICSeqCompressFrame(&copy, 0, first.data(), &key, &size), nullptr);
    EXPECT_EQ(seqInputFormat(copy), nullptr);
    EXPECT_FALSE(ICSeqCompressFrameStart(&copy, &in));
    ICCompressorFree(&cv); // twice is harmless
    ICCompressorFree(nullptr);
}

TEST(NoCompressor, NullHicCompressesNothing)
{
    COMPVARS cv;
    cv.cbSize = sizeof cv;
    BITMAPINFO in {};
    in.bmiHeader = rgb24Format(W, H);
    std::vector<uint8_t> bits = toBgrBottomUp(pattern(W, H), W, H);
    EXPECT_FALSE(ICSeqCompressFrameStart(&cv, &in));
    bool key = true;
    int32_t size = 5;
    EXPECT_EQ(ICSeqCompressFrame(&cv, 0, bits.data(), &key, &size), nullptr);
    EXPECT_EQ(size, 0);
    ICSeqCompressFrameEnd(&cv);
    // Freeing a record that has no compressor must leave each byte as it was, so the whole record
    // is compared.
    const COMPVARS before = cv;
    ICCompressorFree(&cv);
    EXPECT_EQ(std::memcmp(&before, &cv, sizeof cv), 0);
}

namespace {

// A compressor whose self-test fails, as a broken backend would.
class Broken final : public Compressor {
public:
    // `passes` selects the defect: with false the self-test fails and working() leaves the entry
    // out; with true the entry looks usable, but open() still yields no instance.
    Broken(records::FOURCC handler, bool passes)
        : m_passes(passes)
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = handler;
        m_info.name = "Broken";
    }
    const CompressorInfo& info() const override { return m_info; }
    std::unique_ptr<CompressorInstance> open() const override { return nullptr; }
    bool selfTest() const override { return m_passes; }

private:
    CompressorInfo m_info;
    bool m_passes;
};

} // namespace

TEST(Registry, ListsMjpegAndOnlyWorkingCompressors)
{
    Registry registry;
    ASSERT_TRUE(registry.add(makeMjpegCompressor()));
    EXPECT_FALSE(registry.add(makeMjpegCompressor())); // one entry per FourCC
    const auto broken = records::makeFourCC("BRKN");
    ASSERT_TRUE(registry.add(std::make_shared<Broken>(broken, false)));
    // The refused duplicate adds nothing, and the broken entry is listed here although working()
    // drops it: two entries, one of them working.
    EXPECT_EQ(registry.entries().size(), 2u);
    auto working = registry.working();
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0]->info().fccHandler, FOURCC_MJPG);
    EXPECT_TRUE(registry.remove(ICTYPE_VIDEO, broken));
    EXPECT_EQ(registry.find(ICTYPE_VIDEO, broken), nullptr);

    ASSERT_NE(Registry::installed().find(ICTYPE_VIDEO, FOURCC_MJPG), nullptr);
    EXPECT_TRUE(Registry::installed().find(ICTYPE_VIDEO, FOURCC_MJPG)->selfTest());
}

TEST(Registry, OpenFailsForUnknownOrBrokenCompressors)
{
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, records::makeFourCC("none")), 0u);
    // Type and handler must both match; a known handler under another type is not found.
    EXPECT_EQ(ICOpen(records::makeFourCC("vids"), FOURCC_MJPG), 0u);
    const auto handler = records::makeFourCC("BRK2");
    ASSERT_TRUE(Registry::installed().add(std::make_shared<Broken>(handler, true)));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, handler), 0u); // it cannot make an instance
    // The installed registry outlives this test, so an entry left behind would show up in the
    // tests that run after it.
    Registry::installed().remove(ICTYPE_VIDEO, handler);

    HIC a = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG), b = ICOpen(ICTYPE_VIDEO, FOURCC_MJPG);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b); // independent instances
    CompressorInfo info;
    ASSERT_TRUE(ICGetInfo(a, info));
    EXPECT_EQ(info.fccHandler, FOURCC_MJPG);
    EXPECT_EQ(ICClose(a), ICERR_OK);
    EXPECT_EQ(ICClose(b), ICERR_OK);
    EXPECT_FALSE(ICGetInfo(a, info));
}

// The chooser's preview asks each compressor to decode its own frame: every installed one shows the picture it
// was given (exactly for the lossless ones), and one without a decoder shows none.
TEST(Registry, EveryInstalledCompressorDecodesItsOwnFrameForThePreview)
{
    constexpr int w = 64, h = 48;
    const std::vector<uint8_t> rgb = codectest::pattern(w, h);
    const std::vector<uint8_t> bits = codectest::toBgrBottomUp(rgb, w, h);
    const records::BITMAPINFOHEADER in = codectest::rgb24Format(w, h);
    struct Case {
        records::FOURCC handler;
        double minPsnr; // infinity: lossless
    };
    // Only a marker for the comparison below: psnr() returns 99 for equal pictures and never
    // infinity, so lossless results are compared byte by byte.
    const double exact = std::numeric_limits<double>::infinity();
    for (const Case& c : { Case { FOURCC_MJPG, 30.0 }, Case { records::makeFourCC("FFV1"), exact },
             Case { records::makeFourCC("HFYU"), exact }, Case { records::makeFourCC("H264"), 30.0 } }) {
        const auto compressor = Registry::installed().find(ICTYPE_VIDEO, c.handler);
        ASSERT_NE(compressor, nullptr);
        SCOPED_TRACE(compressor->info().name);
        auto instance = compressor->open();
        ASSERT_NE(instance, nullptr);
        // formatSize() returns a signed number; without the max a negative one would turn into a
        // huge size_t. It becomes 0 here, and the next assertion stops the test before anything is
        // written to the buffer.
        std::vector<uint8_t> format(size_t(std::max(instance->formatSize(in), 0)));
        ASSERT_GE(format.size(), sizeof(records::BITMAPINFOHEADER));
        ASSERT_EQ(instance->format(in, *reinterpret_cast<records::BITMAPINFO*>(format.data())), ICERR_OK);
        Settings settings;
        settings.quality = 9000;
        ASSERT_TRUE(instance->begin(in, settings));
        Frame frame;
        frame.bits = bits.data();
        // decodePreview() is given this single frame, so it must be decodable without any earlier
        // one.
        frame.forceKey = true;
        const uint8_t* data = instance->compress(frame);
        ASSERT_NE(data, nullptr);

        DecodedPicture picture;
        ASSERT_TRUE(compressor->decodePreview(format, data, frame.size, picture));
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        // picture.bgr is taken as packed rows with the top row first, so only the order of the
        // colours differs from `rgb`.
        std::vector<uint8_t> shown(picture.bgr.size());
        for (size_t i = 0; i + 2 < shown.size(); i += 3) // B, G, R to the pattern's R, G, B
            shown[i] = picture.bgr[i + 2], shown[i + 1] = picture.bgr[i + 1], shown[i + 2] = picture.bgr[i];
        if (c.minPsnr == exact)
            EXPECT_EQ(shown, rgb);
        else
            EXPECT_GE(codectest::psnr(shown, rgb), c.minPsnr);
        // data came from the instance, so the instance is ended only after the preview has been
        // decoded from it.
        instance->end();
    }
    DecodedPicture none;
    // Broken does not override decodePreview(), so the answer comes from the Compressor base
    // class, whatever its self-test says.
    EXPECT_FALSE(Broken(records::makeFourCC("BRK3"), true).decodePreview({}, nullptr, 0, none));
}
