/*
 * Follows three faults through a recording. The start call resets everything, after which frame
 * and sound reduce each buffer to yes-or-no findings and hand them with a time to update, which
 * keeps one episode per fault. Frame times come from the capture clock, sound times from the count
 * of samples received. A fault that lasts long enough is passed to onWarning once per episode, and
 * the texts for the status line and the summary are built from the same episodes.
 */
#include "capture/SignalWatch.h"

#include "platform/audio/PcmFormat.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace capture {

namespace {

// The first character lands in the lowest byte. Going through uint8_t keeps a negative char from
// spreading its sign into the upper bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Rows of a frame that are looked at: every fourth, so a 4K frame costs a quarter of a pass, and a change
// anywhere larger than a few rows is seen.
constexpr int RowStep = 4;

// One FNV-style step on a whole word. Multiplication carries changes only upwards, so the shift
// folds high bits back into the low ones.
uint64_t mix(uint64_t hash, uint64_t word)
{
    hash ^= word;
    hash *= 0x100000001b3ull;
    return hash ^ (hash >> 29);
}

uint64_t hashBytes(uint64_t hash, const uint8_t* p, size_t n)
{
    // Takes eight bytes at a time, copied with memcpy because the row may not be aligned, then the
    // remaining ones singly.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        hash = mix(hash, w);
    }
    for (; i < n; ++i)
        hash = mix(hash, p[i]);
    return hash;
}

std::string seconds1(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

} // namespace

double PeakOf(const records::WAVEFORMATEX& f, const void* data, uint32_t bytes)
{
    return audio::pcmPeak(f, data, bytes);
}

void SignalWatch::start(
    const records::BITMAPINFOHEADER& video, const records::WAVEFORMATEX* sound, double warnAfterSeconds)
{
    m_video = video;
    // Any format but PCM leaves a zeroed record, whose sample rate of 0 makes watchesSound false
    // and sound return early.
    m_sound = sound && sound->wFormatTag == records::WAVE_FORMAT_PCM ? *sound : records::WAVEFORMATEX {};
    m_warnAfter = warnAfterSeconds;
    m_levelDb = SilentDb;
    m_soundSamples = 0;
    m_lastHash = 0;
    m_haveFrame = false;
    m_episodes = {};
}

void SignalWatch::frame(const capwin::VIDEOHDR& hdr)
{
    // An empty buffer neither ends nor lengthens an episode.
    if (!hdr.lpData || hdr.dwBytesUsed == 0)
        return;
    const double now = hdr.dwTimeCaptured * 0.001;
    const uint8_t* data = hdr.lpData;
    const size_t used = hdr.dwBytesUsed;
    const int width = std::abs(m_video.biWidth);
    const int height = std::abs(m_video.biHeight);
    const bool rgb = m_video.biCompression == records::BI_RGB && (m_video.biBitCount == 24 || m_video.biBitCount == 32);
    const bool yuy2 = m_video.biCompression == FourCC('Y', 'U', 'Y', '2');
    // Seeding with the byte count makes frames of different length start from different values.
    uint64_t hash = 0xcbf29ce484222325ull ^ used;
    // Stays false for formats whose pixels are not read here, so these can be reported as frozen
    // but not as black.
    bool black = false;
    if ((rgb || yuy2) && width > 0 && height > 0) {
        // RGB rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and a
        // stride of 16.
        const size_t stride = rgb ? (size_t(width) * m_video.biBitCount / 8 + 3) / 4 * 4 : size_t(width) * 2;
        const size_t pixel = rgb ? m_video.biBitCount / 8 : 2;
        uint64_t lumaSum = 0;
        uint64_t lumaCount = 0;
        // The size test stops at the last complete row, so a short buffer is not read past its
        // end.
        for (int y = 0; y < height && size_t(y + 1) * stride <= used; y += RowStep) {
            const uint8_t* row = data + size_t(y) * stride;
            hash = hashBytes(hash, row, stride);
            // Samples every fourth pixel and leaves out the row's padding. The RGB weights 29, 150
            // and 77 add up to 256, so the shift by 8 brings the sum back to 0 to 255.
            for (size_t x = 0; x + pixel <= stride && x / pixel < size_t(width); x += 4 * pixel) {
                // BGR order for RGB frames; Y is the first byte of each YUY2 pixel pair.
                lumaSum += rgb ? (row[x] * 29u + row[x + 1] * 150u + row[x + 2] * 77u) >> 8 : row[x];
                ++lumaCount;
            }
        }
        // Compares the mean with the limit without dividing; a frame with no sampled pixel is not
        // black.
        black = lumaCount > 0 && lumaSum < uint64_t(BlackMeanLuma) * lumaCount;
    } else {
        // Compressed frames: the same picture from the same encoder gives the same bytes.
        hash = hashBytes(hash, data, used);
    }
    const bool same = m_haveFrame && hash == m_lastHash;
    update(SignalFault::Black, black, now);
    // A black picture is also unchanging; it is reported as black only.
    update(SignalFault::Frozen, same && !black, now);
    // Must follow the updates: they still need the previous frame's hash and time, the latter as
    // the start of a frozen episode.
    m_lastHash = hash;
    m_haveFrame = true;
    m_lastFrameTime = now;
}

void SignalWatch::sound(const capwin::WAVEHDR& hdr)
{
    if (!watchesSound() || !hdr.lpData || m_sound.nBlockAlign == 0)
        return;
    // The time at which this buffer begins, since its own samples are added only further down.
    const double now = double(m_soundSamples) / m_sound.nSamplesPerSec;
    const double peak = PeakOf(m_sound, hdr.lpData, hdr.dwBytesRecorded);
    // A peak of 0 has no logarithm and is given the floor directly; a peak of 0.1 gives -20 dB.
    m_levelDb = peak > 0 ? std::max(SilentDb, 20.0 * std::log10(peak)) : SilentDb;
    m_soundSamples += hdr.dwBytesRecorded / m_sound.nBlockAlign;
    // The first call, with the buffer's start, sets where a silence begins; the second measures to
    // its end. With one-second silent buffers and a limit of 10, the tenth buffer warns.
    update(SignalFault::Silent, peak < SilencePeak, now);
    // The buffer's end counts too: a silence is as long as the silent buffers.
    update(SignalFault::Silent, peak < SilencePeak, double(m_soundSamples) / m_sound.nSamplesPerSec);
}

void SignalWatch::update(SignalFault fault, bool holds, double now)
{
    Episode& e = m_episodes[size_t(fault)];
    // The end of a fault clears only the running episode; reported, firstFrom and longest stay for
    // the summary.
    if (!holds) {
        e.since = -1.0;
        e.warned = false;
        return;
    }
    // Frames at 2.0 and 2.1 seconds that are equal give a start of 2.0. Nothing is reported on
    // this call, as the episode has only just begun.
    if (e.since < 0) {
        // An unchanged frame repeats the one before it: the picture froze when that one came.
        e.since = fault == SignalFault::Frozen && m_haveFrame ? m_lastFrameTime : now;
        return;
    }
    const double lasted = now - e.since;
    if (m_warnAfter <= 0 || lasted < m_warnAfter)
        return;
    if (!e.warned) {
        e.warned = true;
        // Only the first reported episode sets firstFrom; later ones just raise the count.
        if (e.reported++ == 0)
            e.firstFrom = e.since;
        if (onWarning)
            onWarning(describe(fault, lasted));
    }
    // Reached only past the warning time, so shorter episodes do not count towards the longest.
    e.longest = std::max(e.longest, lasted);
}

std::string SignalWatch::describe(SignalFault fault, double seconds) const
{
    const Episode& e = m_episodes[size_t(fault)];
    const std::string from = seconds1(e.since);
    switch (fault) {
    case SignalFault::Silent:
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Warning: the sound has been silent for %1 s (since %2 s)."),
            seconds1(seconds), from);
    case SignalFault::Frozen:
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Warning: the picture has not changed for %1 s (since %2 s)."),
            seconds1(seconds), from);
    case SignalFault::Black:
        return ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Warning: the picture has been black for %1 s (since %2 s)."),
            seconds1(seconds), from);
    }
    return {};
}

std::string SignalWatch::currentWarning() const
{
    std::string text;
    for (size_t i = 0; i < m_episodes.size(); ++i) {
        const Episode& e = m_episodes[i];
        if (!e.warned)
            continue;
        if (!text.empty())
            text += " ";
        text += describe(SignalFault(i), e.longest);
    }
    return text;
}

std::vector<std::string> SignalWatch::summaryLines() const
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_episodes.size(); ++i) {
        const Episode& e = m_episodes[i];
        // The count outlives the episode, so a fault that has since ended is still listed.
        if (e.reported == 0)
            continue;
        // The macro only marks the text for translation; ui::localized looks it up when the line
        // is built.
        const char* what = i == size_t(SignalFault::Silent) ? QT_TRANSLATE_NOOP("Vidolan", "the sound was silent")
            : i == size_t(SignalFault::Frozen)              ? QT_TRANSLATE_NOOP("Vidolan", "the picture did not change")
                                                            : QT_TRANSLATE_NOOP("Vidolan", "the picture was black");
        lines.push_back(ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Warning: %1 for %2 s or more, %3 time(s), first at %4 s (longest %5 s)."),
            ui::localized(what), std::to_string(int(m_warnAfter)), std::to_string(e.reported), seconds1(e.firstFrom),
            seconds1(e.longest)));
    }
    return lines;
}

} // namespace capture
