#pragma once

// AVI file services: open a file and read its stream headers and formats, or create a file, add streams,
// write chunks at explicit positions and complete the file when it is released.
//
// Files written here always have the same header layout, whatever their size:
//
//   0     'RIFF' size 'AVI '
//   12    'LIST' size 'hdrl'
//   24      'avih' 56  MainAVIHeader
//   88      per stream, in the order created:
//             'LIST' size 'strl'
//               'strh' 56  AVIStreamHeader
//               'strf' n   the format set with setFormat (padded to an even size)
//               'indx' 24 + 16 * N   AVISUPERINDEX with room for N entries
//           'LIST' 260 'odml'  'dmlh' 248  ODMLExtendedAVIHeader
//         'JUNK' size  zeros up to byte 2036
//   2036  'LIST' size 'movi'
//   2048  the first chunk: '00dc' (video), '01wb' (audio), '01tx' (text), ... in the order written,
//         then one 'ix##' standard index per stream that has chunks in this RIFF
//         'idx1' the AVI 1.0 index of this first RIFF
//   then  'RIFF' size 'AVIX'  'LIST' size 'movi'  chunks  'ix##'...   (as many as the data needs)
//
// N, the super-index capacity, is the same for every stream: what the 2036 bytes leave, divided evenly.
// The same streams with formats of the same sizes therefore give the same offset of every structure, so the
// first 2036 bytes of one file can be laid onto another file of the same stream set. What differs from file
// to file (and must be kept from the target file when a header region is copied) is:
//   - the RIFF size (bytes 4..7);
//   - avih: dwMicroSecPerFrame, dwMaxBytesPerSec, dwTotalFrames, dwSuggestedBufferSize, dwWidth, dwHeight;
//   - each strh: dwLength, dwSuggestedBufferSize (and whatever the creator put in its AVISTREAMINFO);
//   - each indx: nEntriesInUse and its entries (offsets of this file's 'ix##' chunks);
//   - dmlh: dwTotalFrames.
// Everything else (tags, chunk sizes, strf contents for equal formats, the JUNK size) is fixed by the layout.
//
// Each RIFF holds one 'ix##' per stream, so a file holds at most N RIFFs: the first under 1 GiB, the others
// under 2 GiB (for video plus PCM audio, N = 43: about 85 GiB). A write that would need one more RIFF than that
// fails with Code::FileFull and does not store its chunk; the file stays valid and completes on release. (A write
// that fills a gap first may have stored the gap's empty chunks or silence before it is refused.)
//
// Crash tolerance: every refreshSeconds of written data (stream time of the furthest stream) and every
// refreshBytes, the header region (2048 bytes, one write) and the current RIFF's sizes are rewritten with the
// lengths so far, together with the open RIFF's standard index: each stream's 'ix##' so far is kept in a slot
// inside the movi list (an 'ix##' chunk with room behind its entries, the room a JUNK chunk; a slot that fills is
// followed by one twice as large, the old one becoming JUNK), and the super index leads to it with its duration.
// AVIF_HASINDEX is set once 'idx1' exists, when the first RIFF closes. The chunks written after a refresh are
// veiled until the next: the first of them carries a JUNK header spanning them all, so that readers which walk
// the movi list (ffmpeg) skip them as those which follow the indexes (GStreamer, VLC) do. A file cut short by a
// crash therefore reads the same in every program: every chunk up to the last refresh, as its header says. The
// cost per refresh is one positioned write of 2048 bytes, the new index entries (8 bytes a chunk) and a few small
// writes; per chunk, one 4-byte write that widens the veil; the slots take at most four times the index's size.
//
// Power cuts: the data behind the header page is written around the page cache (O_DIRECT, WriteBackDirect.h):
// gathered in a few 2 MiB buffers that the kernel writes straight to the disk, in the background, so the writer
// only copies each chunk once. Where that is not available, or once the disk falls behind (direct writes go one
// after another; the page cache takes in a burst faster than the disk), the data goes through the page cache and
// to the disk as it is written (every 4 MiB), its pages dropped once there (WriteBack.h). At each refresh the data
// so far is on the disk before the header that describes it is written, and the file's data and size are then
// forced there (fdatasync, in the background). Besides the stream-time and byte refreshes, a write also refreshes
// once durableSeconds of real time have passed since the last refresh: stream time and bytes say nothing about the
// clock at a low data rate or in a time lapse. After a power cut (or a kill) the file plays up to the last
// refresh whose sync had finished: with the defaults at most about 1 s plus the disk's sync time before the cut,
// at any data rate. The memory a recording takes stays a few tens of MiB however long it runs.

// Memory: the 'idx1' entries of the first RIFF (16 bytes a chunk) and the 'ix##' entries of the current RIFF
// (8 bytes a chunk) are all that grows; a RIFF is closed early when a stream reaches maxIndexEntries chunks in it,
// so memory stays bounded however long the recording: with the default, at most 6 MiB per stream.
//
// Not thread-safe: one thread uses a file and its streams.

#include "platform/avifile/AviRecords.h"
#include "platform/records/Status.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace avifile {

enum class Mode {
    Read, // an existing file, headers and formats only
    Create, // write and create: a new file, replacing an existing one
};

// Failures are a platform::Status with one of these codes, its text a short sentence saying the same:
//   FileFull         the header's index capacity is used up: move on to the next file
//   DiskFull         no space left (or the file size limit of the process): nothing of this chunk was written
//   IoError          any other failed write
//   InvalidArgument  bad size, count, format or stream description
//   BadPosition      a position before the stream's end, or a gap too long to fill
//   NotWritable      a stream or file opened for reading, or streams added after data was written
//   HeaderFull       the streams and formats do not fit in the 2036-byte header region
//   Released         the file or stream handle was released

struct WriterOptions {
    uint64_t firstRiffLimit { (1ull << 30) - 4096 }; // bytes of the first RIFF, its idx1 included
    uint64_t extensionRiffLimit { (1ull << 31) - 4096 }; // bytes of each 'AVIX' RIFF
    uint32_t maxIndexEntries { 1u << 18 }; // chunks of one stream in one RIFF before that RIFF closes
    double refreshSeconds { 2.0 };
    uint64_t refreshBytes { 64ull << 20 };
    double durableSeconds { 1.0 }; // real time between refreshes while data comes in (<= 0: none by time)
    std::function<double()> clock; // that real time in seconds; empty: the steady clock
    bool directWrites { true }; // the data behind the header page bypasses the page cache where it can
    uint32_t maxGap { 1u << 20 }; // most positions one write may skip (each becomes a zero-length chunk)
};

class FileImpl;

// A handle of one stream of a file. Copies share the stream; the file stays alive while a handle exists,
// but only File::release (or the File's destructor) completes it.
class Stream {
public:
    Stream() = default;

    bool valid() const { return m_file != nullptr; }
    explicit operator bool() const { return valid(); }

    // The stream's header; for a stream being written, dwLength and dwSuggestedBufferSize so far.
    records::AVISTREAMINFO info() const;

    // The first position of the stream (dwStart).
    int32_t start() const;

    // The size of the format in bytes (0 without a format).
    int32_t formatSize(int32_t position = 0) const;

    // AVIStreamReadFormat: with a null buffer, *size receives the format's size; otherwise copies at most *size
    // bytes of the format and sets *size to the bytes copied.
    platform::Status readFormat(int32_t position, void* buffer, int32_t* size) const;

    // Sets the format of a created stream, before any data is written to the file. Only position 0.
    platform::Status setFormat(int32_t position, const void* format, int32_t size);

    // Stores one chunk at position (frames for video and text, sample blocks for audio) with samples samples.
    // Positions before the stream's end are refused; skipped positions are filled: with zero-length chunks in
    // a stream of whole chunks (video, text), with zero bytes in a stream of fixed-size samples (audio).
    // flags: AVIIF_KEYFRAME or 0, stored in both indexes. A null data pointer stores bytes zero bytes (left as a
    // hole in the file where the file system allows). The out-parameters may be null.
    platform::Status write(int32_t position, int32_t samples, const void* data, int32_t bytes, uint32_t flags,
        int32_t* samplesWritten = nullptr, int32_t* bytesWritten = nullptr);

    // Drops this handle (the destructor does the same).
    void release();

private:
    friend class File;
    friend class FileImpl;
    Stream(std::shared_ptr<FileImpl> file, int index);

    std::shared_ptr<FileImpl> m_file;
    int m_index { -1 };
};

class File {
public:
    // AVIFileOpen. Paths are host paths; a failure names the file and the system's reason.
    static platform::Result<std::unique_ptr<File>> open(
        const std::filesystem::path& path, Mode mode, const WriterOptions& options = {});

    ~File(); // releases (and so completes) the file
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // AVIFileGetStream: the index-th stream (from 0) of the given fccType; an invalid Stream when there is none.
    Stream getStream(records::FOURCC type, int index) const;

    int streamCount() const;

    // AVIFileCreateStream: a new stream described by info (fccType, fccHandler, dwScale, dwRate, dwSampleSize,
    // rcFrame and the rest; dwLength is counted by the writes). Only before the first write.
    platform::Result<Stream> createStream(const records::AVISTREAMINFO& info);

    // The first failure of a write or of a refresh since the file was created, Ok when none.
    platform::Status firstError() const;

    // AVIFileRelease: completes a created file (indexes, lengths, sizes) and closes it. Later calls and writes
    // through remaining stream handles fail with Code::Released.
    platform::Status release();

    // Bytes of the file so far.
    uint64_t size() const;

    explicit File(std::shared_ptr<FileImpl> impl);

private:
    std::shared_ptr<FileImpl> m_impl;
};

} // namespace avifile
