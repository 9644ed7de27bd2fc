// Records one file with the program's own capture command, as File > Capture runs it in the main window (sample,
// file preparation, stream writers, compression, completion), from the test pattern in a chosen format, with an
// optional software compressor as Video Compression would choose it, and sound from the tone source. On the virtual
// clock the recording takes no time; with --real-clock it runs in real time, so that a test can kill it.
//
// Usage: player_recorder OUT.avi KIND SECONDS [--sound] [--time-lapse] [--real-clock] [--fps F] [--size WxH]
//   KIND     rgb24 | yuy2 (stored as they come) | mjpg (the driver's own JPEG frames, stored as they come) |
//            mjpeg | ffv1 | huffyuv | h264 (RGB24 frames compressed by that compressor)
//   SECONDS  the file's time limit; with --time-lapse the session records a frame every 2 s for that long
// Prints every message box it answers on standard error, and a progress line each second of the recording.

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "app/PlatformSettings.h"
#include "app/RecordProgress.h"
#include "capture/StatusDlg.h"
#include "platform/audio/ToneSource.h"
#include "platform/capwin/drivers/DriverList.h"
#include "platform/capwin/drivers/TestPattern.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Ffv1Compressor.h"
#include "platform/codec/H264Compressor.h"
#include "platform/codec/HuffyuvCompressor.h"
#include "platform/codec/Manager.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/ui/Automation.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

using namespace capwin;

namespace {

// The test pattern, set to the recording's format as soon as it is connected (as the format dialog would).
class FormattedPattern final : public Driver {
public:
    FormattedPattern(timing::Clock& clock, const records::BITMAPINFOHEADER& format)
        : m_pattern(clock)
        , m_format(format)
    {
    }
    platform::Status connect() override
    {
        const platform::Status connected = m_pattern.connect();
        return connected.ok() ? m_pattern.setFormat(m_format) : connected;
    }
    void disconnect() override { m_pattern.disconnect(); }
    DriverFeatures features() const override { return m_pattern.features(); }
    records::BITMAPINFOHEADER format() const override { return m_pattern.format(); }
    platform::Status setFormat(const records::BITMAPINFOHEADER& f) override { return m_pattern.setFormat(f); }
    std::vector<DriverSetting> dialogSettings(DriverDialog d) const override { return m_pattern.dialogSettings(d); }
    platform::Status applyDialogSettings(DriverDialog d, const std::vector<int>& v) override
    {
        return m_pattern.applyDialogSettings(d, v);
    }
    platform::Status startStreaming(uint32_t period, uint32_t buffers) override
    {
        return m_pattern.startStreaming(period, buffers);
    }
    GrabResult grab(DriverFrame& frame, int64_t deadline, uint32_t& dropped) override
    {
        return m_pattern.grab(frame, deadline, dropped);
    }
    void stopStreaming() override { m_pattern.stopStreaming(); }
    std::string grabError() const override { return m_pattern.grabError(); }

private:
    TestPatternDriver m_pattern;
    records::BITMAPINFOHEADER m_format;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
            "usage: %s OUT.avi rgb24|yuy2|mjpg|mjpeg|ffv1|huffyuv|h264 SECONDS [--sound] "
            "[--time-lapse] [--real-clock] [--fps F] [--size WxH]\n",
            argv[0]);
        return 2;
    }
    const std::string out = argv[1], kind = argv[2];
    const int seconds = std::atoi(argv[3]);
    bool sound = false, timeLapse = false, realClock = false;
    double fps = 30;
    int width = 160, height = 120;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sound")
            sound = true;
        else if (a == "--time-lapse")
            timeLapse = true;
        else if (a == "--real-clock")
            realClock = true;
        else if (a == "--fps" && i + 1 < argc)
            fps = std::atof(argv[++i]);
        else if (a == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    const std::map<std::string, records::FOURCC> compressors = { { "mjpeg", codec::FOURCC_MJPG },
        { "ffv1", codec::FOURCC_FFV1 }, { "huffyuv", codec::FOURCC_HFYU }, { "h264", codec::FOURCC_H264 } };
    const bool compressed = compressors.count(kind) > 0;
    if (!compressed && kind != "rgb24" && kind != "yuy2" && kind != "mjpg") {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    res::RegisterResources();

    records::BITMAPINFOHEADER format;
    format.biWidth = width;
    format.biHeight = height;
    format.biBitCount = kind == "yuy2" ? 16 : 24;
    format.biCompression = kind == "yuy2" ? records::makeFourCC("YUY2")
        : kind == "mjpg"                  ? records::makeFourCC("MJPG")
                                          : records::BI_RGB;
    format.biSizeImage = uint32_t(width * height * format.biBitCount / 8);

    // The drives and drivers as the program finds them, then the test pattern in the recording's format.
    const files::HostEnvironment host = files::HostEnvironment::fromProcess();
    app::UsePlatformSettings(app::LoadPlatformSettings(host));
    static timing::VirtualClock virtualClock;
    auto list = std::make_shared<DriverList>();
    list->set(0,
        { TestPatternDriver::Name, TestPatternDriver::Version,
            [format](timing::Clock& clock) { return std::make_unique<FormattedPattern>(clock, format); }, "testpattern",
            {} });
    capwin::CaptureEnvironment environment = app::theApp.m_captureEnvironment;
    environment.drivers = list;
    environment.clock = realClock ? nullptr : &virtualClock;
    environment.waveInput = [](timing::Clock& clock) -> std::unique_ptr<audio::WaveInput> {
        return std::make_unique<audio::ToneSource>(clock);
    };

    // One time-limited session of one file; a time lapse records a frame every 2 s.
    const std::string settings = out + ".settings";
    {
        std::ofstream s(settings);
        s << "session1.flags = " << (timeLapse ? "0xB" : "0x3") << "\n"
          << "session1.frameRate = " << (timeLapse ? 2.0 : fps) << "\n"
          << "session1.fileCount = 1\n"
          << "session1.file1.name = " << out << "\n"
          << "session1.file1.limit = " << seconds << "\n";
    }

    // The main window as the program runs it; once it is up, the compressor is chosen (as Video Compression
    // does), the settings are loaded and the capture command runs. Every question is answered Yes or OK.
    app::CCaptureDlg dlg;
    dlg.m_captureEnvironment = environment;
    app::theApp.m_pMainWnd = &dlg;
    app::RecordProgress progress; // a line on standard error each second of the recording
    bool ok = true;
    ui::automation::ScopedScript script([&](ui::automation::Window& w) {
        if (w.dialog() == &dlg) {
            dlg.WaitForConnectWorkers();
            if (compressed) {
                app::compVars.cbSize = sizeof app::compVars;
                app::compVars.fccType = codec::ICTYPE_VIDEO;
                app::compVars.fccHandler = compressors.at(kind);
                app::compVars.hic = codec::ICOpen(codec::ICTYPE_VIDEO, app::compVars.fccHandler);
                app::compVars.dwFlags = codec::ICMF_COMPVARS_VALID;
                app::compVars.lKey = 15; // inter-coded compressors: a key frame every half second
                ok = app::compVars.hic != 0;
            }
            ok = ok && dlg.LoadSettingsFile(settings);
            if (ok)
                dlg.SendCommand(sound ? res::ID_CAPTURE_INTERLEAVE : res::ID_CAPTURE_VIDEO_ONLY);
            if (w.isOpen())
                dlg.SendCommand(32781); // Exit
        } else if (w.isOpen()) {
            if (w.kind() == ui::automation::Kind::MessageBox)
                std::fprintf(stderr, "%s: %s\n", w.caption().c_str(), w.messageText().c_str());
            w.click(w.kind() != ui::automation::Kind::MessageBox ? ui::IDCANCEL
                    : w.caption() == "Warning"                   ? ui::IDYES
                                                                 : ui::IDOK);
        }
    });
    dlg.DoModal();
    dlg.WaitForConnectWorkers();
    app::theApp.m_pMainWnd = nullptr;
    capture::statusDlg.DestroyWindow(); // before the application object, as the program's windows go
    codec::ICCompressorFree(&app::compVars);
    std::remove(settings.c_str());
    if (!ok)
        std::fprintf(stderr, "the compressor or the settings could not be used\n");
    return ok ? 0 : 1;
}
