#pragma once

// What the AVI tests share: scratch files, building streams, and asking ffprobe and ffmpeg about a file.

#include "MediaTools.h"
#include "platform/avifile/File.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace avitest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::filesystem::path file(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

using mediatools::CommandResult;
using mediatools::decodeErrors;
using mediatools::haveTool;
using mediatools::probeStreams;
using mediatools::run;

// ffprobe's packets of one stream selection ("v:0"): pts, size, flags per packet.
QJsonArray probePackets(const std::filesystem::path& file, const char* select);

std::vector<uint8_t> readBytes(const std::filesystem::path& file, size_t count, uint64_t offset = 0);
uint32_t le32(const std::vector<uint8_t>& b, size_t at);

// The data chunks of the first movi list in file order, as a reader walking it sees them: padding (JUNK) and
// index chunks (ix##) between them are passed over.
struct MoviChunk {
    records::FOURCC tag;
    uint32_t size;
    uint64_t offset; // of the chunk's tag
};
std::vector<MoviChunk> moviChunks(const std::filesystem::path& file);

records::BITMAPINFOHEADER yuy2Format(int width, int height);
records::AVISTREAMINFO videoInfo(
    int width, int height, uint32_t rate, uint32_t scale = 1, records::FOURCC handler = records::makeFourCC("YUY2"));
records::WAVEFORMATEX pcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);
records::AVISTREAMINFO audioInfo(const records::WAVEFORMATEX& format);
records::AVISTREAMINFO textInfo(const records::AVISTREAMINFO& video);

// A video-only or video-plus-audio file, created with its streams and formats set.
struct Writer {
    std::unique_ptr<avifile::File> file;
    avifile::Stream video;
    avifile::Stream second; // audio or text, when asked for
};
enum class Second { None, Audio, Text };
Writer createFile(const std::filesystem::path& path, int width, int height, uint32_t fps, Second second,
    const avifile::WriterOptions& options = {});

} // namespace avitest
