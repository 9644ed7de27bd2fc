// The reader on damaged files: each gives a reason or opens with what it can trust, never a crash or a read
// past the data.

#include "Helpers.h"
#include "platform/avifile/Layout.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace avitest;
using namespace records;

namespace {

// Overwrites the four bytes from `at` with v, lowest byte first, the order RIFF numbers have:
// put32(b, 28, 40) leaves 28 00 00 00 in hex. Nothing checks the range, so b must already hold at
// + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Truncation matters because the cases reuse one name: a short case written over a longer one must
// not keep the old tail.
void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace

// Damages one good file in many ways, one at a time, and checks that each copy is either refused
// with the expected reason or still gives both streams.
TEST(AviReader, MalformedFiles)
{
    ScratchDir dir;
    auto goodPath = dir.file("good.avi");
    {
        // The block ends the writer's life before the file is read back, since there is no
        // explicit release here.
        Writer w = createFile(goodPath, 32, 16, 15, Second::Audio);
        std::vector<uint8_t> f(32 * 16 * 2, 1);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(w.video.write(i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME), platform::Code::Ok);
    }
    const std::vector<uint8_t> good = readBytes(goodPath, 1 << 20);
    const auto layout = *avifile::readLayout(good);
    // These offsets point at a chunk's four-character code, so the size field is at + 4 and the
    // data at + 8.
    const size_t vstrh = size_t(layout.streams[0].strh), vstrf = size_t(layout.streams[0].strf);
    const size_t astrl = size_t(layout.streams[1].strl);

    // `damage` edits a copy of the good file in place; `error` is a part of the message to look
    // for, not the whole text.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error; // nullptr: opens
    };
    // The plain numbers are places in the header: hdrl's size at 16 and its type at 20, avih's
    // code at 24, size at 28 and data from 32, the first strl's size at 92. The movi list begins
    // at 2036, so a cut there keeps the whole header. A size of 0xFFFFFFF0 also tests for
    // overflow: added to offset 20 in 32 bits it would wrap to 4 and seem to fit.
    const Case cases[] = {
        { "empty", [](auto& b) { b.clear(); }, "too short" },
        { "11 bytes", [](auto& b) { b.resize(11); }, "too short" },
        { "RIFF header only", [](auto& b) { b.resize(12); }, "no 'hdrl'" },
        { "cut inside avih", [](auto& b) { b.resize(40); }, "runs past the end of the file" },
        { "cut inside the audio stream", [&](auto& b) { b.resize(astrl + 20); }, "runs past the end of the file" },
        { "cut at the movi list", [](auto& b) { b.resize(2036); }, nullptr },
        { "not RIFF", [](auto& b) { put32(b, 0, makeFourCC("RIFX")); }, "not a RIFF AVI" },
        { "a WAVE file", [](auto& b) { put32(b, 8, makeFourCC("WAVE")); }, "not a RIFF AVI" },
        { "RIFF size 0 (cut before the sizes were written)", [](auto& b) { put32(b, 4, 0); }, nullptr },
        { "RIFF size huge", [](auto& b) { put32(b, 4, 0xFFFFFFF0); }, nullptr },
        { "hdrl size huge", [](auto& b) { put32(b, 16, 0xFFFFFFF0); }, "runs past the end of the file" },
        { "hdrl size too small", [](auto& b) { put32(b, 16, 2); }, "runs past the end of the file" },
        { "hdrl renamed", [](auto& b) { put32(b, 20, makeFourCC("hdrX")); }, "no 'hdrl'" },
        { "avih missing", [](auto& b) { put32(b, 24, makeFourCC("avix")); }, "no 'avih'" },
        { "avih too short", [](auto& b) { put32(b, 28, 40); }, "main header is too short" },
        { "avih size past the list", [](auto& b) { put32(b, 28, 0x7FFFFFFF); },
            "runs past the end of its header list" },
        { "strl size past the list", [](auto& b) { put32(b, 92, 100000); }, "runs past the end of its header list" },
        { "strh missing", [&](auto& b) { put32(b, vstrh, makeFourCC("strX")); }, "has no 'strh'" },
        { "strh too short", [&](auto& b) { put32(b, vstrh + 4, 20); }, "too short" },
        { "strf size past the stream list", [&](auto& b) { put32(b, vstrf + 4, 0xFFFFFFF0); },
            "runs past the end of its stream list" },
        { "huge stream count and frame counts",
            [](auto& b) {
                // In avih's data, the stream count is at 24 and the total frame count at 16.
                // Neither may decide how many streams are read.
                put32(b, 32 + 24, 0xFFFFFFFF);
                put32(b, 32 + 16, 0xFFFFFFFF);
            },
            nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up.
        std::vector<uint8_t> b = good;
        c.damage(b);
        auto path = dir.file("bad.avi");
        writeFile(path, b);
        auto opened = avifile::File::open(path, avifile::Mode::Read);
        if (c.error) {
            EXPECT_FALSE(opened);
            EXPECT_NE(opened.error().find(c.error), std::string::npos) << opened.error();
            EXPECT_NE(opened.error().find("bad.avi"), std::string::npos) << opened.error();
        } else {
            ASSERT_TRUE(opened) << opened.error();
            avifile::Stream v = opened.value()->getStream(streamtypeVIDEO, 0);
            ASSERT_TRUE(v);
            // The rate given to createFile and the 40 bytes of a BITMAPINFOHEADER show that the
            // stream's headers were really read.
            EXPECT_EQ(v.info().dwRate, 15u);
            EXPECT_EQ(v.formatSize(), 40);
            EXPECT_TRUE(opened.value()->getStream(streamtypeAUDIO, 0));
        }
        // The layout reader, on the same bytes, either finds the header or says why not.
        std::string why;
        auto l = avifile::readLayout(b, &why);
        // Success is not compared with open's result; only a failure without a reason is an error.
        if (!l) {
            EXPECT_FALSE(why.empty());
        }
    }

    auto missing = avifile::File::open(dir.file("missing.avi"), avifile::Mode::Read);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("Can't open"), std::string::npos);
}

TEST(AviReader, NameAndShortStreamHeaderOfOtherWriters)
{
    // A hand-made file: a 48-byte strh (no frame rectangle) and a stream name, as older writers leave them.
    std::vector<uint8_t> b;
    // Takes exactly four bytes, so a three-letter literal brings its terminating zero along.
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(t[i]));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    tag("RIFF"), u32(0), tag("AVI ");
    // The list's size counts its type (4), avih (8 + 56), the strl list's header and type (12),
    // strh (8 + 48) and strn (8 + 6): 150 bytes.
    tag("LIST"), u32(4 + 64 + 12 + 56 + 14), tag("hdrl");
    // All of avih is zero, its stream count too, so the stream must be found from its strl list.
    tag("avih"), u32(56), b.resize(b.size() + 56, 0);
    tag("LIST"), u32(4 + 56 + 14), tag("strl");
    tag("strh"), u32(48), tag("vids"), tag("MJPG"), u32(0), u32(0), u32(0), u32(1), u32(25), u32(0), u32(7), u32(0),
        u32(0), u32(0);
    // Six bytes: "cam", its zero, and two stray letters that must not appear in the name.
    tag("strn"), u32(6), tag("cam"), b.push_back('x'), b.push_back('x');
    ScratchDir dir;
    writeFile(dir.file("old.avi"), b);
    auto opened = avifile::File::open(dir.file("old.avi"), avifile::Mode::Read);
    ASSERT_TRUE(opened) << opened.error();
    AVISTREAMINFO i = opened.value()->getStream(streamtypeVIDEO, 0).info();
    EXPECT_EQ(i.fccHandler, makeFourCC("MJPG"));
    EXPECT_EQ(i.dwRate, 25u);
    EXPECT_EQ(i.dwLength, 7u);
    EXPECT_EQ(i.rcFrame.right, 0);
    EXPECT_STREQ(i.szName, "cam");
    // There is no strf chunk: the stream still opens, with an empty format.
    EXPECT_EQ(opened.value()->getStream(streamtypeVIDEO, 0).formatSize(), 0);
}
