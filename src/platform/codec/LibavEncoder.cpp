/*
 * Feeds uncompressed RGB frames to a libavcodec encoder and hands back the packet of the very
 * frame it was given, or nothing. describeRgbInput() checks a bitmap header and works out the row
 * layout; open() takes that layout, opens the codec, then prepares the frame buffer and the pixel
 * converter. Each encode() converts the caller's rows into that buffer, stamps it with a running
 * frame number and compares the number on the packet that comes out. A failed open() leaves the
 * encoder closed, and encode() then returns nullptr.
 */
#include "platform/codec/LibavEncoder.h"

#include "platform/codec/LibavCodecObjects.h"

#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

namespace codec {

bool describeRgbInput(const records::BITMAPINFOHEADER& in, int maxSide, RgbInput& out)
{
    if (in.biSize < sizeof(records::BITMAPINFOHEADER) || in.biCompression != records::BI_RGB
        || (in.biBitCount != 24 && in.biBitCount != 32) || in.biWidth < 2 || in.biHeight == 0)
        return false;
    // Widened to 64 bits before abs(), because the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t height = std::abs(int64_t(in.biHeight));
    if (in.biWidth > maxSide || height < 2 || height > maxSide)
        return false;
    out.width = in.biWidth;
    out.height = int(height);
    out.bitCount = in.biBitCount;
    out.bottomUp = in.biHeight > 0;
    // Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes for 15 bytes of pixels.
    out.stride = ((in.biWidth * in.biBitCount + 31) / 32) * 4;
    return true;
}

struct LibavEncoder::State : LibavCodecObjects {
    RgbInput input;
    int64_t frames { 0 };

    // Hides the base's release() so that closing also restarts the frame numbers that serve as
    // timestamps.
    void release()
    {
        LibavCodecObjects::release();
        frames = 0;
    }
};

namespace {

void quietLibraries()
{
    // libx264 reports its statistics at every close; the program has no log, so only errors reach stderr.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

LibavEncoder::LibavEncoder()
    : m_state(std::make_unique<State>())
{
}

LibavEncoder::~LibavEncoder()
{
    m_state->release();
}

void LibavEncoder::close()
{
    m_state->release();
}

bool LibavEncoder::isOpen() const
{
    return m_state->context != nullptr;
}

std::vector<uint8_t> LibavEncoder::extradata() const
{
    const AVCodecContext* c = m_state->context;
    if (!c || !c->extradata || c->extradata_size <= 0)
        return {};
    return std::vector<uint8_t>(c->extradata, c->extradata + c->extradata_size);
}

bool LibavEncoder::open(const RgbInput& in, const EncoderSetup& setup)
{
    quietLibraries();
    State& s = *m_state;
    s.release();
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.codec.c_str());
    const AVPixelFormat pixelFormat = av_get_pix_fmt(setup.pixelFormat.c_str());
    if (!codec || pixelFormat == AV_PIX_FMT_NONE)
        return false;
    if (!s.allocate(codec))
        return false;
    AVCodecContext* c = s.context;
    c->width = in.width;
    c->height = in.height;
    c->pix_fmt = pixelFormat;
    // One tick per frame: the file's timing comes from the stream header; the rate serves rate control.
    c->framerate = av_d2q(setup.frameRate > 0 && setup.frameRate < 10000 ? setup.frameRate : 30.0, 1000000);
    // The inverse of the rate makes a timestamp step of 1 one frame: 29.97 becomes 2997/100 and
    // the tick 100/2997 of a second. A rate of 0 or less, of 10000 or more, or NaN counts as 30.
    c->time_base = av_inv_q(c->framerate);
    c->gop_size = setup.gopSize;
    c->max_b_frames = 0;
    c->thread_count = setup.threads;
    c->thread_type = setup.sliceThreads ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    if (setup.maxBitRate > 0) {
        c->rc_max_rate = setup.maxBitRate;
        // The buffer size is an int while the rate is 64 bits wide, so a rate of 3000000000 is
        // capped here at 2147483647.
        c->rc_buffer_size = int(std::min<int64_t>(setup.maxBitRate, INT32_MAX)); // one second of data
    }
    if (setup.videoRangeBt601) {
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : setup.options)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    const int opened = avcodec_open2(c, codec, &options);
    // An option the codec did not know stays in the dictionary: a setting we think we made is not in effect.
    const bool allTaken = av_dict_count(options) == 0;
    av_dict_free(&options);
    if (opened < 0 || !allTaken) {
        s.release();
        return false;
    }

    s.frame->format = pixelFormat;
    s.frame->width = in.width;
    s.frame->height = in.height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        s.release();
        return false;
    }
    const AVPixelFormat source = in.bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    s.convert = sws_getContext(
        in.width, in.height, source, in.width, in.height, pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.convert) {
        s.release();
        return false;
    }
    if (setup.videoRangeBt601) {
        const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
        // Full-range RGB in (1), video-range YUV out (0). The last three values leave brightness,
        // contrast and saturation unchanged, 1 << 16 being 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(s.convert, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    }
    s.input = in;
    s.frames = 0;
    return true;
}

const uint8_t* LibavEncoder::encode(const void* bits, bool forceKey, int32_t& size, bool& isKey)
{
    size = 0;
    isKey = false;
    State& s = *m_state;
    if (!s.context || !bits)
        return nullptr;
    av_packet_unref(s.packet);
    // The encoder may still hold a reference to the last frame's buffer; writing into it then needs a new one.
    if (av_frame_make_writable(s.frame) < 0)
        return nullptr;

    // Bottom-up rows: start at the last row in memory, the top of the picture, and step backwards.
    const auto* base = static_cast<const uint8_t*>(bits);
    // With 4 bottom-up rows of 16 bytes, reading starts at byte 48 and steps by -16 until the row
    // at byte 0.
    const uint8_t* top = s.input.bottomUp ? base + size_t(s.input.height - 1) * size_t(s.input.stride) : base;
    const uint8_t* planes[1] = { top };
    const int strides[1] = { s.input.bottomUp ? -s.input.stride : s.input.stride };
    if (sws_scale(s.convert, planes, strides, 0, s.input.height, s.frame->data, s.frame->linesize) != s.input.height)
        return nullptr;

    s.frame->pts = s.frames;
    // The frame object is reused, so the key request is written every time; otherwise one forced
    // key frame would carry over to the frames after it. NONE leaves the choice to the encoder.
    s.frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    s.frame->key_frame = forceKey ? 1 : 0;
    if (avcodec_send_frame(s.context, s.frame) < 0)
        return nullptr;
    // The number advances as soon as the encoder has accepted the frame, even when no packet
    // follows, so a late packet cannot match a later frame.
    const int64_t pts = s.frames++;
    if (avcodec_receive_packet(s.context, s.packet) < 0)
        return nullptr; // held back: no data of this frame's own to give
    // If frame 0 was held back and comes out during the call for frame 1, its timestamp 0 differs
    // from 1 and the packet is dropped.
    if (s.packet->pts != pts || s.packet->size <= 0) {
        av_packet_unref(s.packet);
        return nullptr;
    }
    size = s.packet->size;
    isKey = s.packet->flags & AV_PKT_FLAG_KEY;
    return s.packet->data;
}

} // namespace codec
