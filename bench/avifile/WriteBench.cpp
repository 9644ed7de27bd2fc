// Writes the YUY2 frames of a raw file into an AVI file through the AVI file services, the way a capture
// does: read a frame into a buffer, write it as one chunk. Usage: [AVIFILE_BUFFERED=1] avifile_write_bench IN.yuv
// OUT.avi W H FPS

#include "platform/avifile/File.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s IN.yuv OUT.avi WIDTH HEIGHT FPS\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const uint32_t fps = uint32_t(std::atoi(argv[5]));
    const size_t frameBytes = size_t(width) * size_t(height) * 2;
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // AVIFILE_BUFFERED=1: the data through the page cache, as where direct writes are not available.
    avifile::WriterOptions options;
    options.directWrites = !(std::getenv("AVIFILE_BUFFERED") && std::string(std::getenv("AVIFILE_BUFFERED")) == "1");
    auto opened = avifile::File::open(argv[2], avifile::Mode::Create, options);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    records::AVISTREAMINFO info;
    info.fccType = records::streamtypeVIDEO;
    info.fccHandler = records::makeFourCC("YUY2");
    info.dwScale = 1;
    info.dwRate = fps;
    info.rcFrame = { 0, 0, width, height };
    auto created = opened.value()->createStream(info);
    records::BITMAPINFOHEADER format;
    format.biWidth = width;
    format.biHeight = height;
    format.biBitCount = 16;
    format.biCompression = records::makeFourCC("YUY2");
    format.biSizeImage = uint32_t(frameBytes);
    if (created.code() != platform::Code::Ok || created->setFormat(0, &format, sizeof format) != platform::Code::Ok) {
        std::fprintf(stderr, "cannot create the video stream\n");
        return 1;
    }
    std::vector<uint8_t> frame(frameBytes);
    for (int32_t position = 0;; ++position) {
        size_t got = 0;
        while (got < frameBytes) {
            ssize_t n = read(in, frame.data() + got, frameBytes - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got < frameBytes)
            break;
        platform::Status r = created->write(position, 1, frame.data(), int32_t(frameBytes), records::AVIIF_KEYFRAME);
        if (r != platform::Code::Ok) {
            std::fprintf(stderr, "frame %d: %s\n", position, r.text().c_str());
            return 1;
        }
    }
    close(in);
    platform::Status r = opened.value()->release();
    if (r != platform::Code::Ok) {
        std::fprintf(stderr, "release: %s\n", r.text().c_str());
        return 1;
    }
    return 0;
}
