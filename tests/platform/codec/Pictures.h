#pragma once

// Small synthetic pictures in the formats capture drivers deliver, and ways to compare decoded results.

#include "platform/records/Records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

// Upright RGB (3 bytes per pixel, top row first): smooth ramps, a red block at the top left and a blue block
// at the bottom right, so a picture upside down or mirrored is far off; black at the top right and white at the
// bottom left, so a picture in the wrong range is seen too.
std::vector<uint8_t> pattern(int width, int height);

// As a capture driver stores it: BI_RGB 24-bit BGR rows padded to 4 bytes, bottom row first.
std::vector<uint8_t> toBgrBottomUp(const std::vector<uint8_t>& rgb, int width, int height);
// YUY2 (BT.601 video range), top row first.
std::vector<uint8_t> toYuy2(const std::vector<uint8_t>& rgb, int width, int height);

records::BITMAPINFOHEADER rgb24Format(int width, int height); // height > 0: bottom-up
records::BITMAPINFOHEADER yuy2Format(int width, int height);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Decoded to upright RGB, or empty on failure.
std::vector<uint8_t> decodeWithTurbo(const void* jpeg, int32_t size, int width, int height);
std::vector<uint8_t> decodeWithFfmpeg(const void* jpeg, int32_t size, int width, int height, std::string& error);

} // namespace codectest
