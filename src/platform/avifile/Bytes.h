#pragma once

// Little-endian fields in byte buffers, and FourCC helpers, for the RIFF code of this folder.

#include "platform/records/Records.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little, "records are stored as they lie in memory");

namespace avifile::bytes {

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr records::FOURCC tag(const char (&s)[5])
{
    return records::makeFourCC(std::string_view(s, 4));
}

// A FourCC as text, with unprintable bytes as '?', for error messages.
inline std::string tagText(records::FOURCC f)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char((f >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Records are written through their in-memory images; the machines we run on are little-endian.
template <typename T> void putRecord(uint8_t* p, const T& r)
{
    std::memcpy(p, &r, sizeof(T));
}

} // namespace avifile::bytes
