/*
 * Turns BGR, BGRX or packed YUV frames into single JPEG images and offers this to the codec layer
 * as a compressor. Mjpeg holds only the description and translates the settings word; the
 * instances from its open() own the strips, buffers and threads of one sequence. begin() fixes the
 * strip layout and sizes the buffers, compress() encodes the strips and joins them, end() releases
 * them, and compress() without a successful begin() returns nullptr. In the shared planes and row
 * table each strip writes only its own part, so these need no lock.
 */
#include "platform/codec/MjpegCompressor.h"

#include "platform/codec/Compvars.h"
#include "platform/codec/JpegStrip.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <thread>
#include <turbojpeg.h>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef VIDOLAN_CODEC_HAS_UI
#include "platform/codec/MjpegSettingsDlg.h"
#endif

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

// Adding 50 before the division rounds to nearest: 7549 gives 75, 7550 gives 76. The inner clamp
// comes first so the addition cannot overflow for a huge lQ; the outer one lifts 0..49 to quality
// 1.
int jpegQualityFromICQuality(int32_t lQ)
{
    return std::clamp((std::clamp(lQ, 0, ICQUALITY_HIGH) + 50) / 100, 1, 100);
}

// The Huffman bit is stored inverted so that default options give 0. Standard Huffman tables,
// standard quantisation tables and 4 strips give 1 | 2 | 4 << 8 = 0x403.
uint32_t mjpegStateWord(const MjpegOptions& options)
{
    return (options.optimiseHuffman ? 0u : 1u) | (options.standardTables ? 2u : 0u)
        | uint32_t(std::clamp(options.strips, 0, MjpegMaxStrips)) << 8;
}

MjpegOptions mjpegOptionsFromStateWord(uint32_t state)
{
    MjpegOptions options;
    options.optimiseHuffman = (state & 1u) == 0;
    options.standardTables = (state & 2u) != 0;
    // The five bits can hold up to 31, so larger counts are cut here: 0x1F00 unpacks as 16 strips.
    options.strips = std::min(int((state >> 8) & 0x1Fu), MjpegMaxStrips);
    return options;
}

namespace {

// The processors this process may run on (taskset, cgroups' cpusets), which may be fewer than the machine has.
unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the kernel's mask is larger than cpu_set_t. The fallback then counts
    // the machine's processors, and its max covers hardware_concurrency() returning 0 for
    // "unknown".
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

int mjpegStripCount(const MjpegOptions& options, int width, int height)
{
    // A strip is whole MCU rows (8 pixel rows at 4:2:2), and with several strips its restart interval (the MCUs of
    // one strip) must fit the 16 bits of the DRI marker.
    const int mcuRows = std::max(1, (height + 7) / 8);
    const int64_t mcusPerRow = (width + 15) / 16;
    int wanted = options.strips;
    if (wanted <= 0) {
        // Up to 1080p one thread keeps 60 fps and costs the least CPU (strips cost some: each thread runs its own
        // passes, and threads on shared cores run slower). Larger frames get one strip per processor, up to 8,
        // each at least 64 rows.
        const unsigned processors = usableProcessors();
        // The limit is 1088 rows, not 1080, so a 1080p frame padded to whole 16-row blocks still
        // gets one strip.
        wanted = int64_t(width) * height <= 1920 * 1088 ? 1 : int(std::min<unsigned>(processors, 8));
        // Matters for wide, low frames: 16000x200 is above the one-strip limit, but 200 / 64
        // allows at most 3 strips.
        wanted = std::min(wanted, std::max(1, height / 64));
    }
    int strips = std::clamp(wanted, 1, std::min(mcuRows, MjpegMaxStrips));
    // Example: 16384x4096 has 512 MCU rows of 1024 MCUs. With 8 strips the interval is 64 * 1024 =
    // 65536, one too many; 9 strips give 57 * 1024 = 58368, which fits.
    while (strips > 1 && (mcuRows + strips - 1) / strips * mcusPerRow > 65535)
        ++strips; // shorter strips, shorter intervals
    // 16384x16384 would need 33 strips, so it falls back to one. A single strip is not joined and
    // needs no restart interval, so the 16-bit limit does not apply to it.
    return strips > MjpegMaxStrips ? 1 : strips; // a frame that wide and tall is encoded whole
}

namespace {

enum class Input { Bgr24, Bgrx32, Yuy2 };

// Filled by describeInput(), which may already have written the size when it returns false, so use
// it only after true.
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
    // Widened to 64 bits before abs(), because the most negative 32-bit height has no positive
    // 32-bit counterpart.
    int64_t height = std::abs(int64_t(in.biHeight));
    if (in.biWidth > MjpegMaxDimension || height > MjpegMaxDimension)
        return false;
    layout.width = in.biWidth;
    layout.height = int(height);
    if (in.biCompression == records::BI_RGB && (in.biBitCount == 24 || in.biBitCount == 32)) {
        layout.kind = in.biBitCount == 24 ? Input::Bgr24 : Input::Bgrx32;
        layout.bottomUp = in.biHeight > 0;
        // Example: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes for 15
        // bytes of pixels. The width limit checked above keeps the product within int.
        layout.stride = ((in.biWidth * in.biBitCount + 31) / 32) * 4; // rows padded to 4 bytes
        return true;
    }
    // Two neighbouring pixels share one U and one V, so an odd width has no whole last pair. An
    // even width also makes width * 2 a multiple of 4, so the rows need no padding.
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

// Runs one job per strip: strip 0 on the calling thread, the others on workers that live as long as the
// sequence. run() returns when every strip is done.
class StripThreads {
public:
    using Job = void (*)(void* context, int strip);

    // The threads start in the body, when all members are initialised, including those declared
    // after m_workers. A worker therefore cannot read an unset m_generation or m_quit.
    explicit StripThreads(int strips)
    {
        for (int i = 1; i < strips; ++i)
            m_workers.emplace_back([this, i] { work(i); });
    }
    ~StripThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_start.notify_all();
        for (auto& t : m_workers)
            t.join();
    }
    StripThreads(const StripThreads&) = delete;
    StripThreads& operator=(const StripThreads&) = delete;

    // Not for two callers at once: there is one job slot and one pending count. The context only
    // has to live until run() returns, since by then no worker still uses it.
    void run(Job job, void* context)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = job;
            m_context = context;
            m_pending = int(m_workers.size());
            ++m_generation;
        }
        m_start.notify_all();
        job(context, 0);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void work(int strip)
    {
        uint64_t seen = 0;
        for (;;) {
            Job job;
            void* context;
            {
                std::unique_lock lock(m_mutex);
                // Comparing generation numbers makes a missed wake-up harmless: a worker that
                // reaches this wait after the notify still sees a new number and takes the job.
                // One that has finished sees its own number and sleeps. No generation can be
                // skipped, because run() waits for every worker first.
                m_start.wait(lock, [&] { return m_quit || m_generation != seen; });
                if (m_quit)
                    return;
                seen = m_generation;
                job = m_job;
                context = m_context;
            }
            // Runs without the lock, otherwise the strips would be encoded one after another.
            job(context, strip);
            // Taking the lock to count down also makes the strip's output visible to the thread
            // waiting in run().
            std::lock_guard lock(m_mutex);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    std::vector<std::thread> m_workers;
    Job m_job { nullptr };
    void* m_context { nullptr };
    int m_pending { 0 };
    uint64_t m_generation { 0 };
    bool m_quit { false };
};

// YUY2 from cameras is video range (BT.601: luma 16..235, chroma 16..240); JPEG's YCbCr is full range. The split
// stretches the range on the way, so players show true black and white. Fixed point, the same in both paths:
// luma (y - 16) * 255 / 219 as ((y - 16) * 64 + 28) * 1192 >> 16, chroma (c - 128) * 255 / 224 likewise with 1166.
inline uint8_t stretchLuma(int y)
{
    // Black 16 leaves 28 * 1192 >> 16 = 0; white 235 gives 14044 * 1192 >> 16 = 255. The clamp
    // catches values outside video range, such as 10 or 250.
    return uint8_t(std::clamp((((y - 16) * 64 + 28) * 1192) >> 16, 0, 255));
}
inline uint8_t stretchChroma(int c)
{
    // Neutral 128 stays 128, so grey remains grey. The top value 240 works out as 256 and is
    // clamped to 255; 16 becomes 0.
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
        // The low byte of each 16-bit word is luma, the high byte chroma. After the shift and bias
        // luma lies in -996..15324 and chroma in -8164..8156, so both fit signed 16 bits; a larger
        // shift could overflow. mulhi is the scalar code's multiplication and >> 16.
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
        // i counts pixel pairs. A row 1000 pixels wide has 500 pairs: 31 rounds here do 496, and
        // the scalar loop does the last 4, so nothing is read or written past the row.
        for (; i + 16 <= half; i += 16) { // 32 pixels, 64 source bytes
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 32));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 48));
            // The unsigned saturation of packus does the clamp to 0..255 that the scalar functions
            // do explicitly.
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
    ~MjpegInstance() override { end(); }

    // Only the header counts, as the 24-bit output format has no colour table. Success is a
    // positive size, failure a negative code, so callers can tell them apart by sign.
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
        h.biSizeImage = uint32_t(tjBufSize(layout.width, layout.height, TJSAMP_422));
        std::memcpy(&out.bmiHeader, &h, sizeof h);
        return ICERR_OK;
    }

    bool begin(const BITMAPINFOHEADER& in, const Settings& settings) override
    {
        // Stops the old workers before the strips and buffers they use are replaced. If this
        // begin() then fails, no sequence is running.
        end();
        InputLayout layout;
        if (!describeInput(in, layout))
            return false;
        m_layout = layout;
        m_options = mjpegOptionsFromStateWord(settings.state);
        const int strips = mjpegStripCount(m_options, layout.width, layout.height);
        const int mcuRows = (layout.height + 7) / 8;
        // Strip height in pixel rows, rounded up to whole MCU rows. For 3840x2160 in 8 strips: 270
        // MCU rows, 34 per strip, so 272 rows each and 256 in the last.
        m_stripRows = (mcuRows + strips - 1) / strips * 8;
        // Example: 72 rows are 9 MCU rows; asking for 8 strips gives 2 MCU rows each, and 5 strips
        // already cover the frame. Tables, buffers and threads must go by this number, not by the
        // one asked for.
        const int used = (layout.height + m_stripRows - 1) / m_stripRows; // rounding may leave fewer
        JpegStrip::Setup setup;
        setup.width = layout.width;
        setup.quality = jpegQualityFromICQuality(settings.quality);
        setup.standardTables = m_options.standardTables;
        setup.input = layout.kind == Input::Bgr24 ? JpegStrip::Source::Bgr
            : layout.kind == Input::Bgrx32        ? JpegStrip::Source::Bgrx
                                                  : JpegStrip::Source::Planar422;
        m_tables = m_options.optimiseHuffman ? std::make_unique<SharedTables>(used) : nullptr;
        for (int i = 0; i < used; ++i) {
            const int rows = std::min(m_stripRows, layout.height - i * m_stripRows);
            auto strip = std::make_unique<JpegStrip>(setup, rows, m_tables.get());
            if (!strip->ready()) {
                end();
                return false;
            }
            m_strips.push_back(std::move(strip));
        }
        if (layout.kind == Input::Yuy2) {
            m_planeWidth = (layout.width + 15) / 16 * 16; // whole MCUs, as raw data input wants them
            // Y takes one plane width per row, U and V half each, hence the factor 2. The 8 extra
            // rows per strip leave room for padding its height to a multiple of 8.
            m_planes.assign(size_t(m_planeWidth) * 2 * (size_t(layout.height) + 8 * size_t(used)), 0);
        }
        // The first part, one pointer per frame row, serves the RGB inputs; the rest holds Y, U
        // and V pointers for padded strips. encodeStrip() computes its offsets from this same
        // layout, so change both together.
        m_rowPointers.assign(size_t(layout.height) + 3 * (size_t(layout.height) + 8 * size_t(used)), nullptr);
        m_capacity = tjBufSize(layout.width, layout.height, TJSAMP_422) + 64 * size_t(used);
        m_out.assign(m_capacity, 0);
        if (used > 1)
            m_threads = std::make_unique<StripThreads>(used);
        m_running = true;
        return true;
    }

    // The result points into m_out, so it lasts until the next compress(), begin() or end(). Every
    // failure returns nullptr with frame.size 0.
    const uint8_t* compress(Frame& frame) override
    {
        frame.size = 0;
        frame.isKey = false;
        if (!m_running || !frame.bits)
            return nullptr;
        // Set before the workers are woken; they read it in encodeStrip() after passing the lock
        // in StripThreads, so they see this frame's pointer.
        m_bits = static_cast<const uint8_t*>(frame.bits);
        if (m_tables)
            m_tables->reset();
        if (m_threads)
            m_threads->run(&MjpegInstance::stripJob, this);
        else
            stripJob(this, 0);
        size_t size = 0;
        if (m_strips.size() == 1) {
            // A single strip is already a complete JPEG with the right height, so it is copied as
            // it is.
            const JpegStrip& only = *m_strips.front();
            if (only.failed() || only.size() > m_capacity)
                return nullptr;
            std::memcpy(m_out.data(), only.data(), only.size());
            size = only.size();
        } else {
            size = joinStrips(m_out.data(), m_capacity);
        }
        if (size == 0)
            return nullptr;
        frame.size = int32_t(size);
        frame.isKey = true;
        return m_out.data();
    }

    // May be called repeatedly; begin() and the destructor both rely on that.
    void end() override
    {
        m_running = false;
        m_threads.reset(); // before the strips its workers use
        // Before the tables, since the strips were given a pointer to them.
        m_strips.clear();
        m_tables.reset();
        m_out = {};
        m_planes = {};
        m_rowPointers = {};
        m_capacity = 0;
    }

    // Does not touch a running sequence: strips and tables stay as begin() made them, and the next
    // begin() takes the word from its own settings.
    void setState(uint32_t state) override { m_options = mjpegOptionsFromStateWord(state); }

private:
    static void stripJob(void* context, int strip) { static_cast<MjpegInstance*>(context)->encodeStrip(strip); }

    // Runs on several threads at once, so it may write only to this strip's ranges in the planes
    // and the row table.
    void encodeStrip(int index)
    {
        JpegStrip& strip = *m_strips[size_t(index)];
        const int y0 = index * m_stripRows, rows = strip.rows();
        // Row pointers of this strip, top row first, in the strip's own part of the table.
        const uint8_t** rowsOut = m_rowPointers.data();
        if (m_layout.kind != Input::Yuy2) {
            rowsOut += y0;
            for (int i = 0; i < rows; ++i) {
                // For bottom-up input the picture's top row is stored last: with 1080 rows, output
                // row 0 is source row 1079. Only the pointers are reversed; no pixels are copied.
                const int row = m_layout.bottomUp ? m_layout.height - 1 - (y0 + i) : y0 + i;
                rowsOut[i] = m_bits + size_t(row) * m_layout.stride;
            }
            strip.encode(rowsOut, nullptr, nullptr);
            return;
        }
        // YUY2: split this strip's rows into planes of whole MCUs (edges repeated), then hand the planes over as
        // raw data, the last MCU row padded with the strip's last row.
        const int padded = (rows + 7) / 8 * 8;
        const int w = m_layout.width, pw = m_planeWidth, cw = pw / 2;
        // The strips before this one hold y0 rows and index * 8 spare rows, each row taking 2 * pw
        // bytes over the three planes. This must match the size given to m_planes in begin().
        uint8_t* yPlane = m_planes.data() + size_t(y0) * pw * 2 + size_t(index) * 8 * pw * 2;
        uint8_t* uPlane = yPlane + size_t(padded) * pw;
        uint8_t* vPlane = uPlane + size_t(padded) * cw;
        for (int i = 0; i < rows; ++i) {
            const uint8_t* s = m_bits + size_t(y0 + i) * m_layout.stride;
            uint8_t* py = yPlane + size_t(i) * pw;
            uint8_t* pu = uPlane + size_t(i) * cw;
            uint8_t* pv = vPlane + size_t(i) * cw;
            // One row per call, because splitYuy2() packs its output rows at the picture width,
            // while the planes here are spaced by the padded width.
            splitYuy2(s, w, 1, m_layout.stride, py, pu, pv);
            // For a width of 1000 the plane is 1008 wide, so 8 luma and 4 chroma samples repeat
            // the last one. Leftovers in the padding would blur into the visible edge through the
            // transform.
            std::memset(py + w, py[w - 1], size_t(pw - w));
            std::memset(pu + w / 2, pu[w / 2 - 1], size_t(cw - w / 2));
            std::memset(pv + w / 2, pv[w / 2 - 1], size_t(cw - w / 2));
        }
        const size_t base = size_t(m_layout.height) + 3 * (size_t(y0) + 8 * size_t(index));
        const uint8_t** yRows = m_rowPointers.data() + base;
        const uint8_t** uRows = yRows + padded;
        const uint8_t** vRows = uRows + padded;
        for (int i = 0; i < padded; ++i) {
            // Rows past the end point to the last real row, so the vertical padding costs no
            // copying: a strip of 20 rows is padded to 24, and entries 20..23 point to row 19.
            const int r = std::min(i, rows - 1);
            yRows[i] = yPlane + size_t(r) * pw;
            uRows[i] = uPlane + size_t(r) * cw;
            vRows[i] = vPlane + size_t(r) * cw;
        }
        strip.encode(yRows, uRows, vRows);
    }

    // The strips as one JPEG: the first strip's headers with the full height and a restart interval of one strip,
    // then each strip's entropy-coded data, RSTn markers between them, and EOI.
    size_t joinStrips(uint8_t* out, size_t capacity) const
    {
        const JpegStrip& first = *m_strips.front();
        if (first.failed())
            return 0;
        const JpegStrip::Layout head = first.layout();
        if (!head.valid)
            return 0;
        // Example: 3840 pixels are 240 MCUs, times 34 MCU rows gives 8160, written below as 1F E0.
        // mjpegStripCount() has made sure that it fits 16 bits.
        const uint32_t interval = uint32_t((m_layout.width + 15) / 16) * uint32_t(m_stripRows / 8);
        size_t n = 0;
        // Appends only if the whole piece fits; otherwise nothing is written, and joinStrips()
        // returns 0, which compress() reports as a failure.
        auto put = [&](const uint8_t* p, size_t len) {
            if (n + len > capacity)
                return false;
            std::memcpy(out + n, p, len);
            n += len;
            return true;
        };
        // Headers up to SOS, with the frame height patched in SOF0.
        if (!put(first.data(), head.sosOffset))
            return 0;
        // The first strip's header gives only its own height. JPEG stores it high byte first: 2160
        // becomes 08 70.
        out[head.sofHeightOffset] = uint8_t(m_layout.height >> 8);
        out[head.sofHeightOffset + 1] = uint8_t(m_layout.height);
        const uint8_t dri[6] = { 0xFF, 0xDD, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval) };
        if (!put(dri, sizeof dri) || !put(first.data() + head.sosOffset, head.scanOffset - head.sosOffset))
            return 0;
        // The scans can be joined because a decoder resets its DC prediction at each restart
        // marker, just as each strip began its own scan from zero. They are decoded with the first
        // strip's tables, so all strips must have used the same ones.
        for (size_t i = 0; i < m_strips.size(); ++i) {
            const JpegStrip& strip = *m_strips[i];
            if (strip.failed())
                return 0;
            const JpegStrip::Layout l = strip.layout();
            if (!l.valid || !put(strip.data() + l.scanOffset, l.scanEnd - l.scanOffset))
                return 0;
            // Restart markers count modulo 8: strip 7 is followed by D7, strip 8 by D0 again. The
            // last strip gets EOI instead and may be shorter than the interval.
            const uint8_t marker[2] = { 0xFF, uint8_t(i + 1 < m_strips.size() ? 0xD0 + i % 8 : 0xD9) };
            if (!put(marker, 2))
                return 0;
        }
        return n;
    }

    MjpegOptions m_options;
    bool m_running { false };
    InputLayout m_layout;
    int m_stripRows { 0 };
    std::vector<std::unique_ptr<JpegStrip>> m_strips;
    std::unique_ptr<SharedTables> m_tables;
    std::unique_ptr<StripThreads> m_threads;
    // Borrowed from the caller's frame and read only while compress() runs.
    const uint8_t* m_bits { nullptr };
    size_t m_capacity { 0 };
    std::vector<unsigned char> m_out;
    int m_planeWidth { 0 };
    std::vector<uint8_t> m_planes; // per strip: Y, then U, then V, each with room for a padded MCU row
    std::vector<const uint8_t*> m_rowPointers;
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
            // JPEG is lossy, so the mean error per byte is compared, not equality. A picture
            // upside down would be off by 128 on average in the green ramp, about 43 over the
            // three channels, and fails clearly.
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
        m_info.defaultQuality = 7500;
        // Every frame is a complete image, so each one is a key frame.
        m_info.defaultKeyFrameEvery = 1;
    }

    const CompressorInfo& info() const override { return m_info; }

    std::unique_ptr<CompressorInstance> open() const override { return std::make_unique<MjpegInstance>(); }

    bool decodePreview(
        const std::vector<uint8_t>& format, const uint8_t* data, int32_t size, DecodedPicture& picture) const override
    {
        BITMAPINFOHEADER header;
        if (format.size() < sizeof header || size <= 0)
            return false;
        // Copied out because a byte vector need not be aligned for the header type.
        std::memcpy(&header, format.data(), sizeof header);
        tjhandle tj = tjInitDecompress();
        if (!tj)
            return false;
        picture.width = header.biWidth;
        picture.height = std::abs(header.biHeight);
        picture.bgr.assign(size_t(picture.width) * size_t(picture.height) * 3, 0);
        const bool decoded = tjDecompress2(tj, data, unsigned(size), picture.bgr.data(), picture.width,
                                 picture.width * 3, picture.height, TJPF_BGR, 0)
            == 0;
        tjDestroy(tj);
        return decoded;
    }

    // The position in this list is the setting index that withNamedSetting() takes, so keep both
    // in the same order. For strips, "auto" comes first, which makes the choice index equal to the
    // count.
    std::vector<NamedSetting> namedSettings(uint32_t state) const override
    {
        const MjpegOptions o = mjpegOptionsFromStateWord(state);
        std::vector<std::string> strips { "auto" };
        for (int n = 1; n <= MjpegMaxStrips; ++n)
            strips.push_back(std::to_string(n));
        return { { "huffman", { "optimised", "standard" }, o.optimiseHuffman ? 0 : 1 },
            { "tables", { "ours", "standard" }, o.standardTables ? 1 : 0 },
            { "strips", strips, std::clamp(o.strips, 0, MjpegMaxStrips) } };
    }
    uint32_t withNamedSetting(uint32_t state, size_t setting, int choice) const override
    {
        MjpegOptions o = mjpegOptionsFromStateWord(state);
        if (setting == 0)
            o.optimiseHuffman = choice == 0;
        else if (setting == 1)
            o.standardTables = choice == 1;
        else if (setting == 2)
            o.strips = std::clamp(choice, 0, MjpegMaxStrips);
        // Packing anew drops the bits that MjpegOptions has no field for; an unknown setting index
        // leaves the options as they were.
        return mjpegStateWord(o);
    }

#ifdef VIDOLAN_CODEC_HAS_UI
    bool hasSettingsDialog() const override
    {
        return true;
    }
    bool configure(QWidget* owner, uint32_t& state) const override
    {
        MjpegOptions options = mjpegOptionsFromStateWord(state);
        // When the dialog returns false, state keeps its old value.
        if (!runMjpegSettingsDialog(owner, options))
            return false;
        state = mjpegStateWord(options);
        return true;
    }
#endif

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
                // Runs from 16 to 233, within video range. At 32 pixels wide a row is 16 pairs,
                // exactly one round of the SSE2 loop where that is built, so its result is checked
                // against the scalar stretchLuma().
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

// The object holds no state of a sequence, so one can serve many instances.
std::shared_ptr<const Compressor> makeMjpegCompressor()
{
    return std::make_shared<Mjpeg>();
}

} // namespace codec
