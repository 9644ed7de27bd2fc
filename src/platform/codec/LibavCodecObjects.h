#pragma once

// The libavcodec objects an encoder or a decoder of ours holds, allocated and freed together. Only the libav
// files include this: it brings in libavcodec's headers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace codec {

struct LibavCodecObjects {
    AVCodecContext* context { nullptr };
    AVFrame* frame { nullptr };
    AVPacket* packet { nullptr };
    SwsContext* convert { nullptr }; // made by the user once the formats are known

    // Frees what is held, then allocates a context for `codec`, a frame and a packet; false (holding nothing)
    // when one cannot be had.
    bool allocate(const AVCodec* codec);
    void release();
};

} // namespace codec
