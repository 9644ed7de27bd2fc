#pragma once

// One strip of rows of a frame, encoded as a complete baseline JPEG by libjpeg(-turbo), 4:2:2, with a buffer that
// lives as long as the strip: the MJPEG compressor joins the strips of a frame into one JPEG (MjpegCompressor.h).
//
// Optimised Huffman tables: strips of one frame must share them, so with SharedTables each strip counts the symbols of
// its own coefficients during libjpeg's statistics pass (by taking the entropy encoder's place for that pass), all
// strips' counts are added up, and every strip then codes its data with the tables built from the sum. The strips of a
// frame must therefore run at the same time.

#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace codec {

// Symbol counts of one frame or strip: DC and AC, for table 0 (luma) and table 1 (chroma).
struct SymbolCounts {
    std::array<std::array<uint64_t, 256>, 2> dc {};
    std::array<std::array<uint64_t, 256>, 2> ac {};
    void clear() { *this = SymbolCounts {}; }
    void add(const SymbolCounts& other);
};

// A Huffman table as a JPEG DHT lists it: the number of codes of each length 1..16, then the symbols in order.
struct HuffmanTable {
    std::array<uint8_t, 17> bits {}; // bits[0] unused
    std::array<uint8_t, 256> values {};
    int count() const;
};

// The length-limited optimal code for `counts` (JPEG's own procedure: codes of at most 16 bits, none all ones).
// Symbols that never occur get no code. false when no symbol occurs.
bool buildHuffmanTable(const std::array<uint64_t, 256>& counts, HuffmanTable& table);

// Where the strips of one frame meet to share tables.
class SharedTables {
public:
    explicit SharedTables(int strips)
        : m_strips(strips)
    {
    }
    // Before each frame.
    void reset();
    // Adds one strip's counts and waits until every strip has; the last one builds the tables. `failed`
    // strips add nothing. Returns false when any strip of the frame failed.
    bool arriveAndWait(const SymbolCounts& counts, bool failed);
    // After arriveAndWait: table 0 or 1, `dc` or AC; valid tells whether that table has any code.
    const HuffmanTable& dc(int index) const { return m_dc[size_t(index)]; }
    const HuffmanTable& ac(int index) const { return m_ac[size_t(index)]; }
    bool valid(bool dcTable, int index) const { return (dcTable ? m_dcValid : m_acValid)[size_t(index)]; }

private:
    const int m_strips;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    int m_arrived { 0 };
    uint64_t m_generation { 0 };
    bool m_failed { false };
    SymbolCounts m_sum;
    std::array<HuffmanTable, 2> m_dc, m_ac;
    std::array<bool, 2> m_dcValid {}, m_acValid {};
};

class JpegStrip {
public:
    enum class Source { Bgr, Bgrx, Planar422 };
    struct Setup {
        int width { 0 };
        int quality { 85 }; // 1..100
        bool standardTables { false }; // the JPEG standard's example quantisation tables, else ours for fidelity
        Source input { Source::Bgr };
    };
    // The offsets of the parts of the strip's JPEG.
    struct Layout {
        bool valid { false };
        size_t sofHeightOffset { 0 }; // the two bytes of the frame height in SOF0
        size_t sosOffset { 0 }; // the SOS marker
        size_t scanOffset { 0 }; // the entropy-coded data, behind the SOS header
        size_t scanEnd { 0 }; // where EOI begins
    };

    // `shared`: the frame's tables when they are optimised (shared by all its strips, one or more); nullptr
    // for the standard Huffman tables.
    JpegStrip(const Setup& setup, int rows, SharedTables* shared);
    ~JpegStrip();
    JpegStrip(const JpegStrip&) = delete;
    JpegStrip& operator=(const JpegStrip&) = delete;

    bool ready() const { return m_ready; }
    int rows() const { return m_rows; }

    // Encodes the strip. Bgr/Bgrx: `a` holds rows() row pointers, top row first. Planar422: `a`, `u` and `v`
    // hold the Y, Cb and Cr rows, rows() rounded up to 8 of each, each row padded to whole MCUs.
    void encode(const uint8_t** a, const uint8_t** u, const uint8_t** v);

    bool failed() const { return m_failed; }
    const uint8_t* data() const { return m_buffer.data(); }
    size_t size() const { return m_size; }
    Layout layout() const;

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
    Setup m_setup;
    int m_rows { 0 };
    SharedTables* m_shared { nullptr };
    bool m_ready { false };
    bool m_failed { false };
    std::vector<uint8_t> m_buffer;
    size_t m_size { 0 };

    friend struct JpegStripHooks;
};

} // namespace codec
