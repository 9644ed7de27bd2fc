#pragma once

// Records shared by the capture window, the AVI file services, the compressors and the wave input.
// Each has a fixed byte layout with its size asserted, because files and services exchange them as bytes; on disk
// and in memory they are little-endian, as the machines we run on are.

#include <cstdint>
#include <string_view>

namespace records {

using FOURCC = uint32_t;

constexpr FOURCC makeFourCC(std::string_view code)
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16
        | uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t BI_RGB = 0;

struct RECT {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };
};
static_assert(sizeof(RECT) == 16);

// Rectangle with 16-bit fields, as the AVI stream header stores its frame.
struct RECT16 {
    int16_t left { 0 };
    int16_t top { 0 };
    int16_t right { 0 };
    int16_t bottom { 0 };
};
static_assert(sizeof(RECT16) == 8);

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize { 40 };
    int32_t biWidth { 0 };
    int32_t biHeight { 0 }; // positive: bottom-up rows
    uint16_t biPlanes { 1 };
    uint16_t biBitCount { 0 };
    uint32_t biCompression { BI_RGB }; // BI_RGB or a FourCC
    uint32_t biSizeImage { 0 };
    int32_t biXPelsPerMeter { 0 };
    int32_t biYPelsPerMeter { 0 };
    uint32_t biClrUsed { 0 };
    uint32_t biClrImportant { 0 };
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue { 0 };
    uint8_t rgbGreen { 0 };
    uint8_t rgbRed { 0 };
    uint8_t rgbReserved { 0 };
};
static_assert(sizeof(RGBQUAD) == 4);

// A BITMAPINFO is the header followed by an optional colour table; formats travel as byte buffers
// of the size the owner reports, starting with this header.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    uint16_t wFormatTag { WAVE_FORMAT_PCM };
    uint16_t nChannels { 0 };
    uint32_t nSamplesPerSec { 0 };
    uint32_t nAvgBytesPerSec { 0 };
    uint16_t nBlockAlign { 0 };
    uint16_t wBitsPerSample { 0 };
    uint16_t cbSize { 0 }; // bytes of extra format data that follow
};
static_assert(sizeof(WAVEFORMATEX) == 18);
#pragma pack(pop)

} // namespace records
