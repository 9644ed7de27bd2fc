#pragma once

// Rewriting the header region of finished capture files, on their raw bytes.
//
// Every capture file and the capture window's sample file share one layout (see platform/avifile/File.h): the
// header region is bytes 0..2035, the 'movi' LIST header is at 2036 and the first chunk at 2048. A rewrite
// replaces bytes 0..2035 with one write at offset 0 and touches nothing else of the file.
//
// The main window keeps the sample's header and calls these after a recording, once its files are released.
// They are free functions so that the main window passes what they need: the drive map that translates the
// program's paths ("D:\clips\a.avi") to host files, and the owner of the one message box.
//
// Not thread-safe (sampleHeader is program-wide); the main window's thread calls them.

#include "platform/fs/Drives.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

class QWidget;

namespace ui {
class Dialog;
}

namespace avi {

// Bytes 0..2035: everything of a capture file up to its 'movi' list.
constexpr int HeaderSize = 2036;

using HeaderBuffer = std::array<uint8_t, HeaderSize>;

// The first bytes of the most recent sample file that could be read; all zero before the first read.
extern HeaderBuffer sampleHeader;

// The offset just behind the first occurrence of tag that begins at or after start, or -1. The first window
// (bytes start .. start + tag.size() - 1) is compared whatever end is; every later window is compared only while
// the offset behind it is below end, so a tag whose last byte is at end - 1 is not found unless it is the first
// window. Nothing outside buffer is read: a window that would reach past it is not found.
int FindTag(std::string_view tag, std::span<const uint8_t> buffer, int start, int end);

// What a rewrite did. Only Written changed the file; every other answer leaves it exactly as it was.
enum class Rewrite {
    Written,
    CannotOpen, // the path is on no drive or the file cannot be opened for reading and writing
    ReadFailed,
    TagMissing, // a tag the rewrite needs is not in the header region (for a conversion: in the file or the sample)
    LayoutMismatch, // the sample's header does not fit the file's streams, indexes or 'movi' list
    InvalidRate, // the frame rate is not above 0, or gives a duration or scale that does not fit 32 bits
    WriteFailed, // the write or the close failed; the header region may be partly written
};

const char* describe(Rewrite result);

// Reads up to HeaderSize bytes from the start of the sample file at path into header (a shorter file leaves the
// rest of it as it was). A file that cannot be opened shows "Can't open sample avi" (caption "Error", OK) owned
// by owner and leaves header as it was. Answers the bytes read, or nothing when the file could not be opened or
// read (a read error is not shown).
std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, const ui::Dialog* owner, HeaderBuffer& header = sampleHeader);
std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, QWidget* owner, HeaderBuffer& header = sampleHeader);
std::optional<size_t> ReadSampleHeader(
    const files::Drives& drives, std::string_view path, std::nullptr_t owner, HeaderBuffer& header = sampleHeader);

// Replaces the file's header region by sample, with the file's own values patched in: the RIFF size; avih
// dwMicroSecPerFrame and dwTotalFrames; the video stream's fccHandler, dwScale, dwRate, dwStart, dwLength and
// biCompression; with audio, the audio stream's dwLength; and, so that every index entry of a file past the
// AVI 1.0 size stays reachable, each kept stream's super index ('indx') and the OpenDML frame count ('dmlh').
// The sample's JUNK chunk is sized to end at byte 2036. Every other field keeps the sample's value.
//
// The file stays unchanged unless the sample fits it: both hold the video stream, then the audio stream exactly
// when withAudio; the file may hold one more stream, a text stream, which the new header no longer describes;
// the video frames have the same width and height, the audio the same format and rate; the sample's super
// indexes have room for the file's entries; the file's 'movi' list starts at byte 2036.
// No message is shown.
Rewrite ConvertToSampleHeader(
    const files::Drives& drives, std::string_view path, bool withAudio, const HeaderBuffer& sample = sampleHeader);

// Sets the file's avih dwMicroSecPerFrame to 1,000,000 / fps + 0.5 and its video stream's dwScale to
// dwRate / fps + 0.5 (both truncated), so that it plays at the measured rate in the stream's time base. Both
// tags are looked for in the header region only; when either is missing the file stays unchanged.
// No message is shown.
Rewrite SetCapturedFrameRate(const files::Drives& drives, std::string_view path, double fps);

} // namespace avi
