#pragma once

// The stamps of a time-lapse file as subtitles: SubRip cues, one per recorded frame, shown while that frame plays,
// with the frame's stamp as its text. They go two ways:
//   - the subtitle file beside the AVI ("Capture0.srt" next to "Capture0.avi"), which every player picks up.
//     Each cue goes to the disk in one write as it is made, so a recording that is cut off keeps every cue of
//     the frames it kept;
//   - the AVI's own stamp stream: frame n's cue at position n, as a SubRip document of that one cue in the GAB2
//     layout. GStreamer takes a text stream of an AVI for GAB2 and stops playing at anything else (a bare stamp
//     per chunk, as the stream held before); ffmpeg and mpv read every such chunk and show each stamp; VLC and
//     GStreamer read the first chunk's (and show the subtitle file's). A document of all the cues in one chunk
//     would make GStreamer hang: its demuxer waits for the subtitle branch, which waits for the end of the file.

#include "config/SessionTable.h"
#include "platform/fs/Drives.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace stream {

// One cue: its number (from 1), start and end in milliseconds, the text; a blank line ends it.
std::string SubRipCue(int64_t number, int64_t startMs, int64_t endMs, std::string_view text);

class SubtitleSidecar {
public:
    SubtitleSidecar() = default;
    ~SubtitleSidecar();
    SubtitleSidecar(const SubtitleSidecar&) = delete;
    SubtitleSidecar& operator=(const SubtitleSidecar&) = delete;

    // Starts the cues of a new recording: frame n plays from n * scale / rate seconds, as in the AVI's video
    // stream. Forgets the cues of an earlier one and closes its file.
    void begin(uint32_t scale, uint32_t rate);
    // Creates (or empties) the subtitle file. Returns the system's reason when the file cannot be made, empty on
    // success; the cues are kept for the AVI either way.
    std::string create(const std::filesystem::path& hostPath);
    bool isOpen() const { return m_fd >= 0; }

    // The cue of the frame at `position` of the video stream, written to the file when it is open. Returns it
    // (empty for a negative position).
    std::string addCue(int32_t position, std::string_view text);

    void close();

private:
    int64_t millisecondsAt(int64_t position) const;

    int m_fd { -1 };
    uint32_t m_scale { 1 };
    uint32_t m_rate { 1 };
    int64_t m_cues { 0 };
};

// A text stream's chunk in the GAB2 layout: "GAB2", a zero byte; record 2, the stream's name (UTF-16LE with its
// terminating zero, its byte count before it); record 4, the subtitle file (its byte count before it).
std::vector<uint8_t> Gab2Chunk(std::string_view name, std::string_view subtitleFile);

// The sidecars of a session's files, by file slot.
using SubtitleSidecars = std::array<SubtitleSidecar, config::MaxSessionFiles>;

// Begins the cues of every file of a time-lapse session, frames timed as `scale` / `rate`, and creates each
// sidecar. False, after a box naming the file, when one cannot be made; the recording goes on with the AVI's own
// stamps.
bool CreateSubtitleSidecars(SubtitleSidecars& sidecars, const files::Drives& drives, const config::SessionInfo& session,
    uint32_t scale, uint32_t rate);

// Closes every sidecar (after the recording).
void CloseSubtitleSidecars(SubtitleSidecars& sidecars);

} // namespace stream
