/*
 * Keeps the libav objects as one set: after allocate() a holder has context, frame and packet
 * together or none of them, and release() nulls all four pointers, so it may run repeatedly.
 */
#include "platform/codec/LibavCodecObjects.h"

namespace codec {

bool LibavCodecObjects::allocate(const AVCodec* codec)
{
    release();
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!context || !frame || !packet) {
        release();
        return false;
    }
    return true;
}

void LibavCodecObjects::release()
{
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(convert);
    convert = nullptr;
}

} // namespace codec
