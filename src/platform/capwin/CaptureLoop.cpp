#include "platform/capwin/CaptureLoop.h"

#include "platform/clock/SyncTrace.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>

namespace capwin {

std::string captureProgressText(uint32_t frames, uint32_t dropped, uint32_t ms)
{
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Captured %1 frames (%2 dropped) %3 sec."),
        std::to_string(frames), std::to_string(dropped), ui::printed("%u.%03u", ms / 1000, ms % 1000));
}

namespace {

// A sound period stretched or shrunk by more than this is not a rate that differs but times that are wrong.
constexpr double MaxStretch = 0.125;
// The sound alone starts the time line when no frame has come after this much of it.
constexpr int64_t MaxSoundBeforePicture = 2000000;
// Silence put before sound that starts after the picture: at most this much (a device that starts later is late,
// not behind).
constexpr int64_t MaxLeadingSilence = 5000000;
// Sound lost in an overrun is made up with silence up to this much; a longer gap is a device that stopped.
constexpr int64_t MaxLossFilled = 10000000;
// A loss the input does not mark: its times lie later than the sound's line by more than this and than several
// times their usual stray, this many in a row and for this long by the clock. One late time is a reader held up
// between the device's position and its clock; a loss moves every time after it. Times read in one burst after
// a stall can lie later still for a moment (PipeWire: 30 ms more, for three times), so the loss is the mean of
// the run's times that lie within a few strays of its least lateness: the least alone falls short by about a
// stray, and each loss filled short moves the sound against the picture (PipeWire: 1-2 ms a loss, a drift of a
// millisecond a minute). The inputs here stray by 0.1-1.9 ms; PipeWire loses whole quanta (21 or 43 ms). A
// second of times (20 of PipeWire's) measures the loss to a fraction of a millisecond.
constexpr double MinUnmarkedLossMicros = 5000;
constexpr double LossOverStray = 5;
constexpr double LossWithinStrays = 3;
constexpr double LossWithinMicros = 2000;
constexpr size_t LateTimesForLoss = 3;
constexpr int64_t LateForMicros = 1000000;
// A device's first times can lie apart by more than its later ones (dsnoop, once: 15 ms in its first 0.2 s): the
// line is judged from a second of sound on.
constexpr uint64_t LossJudgedAfterSeconds = 1;
// The frames whose times set where the picture's slots lie against the clock (the first and twelve more), and
// the most time from the first frame they are held for.
constexpr size_t GridFrames = 13;
constexpr int64_t MaxFrameHold = 500000;

} // namespace

// --- SoundClock

void SoundClock::add(uint64_t sample, int64_t timeMicros)
{
    if (m_n == 0) {
        m_x0 = sample;
        m_y0 = timeMicros;
    }
    // Centred sums, so hours of samples keep their precision.
    const double x = double(sample - m_x0), y = double(timeMicros - m_y0);
    const double n = double(++m_n);
    m_maxX = std::max(m_maxX, x);
    const double dx = x - m_sx;
    m_sx += dx / n;
    m_sy += (y - m_sy) / n;
    m_sxx += dx * (x - m_sx);
    m_sxy += dx * (y - m_sy);
    refit();
}

void SoundClock::refit()
{
    const double nominal = 1e6 / m_nominal;
    const uint64_t n = m_n;
    m_slope = nominal;
    // Three seconds of period times (a few dozen, straying a millisecond) measure a rate to about a hundredth of
    // a percent, well inside a converter's error (plughw's 0.045 %); before that the nominal rate is nearer the
    // truth. Held to the clock, the sound follows the nominal rate until then: the sooner, the less it lags.
    if (n >= 3 && m_sxx > 0 && m_maxX >= 3.0 * m_nominal) {
        const double measured = m_sxy / m_sxx;
        if (std::abs(measured / nominal - 1) < 0.01)
            m_slope = measured;
    }
    m_intercept = m_sy - m_slope * m_sx;
}

double SoundClock::timeOf(double sample) const
{
    if (m_n == 0)
        return 0;
    return double(m_y0) + m_intercept + m_slope * (sample - double(m_x0));
}

double SoundClock::sampleAt(double timeMicros) const
{
    if (m_n == 0)
        return 0;
    return double(m_x0) + (timeMicros - double(m_y0) - m_intercept) / m_slope;
}

double SoundClock::rate() const
{
    return 1e6 / (m_slope > 0 ? m_slope : 1e6 / m_nominal);
}

// --- CaptureLoop

CaptureLoop::CaptureLoop(CaptureLoopInputs inputs, CaptureLoopHooks hooks, CAPSTATUS& status)
    : m_in(std::move(inputs))
    , m_hooks(std::move(hooks))
    , m_status(status)
    , m_clock(*m_in.clock)
{
    const auto& p = m_in.parms;
    m_limit = p.fLimitEnabled ? int64_t(p.wTimeLimit) * 1000000 : std::numeric_limits<int64_t>::max();
    m_audioMaster = m_in.wave && p.AVStreamMaster == AVSTREAMMASTER_AUDIO;
    m_blockAlign = std::max<uint32_t>(m_in.waveFormat.nBlockAlign, 1);
    m_rate = std::max<uint32_t>(m_in.waveFormat.nSamplesPerSec, 1);
    m_waveBytes = m_in.wave ? m_in.wave->bufferBytes() : 0;
    m_waveBuffer.resize(m_waveBytes);
    m_soundClock = SoundClock(m_rate);
}

bool CaptureLoop::start()
{
    // The start is taken before the driver starts, so no frame can lie before it.
    m_t0 = m_clock.nowMicros();
    if (const platform::Status started = m_in.driver->startStreaming(m_in.periodMicros, m_in.videoBuffers);
        !started.ok()) {
        m_hooks.error(IDS_CAP_DRIVER_ERROR, started.text());
        return false;
    }
    if (const platform::Status started = m_in.wave ? m_in.wave->start() : platform::Status(); !started.ok()) {
        m_in.driver->stopStreaming();
        m_hooks.error(IDS_CAP_NO_AUDIO, started.text());
        return false;
    }
    m_status = {};
    m_nextPicture = std::chrono::steady_clock::now();
    return true;
}

void CaptureLoop::fileError(const platform::Status& r)
{
    m_hooks.error(
        r == platform::Code::FileFull || r == platform::Code::DiskFull ? IDS_CAP_FILE_FULL : IDS_CAP_CANT_OPEN_FILE,
        ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "Writing the capture file %1 failed: %2."), m_in.fileName, r.text()));
    m_ended = true;
}

void CaptureLoop::setOrigin(int64_t timeMicros)
{
    m_origin = timeMicros;
}

// Where in the file (microseconds from its start) a frame captured at `timeMicros` lies: frames keep the clock's
// time; with audio as master the header's rate later gives the picture the sound's length.
double CaptureLoop::filePositionMicros(int64_t timeMicros) const
{
    return double(timeMicros - *m_origin) - m_gridPhase;
}

std::optional<double> CaptureLoop::gridOf(const std::vector<HeldFrame>& frames) const
{
    // The frames after the first, as angles of one period from the origin (a lateness near half a period, rounded
    // either way, still agrees): the most of them within an eighth of a period of one another, if they are the
    // greater part, say where the grid lies; a frame stamped far off (a loaded machine) is outvoted.
    const double period = m_in.periodMicros, turn = 2 * std::numbers::pi / period;
    std::vector<double> at;
    for (size_t i = 1; i < frames.size(); ++i)
        at.push_back(std::remainder(double(frames[i].timeMicros - *m_origin), period));
    auto apart = [&](double a, double b) { return std::abs(std::remainder(a - b, period)); };
    size_t best = 0, most = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        const size_t near
            = size_t(std::count_if(at.begin(), at.end(), [&](double b) { return apart(at[i], b) <= period / 8; }));
        if (near > most) {
            most = near;
            best = i;
        }
    }
    // Frames that keep no grid (a faster device than the slots) agree on none.
    if (2 * most <= at.size())
        return std::nullopt;
    double c = 0, s = 0;
    for (double a : at)
        if (apart(at[best], a) <= period / 8) {
            c += std::cos(a * turn);
            s += std::sin(a * turn);
        }
    return std::atan2(s, c) / turn;
}

bool CaptureLoop::fixGrid()
{
    if (m_gridKnown)
        return true;
    m_gridKnown = true;
    std::vector<HeldFrame> held;
    held.swap(m_heldFrames);
    if (held.empty())
        return true;
    const std::optional<double> grid = gridOf(held);
    std::vector<int64_t> slotOf(held.size());
    if (grid) {
        // Each frame belongs to the grid point at or before its time: a frame can be late (a loopback camera's
        // first buffer is stamped when streaming starts, up to a frame after it was taken; a starved writer's
        // frames come late and then close together), but not much early. Where two would share a point, the
        // earlier one is the late one and takes the point before.
        const double period = m_in.periodMicros;
        for (size_t i = 0; i < held.size(); ++i)
            slotOf[i] = int64_t(std::floor((double(held[i].timeMicros - *m_origin) - *grid) / period + 0.25));
        for (size_t i = held.size() - 1; i-- > 0;)
            slotOf[i] = std::min(slotOf[i], slotOf[i + 1] - 1);
        // The first frame's point is the file's start.
        m_gridPhase = *grid + double(slotOf[0]) * period;
        for (size_t i = held.size(); i-- > 0;)
            slotOf[i] -= slotOf[0];
    }
    timing::syncTrace(
        "start %lld %.1f %lld", static_cast<long long>(*m_origin), m_gridPhase, static_cast<long long>(m_t0));
    // Frames taken before a stop are kept; a stop asked for by one of these frames' callbacks ends the recording
    // there, as it would have when the frame came.
    const bool stopBefore = m_hooks.stopRequested();
    for (size_t i = 1; i < held.size(); ++i) {
        const HeldFrame& f = held[i];
        Placed placed { true, slotOf[i] };
        if (!grid)
            placed = place(f.timeMicros); // slots by time from the first frame, as the frames come
        if (placed.keep && !deliverFrame(f.timeMicros, f.data.data(), uint32_t(f.data.size()), f.keyFrame, placed.slot))
            return false;
        if (m_hooks.keepAlive)
            m_hooks.keepAlive();
        if (!stopBefore && m_hooks.stopRequested()) {
            m_stoppedAt = f.timeMicros;
            break;
        }
    }
    return true;
}

CaptureLoop::Placed CaptureLoop::place(int64_t timeMicros)
{
    const double ideal = filePositionMicros(timeMicros) / m_in.periodMicros;
    int64_t slot = std::max<int64_t>(std::llround(ideal), 0);
    if (slot <= m_lastSlot)
        return {}; // its slot is filled: a device faster than the slots, or a frame from before the last one
    // A frame late by less than a period takes its own slot when that is still empty; the next one, on time,
    // takes the following slot, so timing jitter leaves no gap that would count as a drop.
    if (slot == m_lastSlot + 2 && ideal < double(m_lastSlot + 2))
        slot = m_lastSlot + 1;
    return { true, slot };
}

bool CaptureLoop::takeFrame(const DriverFrame& frame)
{
    if (!m_origin)
        setOrigin(frame.timeMicros);
    if (m_in.livePicture && m_hooks.preview) {
        const auto shown = std::chrono::steady_clock::now();
        if (shown >= m_nextPicture) {
            m_nextPicture = shown + m_in.screenPeriod;
            m_hooks.preview(frame);
        }
    }
    if (!m_gridKnown) {
        // The first frame takes slot 0 whatever the grid (the file's start moves to it), so it goes out at once;
        // the next ones are held until the first frames' times show their grid, at most a moment, so callbacks
        // that stamp the time they are called (a time lapse's) stay near their frames.
        m_heldFrames.push_back({ frame.timeMicros, {}, frame.keyFrame });
        if (m_heldFrames.size() == 1)
            return deliverFrame(frame.timeMicros, frame.data, frame.bytes, frame.keyFrame, 0);
        m_heldFrames.back().data.assign(frame.data, frame.data + frame.bytes);
        if (m_heldFrames.size() >= GridFrames || frame.timeMicros - *m_origin >= MaxFrameHold)
            return fixGrid();
        return true;
    }
    const Placed placed = place(frame.timeMicros);
    return !placed.keep || deliverFrame(frame.timeMicros, frame.data, frame.bytes, frame.keyFrame, placed.slot);
}

bool CaptureLoop::deliverFrame(int64_t timeMicros, const uint8_t* data, uint32_t bytes, bool keyFrame, int64_t slot)
{
    const int64_t elapsed = std::max<int64_t>(timeMicros - *m_origin, 0);
    m_status.dwCurrentVideoFrame = uint32_t(slot);
    m_status.dwCurrentVideoFramesDropped = uint32_t(slot - m_delivered);
    m_status.dwCurrentTimeElapsedMS = uint32_t(elapsed / 1000);
    if (m_in.videoStream) {
        auto wr = m_in.videoStream.write(int32_t(slot), 1, data, int32_t(bytes), records::AVIIF_KEYFRAME);
        if (wr != platform::Code::Ok) {
            fileError(wr);
            return false;
        }
    }
    VIDEOHDR hdr;
    hdr.lpData = const_cast<uint8_t*>(data);
    hdr.dwBufferLength = bytes; // what lpData really holds
    hdr.dwBytesUsed = bytes;
    hdr.dwTimeCaptured = m_status.dwCurrentTimeElapsedMS;
    hdr.dwFlags = VHDR_DONE | VHDR_PREPARED | (keyFrame ? VHDR_KEYFRAME : 0);
    ++m_delivered;
    timing::syncTrace("frame %lld %lld", static_cast<long long>(slot), static_cast<long long>(timeMicros));
    m_lastSlot = slot;
    m_lastFrameTime = timeMicros;
    if (m_hooks.video)
        m_hooks.video(hdr);
    if (elapsed >= m_nextStatusMicros) {
        m_nextStatusMicros += 1000000;
        m_hooks.status(IDS_CAP_STAT_VIDEOCURRENT,
            captureProgressText(m_delivered, m_status.dwCurrentVideoFramesDropped, m_status.dwCurrentTimeElapsedMS));
    }
    return true;
}

uint64_t CaptureLoop::fileSamplesAt(double filePositionMicros) const
{
    return uint64_t(std::max(filePositionMicros, 0.0) * m_rate / 1e6 + 1e-6);
}

bool CaptureLoop::deliverWave(const std::byte* data, uint32_t bytes)
{
    WAVEHDR hdr;
    hdr.lpData = reinterpret_cast<char*>(const_cast<std::byte*>(data));
    hdr.dwBufferLength = std::max(m_waveBytes, bytes);
    hdr.dwBytesRecorded = bytes;
    hdr.dwFlags = WHDR_DONE | WHDR_PREPARED;
    const uint32_t samples = bytes / m_blockAlign;
    if (m_in.audioStream) {
        auto r = m_in.audioStream.write(
            int32_t(m_fileSamples), int32_t(samples), hdr.lpData, int32_t(bytes), records::AVIIF_KEYFRAME);
        if (r != platform::Code::Ok) {
            fileError(r);
            return false;
        }
    }
    m_fileSamples += samples;
    m_status.dwCurrentWaveSamples = uint32_t(m_fileSamples);
    if (m_hooks.wave)
        m_hooks.wave(hdr);
    return true;
}

// Sound for the file: silence where the device had not started yet, then the device's samples. Delivered in
// pieces of at most one buffer, as the callbacks expect.
bool CaptureLoop::writeSound(const std::byte* data, uint32_t bytes)
{
    const uint32_t piece = std::max(m_waveBytes - m_waveBytes % m_blockAlign, m_blockAlign);
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(piece, bytes - done);
        if (!deliverWave(data + done, n))
            return false;
        done += n;
    }
    return true;
}

uint64_t CaptureLoop::fillLoss(uint64_t at, double micros)
{
    const uint64_t fill
        = uint64_t(std::clamp(std::round(micros * m_rate / 1e6), 0.0, double(MaxLossFilled) * m_rate / 1e6));
    const std::byte quiet = m_in.waveFormat.wBitsPerSample == 8 ? std::byte { 0x80 } : std::byte { 0 };
    // Where the loss was, if that is still held; otherwise (the tail went out meanwhile) here.
    const size_t pos = std::min(size_t(std::max(at, m_heldStart) - m_heldStart) * m_blockAlign, m_held.size());
    m_held.insert(m_held.begin() + ptrdiff_t(pos), size_t(fill) * m_blockAlign, quiet);
    m_deviceSamples += fill;
    m_filledSamples += fill;
    return fill;
}

void CaptureLoop::noteSoundTime(int64_t micros, bool afterLoss)
{
    if (timing::syncTraceOn() && !m_soundClock.empty())
        timing::syncTrace("sound %llu %lld %.1f %.1f %d %zu %.3f", static_cast<unsigned long long>(m_deviceSamples),
            static_cast<long long>(micros), double(micros) - m_soundClock.timeOf(double(m_deviceSamples)),
            std::sqrt(m_strayMicros2), int(afterLoss), m_late.size(), m_soundClock.rate());
    if (afterLoss && !m_soundClock.empty()) {
        // The input says it lost frames here: as many as its time says beyond the line.
        for (const LateTime& l : m_late)
            m_soundClock.add(l.sample, l.micros);
        m_late.clear();
        fillLoss(m_deviceSamples, double(micros) - m_soundClock.timeOf(double(m_deviceSamples)));
    } else if (m_soundClock.count() >= LateTimesForLoss
        && m_deviceSamples - m_soundClock.firstSample() >= LossJudgedAfterSeconds * m_rate) {
        const double late = double(micros) - m_soundClock.timeOf(double(m_deviceSamples));
        if (late > std::max(MinUnmarkedLossMicros, LossOverStray * std::sqrt(m_strayMicros2))) {
            if (m_late.empty())
                m_lateFrom = std::max(m_lastOnLine, m_heldStart);
            m_late.push_back({ m_deviceSamples, micros, late, m_clock.nowMicros() });
            if (m_late.size() < LateTimesForLoss || m_late.back().seenAt - m_late.front().seenAt < LateForMicros)
                return;
            fillLateRun();
            return;
        }
        // Back on the line: the late ones were a passing stray.
        for (const LateTime& l : m_late)
            m_soundClock.add(l.sample, l.micros);
        m_late.clear();
        m_strayMicros2 += (late * late - m_strayMicros2) / double(++m_strayCount);
    }
    m_soundClock.add(m_deviceSamples, micros);
    m_lastOnLine = m_deviceSamples;
}

void CaptureLoop::fillLateRun()
{
    // They all moved: the sound between the last time on the line and the first late one was lost.
    double least = m_late.front().late;
    for (const LateTime& l : m_late)
        least = std::min(least, l.late);
    const double within = least + std::max(LossWithinMicros, LossWithinStrays * std::sqrt(m_strayMicros2));
    double sum = 0;
    int n = 0;
    for (const LateTime& l : m_late)
        if (l.late <= within) {
            sum += l.late;
            ++n;
        }
    const uint64_t fill = fillLoss(m_lateFrom, sum / n);
    timing::syncTrace("fill %llu %.1f %llu", static_cast<unsigned long long>(m_lateFrom), sum / n,
        static_cast<unsigned long long>(fill));
    for (const LateTime& l : m_late)
        m_soundClock.add(l.sample + fill, l.micros);
    m_late.clear();
    m_lastOnLine = m_deviceSamples;
}

bool CaptureLoop::takeSound(const audio::ReadResult& rr, uint64_t maxFileSamples)
{
    const uint32_t k = rr.bytes / m_blockAlign;
    if (k == 0)
        return true;
    if (m_held.empty())
        m_heldStart = m_deviceSamples;
    std::vector<audio::FrameTime> times = rr.times;
    if (times.empty())
        times.push_back({ 0, rr.timestampMicros, false });
    // Every time the input reported goes to the sound's clock. Where it lost frames, silence as long as the
    // time says keeps what follows in its place.
    uint32_t copied = 0;
    for (const audio::FrameTime& t : times) {
        const uint32_t at = std::min(t.frame, k);
        m_held.insert(m_held.end(), m_waveBuffer.begin() + ptrdiff_t(copied) * m_blockAlign,
            m_waveBuffer.begin() + ptrdiff_t(at) * m_blockAlign);
        m_deviceSamples += at - copied;
        copied = at;
        noteSoundTime(t.micros, t.afterLoss);
    }
    m_held.insert(m_held.end(), m_waveBuffer.begin() + ptrdiff_t(copied) * m_blockAlign,
        m_waveBuffer.begin() + ptrdiff_t(k) * m_blockAlign);
    m_deviceSamples += k - copied;
    return flushHeld(maxFileSamples);
}

bool CaptureLoop::flushHeld(uint64_t maxFileSamples)
{
    if (m_held.empty())
        return true;
    if (!m_origin) {
        if (int64_t(m_soundClock.timeOf(double(m_deviceSamples)) - m_soundClock.timeOf(double(m_heldStart)))
            < MaxSoundBeforePicture)
            return true;
        setOrigin(int64_t(std::llround(m_soundClock.timeOf(double(m_heldStart)))));
    }
    // The sound waits for the picture's grid, unless the picture is slow to show it.
    if (!m_gridKnown && !m_inTail
        && m_soundClock.timeOf(double(m_deviceSamples)) - double(*m_origin) < double(MaxSoundBeforePicture))
        return true;
    if (!fixGrid())
        return false;
    if (m_audioMaster && !m_trimKnown) {
        m_trim = std::round(m_soundClock.sampleAt(fileStartMicros()));
        m_trimKnown = true;
        timing::syncTrace("trim %.1f", m_trim);
    }

    // Where the held device samples belong in the file; those after a run of late times wait to see whether
    // sound was lost before them.
    const uint64_t first = m_heldStart;
    uint64_t count = m_held.size() / m_blockAlign;
    if (!m_late.empty() && !m_inTail)
        count = std::min(count, m_lateFrom > first ? m_lateFrom - first : 0);
    if (count == 0)
        return true;
    auto fileSampleOf = [&](double device) {
        if (m_audioMaster)
            return device - m_trim;
        return (m_soundClock.timeOf(device) - fileStartMicros()) * m_rate / 1e6;
    };
    const double startF = fileSampleOf(double(first)), endF = fileSampleOf(double(first + count));
    std::vector<std::byte> held(m_held.begin(), m_held.begin() + ptrdiff_t(count) * m_blockAlign);
    m_held.erase(m_held.begin(), m_held.begin() + ptrdiff_t(count) * m_blockAlign);
    m_heldStart += count;

    uint64_t skip = 0;
    if (startF < double(m_fileSamples) - 0.5) {
        // Captured before the file's start (or already covered): left out.
        skip = std::min<uint64_t>(uint64_t(std::llround(double(m_fileSamples) - startF)), count);
    } else if (startF > double(m_fileSamples) + 0.5 && m_fileSamples == 0) {
        // The sound started after the picture: silence up to its first sample.
        uint64_t pad
            = std::min<uint64_t>(uint64_t(std::llround(startF)), uint64_t(MaxLeadingSilence) * m_rate / 1000000);
        pad = std::min(pad, maxFileSamples);
        const std::byte quiet = m_in.waveFormat.wBitsPerSample == 8 ? std::byte { 0x80 } : std::byte { 0 };
        std::vector<std::byte> silence(size_t(pad) * m_blockAlign, quiet);
        if (!writeSound(silence.data(), uint32_t(silence.size())))
            return false;
    }
    const uint64_t kept = count - skip;
    if (kept == 0 || m_fileSamples >= maxFileSamples)
        return true;
    const std::byte* src = held.data() + skip * m_blockAlign;
    // How many samples the file should hold after this period: the period's own in step with the sound,
    // otherwise as many as the clock says passed.
    uint64_t m = kept;
    if (!m_audioMaster) {
        const double target = std::round(endF) - double(m_fileSamples);
        m = uint64_t(std::clamp(target, double(kept) * (1 - MaxStretch), double(kept) * (1 + MaxStretch)));
    }
    uint64_t take = kept;
    if (m_fileSamples + m > maxFileSamples) {
        // The end of the recording falls in this period: only its part up to the end.
        const uint64_t room = maxFileSamples - m_fileSamples;
        take = std::max<uint64_t>(kept * room / std::max<uint64_t>(m, 1), room > 0 ? 1 : 0);
        take = std::min(take, kept);
        m = room;
    }
    if (m == take)
        return writeSound(src, uint32_t(take * m_blockAlign));
    // Nearest-sample stretch: a block is repeated or left out every so often, which keeps the sound's pitch to
    // within the rates' difference and cannot click the way a jump of many samples would.
    m_outBuffer.resize(size_t(m) * m_blockAlign);
    for (uint64_t j = 0; j < m; ++j) {
        const uint64_t from = std::min<uint64_t>(j * take / m, take - 1);
        std::memcpy(m_outBuffer.data() + j * m_blockAlign, src + from * m_blockAlign, m_blockAlign);
    }
    return writeSound(m_outBuffer.data(), uint32_t(m_outBuffer.size()));
}

void CaptureLoop::run()
{
    auto* wave = m_in.wave;
    // The next period's expected end, to wake for it; a late (or never coming) one does not cut the wait.
    auto waveDue = [&] {
        const uint64_t n = m_deviceSamples + m_waveBytes / m_blockAlign;
        return m_t0 + int64_t((n * 1000000 + m_rate - 1) / m_rate);
    };
    while (!m_ended && !m_hooks.stopRequested()) {
        const int64_t now = m_clock.nowMicros();
        if (wave && wave->bufferReady()) {
            audio::ReadResult rr = wave->read(m_waveBuffer);
            if (rr.status != audio::ReadStatus::Ok) {
                m_hooks.error(IDS_CAP_NO_AUDIO, rr.error.empty() ? wave->lastError() : rr.error);
                m_waveFailed = true;
                break;
            }
            // A period completed after the time limit belongs to the capture only up to the end.
            const int64_t periodEnd
                = rr.timestampMicros + int64_t(uint64_t(rr.bytes / m_blockAlign) * 1000000 / m_rate);
            if (periodEnd - m_t0 > m_limit) {
                m_pendingTail.assign(m_waveBuffer.begin(), m_waveBuffer.begin() + rr.bytes);
                m_pendingTailRead = rr;
                break;
            }
            if (!takeSound(rr, std::numeric_limits<uint64_t>::max()))
                break;
        } else {
            if (now - m_t0 >= m_limit)
                break;
            // Without a time limit there is no end to add to t0 (it would overflow into the past).
            int64_t deadline = m_limit - (now - m_t0) < 20000 ? m_t0 + m_limit : now + 20000;
            if (wave && waveDue() > now)
                deadline = std::min(deadline, waveDue());
            DriverFrame frame;
            uint32_t dropped = 0; // the driver's own count; slots by time say what was lost
            GrabResult r = m_in.driver->grab(frame, deadline, dropped);
            if (r == GrabResult::Error) {
                m_hooks.error(IDS_CAP_DRIVER_ERROR, m_in.driver->grabError());
                m_driverFailed = true;
                break;
            }
            if (r == GrabResult::Frame) {
                if (frame.timeMicros - m_t0 >= m_limit)
                    break;
                // Taken before the recording began: a loopback camera's first buffer can be the last frame its
                // writer gave it before we opened it.
                if (frame.timeMicros < m_t0)
                    continue;
                if (!takeFrame(frame))
                    break;
            }
        }
        if (m_hooks.keepAlive)
            m_hooks.keepAlive();
    }
}

void CaptureLoop::soundTail()
{
    auto* wave = m_in.wave;
    if (!wave || m_waveFailed || m_ended)
        return;
    const int64_t end = std::min(nowFromStart(), m_limit);
    // A loss the recording's end came too soon to confirm is taken as one: its times all moved.
    if (m_late.size() >= LateTimesForLoss)
        fillLateRun();
    m_inTail = true;
    if (!m_origin) {
        // No frame came: the sound alone, from its first sample.
        setOrigin(m_soundClock.empty() ? m_t0 : int64_t(std::llround(m_soundClock.timeOf(double(m_heldStart)))));
    }
    // The sound of a recording ends where its picture does: at the end of the last frame's slot, or at the stop
    // when no frame came. Whatever of it is captured is delivered, the last part as a short period, so no stop
    // loses the sound of its last moments.
    const double videoEnd
        = m_lastSlot < 0 ? filePositionMicros(m_t0 + end) : double(m_lastSlot + 1) * m_in.periodMicros;
    // With audio as master the sound is as captured: what the device takes in the picture's length at its
    // measured rate (the video's rate is made to match it); otherwise as many samples as that time holds.
    const uint64_t wanted = m_audioMaster && !m_soundClock.empty()
        ? uint64_t(std::max(videoEnd, 0.0) * m_soundClock.rate() / 1e6 + 1e-6)
        : fileSamplesAt(videoEnd);
    if (!flushHeld(wanted))
        return;
    // When the wanted sound is captured, by the clock.
    const int64_t wantedAt = int64_t(fileStartMicros() + videoEnd);
    bool ok = true;
    if (!m_pendingTail.empty()) {
        std::copy(m_pendingTail.begin(), m_pendingTail.end(), m_waveBuffer.begin());
        ok = takeSound(m_pendingTailRead, wanted);
    }
    auto missingBytes = [&] {
        return uint32_t(std::min<uint64_t>((wanted - std::min(wanted, m_fileSamples)) * m_blockAlign, m_waveBytes));
    };
    // A device behind the clock (a loaded machine delivers late) gets a quarter second to catch up; one that
    // delivers nothing is not waited for longer.
    const int64_t giveUp = std::max(wantedAt, m_clock.nowMicros()) + 250000;
    while (ok && !m_ended && m_fileSamples < wanted) {
        const int64_t now = m_clock.nowMicros();
        if (wave->bufferReady()) {
            audio::ReadResult rr = wave->read(m_waveBuffer);
            ok = rr.status == audio::ReadStatus::Ok && takeSound(rr, wanted);
        } else if (now < wantedAt) {
            const uint64_t n = m_deviceSamples + m_waveBytes / m_blockAlign;
            const int64_t due = m_t0 + int64_t((n * 1000000 + m_rate - 1) / m_rate);
            m_clock.sleepUntilMicros(due > now ? std::min(wantedAt, due) : wantedAt);
        } else if (audio::ReadResult rr = wave->readCaptured(m_waveBuffer, missingBytes());
                   rr.status == audio::ReadStatus::Ok && rr.bytes > 0) {
            ok = takeSound(rr, wanted);
        } else if (rr.status != audio::ReadStatus::Ok || now >= giveUp) {
            break;
        } else {
            m_clock.sleepUntilMicros(std::min(now + 2000, giveUp));
        }
    }
}

void CaptureLoop::finish()
{
    const int64_t stopped = nowFromStart();
    m_in.driver->stopStreaming();
    // Frames still held (a short recording, a stop or a device error in its first moments) are the file's.
    if (!m_ended)
        fixGrid();
    const int64_t end = std::min(m_stoppedAt ? *m_stoppedAt - m_t0 : stopped, m_limit);
    soundTail();
    if (m_in.wave) {
        m_in.wave->stop();
        m_in.wave->close();
    }
    m_status.dwCurrentVideoFrame = uint32_t(m_lastSlot + 1);
    m_status.dwCurrentVideoFramesDropped = uint32_t(m_lastSlot + 1 - m_delivered);
    // The recording's time runs from its origin (the first frame), so a device's start-up is not counted.
    int64_t fromOrigin = m_origin ? m_t0 + end - *m_origin : end;
    // ... and lasts at least to the end of its last frame, which an error or a stop at that frame may cut.
    if (m_lastSlot >= 0)
        fromOrigin = std::max(fromOrigin, m_lastFrameTime - *m_origin + int64_t(m_in.periodMicros));
    m_status.dwCurrentTimeElapsedMS = uint32_t(std::max<int64_t>(fromOrigin, 0) / 1000);
    m_status.dwCurrentWaveSamples = uint32_t(m_fileSamples);
}

} // namespace capwin
