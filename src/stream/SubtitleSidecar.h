#pragma once

// The subtitle file beside a time-lapse AVI: "Capture0.srt" next to "Capture0.avi", in SubRip form, one cue per
// recorded frame, shown while that frame plays, with the frame's stamp as its text. Players show a text stream of
// an AVI poorly or not at all; they all pick up a same-named .srt, so the date and time appear on the picture.
// The AVI's own stamp stream is written as before.
//
// Each cue goes to the disk in one write as it is made, so a recording that is cut off keeps every cue of the
// frames it kept.

#include "config/SessionTable.h"
#include "platform/fs/Drives.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace stream {

// One cue: its number (from 1), start and end in milliseconds, the text; a blank line ends it.
std::string SubRipCue(int64_t number, int64_t startMs, int64_t endMs, std::string_view text);

class SubtitleSidecar {
public:
    SubtitleSidecar() = default;
    ~SubtitleSidecar();
    SubtitleSidecar(const SubtitleSidecar&) = delete;
    SubtitleSidecar& operator=(const SubtitleSidecar&) = delete;

    // Creates (or empties) the file; frame n plays from n * scale / rate seconds, as in the AVI's video stream.
    // Returns the system's reason when the file cannot be made, empty on success.
    std::string create(const std::filesystem::path& hostPath, uint32_t scale, uint32_t rate);
    bool isOpen() const { return m_fd >= 0; }

    // The cue of the frame at `position` of the video stream. Nothing when the file is not open.
    void addCue(int32_t position, std::string_view text);

    void close();

private:
    int64_t millisecondsAt(int64_t position) const;

    int m_fd { -1 };
    uint32_t m_scale { 1 };
    uint32_t m_rate { 1 };
    int64_t m_cues { 0 };
};

// The sidecars of the current session's files, by file slot.
extern std::array<SubtitleSidecar, config::MaxSessionFiles> subtitleSidecars;

// Creates the sidecar of every file of a time-lapse session, frames timed as `scale` / `rate`. False, after a box
// naming the file, when one cannot be made; the recording goes on with the AVI's own stamps.
bool CreateSubtitleSidecars(
    const files::Drives& drives, const config::SessionInfo& session, uint32_t scale, uint32_t rate);

// Closes every sidecar (after the recording).
void CloseSubtitleSidecars();

} // namespace stream
