// Records from the test pattern (640x480 YUY2, 30 frames a second, with the tone as sound) into one AVI file on
// the real clock until it is killed: the recording whose disk the power-cut test copies while it runs.
// Prints "recording" once the first frame has been written.
// Usage: powercut_recorder OUT.avi

#include "platform/audio/PcmFormat.h"
#include "platform/audio/ToneSource.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Drives.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace capwin;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.avi\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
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
    format.biWidth = 640;
    format.biHeight = 480;
    format.biBitCount = 16;
    format.biCompression = records::makeFourCC("YUY2");
    const auto sound = audio::makePcmFormat(22050, 16, 1);
    if (!window.driverConnect(0) || !window.setVideoFormat(&format, sizeof format)
        || !window.setAudioFormat(&sound, sizeof sound) || !window.fileSetCaptureFile(out.string())) {
        std::fprintf(stderr, "cannot set up the capture: %s\n", window.lastErrorText().c_str());
        return 1;
    }
    CAPTUREPARMS p;
    p.dwRequestMicroSecPerFrame = 33333;
    p.fCaptureAudio = 1;
    p.fLimitEnabled = 1;
    p.wTimeLimit = 120; // a forgotten recorder still ends
    p.wNumVideoRequested = 32;
    p.wPercentDropForError = 100;
    window.captureSetSetup(p);
    bool told = false;
    window.setCallbackOnVideoStream([&told](CaptureWindow*, VIDEOHDR*) {
        if (!told) {
            std::printf("recording\n");
            std::fflush(stdout);
            told = true;
        }
        return true;
    });
    window.setCallbackOnError([](CaptureWindow*, int, const char* text) {
        std::fprintf(stderr, "%s\n", text);
        return true;
    });
    return window.captureSequence() ? 0 : 1;
}
