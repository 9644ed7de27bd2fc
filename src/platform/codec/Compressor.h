#pragma once

// A compressor as the manager sees it: a registry entry that describes itself, opens instances and tests itself,
// and the instance that does the work. Backends: MJPEG (MjpegCompressor.h), FFV1 lossless (Ffv1Compressor.h),
// HuffYUV lossless (HuffyuvCompressor.h) and H.264 (H264Compressor.h), the last three on libavcodec
// (LibavEncoder.h).

#include "platform/records/Records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace codec {

// What a compressor lets the chooser set.
enum Capability : uint32_t {
    CapQuality = 1u << 0, // honours Settings::quality
    CapKeyFrames = 1u << 1, // codes differences between frames, so the key-frame interval matters
    CapDataRate = 1u << 2, // can meet a requested frame size / data rate
};

struct CompressorInfo {
    records::FOURCC fccType { 0 };
    records::FOURCC fccHandler { 0 };
    std::string name; // short name, such as "MJPEG"
    std::string description; // what the chooser lists
    uint32_t capabilities { 0 }; // Capability bits
    int32_t defaultQuality { 7500 }; // 0..10000, used for ICQUALITY_DEFAULT
    int32_t defaultKeyFrameEvery { 1 };
};

struct Settings {
    int32_t quality { 7500 }; // 0..10000, already resolved from ICQUALITY_DEFAULT
    int32_t keyFrameEvery { 0 }; // 0: only the first frame
    int32_t dataRateKBps { 0 }; // 0: none
    uint32_t state { 0 }; // the compressor's own settings word (see its header); 0: its defaults
    double framesPerSecond { 0 }; // the recording's rate (ICSetFrameRate), 0 when not known
};

// A decoded picture: B, G, R bytes, rows top-down, width * 3 bytes a row.
struct DecodedPicture {
    int width { 0 };
    int height { 0 };
    std::vector<uint8_t> bgr;
};

struct Frame {
    const void* bits { nullptr }; // in: one frame in the sequence's input format
    bool forceKey { false }; // in: the caller wants a key frame
    int32_t requestedSize { 0 }; // in: wanted compressed size in bytes, 0 for "no wish"
    bool isKey { false }; // out
    int32_t size { 0 }; // out: bytes of compressed data
};

// One of a compressor's own settings as a settings file names it ("tables = ours"): the values it takes and which
// one a settings word holds.
struct NamedSetting {
    std::string name;
    std::vector<std::string> choices;
    int value { 0 }; // index into choices
};

// One open compressor. All members are called from one thread at a time (the UI thread, which also runs the
// capture loop). Every member is required.
class CompressorInstance {
public:
    virtual ~CompressorInstance() = default;

    // Bytes of the output format (a BITMAPINFO) made from `in`, or a negative ICERR_* when `in` is not taken.
    virtual int32_t formatSize(const records::BITMAPINFOHEADER& in) = 0;
    // Writes that output format to `out`, which holds formatSize(in) bytes. ICERR_OK or a negative ICERR_*.
    virtual int32_t format(const records::BITMAPINFOHEADER& in, records::BITMAPINFO& out) = 0;
    // Starts a sequence of frames in format `in`: everything compress() needs is allocated here, so compressing
    // a frame allocates nothing. A second begin() replaces the first. false when `in` is not taken.
    virtual bool begin(const records::BITMAPINFOHEADER& in, const Settings& settings) = 0;
    // Compresses one frame of the begun sequence. Returns the data, owned by the instance and valid until the
    // next compress() or end(), or nullptr on failure (also outside a sequence).
    virtual const uint8_t* compress(Frame& frame) = 0;
    // Ends the sequence and releases its buffers. Harmless outside a sequence.
    virtual void end() = 0;
    // Optional: takes the compressor's own settings word (as its settings dialog made it) for the format query
    // and the sequences that follow. Default: no settings of its own.
    virtual void setState(uint32_t /*state*/) { }
};

// A registry entry. Members may be called from any thread; they hold no mutable state.
class Compressor {
public:
    virtual ~Compressor() = default;

    virtual const CompressorInfo& info() const = 0;
    // A new, independent instance (one libjpeg-turbo handle each, for example), or nullptr when none can be made.
    virtual std::unique_ptr<CompressorInstance> open() const = 0;
    // Compresses a small pattern and checks the result; the chooser lists only compressors that pass.
    virtual bool selfTest() const = 0;

    // Optional: the compressor's own settings dialog, opened from the chooser's "Configure..." button. Edits
    // `state` (0 stands for the defaults) and returns true on OK. Default: no dialog.
    virtual bool hasSettingsDialog() const { return false; }
    virtual bool configure(QWidget* /*owner*/, uint32_t& /*state*/) const { return false; }

    // Optional: decodes one frame an instance compressed, so the chooser's preview shows what a player would.
    // `format` is the output format as CompressorInstance::format wrote it (its BITMAPINFOHEADER and any bytes
    // after it); `data` holds `size` bytes. False when the frame cannot be decoded. Default: no picture.
    virtual bool decodePreview(const std::vector<uint8_t>& /*format*/, const uint8_t* /*data*/, int32_t /*size*/,
        DecodedPicture& /*picture*/) const
    {
        return false;
    }

    // Optional (default: none): the compressor's own settings held in `state`, by name, the same that its
    // settings dialog sets; and `state` with setting number `setting` of that list set to choice `choice`.
    virtual std::vector<NamedSetting> namedSettings(uint32_t /*state*/) const { return {}; }
    virtual uint32_t withNamedSetting(uint32_t state, size_t /*setting*/, int /*choice*/) const { return state; }
};

} // namespace codec
