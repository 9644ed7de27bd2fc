#pragma once

// The records of RIFF AVI files and of the AVI file services, in the little-endian layouts that every AVI reader
// expects: the stream description the services exchange (AVISTREAMINFO), the headers stored in the file
// (MainAVIHeader, AVIStreamHeader), the AVI 1.0 index entry and the OpenDML (AVI 2.0) index records.

#include "platform/records/Records.h"

#include <cstdint>

namespace records {

constexpr FOURCC streamtypeVIDEO = makeFourCC("vids");
constexpr FOURCC streamtypeAUDIO = makeFourCC("auds");
constexpr FOURCC streamtypeTEXT = makeFourCC("txts");

// Index flag of a chunk that a player may start decoding at.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// MainAVIHeader::dwFlags
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_MUSTUSEINDEX = 0x20;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr uint32_t AVIF_TRUSTCKTYPE = 0x800;
constexpr uint32_t AVIF_WASCAPTUREFILE = 0x10000;

// How a stream describes itself to the services (the ANSI form, with an 8-bit name).
struct AVISTREAMINFO {
    FOURCC fccType { 0 }; // streamtypeVIDEO, streamtypeAUDIO, streamtypeTEXT
    FOURCC fccHandler { 0 }; // codec FourCC, or 0
    uint32_t dwFlags { 0 };
    uint32_t dwCaps { 0 };
    uint16_t wPriority { 0 };
    uint16_t wLanguage { 0 };
    uint32_t dwScale { 0 }; // dwRate / dwScale = samples per second
    uint32_t dwRate { 0 };
    uint32_t dwStart { 0 };
    uint32_t dwLength { 0 }; // in samples: frames for video and text, sample blocks for audio
    uint32_t dwInitialFrames { 0 };
    uint32_t dwSuggestedBufferSize { 0 };
    uint32_t dwQuality { 0 };
    uint32_t dwSampleSize { 0 }; // bytes per sample; 0 when each chunk is one sample (video, text)
    RECT rcFrame;
    uint32_t dwEditCount { 0 };
    uint32_t dwFormatChangeCount { 0 };
    char szName[64] {};
};
static_assert(sizeof(AVISTREAMINFO) == 140);

#pragma pack(push, 1)

// The data of the 'avih' chunk.
struct MainAVIHeader {
    uint32_t dwMicroSecPerFrame { 0 };
    uint32_t dwMaxBytesPerSec { 0 };
    uint32_t dwPaddingGranularity { 0 };
    uint32_t dwFlags { 0 };
    uint32_t dwTotalFrames { 0 }; // video frames of the first RIFF
    uint32_t dwInitialFrames { 0 };
    uint32_t dwStreams { 0 };
    uint32_t dwSuggestedBufferSize { 0 };
    uint32_t dwWidth { 0 };
    uint32_t dwHeight { 0 };
    uint32_t dwReserved[4] {};
};
static_assert(sizeof(MainAVIHeader) == 56);

// The data of a 'strh' chunk.
struct AVIStreamHeader {
    FOURCC fccType { 0 };
    FOURCC fccHandler { 0 };
    uint32_t dwFlags { 0 };
    uint16_t wPriority { 0 };
    uint16_t wLanguage { 0 };
    uint32_t dwInitialFrames { 0 };
    uint32_t dwScale { 0 };
    uint32_t dwRate { 0 };
    uint32_t dwStart { 0 };
    uint32_t dwLength { 0 }; // the whole file's length, all RIFFs
    uint32_t dwSuggestedBufferSize { 0 };
    uint32_t dwQuality { 0 };
    uint32_t dwSampleSize { 0 };
    RECT16 rcFrame;
};
static_assert(sizeof(AVIStreamHeader) == 56);

// One entry of the AVI 1.0 'idx1' chunk.
struct AVIINDEXENTRY {
    uint32_t ckid { 0 }; // chunk id, e.g. '00dc'
    uint32_t dwFlags { 0 }; // AVIIF_KEYFRAME or 0
    uint32_t dwChunkOffset { 0 }; // of the chunk header, from the 'movi' FourCC of the first RIFF
    uint32_t dwChunkLength { 0 }; // data bytes, without the chunk header
};
static_assert(sizeof(AVIINDEXENTRY) == 16);

// OpenDML index types.
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

// The 'indx' super index, one per stream inside its 'strl' after 'strf': the chunk header and these fields,
// then nEntriesInUse (up to the capacity reserved in the header) AVISUPERINDEXENTRY records.
struct AVISUPERINDEX {
    FOURCC fcc { makeFourCC("indx") };
    uint32_t cb { 0 }; // chunk size: 24 + 16 * capacity
    uint16_t wLongsPerEntry { 4 };
    uint8_t bIndexSubType { 0 };
    uint8_t bIndexType { AVI_INDEX_OF_INDEXES };
    uint32_t nEntriesInUse { 0 };
    uint32_t dwChunkId { 0 }; // the stream's chunk id, e.g. '00dc'
    uint32_t dwReserved[3] {};
};
static_assert(sizeof(AVISUPERINDEX) == 32);

struct AVISUPERINDEXENTRY {
    uint64_t qwOffset { 0 }; // absolute file offset of an 'ix##' chunk header
    uint32_t dwSize { 0 }; // that chunk's size, header included
    uint32_t dwDuration { 0 }; // samples it covers: frames for video, sample blocks for audio
};
static_assert(sizeof(AVISUPERINDEXENTRY) == 16);

// The 'ix##' standard index of one stream in one RIFF: the chunk header and these fields, then
// nEntriesInUse AVISTDINDEXENTRY records.
struct AVISTDINDEX {
    FOURCC fcc { 0 }; // 'ix00', 'ix01', ...
    uint32_t cb { 0 };
    uint16_t wLongsPerEntry { 2 };
    uint8_t bIndexSubType { 0 };
    uint8_t bIndexType { AVI_INDEX_OF_CHUNKS };
    uint32_t nEntriesInUse { 0 };
    uint32_t dwChunkId { 0 };
    uint64_t qwBaseOffset { 0 };
    uint32_t dwReserved3 { 0 };
};
static_assert(sizeof(AVISTDINDEX) == 32);

constexpr uint32_t AVISTDINDEX_DELTAFRAME = 0x80000000u; // bit of dwSize: not a key frame

struct AVISTDINDEXENTRY {
    uint32_t dwOffset { 0 }; // from qwBaseOffset to the chunk's data, behind its 8-byte header
    uint32_t dwSize { 0 }; // data bytes; bit 31 set: not a key frame
};
static_assert(sizeof(AVISTDINDEXENTRY) == 8);

// The data of the 'dmlh' chunk in LIST 'odml'.
struct ODMLExtendedAVIHeader {
    uint32_t dwTotalFrames { 0 }; // video frames of the whole file
    uint32_t dwFuture[61] {};
};
static_assert(sizeof(ODMLExtendedAVIHeader) == 248);

#pragma pack(pop)

} // namespace records
