/*
 * A Qt widget that connects to a capture driver, shows its live picture, runs its settings dialogs
 * and records video, with or without sound, into an AVI file. A live frame is grabbed in a timer
 * tick, converted on a pool thread and handed back to the UI thread, which keeps it in m_image for
 * painting. A recording stops that stream and runs a CaptureLoop on the calling thread; the window
 * then filters the application's input, and m_stopRequested carries a stop to the loop. Drivers,
 * formats, capture parameters and the file name cannot be changed while m_capturing is set. An
 * unplugged device keeps its driver object, marked by m_deviceGone, until a change in the device
 * folder leads to a reconnect.
 */
#include "platform/capwin/CaptureWindow.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/avifile/File.h"
#include "platform/avifile/FrameRate.h"
#include "platform/capwin/CaptureLoop.h"
#include "platform/capwin/FrameConvert.h"
#include "platform/capwin/drivers/DeviceWatcher.h"
#include "platform/clock/Clock.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/Drives.h"
#include "platform/fs/Environment.h"
#include "platform/translate/Translate.h"
#include "platform/ui/CommandGate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StartupTrace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>

namespace capwin {

namespace {

// Input is held back from the rest of the program while a capture runs; paints and timers go on.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// A virtual-key code as Qt names the key: letters and digits are their characters, plus the usual control keys.
int qtKeyOf(uint32_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return int(vk);
    switch (vk) {
    case 27:
        return Qt::Key_Escape;
    case 32:
        return Qt::Key_Space;
    case 13:
        return Qt::Key_Return;
    case 8:
        return Qt::Key_Backspace;
    case 9:
        return Qt::Key_Tab;
    default:
        // The function keys are consecutive in both numberings, so an offset is enough: 0x74 gives
        // Qt::Key_F1 + 4, which is F5.
        if (vk >= 0x70 && vk <= 0x87) // F1..F24
            return Qt::Key_F1 + int(vk - 0x70);
        // A code without a counterpart gives -1, which registerHotKey takes as a reason to refuse
        // the key.
        return -1;
    }
}

// Hot-key modifiers in the platform's bits: 1 Alt, 2 Control, 4 Shift.
uint32_t modifiersOf(Qt::KeyboardModifiers m)
{
    // Control with Shift gives 2 + 4 = 6. Other modifiers, such as Meta or the keypad flag, leave
    // no trace in the result, so they make no difference when eventFilter compares it.
    return (m & Qt::AltModifier ? 1u : 0u) | (m & Qt::ControlModifier ? 2u : 0u) | (m & Qt::ShiftModifier ? 4u : 0u);
}

} // namespace

// Converts preview frames off the UI thread, one at a time; ticks that find it busy skip their frame.
class CaptureWindow::PreviewPump {
public:
    // Claimed by queuePreview and cleared by the pool thread. The window and a running conversion
    // share the object, so the flag still exists when a conversion ends after its window has been
    // destroyed.
    std::atomic<bool> busy { false };
};

// Takes what the caller hands in and fills each gap with the program's own clock, driver list,
// sound input or drive map. A clock that is handed in is held by pointer and must outlive the
// window. The driver list has to be settled before the folder watcher is made, because the watcher
// takes its folder from the list.
CaptureWindow::CaptureWindow(QWidget* parent, CaptureEnvironment environment)
    : QWidget(parent)
    , m_clock(environment.clock)
    , m_drivers(std::move(environment.drivers))
    , m_waveInputFactory(std::move(environment.waveInput))
    , m_drives(std::move(environment.drives))
    , m_audioFormat(audio::makePcmFormat(22050, 8, 1))
    , m_pump(std::make_shared<PreviewPump>())
{
    if (!m_clock) {
        m_ownClock = std::make_unique<timing::SystemClock>();
        m_clock = m_ownClock.get();
    }
    if (!m_drivers) {
        m_drivers = DriverList::installed();
        // Set only when the window took the installed list itself. A list handed in by the caller
        // is refreshed for this window alone and is never published to the program.
        m_followsInstalledList = true;
    }
    // Cameras plugged in while the program runs join the list.
    if (!m_drivers->deviceFolder().empty())
        m_listWatcher = std::make_unique<DeviceWatcher>(m_drivers->deviceFolder(), [this] { deviceNodesChanged(); });
    // The factory runs once for each capture with sound, so the sound input is the one chosen at
    // that moment and not the one chosen when the window was made.
    if (!m_waveInputFactory)
        m_waveInputFactory
            = [](timing::Clock& clock) { return audio::openWaveInput(clock, audio::chosenSoundInput()).input; };
    if (!m_drives) {
        auto env = files::HostEnvironment::fromProcess();
        m_drives = std::make_shared<files::Drives>(files::loadDriveMap(env).map);
    }
    setGeometry(0, 0, 0, 0);
    // Qt does not clear the background with this attribute, so paintEvent has to cover the whole
    // widget on each of its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_previewTimer = new QTimer(this);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { previewTick(); });
    if (parent)
        show();
}

CaptureWindow::~CaptureWindow()
{
    if (m_capturing)
        qApp->removeEventFilter(this);
    // The stream is stopped while the driver is still connected. A conversion still running on the
    // pool needs no waiting for: it holds the pump by shared pointer and reaches the window
    // through a QPointer.
    stopPreviewStream();
    if (m_driver)
        m_driver->disconnect();
}

// Looks in the program's installed list, not in a window's m_drivers. The index means the same
// driver to driverConnect only as long as that window uses the installed list. On false, name and
// version keep what they held.
bool CaptureWindow::getDriverDescription(int index, std::string& name, std::string& version)
{
    const DriverEntry* entry = DriverList::installed()->at(index);
    if (!entry)
        return false;
    name = entry->name;
    version = entry->version;
    return true;
}

// Refusals name their reason, so a caller's message can say why (lastErrorText).
bool CaptureWindow::refuseWhileCapturing()
{
    if (m_capturing)
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "A capture is running."));
    return m_capturing;
}

bool CaptureWindow::refuseWithoutDriver()
{
    if (!m_driver)
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No capture driver is connected."));
    return !m_driver;
}

// --- Connection

bool CaptureWindow::driverConnect(int index)
{
    if (refuseWhileCapturing())
        return false;
    // The old driver is let go before the index is looked at, so a connect that fails, even for an
    // index outside the list, leaves the window with no driver.
    if (m_driver)
        driverDisconnect();
    const DriverEntry* entry = m_drivers->at(index);
    if (!entry) {
        m_errorText
            = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "There is no capture driver %1."), std::to_string(index));
        return false;
    }
    auto driver = entry->open(*m_clock);
    const platform::Status connected = driver
        ? driver->connect()
        : platform::Status(
            platform::Code::NotFound, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The driver cannot be opened.")));
    if (!connected.ok()) {
        m_errorText = connected.text();
        return false;
    }
    // The members change only after connect has succeeded; a driver that failed is destroyed with
    // the local pointer. watchDevice comes last because it reads the path from m_driver.
    m_driver = std::move(driver);
    m_driverIndex = index;
    DriverFeatures f = m_driver->features();
    m_caps = {};
    m_caps.wDeviceIndex = uint32_t(index);
    m_caps.fHasOverlay = f.hasOverlay;
    m_caps.fHasDlgVideoSource = f.hasDlgVideoSource;
    m_caps.fHasDlgVideoFormat = f.hasDlgVideoFormat;
    m_caps.fHasDlgVideoDisplay = f.hasDlgVideoDisplay;
    m_caps.fCaptureInitialized = 1;
    m_lastCaptureStatus = {};
    m_deviceGone = false;
    watchDevice();
    return true;
}

bool CaptureWindow::setCallbackOnDriverPresence(DriverPresenceCallback callback)
{
    m_onPresence = std::move(callback);
    return true;
}

// Needs m_driver, which markDeviceGone therefore keeps. Where the list has no entry at
// m_driverIndex, a general name stands in for the driver's own.
std::string CaptureWindow::deviceLabel() const
{
    const DriverEntry* entry = m_drivers->at(m_driverIndex);
    std::string name = entry ? entry->name : ui::localized(QT_TRANSLATE_NOOP("Vidolan", "video device"));
    return ui::localizedWith(
        QT_TRANSLATE_NOOP("Vidolan", "The video device %1 (%2)"), name, m_driver->devicePath().string());
}

// Gives the device's folder a watcher of its own when the list's watcher does not cover it: there
// is none, it reported an error, or the device lies in another folder. A driver without a device
// path gets no watcher.
void CaptureWindow::watchDevice()
{
    m_watcher.reset();
    const auto path = m_driver ? m_driver->devicePath() : std::filesystem::path();
    const bool listWatched
        = m_listWatcher && m_listWatcher->error().empty() && path.parent_path() == m_drivers->deviceFolder();
    if (!path.empty() && !listWatched)
        m_watcher = std::make_unique<DeviceWatcher>(path.parent_path(), [this] { deviceNodesChanged(); });
}

void CaptureWindow::refreshDriverList()
{
    if (m_drivers->deviceFolder().empty())
        return;
    // The list is replaced, not changed, so whoever shares the old one can go on reading it. The
    // installed list is compared with the old m_drivers, so that test has to come before the
    // assignment below. m_driverIndex stays as it is and is looked up in the new list from now on.
    auto fresh = std::make_shared<const DriverList>(m_drivers->refreshed());
    // The program's list follows, unless someone has put another in its place meanwhile.
    if (m_followsInstalledList && DriverList::installed() == m_drivers)
        DriverList::install(fresh);
    m_drivers = std::move(fresh);
}

// Runs on a change in a watched folder, whichever device it concerns. A driver thought to be
// present is asked whether its device has gone; one already marked gone gets a new round of
// reconnect tries. During a capture a loss is not acted on here, since the loop is using the
// driver; reportCaptureEnd asks again afterwards.
void CaptureWindow::deviceNodesChanged()
{
    refreshDriverList();
    if (!m_driver)
        return;
    if (!m_deviceGone) {
        if (!m_capturing && m_driver->gone())
            markDeviceGone();
        return;
    }
    m_reconnectTries = 0;
    tryReconnect();
}

// Puts the window into the unplugged state, once per loss. The order matters: the live flags are
// saved before they are cleared and the format is read before the driver disconnects, as
// tryReconnect restores both. The callbacks come last and find the new state complete.
void CaptureWindow::markDeviceGone()
{
    if (m_deviceGone || !m_driver)
        return;
    m_deviceGone = true;
    // The old value is kept in the sum because previewTick and reportCaptureEnd clear the two
    // flags before they call here and have saved them in m_liveBeforeGone themselves.
    m_liveBeforeGone = m_liveBeforeGone || m_previewOn || m_overlayOn;
    m_formatBeforeGone = m_driver->format();
    stopPreviewStream();
    m_previewOn = m_overlayOn = false;
    m_driver->disconnect();
    m_image = {};
    update();
    reportError(IDS_CAP_DRIVER_ERROR,
        ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "%1 was unplugged. It is connected again when it is plugged back in."),
            deviceLabel()));
    if (auto callback = m_onPresence)
        callback(this, false);
}

void CaptureWindow::tryReconnect()
{
    const DriverEntry* entry = m_drivers->at(m_driverIndex);
    if (!m_deviceGone || !entry || m_capturing)
        return;
    auto driver = entry->open(*m_clock);
    if (!driver || !std::filesystem::exists(driver->devicePath()) || !driver->connect().ok()) {
        // A node is made a moment before it may be opened (its permissions follow): try again for a while.
        if (++m_reconnectTries < 20)
            QTimer::singleShot(250, this, [this] { tryReconnect(); });
        return;
    }
    (void)driver->setFormat(m_formatBeforeGone); // the format it had, where it still offers it
    m_driver = std::move(driver);
    m_deviceGone = false;
    reportStatus(IDS_CAP_STAT_CAP_INIT, ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 is back."), deviceLabel()));
    if (m_liveBeforeGone) {
        m_liveBeforeGone = false;
        m_previewOn = true;
        startPreviewStream();
    }
    if (auto callback = m_onPresence)
        callback(this, true);
}

bool CaptureWindow::driverDisconnect()
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    stopPreviewStream();
    m_previewOn = m_overlayOn = false;
    m_driver->disconnect();
    m_driver.reset();
    m_watcher.reset();
    // A timer from tryReconnect may still be waiting. Clearing m_deviceGone makes it return at
    // once, so a driver the program has let go is not connected again behind its back.
    m_deviceGone = m_liveBeforeGone = false;
    m_driverIndex = -1;
    m_image = {};
    update();
    return true;
}

bool CaptureWindow::driverGetCaps(CAPDRIVERCAPS& caps) const
{
    if (!m_driver)
        return false;
    caps = m_caps;
    return true;
}

bool CaptureWindow::getStatus(CAPSTATUS& status) const
{
    if (!m_driver)
        return false;
    records::BITMAPINFOHEADER f = m_driver->format();
    // The counters come from the last capture's record, which is also the one handed to the
    // CaptureLoop; the fields below are then overwritten with the window's present state.
    status = m_lastCaptureStatus;
    status.uiImageWidth = uint32_t(f.biWidth);
    // A negative height marks a top-down picture, so -480 is reported as 480.
    status.uiImageHeight = uint32_t(f.biHeight < 0 ? -f.biHeight : f.biHeight);
    status.fLiveWindow = m_previewOn;
    status.fOverlayWindow = m_overlayOn;
    status.fScale = m_scale;
    status.fAudioHardware = 1;
    status.fCapFileExists = !files::isNullDevice(m_captureFile);
    status.fCapturingNow = m_capturing;
    status.dwReturn = uint32_t(m_errorId);
    status.wNumVideoAllocated = m_capturing ? m_videoBuffers : 0;
    return true;
}

// --- Live picture

bool CaptureWindow::overlay(bool on)
{
    // Overlay and preview exclude each other, and both are served by the same stream, which is
    // restarted here for the new mode's period. During a capture startPreviewStream does nothing,
    // so only the flags change, and they decide whether a stream starts when the capture ends. A
    // stream that fails to start is told through reportError; the result is still true.
    if (!m_driver || (on && !m_caps.fHasOverlay))
        return false;
    m_overlayOn = on;
    if (on)
        m_previewOn = false;
    if (m_overlayOn || m_previewOn)
        startPreviewStream();
    else
        stopPreviewStream();
    return true;
}

bool CaptureWindow::preview(bool on)
{
    if (!m_driver)
        return false;
    m_previewOn = on;
    if (on)
        m_overlayOn = false;
    if (m_overlayOn || m_previewOn)
        startPreviewStream();
    else
        stopPreviewStream();
    return true;
}

bool CaptureWindow::previewRate(uint32_t milliseconds)
{
    // A period of 0 is refused because the value paces both the driver and the timer. A running
    // stream is restarted, as the driver learns its period only when the stream starts; otherwise
    // the value waits for the next start.
    if (!m_driver || milliseconds == 0)
        return false;
    m_previewMillis = milliseconds;
    if (m_previewStreaming)
        startPreviewStream();
    return true;
}

bool CaptureWindow::previewScale(bool on)
{
    if (!m_driver)
        return false;
    m_scale = on;
    update();
    return true;
}

QImage CaptureWindow::previewImage() const
{
    return m_image;
}

namespace {

// An overlay device shows its picture at its own rate; the preview at the preview rate.
uint32_t previewPeriodMillis(bool overlay, uint32_t previewMillis)
{
    return overlay ? 33 : previewMillis;
}

// Until the first frame is there the driver is asked this often, so the picture appears as soon as the device
// has it rather than a preview period later.
constexpr int FirstPreviewPollMillis = 5;

} // namespace

// Also serves as a restart, since it stops a running stream first. During a capture it returns
// without a stream, because the CaptureLoop has the driver then.
void CaptureWindow::startPreviewStream()
{
    stopPreviewStream();
    if (!m_driver || m_capturing)
        return;
    const uint32_t period = previewPeriodMillis(m_overlayOn, m_previewMillis);
    // The driver takes its period in microseconds: a preview period of 66 ms is passed as 66000.
    // If the stream does not start, both live flags are cleared, so getStatus does not claim a
    // picture that is not running.
    if (const platform::Status started = m_driver->startStreaming(period * 1000, 2); !started.ok()) {
        reportError(IDS_CAP_DRIVER_ERROR, started.text());
        m_previewOn = m_overlayOn = false;
        return;
    }
    m_previewStreaming = true;
    m_previewTimer->start(std::min(int(period), FirstPreviewPollMillis));
}

void CaptureWindow::stopPreviewStream()
{
    if (m_previewTimer)
        m_previewTimer->stop();
    if (m_previewStreaming && m_driver)
        m_driver->stopStreaming();
    m_previewStreaming = false;
}

// Asks the driver for a frame without waiting and passes it on for conversion. A tick without a
// frame changes nothing, and an error ends the live picture.
void CaptureWindow::previewTick()
{
    if (!m_previewStreaming || !m_driver)
        return;
    // Take the newest frame there is without waiting; older ones are of no use to the screen.
    DriverFrame frame, newest;
    uint32_t dropped = 0;
    GrabResult r;
    bool have = false;
    // One tick takes at most one frame: the break leaves after the first, because another grab
    // would end the life of the data that newest points to. A plain copy of DriverFrame does not
    // extend that life; queuePreview copies the bytes.
    while ((r = m_driver->grab(frame, m_clock->nowMicros(), dropped)) == GrabResult::Frame) {
        newest = frame;
        have = true;
        break; // the frame's data is valid until the next grab
    }
    if (r == GrabResult::Error) {
        // Saved before the flags are cleared. markDeviceGone would otherwise find both flags off,
        // and the picture would not come back with the device.
        const bool live = m_previewOn || m_overlayOn;
        stopPreviewStream();
        m_previewOn = m_overlayOn = false;
        reportError(IDS_CAP_DRIVER_ERROR, m_driver->grabError());
        if (m_driver->gone()) {
            m_liveBeforeGone = live;
            markDeviceGone();
        }
        return;
    }
    if (have) {
        // The first frame ends the fast polling of startPreviewStream: from here on the timer
        // ticks at the real period. Setting the interval only when it differs keeps later ticks
        // from restarting the timer.
        const int period = int(previewPeriodMillis(m_overlayOn, m_previewMillis));
        if (m_previewTimer->interval() != period)
            m_previewTimer->setInterval(period);
        queuePreview(newest);
    }
}

// Converts a frame for the screen on a pool thread; a frame that comes while one is being converted is skipped.
void CaptureWindow::queuePreview(const DriverFrame& frame)
{
    // The exchange tests and claims the flag in one step. Whoever finds it set drops the frame, so
    // conversions cannot pile up when they take longer than a frame period.
    if (m_pump->busy.exchange(true))
        return;
    // The driver's data is valid only until the next grab, which may come before the pool thread
    // has read it, so the bytes are copied here. The format is copied too, since the driver may be
    // given another one meanwhile.
    auto bytes = std::make_shared<std::vector<uint8_t>>(frame.data, frame.data + frame.bytes);
    records::BITMAPINFOHEADER format = m_driver->format();
    QPointer<CaptureWindow> self(this);
    auto pump = m_pump;
    // The pool thread must not touch the window, which can be destroyed at any moment on the UI
    // thread. It therefore posts to qApp, and self is tested and used only there. The flag is
    // cleared before the image is posted, so the next frame can be converted while this one waits
    // in the event queue.
    QThreadPool::globalInstance()->start([self, pump, bytes, format] {
        QImage image = frameToImage(format, bytes->data(), uint32_t(bytes->size()));
        pump->busy = false;
        if (!image.isNull())
            QMetaObject::invokeMethod(
                qApp,
                [self, image] {
                    if (self)
                        self->showPreviewImage(image);
                },
                Qt::QueuedConnection);
    });
}

void CaptureWindow::showPreviewImage(QImage image)
{
    // A conversion can finish after the live picture was switched off or the device lost, and its
    // image would bring an old picture back; it is dropped. During a capture m_previewStreaming is
    // false although frames still come from the loop, so the live flags decide instead.
    if (!m_previewStreaming && !(m_capturing && (m_previewOn || m_overlayOn)))
        return;
    m_image = std::move(image);
    update();
}

void CaptureWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::TraceStartup("window painted");
    if (!m_image.isNull())
        ui::TraceStartup("first preview frame painted");
    if (m_image.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Scaling stretches the image to the widget's rectangle and does not keep its proportions.
    // Without it the image is drawn at its own size from the top left corner, with black where it
    // does not reach.
    if (m_scale) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), m_image);
        return;
    }
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, m_image);
}

// --- Dialogs

namespace {

// A driver's settings as a modal dialog of the dialog framework: one labelled control per setting, ids from
// FirstSettingId in the settings' order, then OK and Cancel.
class DriverSettingsDialog final : public ui::Dialog {
public:
    static constexpr int FirstSettingId = 1000;

    static constexpr int NoteId = 999; // a line below the settings, when the driver has something to say

    // The base class is initialised before the members, so makeTemplate reads the settings before
    // they are moved into m_settings. m_values starts with the driver's present values, one for
    // each setting in the same order, which is the order applyDialogSettings gets them in.
    DriverSettingsDialog(const char* caption, std::vector<DriverSetting> settings, const std::string& note = {})
        : ui::Dialog(makeTemplate(caption, settings, note))
        , m_settings(std::move(settings))
    {
        for (const auto& s : m_settings)
            m_values.push_back(s.value);
    }

    const std::vector<int>& values() const { return m_values; }

protected:
    // Moves the values both ways between m_values and the controls, finding each control by
    // FirstSettingId plus its index. A typed number is limited only when saving: 300 in a field
    // from 0 to 255 becomes 255, without a message.
    void DoDataExchange(ui::DataExchange& dx) override
    {
        for (size_t i = 0; i < m_settings.size(); ++i) {
            int id = FirstSettingId + int(i);
            const auto& s = m_settings[i];
            switch (s.kind) {
            case DriverSetting::Kind::Choice:
                dx.comboIndex(id, m_values[i]);
                break;
            case DriverSetting::Kind::Range:
                dx.text(id, m_values[i]);
                if (dx.saving())
                    m_values[i] = std::clamp(m_values[i], s.minimum, s.maximum);
                break;
            case DriverSetting::Kind::Check:
                dx.check(id, m_values[i]);
                break;
            }
        }
    }

private:
    static ui::DialogTemplate makeTemplate(
        const char* caption, const std::vector<DriverSetting>& settings, const std::string& note)
    {
        ui::DialogTemplate t;
        t.caption = caption;
        t.cx = 210;
        int y = 7;
        // Each setting takes a row of 18 units. Three settings stand at 7, 25 and 43 and leave y
        // at 61; a note goes to 63 and moves y to 83, so the buttons stand at 87 and the dialog is
        // 108 high. The ids must follow the index, as DoDataExchange works them out the same way.
        for (size_t i = 0; i < settings.size(); ++i, y += 18) {
            const auto& s = settings[i];
            int id = FirstSettingId + int(i);
            std::string label = s.label;
            if (s.kind == DriverSetting::Kind::Range)
                label = ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 (%2 to %3)"), ui::localized(s.label.c_str()),
                    std::to_string(s.minimum), std::to_string(s.maximum));
            if (s.kind == DriverSetting::Kind::Check) {
                // A check box carries its label itself, so no static text is added. The continue
                // still passes through the loop's y += 18.
                t.controls.push_back({ id, ui::ControlKind::CheckBox, s.label, 7, y, 196, 12, ui::TabStop, {} });
                continue;
            }
            t.controls.push_back({ ui::StaticId, ui::ControlKind::Static, label, 7, y + 2, 90, 9, ui::AlignLeft, {} });
            if (s.kind == DriverSetting::Kind::Choice)
                t.controls.push_back(
                    { id, ui::ControlKind::DropDownList, "", 100, y, 103, 100, ui::TabStop | ui::VScroll, s.choices });
            else
                t.controls.push_back(
                    { id, ui::ControlKind::Edit, "", 100, y, 103, 12, ui::TabStop | ui::AutoHScroll, {} });
        }
        if (!note.empty()) {
            t.controls.push_back({ NoteId, ui::ControlKind::Static, note, 7, y + 2, 196, 18, ui::AlignLeft, {} });
            y += 22;
        }
        t.controls.push_back({ ui::IDOK, ui::ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 99, y + 4,
            50, 14, ui::TabStop, {} });
        t.controls.push_back({ ui::IDCANCEL, ui::ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 153,
            y + 4, 50, 14, ui::TabStop, {} });
        t.cy = y + 25;
        return t;
    }

    std::vector<DriverSetting> m_settings;
    std::vector<int> m_values;
};

} // namespace

// Shows the driver's settings of one kind and applies them on OK. False means no dialog was shown:
// no driver, a capture running, the device gone, or no settings of that kind. Cancel gives true,
// and so do values the driver refuses, which are told through reportError.
bool CaptureWindow::runDriverDialog(DriverDialog kind, const char* caption)
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    // The device is asked directly, since it may be gone without the watcher having reported it
    // yet. markDeviceGone does nothing when the loss is already known, so the message below is
    // given again for each attempt.
    if (m_deviceGone || m_driver->gone()) {
        markDeviceGone();
        const std::string text = ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "%1 is unplugged: its %2 settings can be changed once it is plugged back in."),
            deviceLabel(), ui::localized(caption));
        reportError(IDS_CAP_DRIVER_ERROR, text);
        // Without an error callback nobody would show the text, so the window opens a box itself.
        if (!m_onError)
            ui::MessageBox(parentWidget(), text, caption, ui::MsgIcon::Exclamation);
        return false;
    }
    auto settings = m_driver->dialogSettings(kind);
    if (settings.empty())
        return false;
    const uint32_t requested = m_parms.dwRequestMicroSecPerFrame ? m_parms.dwRequestMicroSecPerFrame : 66667;
    DriverSettingsDialog dialog(
        caption, settings, kind == DriverDialog::Format ? m_driver->frameRateNote(requested) : std::string());
    if (dialog.DoModal() != ui::IDOK)
        return true;
    // Read after the dialog has closed, because the live picture goes on behind it and may have
    // stopped meanwhile. The stream is paused while the settings are applied and started again
    // even if the driver refused them.
    bool streaming = m_previewStreaming;
    stopPreviewStream();
    if (const platform::Status applied = m_driver->applyDialogSettings(kind, dialog.values()); !applied.ok())
        reportError(IDS_CAP_BAD_PARAMETER, applied.text());
    if (streaming)
        startPreviewStream();
    return true;
}

bool CaptureWindow::dlgVideoSource()
{
    return runDriverDialog(DriverDialog::Source, QT_TRANSLATE_NOOP("Vidolan", "Video Source"));
}
bool CaptureWindow::dlgVideoFormat()
{
    return runDriverDialog(DriverDialog::Format, QT_TRANSLATE_NOOP("Vidolan", "Video Format"));
}
bool CaptureWindow::dlgVideoDisplay()
{
    return runDriverDialog(DriverDialog::Display, QT_TRANSLATE_NOOP("Vidolan", "Video Display"));
}
bool CaptureWindow::dlgVideoCompression()
{
    // The same settings as in dlgVideoFormat, under another caption.
    return runDriverDialog(DriverDialog::Format, QT_TRANSLATE_NOOP("Vidolan", "Video Compression"));
}

// --- Formats

uint32_t CaptureWindow::videoFormatBytes() const
{
    return sizeof(records::BITMAPINFOHEADER);
}

uint32_t CaptureWindow::getVideoFormatSize() const
{
    return m_driver ? videoFormatBytes() : 0;
}

// Copies as much of the header as fits and returns the number of bytes written: a shorter buffer
// gets the first part, a longer one just the header. Without a driver, a buffer or a size the
// result is 0.
uint32_t CaptureWindow::getVideoFormat(void* format, uint32_t size) const
{
    if (!m_driver || !format || size == 0)
        return 0;
    records::BITMAPINFOHEADER f = m_driver->format();
    uint32_t n = std::min<uint32_t>(size, sizeof f);
    std::memcpy(format, &f, n);
    return n;
}

bool CaptureWindow::setVideoFormat(const void* format, uint32_t size)
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    if (!format || size < sizeof(records::BITMAPINFOHEADER)) {
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The video format is too short."));
        return false;
    }
    // Only the header is read from the caller's block; anything behind it is ignored. Copying it
    // out also means the caller's pointer need not be aligned.
    records::BITMAPINFOHEADER f;
    std::memcpy(&f, format, sizeof f);
    bool streaming = m_previewStreaming;
    stopPreviewStream();
    const platform::Status set = m_driver->setFormat(f);
    if (!set.ok())
        m_errorText = set.text();
    // The stream comes back after a refusal as well, so a wrong format does not cost the user the
    // live picture.
    if (streaming)
        startPreviewStream();
    return set.ok();
}

std::vector<VideoFormatOffer> CaptureWindow::videoFormatOffers() const
{
    return m_driver ? m_driver->formatOffers() : std::vector<VideoFormatOffer> {};
}

bool CaptureWindow::setVideoFormatOffer(const VideoFormatOffer& offer)
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    bool streaming = m_previewStreaming;
    stopPreviewStream();
    const platform::Status set = m_driver->setFormatOffer(offer);
    const bool ok = set.ok();
    if (!ok)
        m_errorText = set.text();
    if (streaming)
        startPreviewStream();
    return ok;
}

std::filesystem::path CaptureWindow::driverDevicePath() const
{
    return m_driver ? m_driver->devicePath() : std::filesystem::path {};
}

uint32_t CaptureWindow::getAudioFormat(void* format, uint32_t size) const
{
    // A null buffer asks for the size needed, so a caller can allocate first and call again.
    if (!format)
        return sizeof m_audioFormat;
    uint32_t n = std::min<uint32_t>(size, sizeof m_audioFormat);
    std::memcpy(format, &m_audioFormat, n);
    return n;
}

bool CaptureWindow::setAudioFormat(const void* format, uint32_t size)
{
    if (refuseWhileCapturing())
        return false;
    if (!format || size < 16) {
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The audio format is too short."));
        return false;
    }
    records::WAVEFORMATEX f {};
    std::memcpy(&f, format, std::min<uint32_t>(size, sizeof f));
    // The 16 bytes before cbSize are enough for plain PCM. From a shorter block cbSize is missing
    // or only partly copied, so it is set to 0 and not read from what happened to arrive.
    if (size < sizeof f)
        f.cbSize = 0;
    if (f.cbSize != 0 || !audio::validatePcmFormat(f).empty())
        return false;
    m_audioFormat = f;
    return true;
}

// --- Setup

bool CaptureWindow::captureSetSetup(const CAPTUREPARMS& parms)
{
    // captureSequence works from its own copy of the parameters, while eventFilter reads the abort
    // key and mouse settings from m_parms. Refusing a change during a capture keeps the two alike.
    if (refuseWhileCapturing())
        return false;
    m_parms = parms;
    return true;
}

bool CaptureWindow::fileSetCaptureFile(const std::string& path)
{
    if (refuseWhileCapturing())
        return false;
    // The path is translated here only to find out whether it can be. The program's own form is
    // stored and translated again at each use.
    platform::Result<files::HostPath> host = m_drives->hostPath(path);
    if (!host.ok()) {
        m_errorText = host.error();
        return false;
    }
    m_captureFile = path;
    return true;
}

bool CaptureWindow::fileAlloc(uint32_t bytes)
{
    if (refuseWhileCapturing())
        return false;
    platform::Result<files::HostPath> host = m_drives->hostPath(m_captureFile);
    if (!host.ok() || host->nullDevice) {
        reportError(IDS_CAP_FILE_ALLOC,
            host.ok() ? ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No capture file is set to allocate space for."))
                      : host.error());
        return false;
    }
    // The file is opened without O_TRUNC, so what an existing file holds is kept. With 0 bytes the
    // file is merely created if it is not there.
    int fd = ::open(host->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && bytes > 0) {
        // posix_fallocate returns its error number and does not set errno. It never shortens a
        // file, so a request below the present size leaves the length alone. A failing close
        // counts only when the allocation itself went well, so the first cause is the one
        // reported.
        error = ::posix_fallocate(fd, 0, off_t(bytes));
        if (::close(fd) != 0 && !error)
            error = errno;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (error) {
        reportError(IDS_CAP_FILE_ALLOC,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot set aside %1 bytes for %2: %3."),
                std::to_string(bytes), m_captureFile, std::strerror(error)));
        return false;
    }
    return true;
}

// --- Callbacks

bool CaptureWindow::setCallbackOnError(ErrorCallback callback)
{
    m_onError = std::move(callback);
    return true;
}

bool CaptureWindow::setCallbackOnStatus(StatusCallback callback)
{
    m_onStatus = std::move(callback);
    return true;
}

bool CaptureWindow::setCallbackOnVideoStream(VideoStreamCallback callback)
{
    m_onVideo = std::move(callback);
    return true;
}

bool CaptureWindow::setCallbackOnWaveStream(WaveStreamCallback callback)
{
    m_onWave = std::move(callback);
    return true;
}

void CaptureWindow::reportError(int id, const std::string& text)
{
    // Both members are set before the callback runs, so a callback that asks getStatus already
    // finds the id in dwReturn. The refusals elsewhere set only the text and leave the id as it
    // was.
    m_errorId = id;
    m_errorText = text;
    if (m_onError) {
        auto callback = m_onError; // the callback may replace itself
        callback(this, id, text.c_str());
    }
}

void CaptureWindow::reportStatus(int id, const std::string& text)
{
    if (m_onStatus) {
        auto callback = m_onStatus;
        callback(this, id, text.c_str());
    }
}

// --- Hot keys

bool CaptureWindow::registerHotKey(int id, uint32_t modifiers, uint32_t virtualKey)
{
    // The key is checked before the old entry is removed, so a refused key leaves an earlier
    // registration of the same id in place. An accepted one replaces it, which keeps the ids
    // unique. An entry takes effect in eventFilter, where it lets the abort key work together with
    // modifiers.
    if (qtKeyOf(virtualKey) < 0)
        return false;
    unregisterHotKey(id);
    m_hotKeys.push_back({ id, modifiers, virtualKey });
    return true;
}

bool CaptureWindow::unregisterHotKey(int id)
{
    auto it = std::find_if(m_hotKeys.begin(), m_hotKeys.end(), [id](const HotKey& k) { return k.id == id; });
    if (it == m_hotKeys.end())
        return false;
    m_hotKeys.erase(it);
    return true;
}

bool CaptureWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application for the length of a recording, so it sees events for the
    // program's other objects too. The stop keys and buttons are tested before the event is passed
    // on or swallowed, so they work whichever widget the input was meant for.
    if (!m_capturing || !isUserInput(event->type()))
        return QWidget::eventFilter(watched, event);
    // A box or dialog that a callback opens during the capture (an error report) takes its input as usual.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_modalAtStart)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && m_parms.vKeyAbort) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly. With Escape as abort key and a hot key for it with
        // Control (2), both Escape and Control+Escape stop the capture, while Shift+Escape (4)
        // does not.
        uint32_t mods = modifiersOf(key->modifiers());
        // The abort key counts when it is this window's hot key (with its modifiers) or pressed on its own.
        bool hot = std::any_of(m_hotKeys.begin(), m_hotKeys.end(),
            [&](const HotKey& k) { return k.key == m_parms.vKeyAbort && k.modifiers == mods; });
        if (key->key() == qtKeyOf(m_parms.vKeyAbort) && (hot || mods == 0))
            m_stopRequested = true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if ((mouse->button() == Qt::RightButton && m_parms.fAbortRightMouse)
            || (mouse->button() == Qt::LeftButton && m_parms.fAbortLeftMouse))
            m_stopRequested = true;
    }
    // An object that carries the property, or has an ancestor that does, still gets its input. The
    // walk up the parents lets one mark on a container cover the controls inside it.
    for (QObject* o = watched; o; o = o->parent())
        if (o->property(StopsCaptureProperty).toBool())
            return QWidget::eventFilter(watched, event);
    return true; // no menu, button or shortcut reacts while recording
}

// --- Capture

bool CaptureWindow::captureStop()
{
    if (!m_capturing) {
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No capture is running."));
        return false;
    }
    // This only asks for the stop: the recording ends when the loop next looks at
    // hooks.stopRequested, so it is still running when this returns.
    m_stopRequested = true;
    return true;
}

// Frames the driver may hold for the capture: enough to ride out half a second in which the capture thread is
// held up (a file switch, a disk catching up), and at least as many as asked for, as long as they take at most
// 256 MiB: the count asked for is the default's 32 at any size, which at 3840x2160 would be 800 MB of frames.
// A fixed count covers a different time at every rate: 32 frames are a second at 30 fps but 0.27 s at 120.
uint32_t CaptureWindow::videoBufferCount(
    uint32_t requested, uint32_t microSecPerFrame, const records::BITMAPINFOHEADER& f)
{
    // A format may leave biSizeImage at 0, and then the size follows from its dimensions: 640x480
    // at 24 bits is 921600 bytes. The multiplication is done in 64 bits so that large pictures do
    // not overflow, and fewer than 8 bits per pixel count as 8.
    const uint64_t frameBytes = f.biSizeImage ? f.biSizeImage
                                              : uint64_t(std::abs(int64_t(f.biWidth)))
            * uint64_t(std::abs(int64_t(f.biHeight))) * std::max<uint16_t>(f.biBitCount, 8) / 8;
    // Rounded up: a period of 33333 microseconds gives 16 frames, one of 8333 gives 61.
    const uint64_t halfSecond = (500000 + microSecPerFrame - 1) / std::max<uint32_t>(microSecPerFrame, 1);
    const uint64_t affordable = std::max<uint64_t>((256ull << 20) / std::max<uint64_t>(frameBytes, 1), 1);
    // The memory limit has the last word over both wishes. With 32 requested, 3840x2160 at 24 bits
    // takes 24883200 bytes a frame, so 10 fit and 10 is the result. Both sides are at least 1, so
    // there is at least one buffer even for a frame larger than the limit.
    return uint32_t(std::min(std::max<uint64_t>({ requested, halfSecond, 1 }), affordable));
}

// While a recording runs: input goes to the window's filter, and the window says it is capturing.
class CaptureWindow::CapturingScope {
public:
    explicit CapturingScope(CaptureWindow& window)
        : m_window(window)
    {
        m_window.m_capturing = true;
        m_window.m_stopRequested = false;
        // Lets eventFilter tell a dialog that was already open, whose input is held back like the
        // rest, from one opened during the recording, which stays usable.
        m_window.m_modalAtStart = QApplication::activeModalWidget();
        qApp->installEventFilter(&m_window);
    }
    ~CapturingScope()
    {
        qApp->removeEventFilter(&m_window);
        m_window.m_capturing = false;
        m_window.m_stopRequested = false;
    }
    CapturingScope(const CapturingScope&) = delete;
    CapturingScope& operator=(const CapturingScope&) = delete;

private:
    CaptureWindow& m_window;
};

namespace {

// The streams of the window's own capture file.
struct CaptureFile {
    // Declared before the streams, so it is destroyed after them.
    std::unique_ptr<avifile::File> file;
    avifile::Stream video;
    avifile::Stream audio; // invalid without sound
};

// Creates the capture file at `path` with a video stream of `videoFormat` at one frame every `period`
// microseconds and, with `wave`, an audio stream of `waveFormat`.
platform::Result<CaptureFile> createCaptureFile(const std::filesystem::path& path, const std::string& name,
    uint32_t period, const records::BITMAPINFOHEADER& videoFormat, const audio::WaveInput* wave,
    const records::WAVEFORMATEX& waveFormat, const avifile::WriterOptions& options = {})
{
    platform::Result<std::unique_ptr<avifile::File>> opened = avifile::File::open(path, avifile::Mode::Create, options);
    if (!opened)
        return opened.status();
    CaptureFile out;
    out.file = std::move(opened).value();
    records::AVISTREAMINFO vi {};
    vi.fccType = records::streamtypeVIDEO;
    // Uncompressed pictures get the usual "DIB " handler; for others the compression code names
    // the handler as well.
    vi.fccHandler
        = videoFormat.biCompression == records::BI_RGB ? records::makeFourCC("DIB ") : videoFormat.biCompression;
    const avifile::StreamRate rate = avifile::streamRateForPeriod(period);
    vi.dwScale = rate.scale;
    vi.dwRate = rate.rate;
    vi.dwSuggestedBufferSize = videoFormat.biSizeImage;
    vi.rcFrame = { 0, 0, videoFormat.biWidth, videoFormat.biHeight };
    platform::Result<avifile::Stream> vs = out.file->createStream(vi);
    // The tests are chained, so setFormat is tried only on a stream that was created. A failure
    // here or in the sound stream falls through to the one error below, and the file and its
    // streams are dropped with out.
    bool ok = vs.ok() && vs->setFormat(0, &videoFormat, int32_t(sizeof videoFormat)).ok();
    if (ok && wave) {
        out.video = *vs;
        records::AVISTREAMINFO ai {};
        ai.fccType = records::streamtypeAUDIO;
        // Rate divided by scale is the number of sample blocks a second: 16-bit stereo at 44100 Hz
        // gives 176400 / 4 = 44100. The input must be open by now, as its buffer size goes into
        // the header.
        ai.dwScale = waveFormat.nBlockAlign;
        ai.dwRate = waveFormat.nAvgBytesPerSec;
        ai.dwSampleSize = waveFormat.nBlockAlign;
        ai.dwSuggestedBufferSize = wave->bufferBytes();
        platform::Result<avifile::Stream> as = out.file->createStream(ai);
        ok = as.ok() && as->setFormat(0, &waveFormat, int32_t(sizeof waveFormat)).ok();
        if (ok)
            out.audio = *as;
    } else if (ok) {
        out.video = *vs;
    }
    if (!ok)
        return platform::Status(platform::Code::IoError,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot write the capture file %1."), name));
    return out;
}

} // namespace

// Writes a capture file that has the video stream and its format but no frames. The capture file
// "nul" needs no header and counts as success.
bool CaptureWindow::captureFileHeader()
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    if (m_parms.fCaptureAudio) {
        // The sound stream's header needs the opened input's buffers: only a capture gives it.
        m_errorText = ui::localized(QT_TRANSLATE_NOOP("Vidolan", "A capture with sound is needed for its header."));
        return false;
    }
    platform::Result<files::HostPath> host = m_drives->hostPath(m_captureFile);
    if (!host.ok()) {
        reportError(IDS_CAP_CANT_OPEN_FILE, host.error());
        return false;
    }
    if (host->nullDevice)
        return true;
    // A requested period of 0 stands for 66667 microseconds, about 15 frames a second, as it does
    // in captureSequence.
    const uint32_t period = m_parms.dwRequestMicroSecPerFrame ? m_parms.dwRequestMicroSecPerFrame : 66667;
    // No data follows the header: setting up direct writes (buffers, a reservation on the disk) would only
    // delay the recording.
    avifile::WriterOptions options;
    options.directWrites = false;
    platform::Result<CaptureFile> created
        = createCaptureFile(host->path, m_captureFile, period, m_driver->format(), nullptr, {}, options);
    if (!created) {
        reportError(IDS_CAP_CANT_OPEN_FILE, created.error());
        return false;
    }
    // The stream is let go before the file is completed. The file's release is called by hand
    // because its status tells whether the header reached the disk.
    created->video.release();
    if (const platform::Status completed = created->file->release(); !completed.ok()) {
        reportError(IDS_CAP_CANT_OPEN_FILE,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Completing the capture file %1 failed: %2."), m_captureFile,
                completed.text()));
        return false;
    }
    return true;
}

// Records until the loop ends and returns only then. False means no recording took place; true
// means it ran, and errors on the way or at the end are told through reportError. Path, sound and
// file are settled while the preview still runs, so a failure in one of them leaves the live
// picture untouched.
bool CaptureWindow::captureSequence()
{
    if (refuseWithoutDriver() || refuseWhileCapturing())
        return false;
    const CAPTUREPARMS parms = m_parms;
    const uint32_t period = parms.dwRequestMicroSecPerFrame ? parms.dwRequestMicroSecPerFrame : 66667;
    const records::BITMAPINFOHEADER videoFormat = m_driver->format();

    // The window's own file: a real path gets an AVI file, "nul" nothing.
    platform::Result<files::HostPath> host = m_drives->hostPath(m_captureFile);
    if (!host.ok()) {
        reportError(IDS_CAP_CANT_OPEN_FILE, host.error());
        return false;
    }
    std::unique_ptr<audio::WaveInput> wave;
    const records::WAVEFORMATEX waveFormat = m_audioFormat;
    // Cleared first, so a capture without sound does not keep the name of the last input. The
    // input is opened before the file is created: the sound stream needs its buffer size, and an
    // input that fails leaves no new file behind.
    m_soundInput.clear();
    if (parms.fCaptureAudio && !openCaptureSound(parms, wave))
        return false;
    CaptureFile file;
    if (!host->nullDevice) {
        platform::Result<CaptureFile> created
            = createCaptureFile(host->path, m_captureFile, period, videoFormat, wave.get(), waveFormat);
        if (!created) {
            reportError(IDS_CAP_CANT_OPEN_FILE, created.error());
            return false;
        }
        file = std::move(created).value();
    }

    // The preview and the loop use the same driver, so the preview's stream has to end before the
    // loop starts its own.
    stopPreviewStream();
    reportStatus(IDS_CAP_STAT_CAP_INIT, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Capture initialising.")));
    m_videoBuffers = videoBufferCount(parms.wNumVideoRequested, period, videoFormat);

    CaptureLoopInputs in;
    // The loop gets plain pointers. They hold because wave is declared before the loop and
    // destroyed after it, and because connecting, disconnecting and reconnecting are refused while
    // m_capturing is set.
    in.driver = m_driver.get();
    in.wave = wave.get();
    in.clock = m_clock;
    in.parms = parms;
    in.periodMicros = period;
    in.videoBuffers = m_videoBuffers;
    in.waveFormat = waveFormat;
    in.videoStream = file.video;
    in.audioStream = file.audio;
    // The live picture goes on during the capture, drawn at most at the screen's rate: a faster capture would
    // spend its time converting pictures nobody sees.
    in.livePicture = m_previewOn || m_overlayOn;
    // A screen that is missing or reports less than 1 Hz counts as 60 Hz, which gives a period of
    // 16666 microseconds and avoids a division by zero.
    const double screenHz = screen() && screen()->refreshRate() >= 1 ? screen()->refreshRate() : 60.0;
    in.screenPeriod = std::chrono::microseconds(int64_t(1e6 / screenHz));
    in.fileName = m_captureFile;
    CaptureLoop loop(std::move(in), captureHooks(), m_lastCaptureStatus);
    if (!loop.start()) {
        if (m_previewOn || m_overlayOn)
            startPreviewStream();
        return false;
    }

    {
        // No menu command runs while the recording holds this thread, whichever route it comes by; the event
        // filter and the capturing flag end with the recording however it ends.
        ui::CommandHold commandHold;
        CapturingScope capturing(*this);
        // Sent after CapturingScope has cleared m_stopRequested, so a callback that calls
        // captureStop right here is not forgotten.
        reportStatus(IDS_CAP_BEGIN, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Capture Start")));
        loop.run();
        loop.finish();
    }
    // The file is completed before IDS_CAP_END goes out, so a callback that reads the capture at
    // that point finds it closed. The capturing flag is already off, so the callback may also
    // change settings again.
    if (file.file)
        if (const platform::Status completed = file.file->release(); !completed.ok())
            reportError(IDS_CAP_CANT_OPEN_FILE,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Completing the capture file %1 failed: %2."),
                    m_captureFile, completed.text()));
    reportCaptureEnd(parms, loop.delivered(), loop.driverFailed());
    return true;
}

// Makes and opens a new input for this capture and leaves it in wave. At least one buffer is asked
// for, even when the parameters say 0. The input's name is kept in m_soundInput once it is open.
bool CaptureWindow::openCaptureSound(const CAPTUREPARMS& parms, std::unique_ptr<audio::WaveInput>& wave)
{
    wave = m_waveInputFactory(*m_clock);
    const platform::Status opened = wave
        ? wave->open(m_audioFormat, parms.dwAudioBufferSize, std::max(parms.wNumAudioRequested, 1u))
        : platform::Status(
            platform::Code::NotFound, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No audio input is available.")));
    if (!opened.ok()) {
        reportError(IDS_CAP_NO_AUDIO, opened.text());
        return false;
    }
    m_soundInput = wave->name();
    reportStatus(IDS_CAP_STAT_CAP_INIT,
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Recording sound from %1."), wave->name()));
    return true;
}

CaptureLoopHooks CaptureWindow::captureHooks()
{
    // The hooks hold this and are used by a loop that lives inside captureSequence. Each stream
    // callback is looked up when a buffer arrives, so one set during the capture applies from the
    // next buffer, and the local copy lets a callback replace itself while it runs.
    CaptureLoopHooks hooks;
    hooks.video = [this](VIDEOHDR& hdr) {
        if (auto callback = m_onVideo)
            callback(this, &hdr);
    };
    hooks.wave = [this](WAVEHDR& hdr) {
        if (auto callback = m_onWave)
            callback(this, &hdr);
    };
    hooks.error = [this](int id, const std::string& text) { reportError(id, text); };
    hooks.status = [this](int id, const std::string& text) { reportStatus(id, text); };
    hooks.preview = [this](const DriverFrame& frame) { queuePreview(frame); };
    // Read again each time the loop asks. The flag can change during keepAlive, because
    // processEvents runs eventFilter, timers and posted calls inside the recording; methods
    // reached that way have to look at m_capturing before they touch the driver.
    hooks.stopRequested = [this] { return m_stopRequested; };
    // Keep the program's windows painted and its timers running; input only reaches eventFilter.
    hooks.keepAlive = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    return hooks;
}

// What an ended capture says (too many dropped frames, the counts), and the live picture back where it was.
void CaptureWindow::reportCaptureEnd(const CAPTUREPARMS& parms, uint32_t delivered, bool driverFailed)
{
    const CAPSTATUS& status = m_lastCaptureStatus;
    uint32_t slotCount = status.dwCurrentVideoFrame, droppedTotal = status.dwCurrentVideoFramesDropped;
    // Compared as products in 64 bits, so nothing is rounded or overflows. With a limit of 10
    // percent and 200 frames, 20 dropped make 2000 against 2000 and pass, while 21 are reported as
    // 10.5%. An empty capture is skipped, which also keeps the division below from having 0 under
    // it.
    if (slotCount > 0 && uint64_t(droppedTotal) * 100 > uint64_t(slotCount) * parms.wPercentDropForError) {
        reportError(IDS_CAP_TOO_MANY_DROPPED,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 of %2 frames (%3%) were dropped."),
                std::to_string(droppedTotal), std::to_string(slotCount),
                ui::printed("%.1f", 100.0 * droppedTotal / slotCount)));
    }
    reportStatus(IDS_CAP_END, captureProgressText(delivered, droppedTotal, status.dwCurrentTimeElapsedMS));
    // The watcher's word that the device went is not acted on while a capture holds it, and a capture that
    // ended first (its limit, a stop) never saw a frame fail: so ask the device itself either way.
    const bool gone = m_driver->gone();
    if (driverFailed || gone) {
        // Saved before the flags are cleared, so markDeviceGone can keep it for the reconnect. A
        // driver that failed although its device is still there also loses its live picture, and
        // the restart below is then skipped.
        m_liveBeforeGone = m_previewOn || m_overlayOn;
        m_previewOn = m_overlayOn = false;
        if (gone)
            markDeviceGone();
    }
    if (m_previewOn || m_overlayOn)
        startPreviewStream();
}

} // namespace capwin
