// Records from the test pattern, with the tone as sound, into one AVI file on the real clock until it is killed:
// the recording whose disk the power-cut test copies while it runs. Prints "recording" once the first frame has
// been written.
// Usage: powercut_recorder OUT.avi [WIDTHxHEIGHT FPS FORMAT]
//   FORMAT YUY2 (the default, 640x480 at 30 fps): the frames stored as they come, by the capture window's own file;
//   FORMAT MJPG, FFV1, HFYU or H264: RGB24 frames compressed by that compressor and written, with the sound, by
//   this program into the same kind of file, as the program's stream writer does.

#include "platform/audio/PcmFormat.h"
#include "platform/audio/ToneSource.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Manager.h"
#include "platform/fs/Drives.h"

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace capwin;

// Exits with 2 for wrong usage, 1 when the setup or the capture fails, and 0 when the capture ends
// by itself.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.avi [WIDTHxHEIGHT FPS YUY2|MJPG|FFV1|HFYU|H264]\n", argv[0]);
        return 2;
    }
    // Qt chooses its platform when the application object is built, so this has to come first.
    // With "offscreen" no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Made absolute because a bare file name has an empty parent path, and the parent folder is
    // used for the drives below.
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    int width = 640, height = 480;
    double fps = 30;
    std::string codecName = "YUY2";
    if (argc == 5) {
        // A size that does not parse leaves the defaults in place.
        std::sscanf(argv[2], "%dx%d", &width, &height);
        fps = std::atof(argv[3]);
        codecName = argv[4];
    }
    const bool compressed = codecName != "YUY2";
    // Microseconds per frame: 30 fps gives 33333. A rate that is not a number reads as 0 and falls
    // back to 30 here.
    const uint32_t period = uint32_t(std::lround(1e6 / (fps > 0 ? fps : 30)));

    timing::SystemClock clock;
    auto list = std::make_shared<DriverList>();
    list->set(0, DriverList::testPattern());
    files::DriveMap map;
    map.set(files::DriveC, out.parent_path());
    CaptureEnvironment env;
    env.drivers = list;
    env.clock = &clock;
    env.waveInput
        = [](timing::Clock& c) -> std::unique_ptr<audio::WaveInput> { return std::make_unique<audio::ToneSource>(c); };
    env.drives = std::make_shared<files::Drives>(map, out.parent_path());
    QWidget parent;
    CaptureWindow window(&parent, env);
    records::BITMAPINFOHEADER format;
    format.biWidth = width;
    format.biHeight = height;
    // At 640x480 the 16 bits of YUY2 make 614400 bytes a frame, the 24 bits of RGB 921600.
    format.biBitCount = compressed ? 24 : 16;
    format.biCompression = compressed ? records::BI_RGB : records::makeFourCC("YUY2");
    format.biSizeImage = uint32_t(width * height * format.biBitCount / 8);
    const auto sound = audio::makePcmFormat(22050, 16, 1);
    // The steps run left to right and stop at the first that fails. For a compressed recording the
    // window gets "nul" as its capture file, because OUT.avi is then created and written by this
    // program.
    if (!window.driverConnect(0) || !window.setVideoFormat(&format, sizeof format)
        || !window.setAudioFormat(&sound, sizeof sound)
        || !window.fileSetCaptureFile(compressed ? std::string("nul") : out.string())) {
        std::fprintf(stderr, "cannot set up the capture: %s\n", window.lastErrorText().c_str());
        return 1;
    }

    // The compressed recording's file, written by the callbacks below.
    codec::COMPVARS compVars;
    compVars.cbSize = sizeof compVars;
    std::unique_ptr<avifile::File> file;
    avifile::Stream video, audioStream;
    int32_t frames = 0, samples = 0;
    if (compressed) {
        compVars.fccHandler = records::makeFourCC(codecName);
        compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, compVars.fccHandler);
        // Marks the structure as filled in by hand, without the compressor dialog.
        compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
        if (compVars.hic)
            codec::ICSetFrameRate(compVars.hic, fps);
        if (!compVars.hic
            || !codec::ICSeqCompressFrameStart(&compVars, reinterpret_cast<const records::BITMAPINFO*>(&format))) {
            std::fprintf(stderr, "the %s compressor does not start\n", codecName.c_str());
            return 1;
        }
        // Asked for after the start of the sequence, since the compressor's output format depends
        // on the input format given there.
        const auto* outFormat = codec::seqOutputFormat(compVars);
        auto opened = avifile::File::open(out, avifile::Mode::Create);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().c_str());
            return 1;
        }
        file = std::move(opened.value());
        records::AVISTREAMINFO vi;
        vi.fccType = records::streamtypeVIDEO;
        vi.fccHandler = compVars.fccHandler;
        // Rate divided by scale is frames per second: 1000000 / 33333 is about 30.
        vi.dwScale = period;
        vi.dwRate = 1000000;
        vi.rcFrame = { 0, 0, width, height };
        auto vs = file->createStream(vi);
        records::AVISTREAMINFO ai;
        ai.fccType = records::streamtypeAUDIO;
        // For sound the same division gives samples per second: 44100 bytes a second / 2 bytes a
        // sample = 22050.
        ai.dwScale = sound.nBlockAlign;
        ai.dwRate = sound.nAvgBytesPerSec;
        ai.dwSampleSize = sound.nBlockAlign;
        auto as = file->createStream(ai);
        if (vs.code() != platform::Code::Ok || as.code() != platform::Code::Ok
            || vs->setFormat(0, outFormat, int32_t(outFormat->bmiHeader.biSize)) != platform::Code::Ok
            || as->setFormat(0, &sound, int32_t(sizeof sound)) != platform::Code::Ok) {
            std::fprintf(stderr, "cannot make the streams\n");
            return 1;
        }
        video = *vs;
        audioStream = *as;
        // The position moves on only after a successful write, so a failed buffer leaves no hole
        // in the sample numbers. A buffer of 4410 bytes counts as 2205 samples. The callback holds
        // references, so what it uses is declared outside this block and outlives the capture.
        window.setCallbackOnWaveStream([&](CaptureWindow*, WAVEHDR* hdr) {
            const int32_t n = int32_t(hdr->dwBytesRecorded / sound.nBlockAlign);
            if (audioStream.write(samples, n, hdr->lpData, int32_t(hdr->dwBytesRecorded), records::AVIIF_KEYFRAME)
                == platform::Code::Ok)
                samples += n;
            return true;
        });
    }

    CAPTUREPARMS p;
    p.dwRequestMicroSecPerFrame = period;
    p.fCaptureAudio = 1;
    p.fLimitEnabled = 1;
    p.wTimeLimit = 120; // a forgotten recorder still ends
    p.wNumVideoRequested = 32;
    // The share of dropped frames cannot exceed 100 percent, so drops alone do not make the
    // recording count as failed.
    p.wPercentDropForError = 100;
    window.captureSetSetup(p);
    bool told = false;
    window.setCallbackOnVideoStream([&](CaptureWindow*, VIDEOHDR* hdr) {
        if (compressed) {
            bool key = false;
            int32_t size = 0;
            // The frame count grows only after a write succeeds, so a key frame is forced on each
            // attempt until the first frame is in the file. The stream thus starts with a frame
            // that can be decoded alone.
            const void* data
                = codec::ICSeqCompressFrame(&compVars, frames ? 0 : codec::ICSEQ_FORCEKEY, hdr->lpData, &key, &size);
            // A frame that fails to compress or write is skipped without using up its number, and
            // returning true lets the capture go on.
            if (!data || video.write(frames, 1, data, size, key ? records::AVIIF_KEYFRAME : 0) != platform::Code::Ok)
                return true;
            ++frames;
        }
        if (!told) {
            std::printf("recording\n");
            // Output to a pipe is buffered in full, so without the flush a program waiting for
            // this line would not see it while the recording runs.
            std::fflush(stdout);
            told = true;
        }
        return true;
    });
    window.setCallbackOnError([](CaptureWindow*, int, const char* text) {
        std::fprintf(stderr, "%s\n", text);
        return true;
    });
    // The compressor and the file are closed right after this, so the callbacks must be finished
    // when it returns.
    const bool ok = window.captureSequence();
    if (compressed) {
        // The sequence ends before its compressor is freed. A recorder that is killed does not get
        // here, so its file stays as the last writes left it.
        codec::ICSeqCompressFrameEnd(&compVars);
        (void)file->release();
        codec::ICCompressorFree(&compVars);
    }
    return ok ? 0 : 1;
}
