#pragma once

// The ranges of the settings: one rule for every way a value comes in. The dialogs force a value into its
// range without a message (as the session page does with all its input); the settings file refuses a value
// outside it, naming the line. So a file cannot give the program a value that no dialog would let through.

#include "config/CaptureOptions.h"
#include "config/SessionTable.h"

#include <cstdint>
#include <limits>
#include <string>

namespace config {

template <typename T> struct SettingRange {
    T low;
    T high;

    constexpr bool contains(T value) const { return value >= low && value <= high; }
    // Into the range; a NaN goes to its low end.
    constexpr T clamp(T value) const { return !(value >= low) ? low : value > high ? high : value; }
};

// Why a value is refused, for a message after the key's name: "must be 0 to 1000", "must be 1 or more".
std::string DescribeRange(SettingRange<int32_t> range);
std::string DescribeRange(SettingRange<double> range);

constexpr SettingRange<int32_t> FileCountRange { 1, MaxSessionFiles };
constexpr SettingRange<int32_t> FileLimitRange { 1, std::numeric_limits<int32_t>::max() }; // MBytes or seconds
constexpr SettingRange<int32_t> MaxSessionMinutesRange { 0, std::numeric_limits<int32_t>::max() };
constexpr SettingRange<int32_t> TimerDeviceRange { 0, 10 }; // "Default" and the ten driver slots
constexpr SettingRange<int32_t> TimerMonthRange { 0, 12 };
constexpr SettingRange<int32_t> TimerDateRange { 0, 31 };
constexpr SettingRange<int32_t> TimerWeekdayRange { 0, 7 };
constexpr SettingRange<int32_t> TimerHourRange { 0, 24 };
constexpr SettingRange<int32_t> TimerMinuteRange { 0, 59 };
constexpr SettingRange<int32_t> TimerSecondRange { 0, 59 };
constexpr SettingRange<int32_t> StatusDisplayRange { StatusWindow, StatusNone };
// The options dialog's counts. 0 buffers leaves the count to the capture window (half a second of frames, one
// sound buffer); more than these would only hold memory a recording never uses. The cycles field is four digits
// wide, and a count beyond it would run for ever.
constexpr SettingRange<int32_t> VideoBufferCountRange { 0, 1000 };
constexpr SettingRange<int32_t> AudioBufferCountRange { 0, 100 };
constexpr SettingRange<int32_t> CycleCountRange { 0, 9999 };
// The interleave list's lengths of one sound buffer, in seconds.
constexpr SettingRange<double> AudioInterleaveSecondsRange { 0.25, 2.0 };
constexpr SettingRange<int32_t> WarnAfterSecondsRange { 0, 86400 }; // up to a day; 0 never warns

// The set-up of a recording (CaptureSetup.h): the compressor chooser's own limits, the sizes a driver can
// have, and the PCM formats the wave input records.
constexpr SettingRange<int32_t> CompressorQualityRange { 0, 100 };
constexpr SettingRange<int32_t> KeyFrameEveryRange { 0, 100000 }; // 0: only the first frame
constexpr SettingRange<int32_t> DataRateRange { 0, 2000000 }; // KB per second; 0: none
constexpr SettingRange<int32_t> VideoSideRange { 1, 16384 };
constexpr SettingRange<int32_t> SoundRateRange { 8000, 48000 };
constexpr SettingRange<int32_t> SoundBitsRange { 8, 16 }; // 8 or 16
constexpr SettingRange<int32_t> SoundChannelsRange { 1, 2 };

// A session's frame rate: frames per second, or in a seconds-per-frame session the seconds between frames
// (up to one a day). Below one frame a second is a time lapse's work: the sample alone would take minutes to
// hours, and a time lapse counts whole seconds. Beyond a thousand frames a second no driver delivers and every
// limit would be overrun between two checks.
constexpr SettingRange<double> FramesPerSecondRange { 1.0, 1000.0 };
constexpr SettingRange<double> SecondsPerFrameRange { 1.0, 86400.0 };
constexpr SettingRange<double> FrameRateRange(int32_t sessionFlags)
{
    return (sessionFlags & SessionSecsPerFrame) ? SecondsPerFrameRange : FramesPerSecondRange;
}

// "1 to 1000 frames per second", for messages.
std::string DescribeFrameRateRange(int32_t sessionFlags);

} // namespace config
