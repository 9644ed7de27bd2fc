#pragma once

// The capture window: a child widget of the main window that does all driver work. It connects one driver of the
// driver list at a time, shows its live picture (preview or overlay), opens the driver's dialogs, and records,
// calling the program's callbacks for every frame and audio buffer.
//
// Threads: every member is called on the UI thread (the thread that owns the widget). A worker that needs the
// window has its calls carried out on that thread. Callbacks are always called on the UI thread, nested in the
// call that causes them (captureSequence, driverConnect, ...).
//
// Results: members return true (or a non-zero size) on success and false (0) on failure, and lastErrorText()
// says why; getStatus succeeds only while a driver is connected.

#include "platform/capwin/CaptureRecords.h"
#include "platform/capwin/drivers/DriverList.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace audio {
class WaveInput;
}
namespace files {
class Drives;
}
namespace timing {
class Clock;
}

namespace capwin {

class CaptureWindow;
struct CaptureLoopHooks;

// Capture-window callbacks. Each returns true; the return value is not used.
// Error: id 0 clears the last error; otherwise the id (IDS_CAP_...) and a sentence for the user.
// Status: the id (IDS_CAP_...) and a short progress text.
using ErrorCallback = std::function<bool(CaptureWindow*, int id, const char* text)>;
using StatusCallback = std::function<bool(CaptureWindow*, int id, const char* text)>;
// Video stream: one call per frame; the header and its data are valid during the call only.
using VideoStreamCallback = std::function<bool(CaptureWindow*, VIDEOHDR*)>;
// Wave stream: one call per audio buffer; the header and its data are valid during the call only.
using WaveStreamCallback = std::function<bool(CaptureWindow*, WAVEHDR*)>;

// The connected device was unplugged (false) or is back and connected again (true).
using DriverPresenceCallback = std::function<void(CaptureWindow*, bool present)>;

// Makes the wave input for a capture with audio; null when none can be had.
using WaveInputFactory = std::function<std::unique_ptr<audio::WaveInput>(timing::Clock&)>;

// What a capture window is given instead of looking it up itself, so tests can replace each piece.
struct CaptureEnvironment {
    std::shared_ptr<const DriverList> drivers; // null: DriverList::installed()
    timing::Clock* clock { nullptr }; // null: the system clock. Must outlive the window.
    WaveInputFactory waveInput; // empty: the sound input chosen in the settings (audio::chosenSoundInput)
    std::shared_ptr<const files::Drives> drives; // capture-file paths; null: the user's drive map
};

// A widget with this property set to true (and its children) takes the user's input during a capture, when
// all other input is held back: a Stop button beside the picture.
constexpr const char* StopsCaptureProperty = "vidolanStopsCapture";

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    // Created visible, at 0,0 with size 0 by 0, like the platform's capture window.
    explicit CaptureWindow(QWidget* parent, CaptureEnvironment environment = {});
    ~CaptureWindow() override;

    // Name and version of driver `index` (0..9) of the installed driver list; false when it holds none.
    static bool getDriverDescription(int index, std::string& name, std::string& version);

    // --- Driver connection
    // Connects driver `index` of this window's list, replacing a connected one. False when the index holds no
    // driver or the driver refuses; the window is then without driver.
    bool driverConnect(int index);
    // False when no driver is connected.
    bool driverDisconnect();
    // True while the connected driver's device is unplugged. The window watches the device folder: when the
    // device goes it reports an error, stops the live picture and calls the presence callback; when it comes
    // back it connects it again, with the format it had, restarts the live picture and calls back again.
    // Its dialogs meanwhile say that the device is unplugged.
    bool driverGone() const { return m_deviceGone; }
    bool setCallbackOnDriverPresence(DriverPresenceCallback callback);
    bool driverGetCaps(CAPDRIVERCAPS& caps) const;
    bool getStatus(CAPSTATUS& status) const;

    // --- Live picture
    // Overlay needs a driver with overlay capability; switching one on switches the other off.
    bool overlay(bool on);
    bool preview(bool on);
    bool previewRate(uint32_t milliseconds); // the preview's period; 0 is refused
    bool previewScale(bool on); // stretch the picture to the window instead of showing it 1:1
    // The last picture the preview showed (null before the first).
    QImage previewImage() const;

    // --- Driver dialogs (modal; false when the driver has none or no driver is connected)
    bool dlgVideoSource();
    bool dlgVideoFormat();
    bool dlgVideoDisplay();
    bool dlgVideoCompression(); // the drivers here deliver their own compression choice in the format dialog

    // --- Formats
    uint32_t getVideoFormatSize() const; // bytes of the current BITMAPINFO; 0 without driver
    // Copies up to `size` bytes of the current BITMAPINFO; returns the bytes copied, 0 on failure.
    uint32_t getVideoFormat(void* format, uint32_t size) const;
    bool setVideoFormat(const void* format, uint32_t size);
    // The formats the connected driver offers (none without driver), and a switch to one of them.
    std::vector<VideoFormatOffer> videoFormatOffers() const;
    bool setVideoFormatOffer(const VideoFormatOffer& offer);
    // The connected driver's device node; empty without driver or for one without a node.
    std::filesystem::path driverDevicePath() const;
    // Copies up to `size` bytes of the current WAVEFORMATEX; with a null buffer returns the format's size.
    uint32_t getAudioFormat(void* format, uint32_t size) const;
    // A PCM WAVEFORMATEX of `size` bytes (18 + cbSize); false when malformed or not PCM.
    bool setAudioFormat(const void* format, uint32_t size);

    // --- Capture setup
    bool captureSetSetup(const CAPTUREPARMS& parms);
    // The window's own capture file: a program path (drive letters allowed), or "nul" to write nothing.
    bool fileSetCaptureFile(const std::string& path);
    std::string fileGetCaptureFile() const { return m_captureFile; }
    // Sets aside `bytes` for the capture file (creating it), with fallocate; false with an error report when
    // the file cannot be made or the space is not there.
    bool fileAlloc(uint32_t bytes);

    // --- Callbacks (empty clears)
    bool setCallbackOnError(ErrorCallback callback);
    bool setCallbackOnStatus(StatusCallback callback);
    bool setCallbackOnVideoStream(VideoStreamCallback callback);
    bool setCallbackOnWaveStream(WaveStreamCallback callback);
    // The stream callbacks now set (empty when none), so that a caller can watch what they receive.
    VideoStreamCallback callbackOnVideoStream() const { return m_onVideo; }
    WaveStreamCallback callbackOnWaveStream() const { return m_onWave; }

    // --- Capture
    // Records with the current parameters on this thread and returns when the capture ends: captureStop (from a
    // callback), the abort key, the right mouse button (fAbortRightMouse), the time limit (fLimitEnabled,
    // wTimeLimit seconds) or an error (reported through the error callback first). Every callback is called
    // nested in this call. Between frames the UI stays alive (paints, timers, input) but no menu command runs.
    //
    // Counting: frames are slots of dwRequestMicroSecPerFrame from the start. During a video callback,
    // dwCurrentVideoFrame is the slot index of the frame being delivered (0 for the first slot) and
    // dwCurrentVideoFramesDropped the slots so far that got no frame; dwCurrentTimeElapsedMS is the frame's time
    // since the start. When the capture has ended, dwCurrentVideoFrame is the number of slots that passed.
    //
    // False when no driver is connected, a capture is running, the driver cannot stream, the wave input or the
    // capture file cannot be opened; true otherwise, also when an error ended a capture that had begun.
    bool captureSequence();
    // Makes the capture file as captureSequence would before its first frame, without capturing: the video
    // stream's header and format for the current parameters and driver format, and no frames (for a sample
    // that needs nothing but what the file's header says). False when no driver is connected, a capture is
    // running, fCaptureAudio is set (the sound stream's header comes from the opened input), or the file cannot
    // be made (reported through the error callback).
    bool captureFileHeader();
    // Ends the running capture after the current callback returns. False when none is running.
    bool captureStop();
    bool isCapturing() const { return m_capturing; }
    // The sound input the last capture recorded from, by its name ("ALSA default", "tone"); empty when it
    // recorded no sound.
    std::string soundInputName() const { return m_soundInput; }

    // --- Abort key: the key that ends a capture when it equals vKeyAbort. Only one key per id.
    bool registerHotKey(int id, uint32_t modifiers, uint32_t virtualKey);
    bool unregisterHotKey(int id);

    // The clock this window captures on.
    timing::Clock& clock() const { return *m_clock; }

    // The text of the last error reported, or why the last refused call was refused (empty when none).
    std::string lastErrorText() const { return m_errorText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PreviewPump;
    class CapturingScope;

    bool refuseWhileCapturing();
    bool refuseWithoutDriver();
    void reportError(int id, const std::string& text);
    void watchDevice();
    void refreshDriverList();
    void deviceNodesChanged();
    void markDeviceGone();
    void tryReconnect();
    std::string deviceLabel() const;
    void reportStatus(int id, const std::string& text);
    bool runDriverDialog(DriverDialog kind, const char* caption);
    void startPreviewStream();
    void stopPreviewStream();
    void previewTick();
    void queuePreview(const DriverFrame& frame);
    static uint32_t videoBufferCount(
        uint32_t requested, uint32_t microSecPerFrame, const records::BITMAPINFOHEADER& format);
    void showPreviewImage(QImage image);
    uint32_t videoFormatBytes() const;
    // Steps of captureSequence.
    bool openCaptureSound(const CAPTUREPARMS& parms, std::unique_ptr<audio::WaveInput>& wave);
    CaptureLoopHooks captureHooks();
    void reportCaptureEnd(const CAPTUREPARMS& parms, uint32_t delivered, bool driverFailed);

    timing::Clock* m_clock { nullptr };
    std::unique_ptr<timing::Clock> m_ownClock;
    std::shared_ptr<const DriverList> m_drivers;
    WaveInputFactory m_waveInputFactory;
    std::shared_ptr<const files::Drives> m_drives;

    std::unique_ptr<Driver> m_driver;
    bool m_followsInstalledList { false }; // the list is the program's (DriverList::installed)
    std::unique_ptr<class DeviceWatcher> m_listWatcher; // the list's device folder
    std::unique_ptr<class DeviceWatcher> m_watcher; // the connected device's folder, when the list has another
    bool m_deviceGone { false };
    bool m_liveBeforeGone { false };
    int m_reconnectTries { 0 };
    records::BITMAPINFOHEADER m_formatBeforeGone;
    DriverPresenceCallback m_onPresence;
    int m_driverIndex { -1 };
    CAPDRIVERCAPS m_caps;
    CAPTUREPARMS m_parms;
    records::WAVEFORMATEX m_audioFormat;
    std::string m_captureFile { "nul" };
    std::string m_errorText;
    int m_errorId { 0 };

    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    VideoStreamCallback m_onVideo;
    WaveStreamCallback m_onWave;

    bool m_previewOn { false };
    bool m_overlayOn { false };
    bool m_scale { false };
    uint32_t m_previewMillis { 66 };
    bool m_previewStreaming { false };
    class QTimer* m_previewTimer { nullptr };
    std::shared_ptr<PreviewPump> m_pump;
    QImage m_image;

    struct HotKey {
        int id { 0 };
        uint32_t modifiers { 0 };
        uint32_t key { 0 };
    };
    std::vector<HotKey> m_hotKeys;

    bool m_capturing { false };
    uint32_t m_videoBuffers { 0 }; // what the driver was given for the running capture
    bool m_stopRequested { false };
    QPointer<QWidget> m_modalAtStart; // the program's own modal window when the capture began
    CAPSTATUS m_lastCaptureStatus;
    std::string m_soundInput;
};

} // namespace capwin
