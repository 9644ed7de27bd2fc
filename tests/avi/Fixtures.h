#pragma once

// What the header-rewrite tests share: a scratch drive, hand-made header regions whose every structure's offset
// is known, capture files written by our AVI services, and asking ffprobe about a file.

#include "MediaTools.h"
#include "platform/avifile/File.h"
#include "platform/fs/Drives.h"

#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace avitests {

// A fresh directory mapped as drive D:, removed with everything in it.
class ScratchDrive {
public:
    ScratchDrive();
    ~ScratchDrive();
    const files::Drives& drives() const { return m_drives; }
    std::filesystem::path host(const std::string& name) const { return m_path / name; }
    static std::string path(const std::string& name) { return "D:\\" + name; }

private:
    std::filesystem::path m_path;
    files::Drives m_drives;
};

std::vector<uint8_t> readFile(const std::filesystem::path& file, size_t count = SIZE_MAX, uint64_t offset = 0);
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
uint32_t get32(const std::vector<uint8_t>& b, size_t at);
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

// One stream of a hand-made header.
struct FixtureStream {
    const char* type { "vids" }; // "vids", "auds", "txts"
    uint32_t handler { 0 };
    uint32_t scale { 1 };
    uint32_t rate { 25 };
    uint32_t start { 0 };
    uint32_t length { 0 };
    uint32_t sampleSize { 0 };
    std::vector<uint8_t> format; // the 'strf' data
    int indxCapacity { -1 }; // -1: no 'indx' chunk
    uint32_t indxInUse { 0 };
    uint8_t indxFill { 0 }; // the byte every used entry is filled with, to tell files apart
};

struct FixturePlan {
    uint32_t riffSize { 100000 };
    uint32_t microSecPerFrame { 40000 };
    uint32_t maxBytesPerSec { 0 };
    uint32_t totalFrames { 0 };
    uint32_t suggestedBuffer { 0 };
    uint32_t width { 64 };
    uint32_t height { 48 };
    std::vector<FixtureStream> streams;
    bool odml { true };
    uint32_t odmlFrames { 0 };
    int junkAt { -1 }; // -1: right behind the hdrl list; else a filler chunk in hdrl moves the JUNK chunk here
    int moviAt { 2036 }; // where the JUNK padding ends and the 'movi' list begins
};

// The first 2048 bytes (more when 'movi' starts later) and where each structure's tag lies.
struct Fixture {
    std::vector<uint8_t> bytes;
    int avih { -1 };
    std::vector<int> strh, strf, indx;
    int dmlh { -1 };
    int junk { -1 };
};

Fixture buildFixture(const FixturePlan& plan);

std::vector<uint8_t> bitmapFormat(uint32_t width, uint32_t height, uint32_t compression, uint16_t bitCount = 16);
std::vector<uint8_t> waveFormat(uint32_t samplesPerSec, uint16_t channels = 1, uint16_t bits = 16);

// Files written by our AVI services: YUY2 video of width x height with frames of zero bytes at dwRate 1,000,000
// and the given dwScale, and optionally 22,050 Hz mono PCM audio or a text stream.
enum class Second { None, Audio, Text };
struct WrittenFile {
    uint32_t frames { 0 };
    uint32_t audioBlocks { 0 };
};
WrittenFile writeCaptureFile(const std::filesystem::path& file, int width, int height, uint32_t scale, uint32_t frames,
    Second second, bool sparseFrames = false, const avifile::WriterOptions& options = {});

// ffprobe, with every packet counted: one object per stream.
std::vector<QJsonObject> probe(const std::filesystem::path& file);
int probeInt(const QJsonObject& stream, const char* key);
bool haveFfmpeg();
using mediatools::decodeErrors;

} // namespace avitests
