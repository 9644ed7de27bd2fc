// The FFV1, HuffYUV and H.264 compressors through the manager, as the stream writer uses them, with their files read
// back by ffprobe and ffmpeg.

#include "MediaTools.h"
#include "Pictures.h"
#include "platform/avifile/Bytes.h"
#include "platform/avifile/File.h"
#include "platform/codec/Ffv1Compressor.h"
#include "platform/codec/H264Compressor.h"
#include "platform/codec/HuffyuvCompressor.h"
#include "platform/codec/Manager.h"
#include "platform/codec/Registry.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace codec;
namespace fs = std::filesystem;

namespace {

// Rows are 320 * 3 = 960 bytes, a multiple of 4, so frames can be handled as packed bytes without
// row padding. Both sides are even, as the H.264 compressor refuses odd ones.
constexpr int W = 320, H = 240;

// Frame n: the shared test picture, shifted n pixels to the right, with a little noise, bottom-up BGR.
std::vector<uint8_t> movingFrame(int n, int noiseAmplitude = 6)
{
    const std::vector<uint8_t> base = codectest::pattern(W, H);
    std::vector<uint8_t> rgb(base.size());
    // Seeded from n alone, so frame n has the same bytes in every run.
    uint32_t noise = 777u + uint32_t(n);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                // Advances for each colour byte and wraps at 32 bits, which is well defined for an
                // unsigned type.
                noise = noise * 1664525u + 1013904223u;
                // Reads the pixel n places to the left, wrapping round: for n = 2, x = 0 takes
                // column 318 and x = 2 takes column 0. The noise uses the generator's top 8 bits:
                // with amplitude 6, a value of 0 to 255 modulo 13, less 6, gives -6 to 6.
                // Amplitude 0 skips the noise.
                const int v = base[(size_t(y) * W + (x + W - n % W) % W) * 3 + c]
                    + (noiseAmplitude ? int(noise >> 24) % (2 * noiseAmplitude + 1) - noiseAmplitude : 0);
                // Without the clamp 252 + 6 would wrap round to 2 and put a dark speck in a bright
                // area.
                rgb[(size_t(y) * W + x) * 3 + c] = uint8_t(std::clamp(v, 0, 255));
            }
    return codectest::toBgrBottomUp(rgb, W, H);
}

// The md5 of a bottom-up BGR frame's rows top-down, as ffmpeg's framemd5 prints a decoded bgr24 frame.
std::string md5TopDown(const std::vector<uint8_t>& bottomUp)
{
    // Rows are fed from the last stored to the first, since the last row of a bottom-up frame is
    // the top of the picture.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int row = H - 1; row >= 0; --row)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&bottomUp[size_t(row) * W * 3]), W * 3));
    return hash.result().toHex().toStdString();
}

// Three lists indexed by frame number, which grow together in record(). All are empty when
// record() gave up before the first frame.
struct Recorded {
    std::vector<bool> keys; // what the compressor answered, frame by frame
    std::vector<std::string> md5s; // of the frames given
    std::vector<std::vector<uint8_t>> frames;
};

class LibavCompressors : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test runs without a directory to write in.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Frees the compressor also when an ASSERT ended the test before its own clean-up.
    void TearDown() override { ICCompressorFree(&cv); }

    fs::path path(const std::string& name) const { return fs::path(m_dir.path().toStdString()) / name; }

    // Compresses `count` frames through a sequence on cv and writes them into `file` as the stream writer
    // does: one chunk per frame at its position, flagged as the compressor said. forceAt: frames given
    // ICSEQ_FORCEKEY. bits 32: the frames are given as BGRx, the unused byte set.
    Recorded record(const fs::path& file, int count, std::vector<int> forceAt = {}, int noise = 6, int bits = 24)
    {
        Recorded r;
        records::BITMAPINFO in {};
        in.bmiHeader = codectest::rgb24Format(W, H);
        if (bits == 32) {
            // Only the depth and the image size change; 320 * 240 * 4 is 307200 bytes.
            in.bmiHeader.biBitCount = 32;
            in.bmiHeader.biSizeImage = uint32_t(W * H * 4);
        }
        const int32_t formatSize = ICCompressGetFormatSize(cv.hic, &in);
        EXPECT_GE(formatSize, int32_t(sizeof(records::BITMAPINFOHEADER)));
        // ASSERT cannot be used in a function that returns a value, so each failed step that would
        // make the next one invalid is an EXPECT followed by an early return.
        if (formatSize < int32_t(sizeof(records::BITMAPINFOHEADER)))
            return r;
        std::vector<uint8_t> format(static_cast<size_t>(formatSize));
        EXPECT_EQ(ICCompressGetFormat(cv.hic, &in, reinterpret_cast<records::BITMAPINFO*>(format.data())), ICERR_OK);

        auto opened = avifile::File::open(file, avifile::Mode::Create);
        EXPECT_TRUE(opened) << opened.error();
        if (!opened)
            return r;
        records::AVISTREAMINFO info {};
        info.fccType = records::streamtypeVIDEO;
        info.fccHandler = cv.fccHandler;
        // Rate over scale is 30 / 1, so 30 frames a second; frame n is shown at n / 30 seconds.
        info.dwScale = 1;
        info.dwRate = 30;
        info.rcFrame = { 0, 0, W, H };
        auto stream = opened.value()->createStream(info).value();
        EXPECT_EQ(stream.setFormat(0, format.data(), int32_t(format.size())), platform::Code::Ok);
        EXPECT_TRUE(ICSeqCompressFrameStart(&cv, &in));
        for (int n = 0; n < count; ++n) {
            // Keeps the 24-bit frame even when 32 bits are given, so the hashes can be compared
            // with a bgr24 decode in both cases.
            r.frames.push_back(movingFrame(n, noise));
            r.md5s.push_back(md5TopDown(r.frames.back()));
            bool key = false;
            int32_t size = 0;
            const bool force = std::find(forceAt.begin(), forceAt.end(), n) != forceAt.end();
            std::vector<uint8_t> given = r.frames.back();
            if (bits == 32) {
                // Fills all bytes with a value other than 0 and then copies three of every four,
                // so the fourth stays 0x5a. If a compressor took that byte for colour, the decoded
                // hashes would differ.
                given.assign(size_t(W) * H * 4, 0x5a);
                for (size_t p = 0; p < size_t(W) * H; ++p)
                    std::memcpy(&given[p * 4], &r.frames.back()[p * 3], 3);
            }
            const void* data = ICSeqCompressFrame(&cv, force ? ICSEQ_FORCEKEY : 0, given.data(), &key, &size);
            EXPECT_NE(data, nullptr) << "frame " << n << ": every frame's own data comes back at once";
            EXPECT_GT(size, 0);
            r.keys.push_back(key);
            if (data) {
                // Written before the next frame is compressed, at position n and as a single
                // sample. The key flag is what ends up in the file's index, which the tests later
                // compare with ffprobe's packets.
                EXPECT_EQ(stream.write(n, 1, data, size, key ? records::AVIIF_KEYFRAME : 0), platform::Code::Ok);
            }
        }
        ICSeqCompressFrameEnd(&cv);
        // Lets go of the file before returning, because the callers go on to read it with outside
        // tools or to measure its size.
        opened.value().reset();
        return r;
    }

    void choose(records::FOURCC handler)
    {
        // Fills the record by hand with what the chooser would leave in it. cv.hic is overwritten
        // without being closed, so a test that calls this more than once frees the record in
        // between.
        cv.cbSize = sizeof cv;
        cv.hic = ICOpen(ICTYPE_VIDEO, handler);
        ASSERT_NE(cv.hic, 0u);
        cv.fccType = ICTYPE_VIDEO;
        cv.fccHandler = handler;
        cv.dwFlags = ICMF_COMPVARS_VALID;
    }

    // ffprobe's packets of the video stream: "K" flags and sizes, and the frames' picture types, in order.
    static void probe(const fs::path& file, std::vector<bool>& packetKeys, std::vector<std::string>& frameTypes)
    {
        // The results go out through references because ASSERT needs a function that returns void.
        // They are appended to the vectors, so callers pass empty ones.
        auto packets = mediatools::run(
            "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + mediatools::quoted(file));
        ASSERT_EQ(packets.exitCode, 0) << packets.output;
        std::istringstream p(packets.output);
        // One line per packet, in file order; a key packet's flags start with K.
        for (std::string line; std::getline(p, line);)
            packetKeys.push_back(!line.empty() && line[0] == 'K');
        auto frames
            = mediatools::run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type,key_frame -of "
                              "csv=p=0 "
                + mediatools::quoted(file));
        ASSERT_EQ(frames.exitCode, 0) << frames.output;
        std::istringstream f(frames.output);
        for (std::string line; std::getline(f, line);)
            if (line.size() >= 3 && line[1] == ',') // "1,I" or "0,P"; side data has lines of its own
                frameTypes.push_back(line.substr(0, 3));
    }

    QTemporaryDir m_dir;
    COMPVARS cv;
};

TEST(LibavSettings, QualityToCrfAndPackedSettings)
{
    // The values fit a straight line from 51 at quality 0 down to 0 at 10000: 51 * (1 - 0.549) is
    // 23.001, hence 23 for 5490. Values outside the range act as its nearer end, so 20000 gives 0
    // and -5 gives 51.
    const std::pair<int32_t, int> crfs[] = { { 0, 51 }, { 10000, 0 }, { 5490, 23 }, { 20000, 0 }, { -5, 51 } };
    for (auto [lQ, crf] : crfs)
        EXPECT_EQ(crfFromICQuality(lQ), crf) << lQ;

    // A settings word of 0 must mean the defaults, so that a record whose word was left at 0
    // behaves like a newly opened compressor.
    EXPECT_EQ(packFfv1Settings(Ffv1Settings {}), 0u) << "the defaults pack to 0";
    EXPECT_EQ(unpackFfv1Settings(0), Ffv1Settings {});
    // Goes through every combination, so two settings that shared a bit in the word would show up
    // as a failed round trip.
    for (int slices : Ffv1SliceCounts)
        for (bool large : { false, true })
            for (bool range : { false, true }) {
                const Ffv1Settings s { slices, large, range };
                EXPECT_EQ(unpackFfv1Settings(packFfv1Settings(s)), s) << slices << large << range;
            }
    EXPECT_EQ(unpackFfv1Settings(7).slices, Ffv1Settings {}.slices) << "a slice count FFV1 cannot lay out";

    EXPECT_EQ(packHuffyuvSettings(HuffyuvSettings {}), 0u);
    for (auto p : { HuffyuvPrediction::Left, HuffyuvPrediction::Plane })
        EXPECT_EQ(unpackHuffyuvSettings(packHuffyuvSettings({ p })).prediction, p) << int(p);
    EXPECT_EQ(unpackHuffyuvSettings(9), HuffyuvSettings {}) << "an unknown word reads as the defaults";

    // The default preset's state is 0 wherever it stands in the list. The word is therefore not
    // simply the preset's position, and has to go through these two functions.
    EXPECT_EQ(h264StateFromPreset(H264DefaultPreset), 0u);
    for (int p = 0; p < int(H264Presets.size()); ++p)
        EXPECT_EQ(h264PresetFromState(h264StateFromPreset(p)), p);
    // A word that names no preset falls back to the default instead of indexing past the end of
    // the list.
    EXPECT_EQ(h264PresetFromState(99), H264DefaultPreset);
}

TEST(LibavSettings, AllPassTheirSelfTestsAndAreListed)
{
    std::vector<records::FOURCC> listed;
    // Collects handlers only, so the order of the list and the other compressors in it do not
    // matter.
    for (const auto& c : Registry::installed().working())
        listed.push_back(c->info().fccHandler);
    EXPECT_NE(std::find(listed.begin(), listed.end(), FOURCC_FFV1), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), FOURCC_H264), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), FOURCC_HFYU), listed.end());
}

TEST_F(LibavCompressors, TakeOnlyUncompressedRgbOfSizesTheyCanCode)
{
    struct Case {
        const char* what;
        records::BITMAPINFOHEADER format;
        bool ffv1, h264, huffyuv;
    };
    // The height is passed on with its sign: a negative one marks a top-down picture, which all
    // three must accept.
    auto rgb = [](int w, int h, int bits) {
        records::BITMAPINFOHEADER f = codectest::rgb24Format(w, h);
        f.biBitCount = uint16_t(bits);
        return f;
    };
    const Case cases[] = {
        { "RGB24 bottom-up", rgb(320, 240, 24), true, true, true },
        { "RGB24 top-down", rgb(320, -240, 24), true, true, true },
        { "RGB32", rgb(320, 240, 32), true, true, true },
        { "odd sides", rgb(321, 241, 24), true, false, true },
        { "RGB16", rgb(320, 240, 16), false, false, false },
        { "YUY2", codectest::yuy2Format(320, 240), false, false, false },
        { "no rows", rgb(320, 0, 24), false, false, false },
    };
    for (auto handler : { FOURCC_FFV1, FOURCC_H264, FOURCC_HFYU }) {
        HIC hic = ICOpen(ICTYPE_VIDEO, handler);
        ASSERT_NE(hic, 0u);
        for (const Case& c : cases) {
            records::BITMAPINFO in {};
            in.bmiHeader = c.format;
            // Picks the expectation column that belongs to the handler being tested.
            const bool taken = handler == FOURCC_FFV1 ? c.ffv1 : handler == FOURCC_H264 ? c.h264 : c.huffyuv;
            // A positive size means the format is taken; 0 and negative error codes both count as
            // a refusal.
            EXPECT_EQ(ICCompressGetFormatSize(hic, &in) > 0, taken)
                << avifile::bytes::tagText(handler) << ": " << c.what;
        }
        ICClose(hic);
    }
}

TEST_F(LibavCompressors, LosslessFilesDecodeToExactlyTheFramesGiven)
{
    if (!mediatools::haveTool("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    struct Case {
        records::FOURCC handler;
        uint32_t state;
        const char* codecName;
        // Only the last row of the table gives a depth of its own; the others are 24 bits.
        int bits { 24 };
    };
    const Case cases[] = {
        { FOURCC_FFV1, 0u, "ffv1" },
        { FOURCC_FFV1, packFfv1Settings({ 4, true, true }), "ffv1" },
        { FOURCC_HFYU, 0u, "huffyuv" },
        { FOURCC_HFYU, packHuffyuvSettings({ HuffyuvPrediction::Plane }), "huffyuv" },
        { FOURCC_HFYU, 0u, "huffyuv", 32 },
    };
    for (const Case& c : cases) {
        // State and depth are part of the name because handlers repeat: the HuffYUV rows with
        // state 0 differ only in 24 and 32.
        const std::string name
            = avifile::bytes::tagText(c.handler) + "-" + std::to_string(c.state) + "-" + std::to_string(c.bits);
        SCOPED_TRACE(name);
        choose(c.handler);
        cv.lpState = c.state;
        // The record and the open handle hold the settings separately, so both are set. It has to
        // happen before record(), which asks the handle for the stream format first.
        ASSERT_TRUE(ICSetState(cv.hic, c.state));
        const fs::path file = path(name + ".avi");
        const Recorded r = record(file, 12, {}, 6, c.bits);
        for (size_t n = 0; n < r.keys.size(); ++n)
            EXPECT_TRUE(r.keys[n]) << "every lossless frame stands alone: " << n;
        EXPECT_EQ(mediatools::decodeErrors(file), "");

        auto hashes = mediatools::run(
            "ffmpeg -v error -i " + mediatools::quoted(file) + " -map 0:v -pix_fmt bgr24 -f framemd5 -");
        ASSERT_EQ(hashes.exitCode, 0) << hashes.output;
        std::vector<std::string> decoded;
        std::istringstream lines(hashes.output);
        // Lines starting with # are framemd5's header. In the others the hash is the last field,
        // and the 2 steps over the comma and the space before it.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                decoded.push_back(line.substr(line.rfind(',') + 2));
        // Compares the whole lists, so a lost, added or reordered frame fails as well as a changed
        // pixel.
        EXPECT_EQ(decoded, r.md5s);

        std::vector<bool> packetKeys;
        std::vector<std::string> types;
        probe(file, packetKeys, types);
        EXPECT_EQ(packetKeys, r.keys);
        QJsonArray streams = mediatools::probeStreams(file);
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), c.codecName);
        EXPECT_EQ(
            streams[0].toObject()["codec_tag_string"].toString().toStdString(), avifile::bytes::tagText(c.handler));
        // Has to come before the next pass, where choose() overwrites the handle.
        ICCompressorFree(&cv);
    }
}

TEST_F(LibavCompressors, H264KeyFramesAreTheIdrFramesAndEveryFrameDecodes)
{
    if (!mediatools::haveTool("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    choose(FOURCC_H264);
    // At most 10 frames from one key frame to the next. Set before record(), which starts the
    // sequence from this record.
    cv.lKey = 10;
    cv.lQ = ICQUALITY_DEFAULT;
    const fs::path file = path("h264.avi");
    // A forced key frame (as at the start of a session's next file) restarts the interval; x264 may add an IDR
    // frame at a scene change, but never lets the interval pass without one.
    const Recorded r = record(file, 30, { 14 }, 2);
    ASSERT_EQ(r.keys.size(), 30u);
    EXPECT_TRUE(r.keys[0]);
    EXPECT_TRUE(r.keys[14]);
    // Measures the distance from the latest key frame. With keys at 0 and 14, frame 9 is still
    // allowed as a difference (9 - 0), frame 10 must be a key frame, and after 14 the next is due
    // by 24.
    for (int n = 0, last = 0; n < 30; ++n) {
        if (r.keys[size_t(n)])
            last = n;
        EXPECT_LT(n - last, 10) << "frame " << n;
    }
    // The interval and the forced frame need only 0, 10, 14 and 24; the limit leaves room for a
    // few extra ones at scene changes.
    EXPECT_LT(std::count(r.keys.begin(), r.keys.end(), true), 8)
        << "most frames code differences: " << ::testing::PrintToString(r.keys);

    EXPECT_EQ(mediatools::decodeErrors(file), "");
    std::vector<bool> packetKeys;
    std::vector<std::string> types;
    probe(file, packetKeys, types);
    EXPECT_EQ(packetKeys, r.keys) << "the index flags what the compressor said";
    // Must hold before the loop, which uses the same index for types and keys.
    ASSERT_EQ(types.size(), 30u) << "every frame decodes, none held back";
    for (size_t n = 0; n < types.size(); ++n) {
        // ffprobe prints the key flag and then the picture type. A frame not reported as a key may
        // still be intra coded ("0,I"), but decoding cannot start from it.
        if (r.keys[n])
            EXPECT_EQ(types[n], "1,I") << "frame " << n << ": a key frame is an IDR frame";
        else
            EXPECT_TRUE(types[n] == "0,P" || types[n] == "0,I") << "frame " << n << ": " << types[n] << ", no B frames";
    }

    // The file from its IDR frame at 14 on decodes on its own: the parameter sets are in-band.
    auto cut = mediatools::run("ffmpeg -v error -xerror -ss 0.467 -i " + mediatools::quoted(file) + " -f null -");
    // Frame 14 is at 14 / 30 = 0.4667 seconds. With -ss before -i, ffmpeg seeks to a key frame at
    // or before the given time, and -xerror turns a decoding error into a failing exit code.
    EXPECT_EQ(cut.exitCode, 0) << cut.output;

    // Quality as a player sees it (BT.601 video range both ways) against the frames given.
    auto compared = mediatools::run("ffmpeg -v error -i " + mediatools::quoted(file) + " -f rawvideo -pix_fmt bgr24 -");
    // 230400 bytes per frame times 30. Checked first, because the first frame is cut out of this
    // output by its size.
    ASSERT_EQ(compared.output.size(), size_t(W) * H * 3 * 30);
    std::vector<uint8_t> decoded(compared.output.begin(), compared.output.begin() + W * H * 3);
    std::vector<uint8_t> source(size_t(W) * H * 3);
    // The frames given are bottom-up and ffmpeg writes top-down, so row 0 is taken from stored row
    // 239.
    for (int row = 0; row < H; ++row)
        std::memcpy(&source[size_t(row) * W * 3], &r.frames[0][size_t(H - 1 - row) * W * 3], W * 3);
    EXPECT_GT(codectest::psnr(decoded, source), 30.0) << "CRF 23 on the first frame";
}

TEST_F(LibavCompressors, H264DataRateCapsTheStreamAndQualityChangesIt)
{
    // Noisy frames at CRF 23 take far more than 100 KB a second at 30 frames per second; the cap holds five
    // seconds of them to five seconds of the rate plus the one-second buffer. Quality 100 (CRF 0) takes more
    // bytes than the default.
    auto bytesOf = [this](int32_t lQ, int32_t rate) {
        // Each call opens a new compressor, so no rate control state passes from one measurement
        // to the next.
        choose(FOURCC_H264);
        cv.lKey = 30;
        cv.lQ = lQ;
        cv.lDataRate = rate;
        // The rate limit is per second while the compressor works frame by frame: 100 KB a second
        // at 30 frames leaves about 3.4 KB for each. Set before record() starts the sequence.
        ICSetFrameRate(cv.hic, 30.0);
        const fs::path file = path("rate.avi");
        // 150 frames are five seconds. Amplitude 20 gives noise from -20 to 20, which is costly to
        // code and so drives the size up.
        record(file, 150, {}, 20);
        ICCompressorFree(&cv);
        // The three measurements share one file name, so the size is read before the next call
        // creates the file again.
        return int64_t(fs::file_size(file)) - 2048; // the header region; chunk headers and index are small
    };
    const int64_t free = bytesOf(ICQUALITY_DEFAULT, 0);
    const int64_t capped = bytesOf(ICQUALITY_DEFAULT, 100);
    const int64_t best = bytesOf(ICQUALITY_HIGH, 0);
    // 6 * 100 * 1024 is 614400 bytes.
    const int64_t allowed = (5 + 1) * 100 * 1024;
    // Guards the next check: if the uncapped stream were already small, staying below the limit
    // would say nothing about the cap. It has to exceed 1228800 bytes.
    EXPECT_GT(free, 2 * allowed) << "the content needs more than the cap";
    EXPECT_LT(capped, allowed) << "within the cap and its buffer";
    EXPECT_GT(best, free);
}

} // namespace
