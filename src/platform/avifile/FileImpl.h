#pragma once

// The state behind File and Stream handles: the streams read from a file, or the writer of a new file.

#include "platform/avifile/AviRecords.h"
#include "platform/avifile/File.h"
#include "platform/avifile/WriteBack.h"
#include "platform/avifile/WriteBackDirect.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace avifile {

// Inside the file services a result is its code alone; the members of File and Stream give it its sentence.
using Result = platform::Code;

constexpr uint32_t kHeaderRegion = 2036; // bytes 0..2035: everything up to the 'movi' list
constexpr uint32_t kFirstChunk = 2048; // behind 'LIST' size 'movi'

struct StreamState {
    records::AVISTREAMINFO info;
    std::vector<uint8_t> format;

    // Writing
    records::FOURCC chunkId { 0 }; // '00dc', '01wb', '01tx'
    records::FOURCC ixId { 0 }; // 'ix00', 'ix01'
    uint32_t length { 0 }; // positions written, gaps included
    uint64_t dataBytes { 0 };
    uint32_t maxChunk { 0 };
    uint32_t firstRiffLength { 0 }; // length when the first RIFF closed
    std::vector<records::AVISTDINDEXENTRY> ix; // this stream's chunks in the current RIFF
    uint32_t ixDuration { 0 }; // positions those chunks cover
    std::vector<records::AVISUPERINDEXENTRY> super;
    // The open RIFF's standard index so far, kept at each refresh in a slot reserved inside its movi list: an
    // 'ix##' chunk with room behind its entries, the room a JUNK chunk. 0 when there is none.
    uint64_t slotAt { 0 };
    uint32_t slotCapacity { 0 }; // entries the slot has room for
    uint32_t slotEntries { 0 }; // entries written into it
    uint32_t slotDuration { 0 }; // positions those entries cover
    bool dataInHeader { false }; // a refresh was made for this stream's first chunk with data

    bool wholeChunks() const { return info.dwSampleSize == 0; }
    bool isEightBitPcm() const
    {
        // WAVEFORMATEX: wFormatTag at 0, wBitsPerSample at 14.
        return info.fccType == records::streamtypeAUDIO && format.size() >= 16 && format[0] == 1 && format[1] == 0
            && format[14] == 8 && format[15] == 0;
    }
    double seconds(uint64_t positions) const
    {
        return info.dwRate ? double(positions) * info.dwScale / info.dwRate : 0.0;
    }
};

class FileImpl {
public:
    FileImpl(Mode mode, std::filesystem::path path, WriterOptions options);
    ~FileImpl();

    // Reading (Reader.cpp)
    std::string readHeaders(); // empty on success, else why not

    // Writing (File.cpp)
    platform::Result<Stream> createStream(const std::shared_ptr<FileImpl>& self, const records::AVISTREAMINFO& info);
    Result setFormat(int stream, const void* format, int32_t size);
    Result write(int stream, int32_t position, int32_t samples, const void* data, int32_t bytes, uint32_t flags,
        int32_t* samplesWritten, int32_t* bytesWritten);
    Result release();
    records::AVISTREAMINFO currentInfo(int stream) const;

    Mode mode;
    std::filesystem::path path;
    WriterOptions options;
    int fd { -1 };
    bool released { false };
    Result firstError { Result::Ok };
    std::vector<StreamState> streams;
    records::MainAVIHeader mainHeader; // as read

    uint64_t end { 0 }; // where the next chunk goes

private:
    // Layout
    uint32_t fixedHeaderBytes() const; // everything of the header region but the super-index entries
    Result checkHeaderFits() const;
    Result freeze();
    void buildHeader(uint8_t* out) const; // kFirstChunk bytes
    records::MainAVIHeader currentMainHeader(bool firstClosed) const;
    uint32_t putStreamList(uint8_t* out, uint32_t at, int stream) const; // gives the offset behind it

    // RIFFs and chunks
    uint64_t indexBytesAfter(int stream, uint32_t chunks) const;
    bool fitsInRiff(int stream, uint64_t chunkBytes, uint32_t chunks) const;
    Result roll();
    Result closeRiff(bool startNext);
    Result appendChunk(int stream, const void* data, uint32_t bytes, uint32_t flags, uint32_t duration);
    Result appendEmptyChunks(int stream, uint32_t count);
    void record(int stream, uint64_t chunkAt, uint32_t bytes, uint32_t flags, uint32_t duration);
    Result fail(Result r);
    Result writeAt(uint64_t offset, const void* data, size_t size);
    Result put(uint64_t offset, iovec* parts, int count);
    Result directResult(int err);
    void leaveDirect();
    Result dropLastChunk();
    void maybeRefresh();
    double now() const;
    Result refresh();
    Result indexOpenRiff(std::vector<uint64_t>& retired);
    Result retire(const std::vector<uint64_t>& slots);
    void noteRewritten(uint64_t from, uint64_t to);
    Result extendVeil(uint64_t to);
    Result unveil();

    // Write-back: each window of the file goes to the disk as it fills, and at every refresh what the new header
    // describes (with the file's size) is forced there, all in the background (see WriteBack.h).
    void startWriteBack(bool refreshed);
    void noteWriteBackError(int err);

    bool m_frozen { false };
    uint32_t m_capacity { 0 }; // super-index entries per stream
    int m_riffIndex { 0 };
    uint64_t m_riffStart { 0 };
    uint64_t m_moviStart { 0 }; // the 'LIST' tag of the current movi list
    uint64_t m_riff0Size { 0 }; // once the first RIFF is closed
    uint64_t m_movi0Size { 0 };
    uint64_t m_pendingIx { 0 }; // bytes the current RIFF's ix## chunks will take
    std::vector<records::AVIINDEXENTRY> m_idx1;
    double m_refreshedAt { 0 }; // stream seconds at the last refresh
    uint64_t m_refreshedEnd { 0 };
    double m_refreshedClock { 0 }; // real time (options.clock) of the last refresh
    uint64_t m_writeBackFrom { kFirstChunk }; // write-back has been started for the chunks before this
    std::vector<std::pair<uint64_t, uint64_t>> m_rewritten; // ranges before m_writeBackFrom changed since then
    uint64_t m_veilAt { 0 }; // the first chunk since the last refresh, whose header is a JUNK one; 0 when none
    uint8_t m_veiled[8] {}; // its own header
    uint64_t m_veilSpan { 0 }; // where the veil's size, as last written, ends
    std::unique_ptr<WriteBack> m_writeBack; // made with the first write
    std::unique_ptr<DirectAppender> m_direct; // while the data is written directly
};

Result resultFromErrno(int err);

// The Status of a code, with its sentence.
platform::Status statusOf(Result result);

} // namespace avifile
