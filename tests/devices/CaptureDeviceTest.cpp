// Whole recordings through the capture window: vivid's frames and the loopback card's sound into AVI files
// that ffprobe reads.

#include "DeviceSupport.h"
#include "MediaTools.h"
#include "platform/audio/AlsaWaveInput.h"
#include "platform/avifile/File.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Drives.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace capwin;

namespace {

class VividCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        devices::v4l2ctl("-i 0");
        devices::v4l2ctl("-v width=640,height=360,pixelformat=YUYV");
        m_dir = std::filesystem::temp_directory_path() / "vivid-capture";
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        files::DriveMap map;
        map.set(files::DriveC, m_dir);
        CaptureEnvironment env;
        env.drivers = std::make_shared<DriverList>(DriverList::parse("v4l2 /dev/video0\n", "drivers").list);
        env.waveInput = [](timing::Clock& c) -> std::unique_ptr<audio::WaveInput> {
            return std::make_unique<audio::AlsaWaveInput>(c, "default");
        };
        env.drives = std::make_shared<files::Drives>(map, m_dir);
        window = std::make_unique<CaptureWindow>(&parent, env);
        window->setCallbackOnError([this](CaptureWindow*, int id, const char* text) {
            errors.emplace_back(id, text);
            return true;
        });
        ASSERT_TRUE(window->driverConnect(0)) << window->lastErrorText();
    }

    void TearDown() override
    {
        window.reset();
        std::filesystem::remove_all(m_dir);
    }

    // Records `seconds` at `micros` per frame into C:\<name>.avi; returns the seconds it took.
    double record(const std::string& name, uint32_t micros, uint32_t seconds, bool audio)
    {
        CAPTUREPARMS p;
        p.dwRequestMicroSecPerFrame = micros;
        p.fLimitEnabled = 1;
        p.wTimeLimit = seconds;
        p.wNumVideoRequested = 8;
        p.fCaptureAudio = audio;
        p.dwAudioBufferSize = 11025;
        p.wPercentDropForError = 10;
        EXPECT_TRUE(window->captureSetSetup(p));
        records::WAVEFORMATEX w { 1, 1, 22050, 22050, 1, 8, 0 };
        EXPECT_TRUE(window->setAudioFormat(&w, 18));
        EXPECT_TRUE(window->fileSetCaptureFile("C:\\" + name + ".avi"));
        // A recording that never ends is stopped, so the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] { window->captureStop(); });
        guard.start(int(seconds) * 1000 + 15000);
        QElapsedTimer took;
        took.start();
        EXPECT_TRUE(window->captureSequence());
        return took.elapsed() / 1000.0;
    }

    CAPSTATUS status()
    {
        CAPSTATUS s;
        EXPECT_TRUE(window->getStatus(s));
        return s;
    }

    QWidget parent;
    std::unique_ptr<CaptureWindow> window;
    std::vector<std::pair<int, std::string>> errors;
    std::filesystem::path m_dir;
};

TEST_F(VividCapture, TheDevicesStartUpIsNoDrop)
{
    record("start", 66667, 3, false);
    EXPECT_TRUE(errors.empty()) << errors.front().second;
    CAPSTATUS s = status();
    EXPECT_EQ(s.dwCurrentVideoFramesDropped, 0u) << "of " << s.dwCurrentVideoFrame;
    EXPECT_GE(s.dwCurrentVideoFrame, 40u);

    // The file's first chunk holds a frame, of time 0.
    std::string first = mediatools::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts,size "
                                        "-read_intervals %+#1 -of csv=p=0 "
        + mediatools::quoted(m_dir / "start.avi"))
                            .output;
    EXPECT_EQ(first, "0," + std::to_string(640 * 360 * 2) + "\n");
}

TEST_F(VividCapture, RecordsEachFormatWithAndWithoutSound)
{
    struct Case {
        const char* v4l2; // v4l2-ctl's pixel format
        bool audio;
        const char* probe; // ffprobe's codec_type,codec_name of the streams
    };
    const Case cases[] = {
        { "YUYV", true, "video,rawvideo\naudio,pcm_u8" },
        { "BGR3", false, "video,rawvideo" },
        { "NV12", true, "video,rawvideo\naudio,pcm_u8" },
        { "RGBP", false, "video,rawvideo" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v4l2);
        errors.clear();
        ASSERT_TRUE(window->driverDisconnect());
        devices::v4l2ctl(std::string("-v width=640,height=360,pixelformat=") + c.v4l2);
        ASSERT_TRUE(window->driverConnect(0)) << window->lastErrorText();
        double took = record(c.v4l2, 66667, 3, c.audio);
        EXPECT_LT(took, 8.0); // the time limit ends it, sound or not
        for (auto& e : errors)
            ADD_FAILURE() << e.second;
        auto path = m_dir / (std::string(c.v4l2) + ".avi");
        std::string probe = mediatools::run("ffprobe -v error -show_entries stream=codec_type,codec_name "
                                            "-of csv=p=0 "
            + mediatools::quoted(path))
                                .output;
        // ffprobe prints codec_name first.
        std::string expected;
        for (std::string line, rest = c.probe; !rest.empty();) {
            auto nl = rest.find('\n');
            line = rest.substr(0, nl);
            rest = nl == std::string::npos ? "" : rest.substr(nl + 1);
            auto comma = line.find(',');
            expected += line.substr(comma + 1) + "," + line.substr(0, comma) + "\n";
        }
        EXPECT_EQ(probe, expected);
        EXPECT_EQ(mediatools::decodeErrors(path), "");
        if (c.audio) {
            auto opened = avifile::File::open(path, avifile::Mode::Read);
            ASSERT_TRUE(opened) << opened.error;
            auto sound = opened.file->getStream(records::streamtypeAUDIO, 0);
            ASSERT_TRUE(sound);
            EXPECT_GE(sound.info().dwLength, 2u * 22050); // most of three seconds
        }
    }
}

} // namespace
