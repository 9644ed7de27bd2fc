#pragma once

// Wave input: a source of PCM audio in buffers of a fixed byte length.
//
// Life of an input: open(format, bufferBytes, bufferCount) -> start() -> read() ... -> stop() -> [start() ...]
// -> close(). Every member is called on one thread, the thread that runs the capture (the capture window's
// capture loop on the UI thread); none is safe to call concurrently with another. read() blocks for at most
// about one buffer's duration, so a loop that reads stays responsive between buffers.
//
// Backends: AlsaWaveInput (a real PCM through ALSA) and ToneSource (a synthetic sine per channel, paced on a
// timing::Clock). openWaveInput() makes the one a name chooses.

#include "platform/clock/Clock.h"
#include "platform/records/Records.h"
#include "platform/records/Status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace audio {

enum class ReadStatus {
    Ok, // the buffer is full
    NotRunning, // read() without a successful start()
    Error, // the device failed; `error` says why. The input stays open; stop() and close() still work
};

// When one frame of a buffer was captured. A device reports its position once a period; a line through all of
// them follows the device's rate far more steadily than one time per buffer (times jitter by milliseconds).
struct FrameTime {
    uint32_t frame { 0 }; // index in the buffer; bytes / nBlockAlign is the next buffer's first frame
    int64_t micros { 0 }; // on the input's clock
    // Frames were lost just before this one (an overrun): how many is what this time says beyond the others.
    bool afterLoss { false };
};

struct ReadResult {
    ReadStatus status { ReadStatus::NotRunning };
    uint32_t bytes { 0 }; // bytes written into the buffer: bufferBytes() when Ok
    int64_t timestampMicros { 0 }; // on the input's clock: when the buffer's first sample was captured
    // Optional: the times the device reported within the buffer, in frame order. Empty: timestampMicros alone.
    std::vector<FrameTime> times;
    std::string error;
};

class WaveInput {
public:
    virtual ~WaveInput() = default;

    // Required. A short name for lists ("tone", "ALSA default"). Any time.
    virtual std::string name() const = 0;

    // Required. The PCM formats this input can deliver. Any time while closed (a real device is probed).
    virtual std::vector<records::WAVEFORMATEX> supportedFormats() = 0;

    // Required. Prepares capture of `format` in `bufferCount` buffers (at least 1; 0 counts as 1) of
    // `bufferBytes` bytes each (0: defaultBufferBytes(format); otherwise rounded down to whole blocks, and at
    // least one block). A failure's text is a sentence for the user naming the input and the reason. Opening an
    // open input closes it first.
    virtual platform::Status open(const records::WAVEFORMATEX& format, uint32_t bufferBytes, uint32_t bufferCount) = 0;

    // Required. Begins capturing; the first sample's time is the clock's time now. Fails when not open or the
    // device refuses. Starting a running input restarts it.
    virtual platform::Status start() = 0;

    // Required. Blocks until the next buffer is complete and copies it into `out`, which must hold
    // bufferBytes() bytes (a smaller span is an Error and nothing is read). Overruns (the consumer was late
    // and the device lost samples) are counted and capture goes on; they are never an Error. The frame after
    // the lost ones carries a time marked afterLoss, so the reader can put silence where the sound was lost.
    virtual ReadResult read(std::span<std::byte> out) = 0;

    // Required. True when read() would return without waiting.
    virtual bool bufferReady() = 0;

    // Optional (the default delivers nothing). Copies, without waiting, what has been captured of the next
    // buffer so far: at most `maxBytes` (whole blocks) and less than one buffer. A recording rarely ends on a
    // buffer's end; this is how its last part is kept. What it returns is no longer part of the next read().
    virtual ReadResult readCaptured(std::span<std::byte> out, uint32_t maxBytes);

    // Required. Ends capturing; buffered samples are dropped. Harmless when not running.
    virtual void stop() = 0;

    // Required. Releases the device. Harmless when not open.
    virtual void close() = 0;

    // The open format and the actual buffer length and count (0 when closed).
    virtual records::WAVEFORMATEX format() const = 0;
    virtual uint32_t bufferBytes() const = 0;
    virtual uint32_t bufferCount() const = 0;

    // Overruns since open().
    virtual uint64_t overruns() const = 0;

    // The last failure of open(), start(), read() or supportedFormats() (which has no other way to say it), or
    // empty.
    virtual std::string lastError() const = 0;
};

enum class WaveInputKind { Alsa, Tone };

// The names of inputs openWaveInput() knows besides ALSA's own PCM names.
inline constexpr const char* DefaultInputName = "default"; // ALSA's default capture device
inline constexpr const char* ToneInputName = "tone"; // the synthetic tone, chosen like any input

struct OpenedWaveInput {
    std::unique_ptr<WaveInput> input;
    WaveInputKind kind { WaveInputKind::Tone };
    std::string name; // input->name(): "tone" for the tone source
    std::string alsaError; // why the ALSA input cannot be opened now (empty when it can)
};

// True when the system has at least one sound card.
bool anySoundCard();

// The input named `inputName`: "tone" is the tone source; any other name is the ALSA capture PCM of that name,
// also when it cannot be opened now (its open() then says ALSA's reason). Only "default" on a system without
// any sound card gives the tone source instead, with the reason in alsaError. The clock must outlive the input.
OpenedWaveInput openWaveInput(timing::Clock& clock, const std::string& inputName = DefaultInputName);

} // namespace audio
