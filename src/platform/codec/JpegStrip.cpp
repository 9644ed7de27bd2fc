#include "platform/codec/JpegStrip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// With JPEG_INTERNALS, jpeglib.h also declares the entropy encoder's interface (jpegint.h), which the
// shared-table statistics pass takes over.
#include <cstdio>
#define JPEG_INTERNALS
#include <jerror.h>
#include <jpeglib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace codec {

void SymbolCounts::add(const SymbolCounts& other)
{
    for (size_t t = 0; t < 2; ++t)
        for (size_t i = 0; i < 256; ++i) {
            dc[t][i] += other.dc[t][i];
            ac[t][i] += other.ac[t][i];
        }
}

int HuffmanTable::count() const
{
    int n = 0;
    for (int i = 1; i <= 16; ++i)
        n += bits[size_t(i)];
    return n;
}

bool buildHuffmanTable(const std::array<uint64_t, 256>& counts, HuffmanTable& table)
{
    // Code sizes by repeatedly merging the two least frequent trees (ITU T.81 K.2). Symbol 256 is a reserved
    // one-count entry, so that after its removal no code consists of all one bits.
    std::array<uint64_t, 257> freq {};
    std::copy(counts.begin(), counts.end(), freq.begin());
    freq[256] = 1;
    std::array<int, 257> size {}, next {};
    next.fill(-1);
    bool any = false;
    for (size_t i = 0; i < 256; ++i)
        any = any || counts[i] != 0;
    if (!any)
        return false;
    for (;;) {
        int c1 = -1, c2 = -1; // least, then second least; ties go to the larger symbol
        for (int i = 0; i <= 256; ++i) {
            if (freq[size_t(i)] == 0)
                continue;
            if (c1 < 0 || freq[size_t(i)] <= freq[size_t(c1)]) {
                c2 = c1;
                c1 = i;
            } else if (c2 < 0 || freq[size_t(i)] <= freq[size_t(c2)]) {
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        for (int c = c1;; c = next[size_t(c)]) {
            ++size[size_t(c)];
            if (next[size_t(c)] < 0) {
                next[size_t(c)] = c2; // chain c2's tree behind c1's
                break;
            }
        }
        for (int c = c2; c >= 0; c = next[size_t(c)])
            ++size[size_t(c)];
    }
    std::array<int, 40> bits {};
    for (int s : size)
        if (s > 0)
            ++bits[size_t(std::min(s, 39))];
    // Limit the lengths to 16 bits: move pairs of the longest codes up (K.3's adjustment).
    for (int i = 39; i > 16; --i)
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            bits[size_t(i - 1)] += 1;
            bits[size_t(j + 1)] += 2;
            bits[size_t(j)] -= 1;
        }
    int longest = 16;
    while (bits[size_t(longest)] == 0)
        --longest;
    --bits[size_t(longest)]; // the reserved symbol's code
    table = HuffmanTable {};
    for (int i = 1; i <= 16; ++i)
        table.bits[size_t(i)] = uint8_t(bits[size_t(i)]);
    size_t n = 0;
    for (int length = 1; length <= 39; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (size[size_t(symbol)] == length)
                table.values[n++] = uint8_t(symbol);
    return true;
}

void SharedTables::reset()
{
    std::lock_guard lock(m_mutex);
    m_arrived = 0;
    m_failed = false;
    m_sum.clear();
}

bool SharedTables::arriveAndWait(const SymbolCounts& counts, bool failed)
{
    std::unique_lock lock(m_mutex);
    if (failed)
        m_failed = true;
    else
        m_sum.add(counts);
    if (++m_arrived == m_strips) {
        for (int t = 0; t < 2; ++t) {
            m_dcValid[size_t(t)] = buildHuffmanTable(m_sum.dc[size_t(t)], m_dc[size_t(t)]);
            m_acValid[size_t(t)] = buildHuffmanTable(m_sum.ac[size_t(t)], m_ac[size_t(t)]);
        }
        ++m_generation;
        m_ready.notify_all();
    } else {
        const uint64_t generation = m_generation;
        m_ready.wait(lock, [&] { return m_generation != generation; });
    }
    return !m_failed;
}

namespace {

// The order in which a block's coefficients are coded: zigzag index -> position in the block.
constexpr uint8_t ZigzagToNatural[64] = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
    48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// The zigzag-order mask of a block's non-zero coefficients from its natural-order mask, a byte at a time: entry
// [j][b] holds the zigzag bits of the natural positions 8j..8j+7 whose bits are set in b.
struct ZigzagMasks {
    std::array<std::array<uint64_t, 256>, 8> byByte {};
    constexpr ZigzagMasks()
    {
        std::array<int, 64> zigzagOf {};
        for (int k = 0; k < 64; ++k)
            zigzagOf[ZigzagToNatural[k]] = k;
        for (int j = 0; j < 8; ++j)
            for (int b = 0; b < 256; ++b)
                for (int bit = 0; bit < 8; ++bit)
                    if (b & (1 << bit))
                        byByte[size_t(j)][size_t(b)] |= uint64_t(1) << zigzagOf[size_t(8 * j + bit)];
    }
};
constexpr ZigzagMasks Zigzag;

// Bit k set when the AC coefficient at zigzag index k (1..63) is not zero.
inline uint64_t nonzeroAc(const JCOEF* block)
{
    static_assert(sizeof(JCOEF) == 2);
    uint64_t natural = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        natural |= uint64_t(~unsigned(_mm_movemask_epi8(isZero)) & 0xFFFFu) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i)
        natural |= uint64_t(block[i] != 0) << i;
#endif
    uint64_t zigzag = 0;
    for (int j = 0; j < 8; ++j)
        zigzag |= Zigzag.byByte[size_t(j)][(natural >> (8 * j)) & 0xFF];
    return zigzag & ~uint64_t(1); // without DC
}

inline int magnitudeBits(int v)
{
    unsigned a = unsigned(v < 0 ? -v : v);
    return a == 0 ? 0 : 32 - std::countl_zero(a);
}

// The quantisation table for fidelity (luma and chroma), in natural order. The JPEG standard's example tables
// weight errors by what the eye forgives, coarsely in chroma and in high frequencies; measured against the source
// (PSNR, what a capture is judged by) they waste bits. A flat table is best for that measure in theory but spends
// too much on grain. This one lies between, 16^0.6 x (MPEG-1 intra matrix)^0.4; chroma takes it at 80 % of the
// luma scale, because colour errors grow on the way back to RGB (Cr into R and Cb into B by 1.4 and 1.8). Both
// choices were measured on camera-like grain and on clean test content at two quality levels.
std::array<unsigned, 64> fidelityQuantTable()
{
    static constexpr unsigned Mpeg1Intra[64] = { 8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22,
        26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40,
        48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83 };
    std::array<unsigned, 64> table {};
    for (size_t i = 0; i < 64; ++i)
        table[i] = unsigned(std::lround(std::pow(16.0, 0.6) * std::pow(double(Mpeg1Intra[i]), 0.4)));
    return table;
}
constexpr int FidelityChromaScalePercent = 80;

} // namespace

struct JpegStrip::Codec {
    jpeg_compress_struct cinfo {};
    struct ErrorManager {
        jpeg_error_mgr pub {};
        std::jmp_buf jump;
    } error;
    jpeg_destination_mgr destination {};
    JpegStrip* owner { nullptr };
    SymbolCounts counts;
    std::array<int, 4> lastDc {};
    bool arrived { false };
};

// libjpeg calls back into plain functions; the strip is found through client_data.
struct JpegStripHooks {
    static JpegStrip& strip(j_compress_ptr cinfo) { return *static_cast<JpegStrip*>(cinfo->client_data); }

    static void errorExit(j_common_ptr cinfo)
    {
        auto* error = reinterpret_cast<JpegStrip::Codec::ErrorManager*>(cinfo->err);
        std::longjmp(error->jump, 1);
    }
    static void outputMessage(j_common_ptr) { } // warnings are not for the user of a capture program

    // The destination is the strip's buffer, grown (rarely) when a strip codes larger than expected.
    static void initDestination(j_compress_ptr cinfo)
    {
        JpegStrip& s = strip(cinfo);
        cinfo->dest->next_output_byte = s.m_buffer.data();
        cinfo->dest->free_in_buffer = s.m_buffer.size();
    }
    static boolean emptyOutputBuffer(j_compress_ptr cinfo)
    {
        JpegStrip& s = strip(cinfo);
        const size_t used = s.m_buffer.size();
        s.m_buffer.resize(used * 2);
        cinfo->dest->next_output_byte = s.m_buffer.data() + used;
        cinfo->dest->free_in_buffer = s.m_buffer.size() - used;
        return TRUE;
    }
    static void termDestination(j_compress_ptr cinfo)
    {
        JpegStrip& s = strip(cinfo);
        s.m_size = s.m_buffer.size() - cinfo->dest->free_in_buffer;
    }

    // The statistics pass of a strip that shares tables: count the symbols the coefficients will need, exactly
    // as the Huffman encoder will code them (DC differences per component, AC runs with ZRL and EOB).
    static boolean countMcu(j_compress_ptr cinfo, JBLOCKROW* data)
    {
        JpegStrip::Codec& c = *strip(cinfo).m_codec;
        for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
            const int ci = cinfo->MCU_membership[b];
            const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
            const JCOEF* block = data[b][0];
            const int diff = block[0] - c.lastDc[size_t(ci)];
            c.lastDc[size_t(ci)] = block[0];
            ++c.counts.dc[size_t(comp->dc_tbl_no)][size_t(magnitudeBits(diff))];
            auto& ac = c.counts.ac[size_t(comp->ac_tbl_no)];
            uint64_t nonzero = nonzeroAc(block);
            int last = 0;
            while (nonzero) {
                const int k = std::countr_zero(nonzero);
                nonzero &= nonzero - 1;
                int run = k - last - 1;
                for (; run > 15; run -= 16)
                    ++ac[0xF0]; // ZRL
                ++ac[size_t((run << 4) + magnitudeBits(block[ZigzagToNatural[k]]))];
                last = k;
            }
            if (last != 63)
                ++ac[0x00]; // EOB
        }
        return TRUE;
    }
    // End of the statistics pass: meet the other strips, then code with the tables of the whole frame.
    static void finishCounting(j_compress_ptr cinfo)
    {
        JpegStrip& s = strip(cinfo);
        JpegStrip::Codec& c = *s.m_codec;
        c.arrived = true;
        if (!s.m_shared->arriveAndWait(c.counts, false))
            ERREXIT(cinfo, JERR_NOT_COMPILED); // another strip failed; this frame is lost anyway
        for (int t = 0; t < 2; ++t) {
            if (s.m_shared->valid(true, t))
                install(cinfo, cinfo->dc_huff_tbl_ptrs[t], s.m_shared->dc(t));
            if (s.m_shared->valid(false, t))
                install(cinfo, cinfo->ac_huff_tbl_ptrs[t], s.m_shared->ac(t));
        }
    }
    static void install(j_compress_ptr cinfo, JHUFF_TBL*& slot, const HuffmanTable& table)
    {
        if (!slot)
            slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
        std::memcpy(slot->bits, table.bits.data(), sizeof slot->bits);
        std::memcpy(slot->huffval, table.values.data(), sizeof slot->huffval);
        slot->sent_table = FALSE;
    }
};

JpegStrip::JpegStrip(const Setup& setup, int rows, SharedTables* shared)
    : m_codec(std::make_unique<Codec>())
    , m_setup(setup)
    , m_rows(rows)
    , m_shared(shared)
{
    Codec& c = *m_codec;
    jpeg_compress_struct& cinfo = c.cinfo;
    cinfo.err = jpeg_std_error(&c.error.pub);
    c.error.pub.error_exit = &JpegStripHooks::errorExit;
    c.error.pub.output_message = &JpegStripHooks::outputMessage;
    if (setjmp(c.error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return;
    }
    jpeg_create_compress(&cinfo);
    cinfo.client_data = this;
    c.destination.init_destination = &JpegStripHooks::initDestination;
    c.destination.empty_output_buffer = &JpegStripHooks::emptyOutputBuffer;
    c.destination.term_destination = &JpegStripHooks::termDestination;
    cinfo.dest = &c.destination;

    cinfo.image_width = JDIMENSION(setup.width);
    cinfo.image_height = JDIMENSION(rows);
    switch (setup.input) {
    case Source::Bgr:
        cinfo.in_color_space = JCS_EXT_BGR;
        cinfo.input_components = 3;
        break;
    case Source::Bgrx:
        cinfo.in_color_space = JCS_EXT_BGRX;
        cinfo.input_components = 4;
        break;
    case Source::Planar422:
        cinfo.in_color_space = JCS_YCbCr;
        cinfo.input_components = 3;
        break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    cinfo.comp_info[0].h_samp_factor = 2; // 4:2:2
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int i = 1; i < 3; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, setup.quality, TRUE);
    if (!setup.standardTables) {
        const int scale = jpeg_quality_scaling(setup.quality);
        const std::array<unsigned, 64> table = fidelityQuantTable();
        jpeg_add_quant_table(&cinfo, 0, table.data(), scale, TRUE);
        jpeg_add_quant_table(&cinfo, 1, table.data(), scale * FidelityChromaScalePercent / 100, TRUE);
    }
    cinfo.dct_method = JDCT_ISLOW;
    // Optimised tables always go through SharedTables (one strip or many): its statistics pass costs less than
    // libjpeg's own, and every frame takes the same path.
    cinfo.optimize_coding = m_shared ? TRUE : FALSE;
    cinfo.raw_data_in = setup.input == Source::Planar422 ? TRUE : FALSE;
    // Room for a strip at high quality; the destination grows if a strip ever needs more.
    m_buffer.assign(size_t(setup.width) * size_t(rows) * 3 + 4096, 0);
    m_ready = true;
}

JpegStrip::~JpegStrip()
{
    if (m_ready)
        jpeg_destroy_compress(&m_codec->cinfo);
}

void JpegStrip::encode(const uint8_t** a, const uint8_t** u, const uint8_t** v)
{
    Codec& c = *m_codec;
    jpeg_compress_struct& cinfo = c.cinfo;
    m_failed = true;
    m_size = 0;
    c.arrived = false;
    if (!m_ready) {
        if (m_shared)
            m_shared->arriveAndWait(c.counts, true);
        return;
    }
    if (setjmp(c.error.jump)) {
        jpeg_abort_compress(&cinfo);
        if (m_shared && !c.arrived)
            m_shared->arriveAndWait(c.counts, true); // the other strips must not wait for us
        m_failed = true;
        return;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (m_shared) {
        // jpeg_start_compress began the statistics pass; count its symbols ourselves, and at its end install
        // the frame's tables. The coding pass that follows sets up the real encoder again.
        c.counts.clear();
        c.lastDc.fill(0);
        cinfo.entropy->encode_mcu = &JpegStripHooks::countMcu;
        cinfo.entropy->finish_pass = &JpegStripHooks::finishCounting;
    }
    if (m_setup.input == Source::Planar422) {
        for (int y = 0; y < m_rows; y += 8) {
            JSAMPARRAY planes[3]
                = { const_cast<JSAMPARRAY>(a + y), const_cast<JSAMPARRAY>(u + y), const_cast<JSAMPARRAY>(v + y) };
            jpeg_write_raw_data(&cinfo, planes, 8);
        }
    } else {
        jpeg_write_scanlines(&cinfo, const_cast<JSAMPARRAY>(a), JDIMENSION(m_rows));
    }
    jpeg_finish_compress(&cinfo);
    m_failed = false;
}

JpegStrip::Layout JpegStrip::layout() const
{
    Layout l;
    const uint8_t* p = m_buffer.data();
    const size_t n = m_size;
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[n - 2] != 0xFF || p[n - 1] != 0xD9)
        return l;
    size_t i = 2;
    bool sof = false;
    while (i + 4 <= n && p[i] == 0xFF) {
        const uint8_t marker = p[i + 1];
        const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
        if (length < 2 || i + 2 + length > n)
            return l;
        if (marker == 0xC0) {
            l.sofHeightOffset = i + 5; // FF C0, length, precision, then the height
            sof = true;
        }
        if (marker == 0xDA) {
            l.sosOffset = i;
            l.scanOffset = i + 2 + length;
            l.scanEnd = n - 2;
            l.valid = sof && l.scanOffset <= l.scanEnd;
            return l;
        }
        i += 2 + length;
    }
    return l;
}

} // namespace codec
