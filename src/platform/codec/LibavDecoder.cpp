/*
 * Turns one compressed packet at a time into a packed B, G, R picture through libavcodec and
 * libswscale. open() must succeed first: it prepares the context that decode() then feeds, and
 * decode() converts the resulting frame into the caller's vector. Both work on one State, whose
 * packet, frame and converter are reused from call to call. decodeLibavPreview() runs the whole
 * path for a single packet with a decoder of its own.
 */
#include "platform/codec/LibavDecoder.h"

#include "platform/codec/LibavCodecObjects.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace codec {

struct LibavDecoder::State : LibavCodecObjects { };

LibavDecoder::LibavDecoder()
    : m_state(std::make_unique<State>())
{
}

// State has no destructor that frees the libav objects, so deleting it without this call would
// leave them allocated.
LibavDecoder::~LibavDecoder()
{
    m_state->release();
}

bool LibavDecoder::open(
    const std::string& codecName, int width, int height, const std::vector<uint8_t>& extradata, uint32_t fourcc)
{
    State& s = *m_state;
    s.release();
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName.c_str());
    if (!codec)
        return false;
    if (!s.allocate(codec))
        return false;
    // One thread rules out frame threading, which would hold pictures back while decode() expects
    // one for the packet just sent.
    s.context->thread_count = 1;
    s.context->width = width;
    s.context->height = height;
    s.context->codec_tag = fourcc;
    if (!extradata.empty()) {
        // The context takes ownership and frees this buffer itself, hence libav's allocator; the
        // zeroed padding is for bitstream readers that run past the end.
        s.context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!s.context->extradata) {
            s.release();
            return false;
        }
        std::memcpy(s.context->extradata, extradata.data(), extradata.size());
        s.context->extradata_size = int(extradata.size());
    }
    if (avcodec_open2(s.context, codec, nullptr) < 0) {
        s.release();
        return false;
    }
    return true;
}

bool LibavDecoder::decode(const uint8_t* data, int32_t size, int& width, int& height, std::vector<uint8_t>& bgr)
{
    State& s = *m_state;
    if (!s.context || !data || size <= 0)
        return false;
    // The packet must be padded for the bitstream readers; copy it into a buffer of our own.
    if (av_new_packet(s.packet, size) < 0)
        return false;
    std::memcpy(s.packet->data, data, size_t(size));
    const int sent = avcodec_send_packet(s.context, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 || avcodec_receive_frame(s.context, s.frame) < 0)
        return false;
    width = s.frame->width;
    height = s.frame->height;
    // Keeps the converter while size and format stay the same and otherwise replaces it, so the
    // result must overwrite the old pointer.
    s.convert = sws_getCachedContext(s.convert, width, height, AVPixelFormat(s.frame->format), width, height,
        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.convert)
        return false;
    bgr.assign(size_t(width) * size_t(height) * 3, 0);
    uint8_t* planes[1] = { bgr.data() };
    const int strides[1] = { width * 3 };
    const bool ok = sws_scale(s.convert, s.frame->data, s.frame->linesize, 0, height, planes, strides) == height;
    av_frame_unref(s.frame);
    return ok;
}

bool decodeLibavPreview(const std::string& codec, const std::vector<uint8_t>& format, const uint8_t* data, int32_t size,
    DecodedPicture& picture)
{
    records::BITMAPINFOHEADER header;
    if (format.size() < sizeof header)
        return false;
    std::memcpy(&header, format.data(), sizeof header);
    // Whatever follows the header is the extradata; a format of exactly the header's size gives
    // none.
    const std::vector<uint8_t> extradata(format.begin() + sizeof header, format.end());
    LibavDecoder decoder;
    return decoder.open(codec, header.biWidth, std::abs(header.biHeight), extradata, header.biCompression)
        && decoder.decode(data, size, picture.width, picture.height, picture.bgr);
}

} // namespace codec
