#pragma once

// What a recording is made with beyond its sessions and options: the capture driver, its video format, the
// software compressor with its settings, and the sound input with its format. These live in the capture
// window, the compressor record and the sound input, not in program-wide records; a settings file names them
// in its own words, and the main window checks them against what this machine offers before it uses them.
//
// Every part is optional: a file that leaves one out leaves it as it is.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config {

struct VideoFormatSetting {
    int32_t width { 0 };
    int32_t height { 0 };
    std::string pixelFormat; // "RGB24", "YUY2" or "MJPG": what is recorded
    bool operator==(const VideoFormatSetting&) const = default;
};

struct SoundFormatSetting {
    int32_t samplesPerSec { 0 };
    int32_t bitsPerSample { 0 };
    int32_t channels { 0 };
    bool operator==(const SoundFormatSetting&) const = default;
};

struct CaptureSetup {
    std::optional<std::string> driverName; // as the Capture Drivers list names it ("vivid")
    std::optional<std::string> driverNode; // its device node ("/dev/video0"); empty for the test pattern
    std::optional<VideoFormatSetting> videoFormat;
    std::optional<std::string> compressor; // a FourCC ("MJPG"), or "none" for full frames
    std::optional<int32_t> quality; // 0..100, as the chooser shows it
    std::optional<int32_t> keyFrameEvery; // frames; 0: only the first
    std::optional<int32_t> dataRate; // KB per second; 0: none
    std::vector<std::pair<std::string, std::string>> compressorSettings; // its own: ("tables", "ours"), in file order
    std::optional<std::string> soundInput; // as openWaveInput takes it: "default", "hw:CARD=Loopback,DEV=1", "tone"
    std::optional<SoundFormatSetting> soundFormat;
    // The window starts from this file instead of the defaults (only the settings folder's own file counts).
    std::optional<bool> startWithThese;

    std::map<std::string, int> lines; // the line of each key read from a file, for messages

    bool empty() const
    {
        return !driverName && !driverNode && !videoFormat && !compressor && !quality && !keyFrameEvery && !dataRate
            && compressorSettings.empty() && !soundInput && !soundFormat && !startWithThese;
    }
};

// "1920x1080 RGB24"; and back (nothing for text in another form).
std::string VideoFormatText(const VideoFormatSetting& format);
std::optional<VideoFormatSetting> ParseVideoFormat(const std::string& text);
// "48000 Hz, 16 bit, stereo" (mono, stereo, or "N channels"); and back.
std::string SoundFormatText(const SoundFormatSetting& format);
std::optional<SoundFormatSetting> ParseSoundFormat(const std::string& text);

} // namespace config
