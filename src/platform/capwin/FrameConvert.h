#pragma once

// Frames as the drivers deliver them (RGB24 bottom-up, YUY2, MJPG) turned into pictures for the screen.
// Safe to call from any thread; each call uses its own decoder.

#include "platform/records/Records.h"

#include <QImage>
#include <cstdint>

namespace capwin {

// The frame as a 32-bit RGB picture of the format's size; a null image when the data is short, corrupt or of an
// unknown pixel format.
QImage frameToImage(const records::BITMAPINFOHEADER& format, const uint8_t* data, uint32_t bytes);

} // namespace capwin
