#pragma once

// File > Save Settings and File > Load Settings: the session table and the capture options kept in the
// settings folder's `settings` file between runs.
//
// The file is text, one `key = value` per line. Blank lines and lines whose first non-blank character is '#'
// are ignored; there are no comments after a value. Blanks around the key and the value do not count.
//
//     # Vidolan settings
//     options.flags = 0xEC                  the switches; decimal or 0x-hex, only known bits
//     options.audioInterleaveSeconds = 0.5  0.25 to 2 ('.' as the decimal point, always)
//     options.statusDisplay = 0             0 window, 1 title bar, 2 none
//     options.videoBufferCount = 32         0..1000
//     options.audioBufferCount = 6          0..100
//     options.cycleCount = 1                0..9999
//     options.warnAfterSeconds = 10         0 to 86400: seconds of silence or of a frozen or black picture
//                                           after which a recording warns; 0 never warns
//     session1.fileCount = 1                1..5
//     session1.frameRate = 29.97            1 to 1000 frames per second; 1 to 86400 in a seconds-per-frame session
//     session1.file1.name = D:\Capture0.avi the name as it stands, UTF-8, at most 127 bytes
//     session1.file1.limit = 30             1 or more (file1 .. file5)
//     session1.maxSessionMinutes = 0        0 or more
//     session1.timerDevice = 0              0 default, 1..10 a driver
//     session1.flags = 0x2                  only known bits
//     session1.timerMonth = 0               0..12; timerDate 0..31, timerWeekday 0..7, timerHour 0..24,
//                                           timerMinute and timerSecond 0..59
//
// The set-up of a recording (CaptureSetup.h), each key optional; --list prints lines of this form:
//
//     driver.name = vivid                   the driver, as the Capture Drivers list names it
//     driver.node = /dev/video0             and its device node: a camera found at another node by its name
//     video.format = 1920x1080 RGB24        width x height, and RGB24, YUY2 or MJPG, as the driver offers it
//     compressor = MJPG                     a compressor's FourCC, or none (full frames)
//     compressor.quality = 80               0..100
//     compressor.keyFrameEvery = 0          0..100000 frames, 0 only the first
//     compressor.dataRate = 0               0..2000000 KB per second, 0 none
//     compressor.tables = ours              the compressor's own settings, by the names --list gives
//     sound.input = hw:CARD=Loopback,DEV=1  an ALSA capture PCM, or tone
//     sound.format = 48000 Hz, 16 bit, stereo   8000..48000 Hz, 8 or 16 bit, mono or stereo
//     start.withTheseSettings = yes         yes: the window starts from this file (the settings folder's own)
//
// Whether the driver, the format, the compressor and its settings, the input and its format exist is checked
// by the main window, which names the line and what there is instead.
//
// A name that begins or ends with a blank or a '"' is written between double quotes; when a value begins and
// ends with '"', one pair of quotes is removed on reading.
//
// A UTF-8 byte order mark at the start is skipped. The ranges are the dialogs' own (SettingRanges.h). Reading is all or
// nothing: a key that is unknown or given twice, or a value that is not a number where one belongs or lies outside its
// range, rejects the whole file with a message naming the file and the line, and nothing changes. Keys missing from the
// file keep their current values. Writing goes to a temporary file that is then renamed over the old one, so a failure
// never leaves half a file behind.

#include "config/CaptureOptions.h"
#include "config/CaptureSetup.h"
#include "config/SessionTable.h"
#include "platform/fs/Environment.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace config {

using SessionArray = std::array<SessionInfo, SessionCount>;

enum class SettingsStatus {
    Ok,
    NoFile, // load only: there is no settings file; nothing changed
    Error, // `message` says why; nothing changed
};

struct SettingsResult {
    SettingsStatus status { SettingsStatus::Ok };
    std::filesystem::path path; // the settings file
    std::string message; // for Error: the reason, naming the file (and the line when reading)
};

// settingsFolder(env)/settings
std::filesystem::path SettingsFilePath(const files::HostEnvironment& env);

// Writes sessionTable, CaptureOptions and `setup`; creates the settings folder when it is missing.
SettingsResult SaveSettings(const files::HostEnvironment& env, const CaptureSetup& setup = {});

// A settings file read and checked, not yet used.
struct ReadSettingsResult {
    SettingsResult result;
    SessionArray sessions; // sessionTable as the file leaves it
    CaptureOptionsRecord options;
    CaptureSetup setup;
};
// Reads `path` on top of the current records (NoFile when it is missing); the records do not change. A pipe
// or FIFO is read as LoadSettingsFile reads it.
ReadSettingsResult ReadSettings(const std::filesystem::path& path, const std::function<bool()>& keepWaiting = {});

// Reads sessionTable and CaptureOptions back; they change only when the result is Ok.
SettingsResult LoadSettings(const files::HostEnvironment& env);
// The same from a file the user names; a missing file is an Error here, not NoFile. A pipe or FIFO is read
// until its writer closes it; while it has nothing to read, `keepWaiting` (when given) is called every 0.1 s,
// and the reading is given up when it returns false.
SettingsResult LoadSettingsFile(const std::filesystem::path& path, const std::function<bool()>& keepWaiting = {});

// The file's text for these records.
std::string FormatSettings(
    const SessionArray& sessions, const CaptureOptionsRecord& options, const CaptureSetup& setup = {});

// Applies a file's text to the records, which change only when the returned message is empty.
// `fileName` names the file in the message.
std::string ParseSettings(
    std::string_view text, const std::string& fileName, SessionArray& sessions, CaptureOptionsRecord& options);
// The same with the set-up keys, which go to `setup` (with their lines).
std::string ParseSettings(std::string_view text, const std::string& fileName, SessionArray& sessions,
    CaptureOptionsRecord& options, CaptureSetup& setup);

// Writes `text` to `path` through a temporary file in the same folder renamed over it; returns the reason
// of a failure, empty on success. The temporary file is removed when anything fails.
std::string WriteFileReplacing(const std::filesystem::path& path, std::string_view text);

} // namespace config
