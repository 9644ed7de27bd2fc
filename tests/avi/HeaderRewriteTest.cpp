// The header rewrite on hand-made header regions whose every structure's offset is known.

#include "avi/HeaderRewrite.h"

#include "Fixtures.h"
#include "platform/records/Records.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"

#include <QWidget>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace avitests;
using avi::HeaderSize;
using avi::Rewrite;
using records::makeFourCC;

namespace {

// Leaves out the terminating zero, so the buffer ends with the text's last character.
std::vector<uint8_t> bytesOf(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// The function of the same name in Fixtures.cpp sits in an unnamed namespace and cannot be reached
// from here.
void putTag(std::vector<uint8_t>& b, size_t at, const char* tag)
{
    std::memcpy(&b[at], tag, 4);
}

// Cuts a longer file at HeaderSize; a shorter one leaves the rest of the buffer zero.
avi::HeaderBuffer headerOf(const std::vector<uint8_t>& bytes)
{
    avi::HeaderBuffer h {};
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), HeaderSize), h.begin());
    return h;
}

// The sample: what the capture window wrote for a short recording.
FixturePlan sampleSpec(bool audio)
{
    // Five frames of 33333 microseconds. The values differ from those in fileSpec wherever a test
    // has to tell which of the two headers a field came from.
    FixturePlan s;
    s.riffSize = 40000;
    s.microSecPerFrame = 33333;
    s.maxBytesPerSec = 111;
    s.totalFrames = 5;
    s.suggestedBuffer = 6144;
    s.odmlFrames = 5;
    FixtureStream v;
    v.handler = makeFourCC("YUY2");
    v.scale = 33333;
    v.rate = 1000000;
    v.length = 5;
    v.format = bitmapFormat(64, 48, makeFourCC("YUY2"));
    v.indxCapacity = 20;
    v.indxInUse = 1;
    v.indxFill = 0x11;
    s.streams.push_back(v);
    if (audio) {
        FixtureStream a;
        a.type = "auds";
        a.scale = 2;
        a.rate = 44100;
        a.sampleSize = 2;
        // A sixth of a second at 22050 blocks a second, which matches the five video frames.
        a.length = 3675;
        a.format = waveFormat(22050);
        a.indxCapacity = 20;
        a.indxInUse = 1;
        a.indxFill = 0x12;
        s.streams.push_back(a);
    }
    return s;
}

// A capture file of the session: other timing, counts, compression and a larger index.
FixturePlan fileSpec(bool audio)
{
    // Starts from the sample so that frame size and audio format agree; the conversion refuses
    // files where they differ.
    FixturePlan f = sampleSpec(audio);
    f.riffSize = 123456;
    f.microSecPerFrame = 40000;
    f.maxBytesPerSec = 999;
    // Differs from odmlFrames on purpose: the avih count and the dmlh count are separate fields,
    // and swapping them would show.
    f.totalFrames = 280;
    f.suggestedBuffer = 3000;
    f.odmlFrames = 300;
    FixtureStream& v = f.streams[0];
    v.handler = makeFourCC("MJPG");
    v.scale = 40000;
    v.start = 2;
    v.length = 300;
    v.format = bitmapFormat(64, 48, makeFourCC("MJPG"), 24);
    // More room than the sample's 20 entries, but only 3 in use, so they still fit. With audio,
    // two indexes of this size bring the hdrl list to just short of 2036, so a larger capacity
    // would not leave room for the JUNK chunk.
    v.indxCapacity = 43;
    v.indxInUse = 3;
    v.indxFill = 0x21;
    if (audio) {
        FixtureStream& a = f.streams[1];
        // 12 seconds at 22050 blocks a second, the same as 300 frames of 40000 microseconds.
        a.length = 264600;
        a.indxCapacity = 43;
        a.indxInUse = 3;
        a.indxFill = 0x22;
    }
    return f;
}

// The sample's header region with the file's values laid on, worked out from the fixtures' known offsets.
std::vector<uint8_t> expectedConversion(const Fixture& sample, const Fixture& file, bool audio)
{
    // Starting from the sample means that each field not copied below is expected to keep the
    // sample's value. Both fixtures need a dmlh chunk, and the sample an index for each of its
    // streams, because their offsets are used without a check for -1.
    std::vector<uint8_t> t(sample.bytes.begin(), sample.bytes.begin() + HeaderSize);
    const std::vector<uint8_t>& f = file.bytes;
    auto copy = [&](size_t to, size_t from) { put32(t, to, get32(f, from)); };
    // The RIFF size, which describes the file's own length.
    copy(4, 4);
    // dwMicroSecPerFrame; the copy after it is dwTotalFrames.
    copy(size_t(sample.avih) + 8, size_t(file.avih) + 8);
    copy(size_t(sample.avih) + 24, size_t(file.avih) + 24);
    for (int field : { 12, 28, 32, 36, 40 }) // fccHandler, dwScale, dwRate, dwStart, dwLength from 'strh'
        copy(size_t(sample.strh[0] + field), size_t(file.strh[0] + field));
    // biCompression: 8 bytes of chunk header and 16 into the bitmap header. The bit count just
    // before it stays the sample's.
    copy(size_t(sample.strf[0]) + 24, size_t(file.strf[0]) + 24);
    // dwLength is the one audio header field taken from the file; the rest has to agree already.
    if (audio)
        copy(size_t(sample.strh[1]) + 40, size_t(file.strh[1]) + 40);
    for (size_t i = 0; i < sample.indx.size(); ++i) {
        size_t to = size_t(sample.indx[i]);
        // The room is the sample's own, read back from its chunk size: (344 - 24) / 16 = 20
        // entries.
        uint32_t capacity = (get32(t, to + 4) - 24) / 16;
        // Clears all the room first, so that none of the sample's entries survive behind a shorter
        // list from the file.
        std::fill(t.begin() + std::ptrdiff_t(to + 32), t.begin() + std::ptrdiff_t(to + 32 + 16 * capacity), 0);
        if (file.indx[i] < 0) {
            // Without an index in the file the sample's chunk stays in place, with no entries in
            // use.
            put32(t, to + 12, 0);
            continue;
        }
        size_t from = size_t(file.indx[i]);
        uint32_t inUse = get32(f, from + 12);
        // Starts behind the tag and size, which stay the sample's, and takes the 24 header bytes
        // with the used entries: 72 bytes for 3 entries.
        std::copy_n(f.begin() + std::ptrdiff_t(from + 8), 24 + 16 * inUse, t.begin() + std::ptrdiff_t(to + 8));
    }
    put32(t, size_t(sample.dmlh) + 8, get32(f, size_t(file.dmlh) + 8));
    // Tag and size take 8 bytes, so the padding ends at 2036 wherever the JUNK tag lies: 1800 + 8
    // + 228.
    put32(t, size_t(sample.junk) + 4, uint32_t(2028 - sample.junk));
    return t;
}

// gtest makes a new object for each test, so each one starts with an empty drive of its own.
class HeaderRewrite : public ::testing::Test {
protected:
    ScratchDrive drive;

    // Writes the file anew on each call, which lets a test loop over cases without one conversion
    // affecting the next. The bytes go in through the host path, while the conversion opens the
    // same file by its D: path.
    Rewrite convert(const Fixture& file, const Fixture& sample, bool audio, std::vector<uint8_t>* after = nullptr)
    {
        writeFile(drive.host("c.avi"), file.bytes);
        Rewrite r
            = avi::ConvertToSampleHeader(drive.drives(), ScratchDrive::path("c.avi"), audio, headerOf(sample.bytes));
        if (after)
            *after = readFile(drive.host("c.avi"));
        return r;
    }
};

} // namespace

// FindTag gives the offset behind the tag, or -1. Apart from the first window, a tag is found only
// if its last byte is at end - 2 or before: with end 20, one at 15 covers 15 to 18 and is found,
// one at 16 reaches 19 and is not.
TEST(FindTag, WindowRuleAtTheEndBound)
{
    struct Case {
        const char* name;
        std::vector<int> tagsAt; // where "JUNK" is put in a 32-byte buffer
        int start;
        int end;
        int found;
    };
    // The cases at the buffer's end belong together: a tag in the last four of 32 bytes is missed
    // with end 32 but found with end 1000, where the buffer itself is the limit.
    const std::vector<Case> cases {
        { "found: the offset behind the tag", { 10 }, 0, 32, 14 },
        { "the first of two", { 8, 20 }, 0, 32, 12 },
        { "one before start is skipped", { 2, 20 }, 3, 32, 24 },
        { "last byte at end - 2", { 15 }, 0, 20, 19 },
        { "last byte at end - 1 is not found", { 16 }, 0, 20, -1 },
        { "the first window is compared whatever end is", { 4 }, 4, 2, 8 },
        { "but nothing after it", { 5 }, 4, 2, -1 },
        { "end past the buffer reaches its last byte only", { 28 }, 0, 1000, 32 },
        { "end at the buffer's size misses a tag in its last bytes", { 28 }, 0, 32, -1 },
        { "a start whose window leaves the buffer", { 28 }, 29, 1000, -1 },
        { "a negative start", { 0 }, -1, 32, -1 },
    };
    for (const Case& c : cases) {
        // The filler shares no letter with the tag, so a match can only come from the places
        // listed.
        std::vector<uint8_t> b(32, 'x');
        for (int at : c.tagsAt)
            putTag(b, size_t(at), "JUNK");
        EXPECT_EQ(avi::FindTag("JUNK", b, c.start, c.end), c.found) << c.name;
    }
    // Three matching letters followed by a different one must not count as a match.
    std::vector<uint8_t> partial = bytesOf("xxJUNxxx");
    EXPECT_EQ(avi::FindTag("JUNK", partial, 0, 8), -1);
}

TEST_F(HeaderRewrite, ReadsTheSampleHeader)
{
    std::vector<uint8_t> longFile(3000);
    // Neighbouring bytes differ and the pattern repeats only after 256, so data read from a
    // slightly wrong offset would not compare equal.
    for (size_t i = 0; i < longFile.size(); ++i)
        longFile[i] = uint8_t(i * 7 + 1);
    writeFile(drive.host("sample.avi"), longFile);
    // Without a header argument the call fills the global avi::sampleHeader. It is put back below
    // so that later tests in the same process do not depend on this one.
    avi::HeaderBuffer saved = avi::sampleHeader;
    EXPECT_EQ(avi::ReadSampleHeader(drive.drives(), ScratchDrive::path("sample.avi"), nullptr), size_t(HeaderSize));
    EXPECT_TRUE(std::equal(avi::sampleHeader.begin(), avi::sampleHeader.end(), longFile.begin()));
    avi::sampleHeader = saved;

    // A shorter file replaces only what it has.
    writeFile(drive.host("short.avi"), std::vector<uint8_t>(100, 0x42));
    avi::HeaderBuffer header;
    // A filler that differs from the file's 0x42 shows where the read stopped: 99 is the last byte
    // replaced, 100 the first one kept.
    header.fill(0xEE);
    EXPECT_EQ(avi::ReadSampleHeader(drive.drives(), ScratchDrive::path("short.avi"), nullptr, header), 100u);
    EXPECT_EQ(header[99], 0x42);
    EXPECT_EQ(header[100], 0xEE);
    EXPECT_EQ(header[HeaderSize - 1], 0xEE);
}

// Failure must show exactly one message box, return no count and leave the buffer as it was, both
// with an owner window and without one.
TEST_F(HeaderRewrite, SampleThatCannotBeOpenedIsReportedAndKeepsTheHeader)
{
    QWidget owner;
    struct Case {
        std::string path;
        QWidget* owner;
    };
    // The first path is on the mapped drive but has no file; the second names a drive letter that
    // the scratch map does not contain.
    for (const Case& c : { Case { ScratchDrive::path("missing.avi"), &owner }, Case { "Q:\\sample.avi", nullptr } }) {
        std::vector<std::string> boxes;
        // The script answers the box in place of a user. It must exist before the call and is
        // destroyed at the end of each round, so each path gets its own list of boxes.
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            ASSERT_EQ(w.kind(), ui::automation::Kind::MessageBox);
            boxes.push_back(w.caption() + "|" + w.messageText());
            EXPECT_EQ(w.messageButtons(), int(ui::MsgButtons::Ok));
            w.click(ui::IDOK);
        });
        avi::HeaderBuffer header;
        header.fill(0x77);
        EXPECT_EQ(avi::ReadSampleHeader(drive.drives(), c.path, c.owner, header), std::nullopt) << c.path;
        EXPECT_EQ(boxes, std::vector<std::string> { "Error|Can't open sample avi" }) << c.path;
        // Counting the filler over the whole buffer proves that no byte of the header was touched.
        EXPECT_EQ(std::count(header.begin(), header.end(), 0x77), HeaderSize);
    }
}

// The sample's JUNK chunk at 1800 gets the size 228, so its padding runs from 1808 to 2035; every field the
// rewrite names comes from the file, everything else from the sample, and the file's indexes stay reachable.
TEST_F(HeaderRewrite, ConvertLaysTheFilesValuesOntoTheSample)
{
    for (bool audio : { true, false }) {
        // The moved JUNK chunk puts the padding at a place the file's own layout does not share,
        // since only the sample gets junkAt.
        FixturePlan s = sampleSpec(audio);
        s.junkAt = 1800;
        Fixture sample = buildFixture(s);
        Fixture file = buildFixture(fileSpec(audio));
        ASSERT_NE(sample.strh[0], -1);
        std::vector<uint8_t> after;
        ASSERT_EQ(convert(file, sample, audio, &after), Rewrite::Written) << "audio " << audio;
        // The sizes have to agree before the comparisons below, which step HeaderSize bytes into
        // both buffers.
        ASSERT_EQ(after.size(), file.bytes.size());
        EXPECT_EQ(get32(after, 1804), 228u);
        EXPECT_EQ(
            std::vector<uint8_t>(after.begin(), after.begin() + HeaderSize), expectedConversion(sample, file, audio))
            << "audio " << audio;
        // Behind the header region the file's own bytes must be unchanged.
        EXPECT_TRUE(std::equal(after.begin() + HeaderSize, after.end(), file.bytes.begin() + HeaderSize));
        // What the conversion keeps of the sample.
        EXPECT_EQ(get32(after, size_t(sample.avih) + 12), 111u); // dwMaxBytesPerSec
        // The file says 24 bits here, so 16 can only come from the sample.
        EXPECT_EQ(after[size_t(sample.strf[0]) + 22], 16); // biBitCount
    }
}

// Without audio the conversion does not look for "auds", and its JUNK search starts behind biCompression; with
// audio it starts behind the audio stream's dwLength. Decoy "JUNK" bytes before those points are not taken.
TEST_F(HeaderRewrite, AudioDecidesWhatIsSearched)
{
    // sampleAudio and fileAudio decide which streams the two fixtures have, withAudio what the
    // conversion is asked to handle.
    struct Case {
        const char* name;
        bool sampleAudio, fileAudio, withAudio;
        Rewrite result;
    };
    const std::vector<Case> cases {
        { "video only", false, false, false, Rewrite::Written },
        { "video and audio", true, true, true, Rewrite::Written },
        { "audio asked for, none in the files", false, false, true, Rewrite::TagMissing },
        { "audio stream but no audio asked for: its length would stay the sample's", true, true, false,
            Rewrite::LayoutMismatch },
    };
    for (const Case& c : cases) {
        Fixture sample = buildFixture(sampleSpec(c.sampleAudio));
        // Placed ahead of the video stream, so a JUNK search started from the top of the header
        // would stop here.
        putTag(sample.bytes, size_t(sample.avih) + 48, "JUNK"); // avih dwReserved[0]
        if (c.sampleAudio)
            putTag(sample.bytes, size_t(sample.strh[1]) + 12, "JUNK"); // the audio stream's fccHandler
        Fixture file = buildFixture(fileSpec(c.fileAudio));
        // After a refusal the whole file is compared with its original bytes, so a partial write
        // would show as well.
        std::vector<uint8_t> after;
        EXPECT_EQ(convert(file, sample, c.withAudio, &after), c.result) << c.name;
        if (c.result == Rewrite::Written)
            EXPECT_EQ(get32(after, size_t(sample.junk) + 4), uint32_t(2028 - sample.junk)) << c.name;
        else
            EXPECT_EQ(after, file.bytes) << c.name;
    }
}

// A sample header that cannot describe the file leaves the file as it was; the one stream the new header may
// drop is a text stream behind the video.
TEST_F(HeaderRewrite, ConvertOnlyWhereTheSampleFits)
{
    // change edits the plans before the bytes are built, so offsets and sizes stay consistent.
    // patch damages finished bytes, for states that buildFixture would not produce from a plan.
    struct Case {
        const char* name;
        std::function<void(FixturePlan& sample, FixturePlan& file)> change;
        std::function<void(Fixture& sample, Fixture& file)> patch; // on the built bytes
        Rewrite result;
    };
    // These two fill the hook that a case does not need; an empty std::function would throw when
    // called.
    auto none = [](Fixture&, Fixture&) {};
    auto same = [](FixturePlan&, FixturePlan&) {};
    // Captured by reference in the first case, so it has to outlive the loop that runs the cases.
    FixtureStream text;
    text.type = "txts";
    text.format = std::vector<uint8_t>(4, 0);
    text.indxCapacity = 20;
    text.indxInUse = 2;
    text.indxFill = 0x33;
    const std::vector<Case> cases {
        { "a text stream behind the video is let go", [&](FixturePlan&, FixturePlan& f) { f.streams.push_back(text); },
            none, Rewrite::Written },
        { "another stream behind the video", [&](FixturePlan& s, FixturePlan& f) { f.streams.push_back(s.streams[0]); },
            none, Rewrite::LayoutMismatch },
        { "the file's 'movi' list before 2036", [](FixturePlan&, FixturePlan& f) { f.moviAt = 2024; }, none,
            Rewrite::LayoutMismatch },
        { "the file ends before its first chunk", same, [](Fixture&, Fixture& f) { f.bytes.resize(2040); },
            Rewrite::LayoutMismatch },
        { "the sample's JUNK tag leaves no room for its size", [](FixturePlan& s, FixturePlan&) { s.junkAt = 2030; },
            none, Rewrite::LayoutMismatch },
        { "a stray 'vids' in the sample's avih", same,
            [](Fixture& s, Fixture&) { putTag(s.bytes, size_t(s.avih) + 52, "vids"); }, Rewrite::LayoutMismatch },
        { "frames of another size",
            [](FixturePlan&, FixturePlan& f) { f.streams[0].format = bitmapFormat(32, 48, makeFourCC("MJPG")); }, none,
            Rewrite::LayoutMismatch },
        { "a file format with the codec's global header behind the bitmap (FFV1), which the sample's lacks",
            [](FixturePlan&, FixturePlan& f) {
                // The format grows from 40 to 83 bytes, and the new length goes into biSize, the
                // first four bytes, so that the file's header is consistent in itself. Only the
                // difference from the sample's shorter format is left as a reason to refuse.
                auto& format = f.streams[0].format;
                format = bitmapFormat(64, 48, makeFourCC("FFV1"), 24);
                format.resize(format.size() + 43, 0x5a); // a configuration record
                const uint32_t biSize = uint32_t(format.size());
                std::memcpy(format.data(), &biSize, 4);
            },
            none, Rewrite::LayoutMismatch },
        { "more index entries than the sample has room for",
            [](FixturePlan& s, FixturePlan& f) {
                // The file's own chunk still has room for 43 entries; what counts is that 6 used
                // entries do not fit into the sample's 5.
                s.streams[0].indxCapacity = 5;
                f.streams[0].indxInUse = 6;
            },
            none, Rewrite::LayoutMismatch },
        { "a sample without super index for a file with one",
            [](FixturePlan& s, FixturePlan&) { s.streams[0].indxCapacity = -1; }, none, Rewrite::LayoutMismatch },
        { "a file without super index empties the sample's",
            [](FixturePlan&, FixturePlan& f) { f.streams[0].indxCapacity = -1; }, none, Rewrite::Written },
        { "no avih in the file", same, [](Fixture&, Fixture& f) { putTag(f.bytes, size_t(f.avih), "xxxx"); },
            Rewrite::TagMissing },
        { "no strf in the sample", same, [](Fixture& s, Fixture&) { putTag(s.bytes, size_t(s.strf[0]), "xxxx"); },
            Rewrite::TagMissing },
        { "no JUNK in the sample", same, [](Fixture& s, Fixture&) { putTag(s.bytes, size_t(s.junk), "xxxx"); },
            Rewrite::TagMissing },
    };
    // Each case starts from fresh plans, so a change made for one cannot leak into the next.
    for (const Case& c : cases) {
        FixturePlan s = sampleSpec(false), f = fileSpec(false);
        c.change(s, f);
        Fixture sample = buildFixture(s), file = buildFixture(f);
        // Has to follow buildFixture, because the patches use the offsets it records.
        c.patch(sample, file);
        std::vector<uint8_t> after;
        EXPECT_EQ(convert(file, sample, false, &after), c.result) << c.name;
        if (c.result == Rewrite::Written) {
            file.indx.resize(sample.indx.size()); // the text stream's index goes with its stream
            EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + HeaderSize),
                expectedConversion(sample, file, false))
                << c.name;
        } else {
            EXPECT_EQ(after, file.bytes) << c.name;
        }
    }

    // Audio in another format than the sample's would be played wrongly.
    FixturePlan s = sampleSpec(true), f = fileSpec(true);
    // Format and dwRate change together, 88200 / 2 = 44100 blocks a second, so the file agrees
    // with itself and differs only from the sample.
    f.streams[1].format = waveFormat(44100);
    f.streams[1].rate = 88200;
    Fixture file = buildFixture(f);
    std::vector<uint8_t> after;
    EXPECT_EQ(convert(file, buildFixture(s), true, &after), Rewrite::LayoutMismatch);
    EXPECT_EQ(after, file.bytes);
}

// Covers both entry points, the conversion and the frame rate change, with a missing file and with
// an unmapped drive.
TEST_F(HeaderRewrite, FilesThatCannotBeOpenedAreLeftAlone)
{
    Fixture sample = buildFixture(sampleSpec(false));
    for (std::string path : { ScratchDrive::path("missing.avi"), std::string("Q:\\c.avi") }) {
        EXPECT_EQ(avi::ConvertToSampleHeader(drive.drives(), path, false, headerOf(sample.bytes)), Rewrite::CannotOpen)
            << path;
        EXPECT_EQ(avi::SetCapturedFrameRate(drive.drives(), path, 25.0), Rewrite::CannotOpen) << path;
    }
    // Opening for the rewrite must not create the file it fails to find.
    EXPECT_FALSE(std::filesystem::exists(drive.host("missing.avi")));
}

// dwMicroSecPerFrame = 1,000,000 / fps + 0.5 and dwScale = dwRate / fps + 0.5, both truncated; nothing else changes.
TEST_F(HeaderRewrite, FrameRateSetsDurationAndScale)
{
    struct Case {
        double fps;
        uint32_t rate;
        uint32_t microSecPerFrame, scale;
    };
    // For 14.5 fps, 1,000,000 / 14.5 + 0.5 is 68966.02, cut to 68966. With dwRate 30000 and 29.97
    // fps the scale is 1001.001 + 0.5, cut to 1001, while the duration is still worked out from
    // 1,000,000. At 25 fps and dwRate 25 the sum is 1.5, which gives 1.
    const std::vector<Case> cases {
        { 14.5, 1000000, 68966, 68966 },
        { 29.97, 1000000, 33367, 33367 },
        { 29.97, 30000, 33367, 1001 },
        { 25.0, 25, 40000, 1 },
        { 0.5, 1000000, 2000000, 2000000 },
    };
    for (const Case& c : cases) {
        FixturePlan plan = fileSpec(true);
        // dwRate is an input here: the scale is derived from the value in the file, and the rate
        // itself must stay as it was.
        plan.streams[0].rate = c.rate;
        Fixture file = buildFixture(plan);
        writeFile(drive.host("r.avi"), file.bytes);
        ASSERT_EQ(avi::SetCapturedFrameRate(drive.drives(), ScratchDrive::path("r.avi"), c.fps), Rewrite::Written)
            << c.fps;
        // Two fields are patched into a copy of the original, and the whole file is compared, so a
        // change anywhere else fails the test.
        std::vector<uint8_t> expected = file.bytes;
        put32(expected, size_t(file.avih) + 8, c.microSecPerFrame);
        put32(expected, size_t(file.strh[0]) + 28, c.scale);
        EXPECT_EQ(readFile(drive.host("r.avi")), expected) << c.fps << " fps, rate " << c.rate;
    }
}

// Both tags are looked for in the header region only, and a missing one leaves the file unchanged.
TEST_F(HeaderRewrite, FrameRateNeedsBothTagsInTheHeaderRegion)
{
    struct Case {
        const char* name;
        // A function rather than ready bytes, so each case can build and damage its own header
        // when its turn comes.
        std::function<std::vector<uint8_t>()> bytes;
        double fps;
        Rewrite result;
    };
    auto header = [] { return buildFixture(fileSpec(false)); };
    const std::vector<Case> cases {
        { "no vids",
            [&] {
                Fixture f = header();
                // The type field is 8 bytes behind the strh tag. Replacing it leaves avih as the
                // only one of the two tags that can be found.
                putTag(f.bytes, size_t(f.strh[0]) + 8, "iavs");
                return f.bytes;
            },
            25.0, Rewrite::TagMissing },
        { "avih and vids only behind the header region",
            [] {
                // Both tags are in the file and in the right order, so only their distance from
                // the start can make the search fail.
                std::vector<uint8_t> b(4000, 0);
                putTag(b, 2500, "avih");
                putTag(b, 2600, "vids");
                return b;
            },
            25.0, Rewrite::TagMissing },
        { "vids whose dwRate lies behind the header region",
            [] {
                // avih is found, and so is the start of the stream header, but dwRate lies 24
                // bytes behind the type tag, at 2038.
                std::vector<uint8_t> b(4000, 0);
                putTag(b, 100, "avih");
                putTag(b, 2014, "vids");
                return b;
            },
            25.0, Rewrite::TagMissing },
        { "no frame rate", [&] { return header().bytes; }, 0.0, Rewrite::InvalidRate },
        { "a negative rate", [&] { return header().bytes; }, -5.0, Rewrite::InvalidRate },
        { "not a number", [&] { return header().bytes; }, std::numeric_limits<double>::quiet_NaN(),
            Rewrite::InvalidRate },
        { "infinite", [&] { return header().bytes; }, std::numeric_limits<double>::infinity(), Rewrite::InvalidRate },
        { "a duration past 32 bits", [&] { return header().bytes; }, 1e-4, Rewrite::InvalidRate },
        { "a rate that rounds the duration to 0", [&] { return header().bytes; }, 3e6, Rewrite::InvalidRate },
        { "a stream with dwRate 0 would get dwScale 0",
            [&] {
                // The scale would be 0 / 25 + 0.5, cut to 0. The frame duration is fine here, so
                // the rate has to be refused because of the stream alone.
                FixturePlan plan = fileSpec(false);
                plan.streams[0].rate = 0;
                return buildFixture(plan).bytes;
            },
            25.0, Rewrite::InvalidRate },
    };
    // The refused rates fail for different reasons: 1e-4 fps would need 10,000,000,000
    // microseconds, more than 32 bits hold, and 3e6 fps gives 0.33 + 0.5, which is cut to 0.
    for (const Case& c : cases) {
        std::vector<uint8_t> before = c.bytes();
        writeFile(drive.host("r.avi"), before);
        EXPECT_EQ(avi::SetCapturedFrameRate(drive.drives(), ScratchDrive::path("r.avi"), c.fps), c.result) << c.name;
        // Whatever the reason, the file must be the same byte for byte, so a duration written
        // before the scale was found to be invalid would be noticed.
        EXPECT_EQ(readFile(drive.host("r.avi")), before) << c.name;
    }
}
