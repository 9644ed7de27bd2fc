#include "platform/codec/MjpegCompressor.h"

#include "platform/codec/Compvars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <turbojpeg.h>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

int jpegQualityFromICQuality(int32_t lQ)
{
    return std::clamp((std::clamp(lQ, 0, ICQUALITY_HIGH) + 50) / 100, 1, 100);
}

namespace {

enum class Input { Bgr24, Bgrx32, Yuy2 };

struct InputLayout {
    Input kind { Input::Bgr24 };
    int width { 0 };
    int height { 0 }; // rows, always positive
    bool bottomUp { false };
    int stride { 0 }; // bytes per source row
};

// Which of our paths takes `in`, if any.
bool describeInput(const BITMAPINFOHEADER& in, InputLayout& layout)
{
    if (in.biSize < sizeof(BITMAPINFOHEADER) || in.biWidth <= 0 || in.biHeight == 0)
        return false;
    int64_t height = std::abs(int64_t(in.biHeight));
    if (in.biWidth > MjpegMaxDimension || height > MjpegMaxDimension)
        return false;
    layout.width = in.biWidth;
    layout.height = int(height);
    if (in.biCompression == records::BI_RGB && (in.biBitCount == 24 || in.biBitCount == 32)) {
        layout.kind = in.biBitCount == 24 ? Input::Bgr24 : Input::Bgrx32;
        layout.bottomUp = in.biHeight > 0;
        layout.stride = ((in.biWidth * in.biBitCount + 31) / 32) * 4; // rows padded to 4 bytes
        return true;
    }
    if ((in.biCompression == FOURCC_YUY2 || in.biCompression == FOURCC_YUYV) && in.biBitCount == 16
        && in.biWidth % 2 == 0) {
        // Packed YUV rows run top-down whatever the sign of biHeight.
        layout.kind = Input::Yuy2;
        layout.bottomUp = false;
        layout.stride = in.biWidth * 2;
        return true;
    }
    return false;
}

constexpr int Subsampling = TJSAMP_422;

// YUY2 from cameras is video range (BT.601: luma 16..235, chroma 16..240); JPEG's YCbCr is full range. The split
// stretches the range on the way, so players show true black and white. Fixed point, the same in both paths:
// luma (y - 16) * 255 / 219 as ((y - 16) * 64 + 28) * 1192 >> 16, chroma (c - 128) * 255 / 224 likewise with 1166.
inline uint8_t stretchLuma(int y)
{
    return uint8_t(std::clamp((((y - 16) * 64 + 28) * 1192) >> 16, 0, 255));
}
inline uint8_t stretchChroma(int c)
{
    return uint8_t(std::clamp(((((c - 128) * 64 + 28) * 1166) >> 16) + 128, 0, 255));
}

// Y0 U Y1 V ... into three full-range planes.
void splitYuy2(const uint8_t* src, int width, int height, int stride, uint8_t* y, uint8_t* u, uint8_t* v)
{
    const int half = width / 2;
#ifdef __SSE2__
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    const __m128i lumaOffset = _mm_set1_epi16(16), chromaOffset = _mm_set1_epi16(128), bias = _mm_set1_epi16(28);
    const __m128i lumaScale = _mm_set1_epi16(1192), chromaScale = _mm_set1_epi16(1166);
    auto luma = [&](__m128i words) {
        __m128i x = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_and_si128(words, lowBytes), lumaOffset), 6), bias);
        return _mm_mulhi_epi16(x, lumaScale);
    };
    auto chroma = [&](__m128i words) {
        __m128i x = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_srli_epi16(words, 8), chromaOffset), 6), bias);
        return _mm_add_epi16(_mm_mulhi_epi16(x, chromaScale), chromaOffset);
    };
#endif
    for (int row = 0; row < height; ++row) {
        const uint8_t* s = src + size_t(row) * stride;
        uint8_t* py = y + size_t(row) * width;
        uint8_t* pu = u + size_t(row) * half;
        uint8_t* pv = v + size_t(row) * half;
        int i = 0;
#ifdef __SSE2__
        for (; i + 16 <= half; i += 16) { // 32 pixels, 64 source bytes
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 32));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(py + 2 * i), _mm_packus_epi16(luma(a), luma(b)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(py + 2 * i + 16), _mm_packus_epi16(luma(c), luma(d)));
            // The odd bytes are U V U V ...; split them once more by their own parity.
            __m128i uv0 = _mm_packus_epi16(chroma(a), chroma(b));
            __m128i uv1 = _mm_packus_epi16(chroma(c), chroma(d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pu + i),
                _mm_packus_epi16(_mm_and_si128(uv0, lowBytes), _mm_and_si128(uv1, lowBytes)));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(pv + i), _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)));
        }
#endif
        for (; i < half; ++i) {
            py[2 * i] = stretchLuma(s[4 * i]);
            pu[i] = stretchChroma(s[4 * i + 1]);
            py[2 * i + 1] = stretchLuma(s[4 * i + 2]);
            pv[i] = stretchChroma(s[4 * i + 3]);
        }
    }
}

class MjpegInstance final : public CompressorInstance {
public:
    MjpegInstance() = default;
    ~MjpegInstance() override
    {
        if (m_tj)
            tjDestroy(m_tj);
    }

    bool init()
    {
        m_tj = tjInitCompress();
        return m_tj != nullptr;
    }

    int32_t formatSize(const BITMAPINFOHEADER& in) override
    {
        InputLayout layout;
        return describeInput(in, layout) ? int32_t(sizeof(BITMAPINFOHEADER)) : ICERR_BADFORMAT;
    }

    int32_t format(const BITMAPINFOHEADER& in, BITMAPINFO& out) override
    {
        InputLayout layout;
        if (!describeInput(in, layout))
            return ICERR_BADFORMAT;
        BITMAPINFOHEADER h;
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = layout.width;
        h.biHeight = layout.height; // JPEG rows are top-down; a positive height is what MJPEG readers expect
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = FOURCC_MJPG;
        // The largest frame we can produce, so a reader's buffer of this size always suffices.
        h.biSizeImage = uint32_t(tjBufSize(layout.width, layout.height, Subsampling));
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        return ICERR_OK;
    }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        end();
        InputLayout layout;
        if (!describeInput(in, layout))
            return false;
        m_layout = layout;
        m_quality = jpegQualityFromICQuality(settings.quality);
        m_capacity = tjBufSize(layout.width, layout.height, Subsampling);
        m_out.assign(m_capacity, 0);
        if (layout.kind == Input::Yuy2)
            m_planes.assign(size_t(layout.width) * layout.height * 2, 0);
        m_running = true;
        return true;
    }

    const uint8_t* compress(Frame& frame) override
    {
        frame.size = 0;
        frame.isKey = false;
        if (!m_running || !frame.bits)
            return nullptr;
        unsigned char* out = m_out.data();
        unsigned long size = m_capacity; // with TJFLAG_NOREALLOC the size is read as the buffer's capacity
        const auto* src = static_cast<const uint8_t*>(frame.bits);
        int result = -1;
        if (m_layout.kind == Input::Yuy2) {
            const int w = m_layout.width, h = m_layout.height;
            uint8_t* y = m_planes.data();
            uint8_t* u = y + size_t(w) * h;
            uint8_t* v = u + size_t(w / 2) * h;
            splitYuy2(src, w, h, m_layout.stride, y, u, v);
            const unsigned char* planes[3] = { y, u, v };
            const int strides[3] = { w, w / 2, w / 2 };
            result = tjCompressFromYUVPlanes(
                m_tj, planes, w, strides, h, Subsampling, &out, &size, m_quality, TJFLAG_NOREALLOC);
        } else {
            int flags = TJFLAG_NOREALLOC | (m_layout.bottomUp ? TJFLAG_BOTTOMUP : 0);
            result = tjCompress2(m_tj, src, m_layout.width, m_layout.stride, m_layout.height,
                m_layout.kind == Input::Bgr24 ? TJPF_BGR : TJPF_BGRX, &out, &size, Subsampling, m_quality, flags);
        }
        if (result != 0 || out != m_out.data() || size == 0 || size > m_capacity)
            return nullptr;
        frame.size = int32_t(size);
        frame.isKey = true;
        return m_out.data();
    }

    void end() override
    {
        m_running = false;
        m_out = {};
        m_planes = {};
        m_capacity = 0;
    }

private:
    tjhandle m_tj { nullptr };
    bool m_running { false };
    InputLayout m_layout;
    int m_quality { 85 };
    unsigned long m_capacity { 0 };
    std::vector<unsigned char> m_out;
    std::vector<uint8_t> m_planes; // Y, then U, then V
};

// Round-trips a small frame through each input path and compares the decoded picture with the source.
bool roundTrip(CompressorInstance& instance, tjhandle decoder, const BITMAPINFOHEADER& in,
    const std::vector<uint8_t>& bits, const std::vector<uint8_t>& expectedRgb)
{
    if (!instance.begin(in, Settings { 9000, 1, 0 }))
        return false;
    Frame frame;
    frame.bits = bits.data();
    const uint8_t* data = instance.compress(frame);
    bool ok = false;
    if (data && frame.size > 0) {
        const int w = in.biWidth, h = std::abs(in.biHeight);
        std::vector<uint8_t> decoded(size_t(w) * h * 3);
        if (tjDecompress2(decoder, data, unsigned(frame.size), decoded.data(), w, w * 3, h, TJPF_RGB, 0) == 0) {
            int64_t error = 0;
            for (size_t i = 0; i < decoded.size(); ++i)
                error += std::abs(int(decoded[i]) - int(expectedRgb[i]));
            ok = double(error) / double(decoded.size()) < 6.0;
        }
    }
    instance.end();
    return ok;
}

class Mjpeg final : public Compressor {
public:
    Mjpeg()
    {
        m_info.fccType = ICTYPE_VIDEO;
        m_info.fccHandler = FOURCC_MJPG;
        m_info.name = "MJPEG";
        m_info.description = "Motion JPEG (libjpeg-turbo)";
        m_info.capabilities = CapQuality;
        m_info.defaultQuality = 8500;
        m_info.defaultKeyFrameEvery = 1;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override
    {
        auto instance = std::make_unique<MjpegInstance>();
        if (!instance->init())
            return nullptr;
        return instance;
    }

    bool selfTest() const override
    {
        auto instance = open();
        tjhandle decoder = tjInitDecompress();
        if (!instance || !decoder) {
            if (decoder)
                tjDestroy(decoder);
            return false;
        }
        // A 32x16 picture of smooth ramps: upright RGB as expected, then as BGR bottom-up and as YUY2 of grey.
        constexpr int w = 32, h = 16;
        std::vector<uint8_t> rgb(w * h * 3), bgrBottomUp(w * h * 3), yuy2(w * h * 2), grey(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t r = uint8_t(x * 8), g = uint8_t(y * 16), b = uint8_t(128);
                uint8_t* p = &rgb[(y * w + x) * 3];
                p[0] = r, p[1] = g, p[2] = b;
                uint8_t* q = &bgrBottomUp[((h - 1 - y) * w + x) * 3];
                q[0] = b, q[1] = g, q[2] = r;
                uint8_t luma = uint8_t(16 + x * 7);
                yuy2[y * w * 2 + x * 2] = luma;
                yuy2[y * w * 2 + x * 2 + 1] = 128;
                uint8_t full = stretchLuma(luma);
                grey[(y * w + x) * 3] = grey[(y * w + x) * 3 + 1] = grey[(y * w + x) * 3 + 2] = full;
            }
        BITMAPINFOHEADER bgr;
        bgr.biWidth = w, bgr.biHeight = h, bgr.biBitCount = 24;
        BITMAPINFOHEADER packed;
        packed.biWidth = w, packed.biHeight = h, packed.biBitCount = 16, packed.biCompression = FOURCC_YUY2;
        bool ok
            = roundTrip(*instance, decoder, bgr, bgrBottomUp, rgb) && roundTrip(*instance, decoder, packed, yuy2, grey);
        tjDestroy(decoder);
        return ok;
    }

private:
    CompressorInfo m_info;
};

} // namespace

std::shared_ptr<const Compressor> makeMjpegCompressor()
{
    return std::make_shared<Mjpeg>();
}

} // namespace codec
