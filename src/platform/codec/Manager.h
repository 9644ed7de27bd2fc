#pragma once

// The compression manager: open compressors by FourCC, ask them for their output format, and compress a
// sequence of frames through the COMPVARS record that holds the user's choice. The chooser is in Chooser.h.
//
// Frames of a sequence: ICSeqCompressFrameStart, then ICSeqCompressFrame per frame (its data stays valid until
// the next call on the same record, ICSeqCompressFrameEnd or ICCompressorFree), then ICSeqCompressFrameEnd.

#include "platform/codec/Compressor.h"
#include "platform/codec/Compvars.h"
#include "platform/records/Records.h"

#include <cstdint>

namespace codec {

constexpr uint32_t ICMODE_COMPRESS = 1;

// Opens an instance of the installed compressor (fccType, fccHandler); 0 when there is none or it cannot open.
HIC ICOpen(records::FOURCC fccType, records::FOURCC fccHandler, uint32_t mode = ICMODE_COMPRESS);
// Closes an instance: ICERR_OK, or ICERR_BADHANDLE when hic names nothing open.
int32_t ICClose(HIC hic);
// The description of an open instance's compressor; false for an unknown handle.
bool ICGetInfo(HIC hic, CompressorInfo& info);

// Gives an open instance the compressor's own settings word (COMPVARS lpState; 0: its defaults), which the
// format query and later sequences use. The chooser does this for its choice; whoever changes lpState by hand
// must do it too, so the format a file is given matches the frames that follow. false for an unknown handle.
bool ICSetState(HIC hic, uint32_t state);

// The recording's frames per second, for compressors whose rate control needs it (a data rate is per second);
// 0, the default, when not known. false for an unknown handle.
bool ICSetFrameRate(HIC hic, double framesPerSecond);

// The format query. With out == nullptr: the size in bytes of the output BITMAPINFO made from `in`; with a
// buffer of that size: fills it and returns ICERR_OK. Negative ICERR_* when hic or `in` is not usable.
int32_t ICCompressGetFormat(HIC hic, const records::BITMAPINFO* in, records::BITMAPINFO* out);
inline int32_t ICCompressGetFormatSize(HIC hic, const records::BITMAPINFO* in)
{
    return ICCompressGetFormat(hic, in, nullptr);
}

// The one message the program sends a compressor directly.
enum class ICMessage { ICM_COMPRESS_GET_FORMAT };
using enum ICMessage;
inline int32_t ICSendMessage(HIC hic, ICMessage message, const records::BITMAPINFO* in, records::BITMAPINFO* out)
{
    return message == ICM_COMPRESS_GET_FORMAT ? ICCompressGetFormat(hic, in, out) : ICERR_UNSUPPORTED;
}

// Releases the choice: ends a running sequence, closes hic, and sets hic, the buffer fields and the valid flag
// to 0. The settings and fccHandler stay, so the chooser can open on them again. Harmless on a cleared record.
void ICCompressorFree(COMPVARS* pc);

// Starts a sequence on pc->hic for frames in format lpbiIn, using pc's lQ, lKey, lDataRate and lpState (also
// given to the instance as by ICSetState). Ends a sequence
// that was still running. false (and no sequence) when there is no compressor or it does not take the format.
bool ICSeqCompressFrameStart(COMPVARS* pc, const records::BITMAPINFO* lpbiIn);

// Compresses one frame. uiFlags: 0 (ICSEQ_FORCEKEY asks for a key frame). *plSize in: the requested size in
// bytes (0: no wish); out: the compressed size. *pfKey out: whether the frame is a key frame. Returns the data,
// owned by the record until the next call, or nullptr on failure (then *plSize is 0).
constexpr uint32_t ICSEQ_FORCEKEY = 0x0001;
const void* ICSeqCompressFrame(COMPVARS* pc, uint32_t uiFlags, const void* lpBits, bool* pfKey, int32_t* plSize);

// Ends the sequence and releases its buffers; the compressor stays chosen.
void ICSeqCompressFrameEnd(COMPVARS* pc);

// The input and output formats of the record's running sequence, or nullptr when none runs. Valid until the
// sequence ends.
const records::BITMAPINFO* seqInputFormat(const COMPVARS& cv);
const records::BITMAPINFO* seqOutputFormat(const COMPVARS& cv);

} // namespace codec
