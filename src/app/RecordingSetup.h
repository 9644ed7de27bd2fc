#pragma once

// The set-up of a recording that a settings file names (config/CaptureSetup.h), found on this machine: the
// driver by name and node, the formats it offers, the compressors and their own settings, the sound inputs and
// their formats. What the main window and `vidolan --list` both need.

#include "config/CaptureSetup.h"
#include "platform/capwin/drivers/DriverList.h"
#include "platform/codec/Compressor.h"
#include "platform/records/Records.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace timing {
class Clock;
}

namespace app {

// "RGB24" for 24-bit BI_RGB, else the FourCC ("YUY2", "MJPG").
std::string PixelFormatName(const records::BITMAPINFOHEADER& format);
config::VideoFormatSetting VideoFormatOf(const records::BITMAPINFOHEADER& format);

// "0: vivid (/dev/video0), 1: Vidolan Test Pattern"; "none" for an empty list.
std::string DriverListText(const capwin::DriverList& list);

// The index of the driver a settings file names: at its node with its name, else by its name alone (a camera
// that moved to another node or index), else by the node alone when no name is given. Nothing when none is.
std::optional<int> FindDriver(
    const capwin::DriverList& list, const std::optional<std::string>& name, const std::optional<std::string>& node);

// The formats a driver of the list offers, from an instance of its own; `problem` says why there are none
// when it cannot connect.
std::vector<capwin::VideoFormatOffer> ProbeFormats(
    const capwin::DriverEntry& entry, timing::Clock& clock, std::string& problem);

// The working compressors, and the one with this FourCC text ("MJPG").
std::vector<std::shared_ptr<const codec::Compressor>> WorkingCompressors();
std::shared_ptr<const codec::Compressor> FindCompressor(const std::string& fourcc);
std::string FourCCText(records::FOURCC code);

// "a, b or c"
std::string ChoicesText(const std::vector<std::string>& choices);

} // namespace app
