/*
 * Turns time-lapse frame stamps into SubRip cues, writes them to subtitle files and wraps them for
 * the AVI's text stream. For each file of the session, begin() sets the timing and then create()
 * opens the file; that order matters, because begin() closes whatever is open. addCue() then
 * formats each cue and returns it whether or not a file is open, so Gab2Chunk() can carry the same
 * text into the AVI. The descriptor, at -1 when closed, decides whether a cue also reaches the
 * disk.
 */
#include "stream/SubtitleSidecar.h"

#include "capture/FilePreparation.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace stream {

namespace {

// SubRip's time: hours (two digits or more), minutes, seconds, a comma, milliseconds.
std::string subRipTime(int64_t ms)
{
    ms = std::max<int64_t>(ms, 0);
    char text[48];
    // Hours are not wrapped, so they can pass 99. 3723004 ms gives 01:02:03,004.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
        static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
        static_cast<long long>(ms % 1000));
    return text;
}

} // namespace

std::string SubRipCue(int64_t number, int64_t startMs, int64_t endMs, std::string_view text)
{
    std::string cue = std::to_string(number) + "\n" + subRipTime(startMs) + " --> " + subRipTime(endMs) + "\n";
    cue += text;
    cue += "\n\n";
    return cue;
}

SubtitleSidecar::~SubtitleSidecar()
{
    close();
}

void SubtitleSidecar::begin(uint32_t scale, uint32_t rate)
{
    close();
    // A stream without a rate plays at one frame a second, as the AVI's readers take it.
    m_scale = scale && rate ? scale : 1;
    m_rate = scale && rate ? rate : 1;
    m_cues = 0;
}

std::string SubtitleSidecar::create(const std::filesystem::path& hostPath)
{
    close();
    m_fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return std::strerror(errno);
    return {};
}

int64_t SubtitleSidecar::millisecondsAt(int64_t position) const
{
    // Rounded to the nearest millisecond, in integers so that long recordings do not drift.
    const __int128 numerator = __int128(position) * 1000 * m_scale;
    // Adding half the rate before dividing rounds to nearest: at scale 1, rate 15, frame 1 gives
    // 1007 / 15 = 67 ms. The product needs 128 bits, since a 32-bit position times 1000 times a
    // 32-bit scale can exceed 64.
    return int64_t((numerator + m_rate / 2) / m_rate);
}

std::string SubtitleSidecar::addCue(int32_t position, std::string_view text)
{
    if (position < 0)
        return {};
    // The end is the next frame's start, so cues meet without gaps; widening first keeps the
    // largest position from overflowing. The number advances even with no file open.
    const std::string cue = SubRipCue(++m_cues, millisecondsAt(position), millisecondsAt(int64_t(position) + 1), text);
    if (m_fd < 0)
        return cue;
    // A write may take only part of the cue, so the loop resumes after the bytes already stored.
    for (size_t done = 0; done < cue.size();) {
        const ssize_t n = ::write(m_fd, cue.data() + done, cue.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return cue; // a full disk: the AVI, which the recording is about, decides what happens next
        done += size_t(n);
    }
    return cue;
}

void SubtitleSidecar::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting to -1 makes repeated calls harmless and keeps a reused descriptor number from
    // being closed.
    m_fd = -1;
}

bool CreateSubtitleSidecars(SubtitleSidecars& sidecars, const files::Drives& drives, const config::SessionInfo& session,
    uint32_t scale, uint32_t rate)
{
    bool ok = true;
    const int count = std::clamp(session.fileCount, 0, config::MaxSessionFiles);
    for (int i = 0; i < count; ++i) {
        const std::string name = capture::SubtitleFileName(capture::SessionFileName(session, i));
        const platform::Result<files::HostPath> host = drives.hostPath(name);
        // Done before the path is checked, so a slot without a subtitle file still times its cues
        // for the AVI.
        sidecars[size_t(i)].begin(scale, rate);
        std::string why = !host.ok() ? host.error()
            : host->nullDevice       ? ui::localized(QT_TRANSLATE_NOOP("Vidolan", "it is the null device."))
                                     : "";
        if (why.empty())
            why = sidecars[size_t(i)].create(host->path);
        // Only the first failure shows a box; the loop still tries the remaining files.
        if (!why.empty() && ok) {
            ui::MessageBox(nullptr, ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot create %1: %2"), name, why),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Exclamation);
            ok = false;
        }
    }
    return ok;
}

std::vector<uint8_t> Gab2Chunk(std::string_view name, std::string_view subtitleFile)
{
    std::vector<uint8_t> chunk;
    auto put16 = [&chunk](uint32_t v) { chunk.insert(chunk.end(), { uint8_t(v), uint8_t(v >> 8) }); };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    chunk.insert(chunk.end(), { 'G', 'A', 'B', '2', 0 });
    put16(2);
    // Two bytes per character, terminator included: "Date and time" has 13 characters, giving 28.
    put32(uint32_t(2 * (name.size() + 1)));
    for (unsigned char c : name)
        put16(c); // the names given are ASCII
    put16(0);
    put16(4);
    put32(uint32_t(subtitleFile.size()));
    chunk.insert(chunk.end(), subtitleFile.begin(), subtitleFile.end());
    return chunk;
}

void CloseSubtitleSidecars(SubtitleSidecars& sidecars)
{
    for (SubtitleSidecar& sidecar : sidecars)
        sidecar.begin(1, 1); // closes it and forgets the recording's cues
}

} // namespace stream
