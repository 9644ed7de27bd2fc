/*
 * Generates sine tones as PCM buffers and releases them at the pace of a clock, as a recording
 * device would. open() fixes the format and buffer size, start() sets the time origin and zeroes
 * the frame count, and read() or readCaptured() then deliver frames until stop() or close().
 * m_framesDelivered ties it together: due times, timestamps and the phase of the wave all follow
 * from it. Options can make the rate differ from the nominal one and drop a stretch of frames,
 * which noteTimes() reports in the result.
 */
#include "platform/audio/ToneSource.h"

#include "platform/audio/PcmFormat.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace audio {

ToneSource::ToneSource(timing::Clock& clock)
    : ToneSource(clock, Options {})
{
}

ToneSource::ToneSource(timing::Clock& clock, Options options)
    : m_clock(clock)
    , m_options(options)
{
}

// Lists standard rates only; open() takes whatever validatePcmFormat() accepts, 12000 Hz for
// example.
std::vector<records::WAVEFORMATEX> ToneSource::supportedFormats()
{
    return allPcmFormats();
}

platform::Status ToneSource::open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount)
{
    // Closing first means that a refused format leaves the source closed, not open with its former
    // format.
    close();
    if (std::string why = validatePcmFormat(format); !why.empty()) {
        m_lastError
            = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "The tone source cannot deliver this format: %1"), why);
        return platform::Status(platform::Code::InvalidArgument, m_lastError);
    }
    m_format = format;
    uint32_t align = format.nBlockAlign;
    // With blocks of 4 bytes, a request for 1001 becomes 1000, and one for 3 becomes 0, which the
    // max() below raises to a single block.
    uint32_t bytes = bufferBytes ? bufferBytes - bufferBytes % align : defaultBufferBytes(format);
    m_bufferBytes = std::max(bytes, align);
    m_bufferCount = std::max<uint32_t>(bufferCount, 1);
    m_open = true;
    m_lastError.clear();
    return {};
}

platform::Status ToneSource::start()
{
    if (!m_open) {
        m_lastError = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The tone source is not open."));
        return platform::Status(platform::Code::InvalidArgument, m_lastError);
    }
    m_running = true;
    m_startMicros = m_clock.nowMicros();
    m_framesDelivered = 0;
    // UINT64_MAX with zero lost frames stands for no loss. The two belong together: readCaptured()
    // adds them, and the sum must not wrap.
    m_lossFrom = UINT64_MAX;
    m_lossFrames = 0;
    if (m_options.lossAtMicros >= 0 && m_options.lossMicros > 0) {
        const double rate = m_options.trueRate > 0 ? m_options.trueRate : m_format.nSamplesPerSec;
        // At 48000 Hz, a loss at 1000000 µs lasting 500000 µs starts at frame 48000 and swallows
        // 24000 frames.
        m_lossFrom = uint64_t(double(m_options.lossAtMicros) * rate / 1e6);
        m_lossFrames = uint64_t(double(m_options.lossMicros) * rate / 1e6);
    }
    return {};
}

// Gives the time at which a frame begins, which is also when the one before it ends. At 44100 Hz
// frame 1 lies at 22.68 µs: 23 rounded up, 22 rounded down. Due times round up so that no buffer
// counts as ready before its last frame is over; timestamps round down.
int64_t ToneSource::frameTimeMicros(uint64_t frame, bool roundUp) const
{
    // frame * 1e6 fits 64 bits for years of audio at 48 kHz.
    if (m_options.trueRate > 0) {
        const double t = double(frame) * 1e6 / m_options.trueRate;
        return m_startMicros + int64_t(roundUp ? std::ceil(t) : std::floor(t));
    }
    const uint64_t rate = m_format.nSamplesPerSec;
    const uint64_t scaled = frame * 1000000;
    return m_startMicros + int64_t(roundUp ? (scaled + rate - 1) / rate : scaled / rate);
}

int64_t ToneSource::nextBufferDueMicros() const
{
    return deliveredTimeMicros(m_framesDelivered + m_bufferBytes / m_format.nBlockAlign, true);
}

// m_running is tested first, so the due time, which divides by the block align, is worked out only
// for a started source.
bool ToneSource::bufferReady()
{
    return m_running && m_clock.nowMicros() >= nextBufferDueMicros();
}

ReadResult ToneSource::read(std::span<std::byte> out)
{
    ReadResult result;
    if (!m_running) {
        result.error = m_lastError = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The tone source is not running."));
        return result;
    }
    if (out.size() < m_bufferBytes) {
        result.status = ReadStatus::Error;
        result.error = m_lastError = ui::localized(
            QT_TRANSLATE_NOOP("Vidolan", "The buffer for the tone source is smaller than one audio buffer."));
        return result;
    }
    const uint32_t frames = m_bufferBytes / m_format.nBlockAlign;
    // Waits for the buffer's last frame to end. The checks above return before anything advances,
    // so a failed call loses no audio.
    m_clock.sleepUntilMicros(nextBufferDueMicros());
    // fill() takes its starting frame from m_framesDelivered, so the count may advance only after
    // it.
    fill(out.data(), frames);
    result.status = ReadStatus::Ok;
    result.bytes = m_bufferBytes;
    noteTimes(result, m_framesDelivered, frames);
    m_framesDelivered += frames;
    return result;
}

// Hands out the part of a buffer captured so far without waiting. It needs a running source, so it
// has to come before stop(), and it may succeed with 0 bytes.
ReadResult ToneSource::readCaptured(std::span<std::byte> out, uint32_t maxBytes)
{
    ReadResult result;
    if (!m_running) {
        result.error = m_lastError = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The tone source is not running."));
        return result;
    }
    // The frames whose time has come, short of a whole buffer.
    const uint64_t rate = m_format.nSamplesPerSec;
    const int64_t elapsed = std::max<int64_t>(m_clock.nowMicros() - m_startMicros, 0);
    uint64_t captured = m_options.trueRate > 0 ? uint64_t(double(elapsed) * m_options.trueRate / 1e6)
                                               : uint64_t(elapsed) * rate / 1000000;
    // In delivered frames: those lost are not coming.
    captured = captured >= m_lossFrom + m_lossFrames ? captured - m_lossFrames : std::min(captured, m_lossFrom);
    const uint32_t align = m_format.nBlockAlign;
    uint64_t frames = captured > m_framesDelivered ? captured - m_framesDelivered : 0;
    // The buffer holds at least one block, so the subtraction cannot go below zero. The divisions
    // round both byte limits down to whole blocks.
    frames = std::min<uint64_t>({ frames, m_bufferBytes / align - 1, maxBytes / align, out.size() / align });
    fill(out.data(), uint32_t(frames));
    result.status = ReadStatus::Ok;
    result.bytes = uint32_t(frames) * align;
    noteTimes(result, m_framesDelivered, frames);
    m_framesDelivered += frames;
    return result;
}

void ToneSource::noteTimes(ReadResult& result, uint64_t first, uint64_t frames) const
{
    result.timestampMicros = deliveredTimeMicros(first, false);
    // Only buffers that begin after the loss, and within lateAfterLossForMicros of it, have their
    // timestamp shifted.
    if (first > m_lossFrom && frames > 0
        && result.timestampMicros - deliveredTimeMicros(m_lossFrom, false) < m_options.lateAfterLossForMicros)
        result.timestampMicros += m_options.lateAfterLossMicros;
    // Goes on only if the loss falls inside this buffer; with no frames or no loss it always
    // returns here.
    if (m_lossFrom < first || m_lossFrom >= first + frames)
        return;
    // Skipped when the loss is at the very start, since the entries below then sit at offset 0
    // themselves.
    if (first < m_lossFrom)
        result.times.push_back({ 0, result.timestampMicros, false });
    // A buffer starting at frame 47000 with the loss at 48000 gives offset 1000, counted in
    // frames.
    const uint32_t at = uint32_t(m_lossFrom - first);
    if (!m_options.lossMarked) // the time the frames before the loss end at
        result.times.push_back({ at, frameTimeMicros(m_lossFrom, false), false });
    result.times.push_back({ at, deliveredTimeMicros(m_lossFrom, false), m_options.lossMarked });
}

void ToneSource::fill(std::byte* dst, uint32_t frames)
{
    const double twoPi = 2.0 * std::numbers::pi;
    const double rate = m_format.nSamplesPerSec;
    for (uint32_t i = 0; i < frames; ++i) {
        // Phase from the absolute sample number, reduced per period, so long runs keep their precision.
        const uint64_t n = deviceFrame(m_framesDelivered + i);
        for (uint16_t c = 0; c < m_format.nChannels; ++c) {
            const double f = m_options.frequencies[c];
            // Whole periods drop out: at 440 Hz and 44100 Hz, frame 101 gives 44440, reduced to
            // 340, or 0.0077 of a cycle. The nominal rate sets this step even when trueRate paces
            // the delivery.
            const double cycles = std::fmod(double(n) * f, rate) / rate;
            const double v = m_options.amplitude * std::sin(twoPi * cycles);
            if (m_format.wBitsPerSample == 16) {
                int16_t s = int16_t(std::lround(v * 32767.0));
                // Copied bytewise because dst need not be aligned for 16-bit access.
                std::memcpy(dst, &s, 2);
                dst += 2;
            } else {
                *dst++ = std::byte(uint8_t(128 + std::lround(v * 127.0)));
            }
        }
    }
}

// Format and buffer size stay, so start() can follow without another open(); it counts from frame
// 0 again.
void ToneSource::stop()
{
    m_running = false;
}

void ToneSource::close()
{
    stop();
    m_open = false;
    m_format = {};
    m_bufferBytes = 0;
    m_bufferCount = 0;
}

} // namespace audio
