#pragma once

// The record that holds the user's choice of software compressor and, during a recording, its sequence.
//
// It is 64 bytes on every machine: the handle `hic` and the five buffer fields are 32-bit references into the
// compressor manager's table of open compressors rather than raw pointers. So the record stays plain data that can be
// copied, cleared with memset and compared byte for byte, and a stale copy can never dangle: the manager checks every
// reference.

#include "platform/records/Records.h"

#include <cstddef>
#include <cstdint>

namespace codec {

// Reference to an open compressor instance; 0 means "no compressor". Ids are never reused within a process.
using HIC = uint32_t;

constexpr records::FOURCC ICTYPE_VIDEO = records::makeFourCC("vidc");
// What the chooser puts into fccHandler when the user picks full (uncompressed) frames.
constexpr records::FOURCC ICHANDLER_FULLFRAMES = records::makeFourCC("DIB ");

// dwFlags
constexpr uint32_t ICMF_COMPVARS_VALID = 0x0001; // the chooser has filled the record

// Chooser flags
constexpr uint32_t ICMF_CHOOSE_KEYFRAME = 0x0001;
constexpr uint32_t ICMF_CHOOSE_DATARATE = 0x0002;
constexpr uint32_t ICMF_CHOOSE_PREVIEW = 0x0004;
constexpr uint32_t ICMF_CHOOSE_ALLCOMPRESSORS = 0x0008;

// lQ on the 0..10000 scale; -1 lets the compressor use its own default.
constexpr int32_t ICQUALITY_LOW = 0;
constexpr int32_t ICQUALITY_HIGH = 10000;
constexpr int32_t ICQUALITY_DEFAULT = -1;

// Results of the manager's calls: 0 or a positive count on success, negative on failure.
constexpr int32_t ICERR_OK = 0;
constexpr int32_t ICERR_UNSUPPORTED = -1;
constexpr int32_t ICERR_BADFORMAT = -2;
constexpr int32_t ICERR_MEMORY = -3;
constexpr int32_t ICERR_INTERNAL = -4;
constexpr int32_t ICERR_BADPARAM = -6;
constexpr int32_t ICERR_BADHANDLE = -8;

struct COMPVARS {
    int32_t cbSize { 0 }; // 64 once the program has initialised the record
    uint32_t dwFlags { 0 }; // ICMF_COMPVARS_VALID
    HIC hic { 0 }; // the chosen compressor, 0 for none (full frames or nothing chosen)
    records::FOURCC fccType { 0 }; // ICTYPE_VIDEO
    records::FOURCC fccHandler { 0 }; // the compressor's FourCC, ICHANDLER_FULLFRAMES, or 0
    // Buffers of a running sequence. Each holds the HIC whose instance owns that buffer, or 0 when there is none;
    // seqInputFormat/seqOutputFormat in Manager.h resolve them.
    uint32_t lpbiIn { 0 }; // copy of the sequence's input format
    uint32_t lpbiOut { 0 }; // the compressor's output format for it
    uint32_t lpBitsOut { 0 }; // the compressed frame of the last call
    uint32_t lpBitsPrev { 0 }; // unused: compressors that code differences (H.264) keep their own references
    int32_t lFrame { 0 }; // frames compressed in this sequence
    int32_t lKey { 0 }; // a key frame at least every lKey frames; 0: only the first
    int32_t lDataRate { 0 }; // wanted data rate in KB per second; 0: none
    int32_t lQ { ICQUALITY_DEFAULT }; // quality 0..10000 or ICQUALITY_DEFAULT
    int32_t lKeyCount { 0 }; // frames compressed since the last key frame
    // The compressor's own settings (its settings dialog), a word each compressor packs as its header says,
    // held here rather than behind a pointer so the record stays plain data; 0 means its defaults.
    uint32_t lpState { 0 };
    int32_t cbState { 0 }; // 4 when lpState holds settings, 0 otherwise
};
static_assert(sizeof(COMPVARS) == 64);
static_assert(offsetof(COMPVARS, hic) == 8 && offsetof(COMPVARS, fccHandler) == 16);
static_assert(offsetof(COMPVARS, lFrame) == 36 && offsetof(COMPVARS, lQ) == 48 && offsetof(COMPVARS, cbState) == 60);

} // namespace codec
