/*
 * Sets up, runs and tears down the main window. The constructor binds the menu commands to their
 * handlers; OnInitDialog then resets the shared option, session and compressor state, builds the
 * capture window and status line, and fills the capture parameters. Only after that does a worker
 * thread start on the driver connection, since it works on this same object. The UI thread and the
 * worker share the driver table, and m_connectWorkers tells the UI side when no worker is left.
 * OnDestroy releases the compressor, the driver and the hot key.
 */
#include "app/CaptureDlg.h"

#include "app/AboutDlg.h"
#include "app/ConnectDriver.h"
#include "app/DriverDlg.h"
#include "app/StatusLine.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/OptionsDlg.h"
#include "config/SessionDlg.h"
#include "config/SessionTable.h"
#include "platform/codec/Manager.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Threads.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <filesystem>

namespace app {

codec::COMPVARS compVars;

namespace {

const char* const ProductVersion = "Vidolan v3.0 Pro";

std::filesystem::path InstalledDocDirectory()
{
    // Where the install put the help documents, seen from the program's own folder, so a copy installed
    // under any prefix finds its own.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / VIDOLAN_DOC_DIR_FROM_BIN;
}

} // namespace

CCaptureDlg::CCaptureDlg()
    : ui::Dialog(res::IDD_VIDOLAN_DIALOG)
    , m_hIcon(ui::Resources::icon(res::IDR_MAINFRAME))
{
    // applicationDirPath needs a QCoreApplication, so one must exist before this dialog is
    // constructed.
    m_docDirectory = InstalledDocDirectory();
    registerCommands();
}

CCaptureDlg::~CCaptureDlg() = default;

void CCaptureDlg::registerCommands()
{
    onCommand(res::ID_EXIT, [this] { OnExit(); });
    onCommand(res::ID_FILE_LOAD_SETTINGS, [this] { OnLoadSettings(); });
    onCommand(res::ID_FILE_SAVE_SETTINGS, [this] { OnSaveSettings(); });
    onCommand(res::ID_ABOUT, [this] { OnAbout(); });
    onCommand(res::ID_README, [this] { OnReadme(); });
    onCommand(res::ID_LICENSE, [this] { OnLicense(); });
    onCommand(res::ID_CAPTURE_DRIVERS, [this] { OnCaptureDrivers(); });
    onCommand(res::ID_CAPTURE_OPTIONS, [this] { OnCaptureOptions(); });
    onCommand(res::ID_VIDEO_SESSIONS, [this] { OnVideoSessions(); });
    onCommand(res::ID_DISCONNECT_DRIVER, [this] { OnDisconnectDriver(); });
    onCommand(res::ID_VIDEO_SOURCE, [this] { OnVideoSource(); });
    onCommand(res::ID_VIDEO_FORMAT, [this] { OnVideoFormat(); });
    onCommand(res::ID_VIDEO_DISPLAY, [this] { OnVideoDisplay(); });
    onCommand(res::ID_VIDEO_COMPRESSION, [this] { OnVideoCompression(); });
    onCommand(res::ID_AUDIO_FORMAT, [this] { OnAudioFormat(); });
    onCommand(res::ID_CAPTURE_INTERLEAVE, [this] { OnCaptureInterleave(); });
    onCommand(res::ID_CAPTURE_VIDEO_ONLY, [this] { OnCaptureVideoOnly(); });
    onCommand(res::ID_FILE_SAVE_STILL, [this] { OnSaveStill(); });
}

void CCaptureDlg::DoDataExchange(ui::DataExchange&) { }

bool CCaptureDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    ui::Menu sysMenu = GetSystemMenu();
    if (sysMenu) {
        std::string aboutMenu = ui::Resources::string(res::IDS_ABOUTBOX);
        // A missing or empty string leaves the system menu as it was, without a stray separator.
        if (!aboutMenu.empty()) {
            sysMenu.AppendSeparator();
            sysMenu.AppendString(res::IDM_ABOUTBOX, aboutMenu);
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    SetWindowText(ProductVersion);

    // The AVI file services need no start-up of their own here.

    config::SetCaptureOptionDefaults();
    config::SetSessionDefaults();

    capture::statusDlg.Create();
    capture::statusDlg.ResetTexts();

    compVars = codec::COMPVARS {};
    // The assignment above clears the whole record, cbSize included, so the size has to be written
    // after it.
    compVars.cbSize = sizeof(codec::COMPVARS);
    config::CaptureOptions.cycleCount = 1;

    // State 0 makes the next OnPaint record the window's rectangles and fit it to the video.
    m_nPaintState = 0;
    // The start index is read once here, so a caller has to set it before DoModal.
    m_nDriverIndex = m_nStartDriverIndex;

    m_hWndCap = new capwin::CaptureWindow(clientArea(), m_captureEnvironment);
    // Below the picture, part of the window as the menu bar is: the picture keeps the whole client area.
    m_pStatusLine = new StatusLine;
    // Stops only the recording in progress and does not go through StopCaptureCommand. The handle
    // is tested on each press because the callback can outlast the capture window.
    m_pStatusLine->onStop = [this] {
        if (m_hWndCap && m_hWndCap->isCapturing())
            capCaptureStop(m_hWndCap);
    };
    SetBottomBar(m_pStatusLine);
    ShowReadyStatus();

    ReadDriverTable();

    m_CaptureParms = capwin::CAPTUREPARMS {};
    m_CaptureParms.fMakeUserHitOKToCapture = 0;
    m_CaptureParms.wPercentDropForError = 10;
    m_CaptureParms.fYield = 0;
    m_CaptureParms.dwIndexSize = 324000;
    m_CaptureParms.wChunkGranularity = 0;
    m_CaptureParms.wNumVideoRequested = 32;
    m_CaptureParms.wNumAudioRequested = 6;
    m_CaptureParms.vKeyAbort = capwin::VK_ESCAPE;
    m_CaptureParms.fAbortLeftMouse = 0;
    m_CaptureParms.fAbortRightMouse = 1;
    m_CaptureParms.fLimitEnabled = 0;
    m_CaptureParms.fMCIControl = 0;
    m_CaptureParms.fStepCaptureAt2x = 0;
    m_CaptureParms.wStepCaptureAverageFrames = 5;
    m_CaptureParms.dwAudioBufferSize = 0;
    m_CaptureParms.AVStreamMaster = capwin::AVSTREAMMASTER_NONE;
    // These repeat wNumVideoRequested and wNumAudioRequested above; change each pair together, or
    // the options and the capture parameters start out disagreeing.
    config::CaptureOptions.videoBufferCount = 32;
    config::CaptureOptions.audioBufferCount = 6;

    // Esc is also vKeyAbort above. Id 0 is the one OnDestroy unregisters, so the two must match.
    RegisterHotKey(m_hWndCap, 0, 0, capwin::VK_ESCAPE);

    StartConnectWorker();

    capture::statusDlg.ShowWindow(
        config::CaptureOptions.statusDisplay == config::StatusWindow ? ui::Show::ShowNoActivate : ui::Show::Hide);
    // A zero timer fires from the event loop, so the callback runs after this method has returned.
    // With window() as its context, it is dropped if that widget goes first.
    if (m_onRunning)
        QTimer::singleShot(0, window(), [this] { m_onRunning(); });
    return true;
}

void CCaptureDlg::StartConnectWorker()
{
    // Counted on the calling thread before the worker exists; counted inside the worker, a wait
    // begun straight away could read 0 and return too early.
    ++m_connectWorkers;
    ui::startWorkerThread([this] {
        // Counted down however the worker ends, an exception included, or waiting for it would never end.
        struct Done {
            std::atomic<int>& count;
            ~Done() { --count; }
        } done { m_connectWorkers };
        ConnectDriverProc(this);
    });
}

// Polls instead of blocking, because a worker can hand steps to the UI thread, as FitWindowToVideo
// does, and those need its events processed. Other commands can therefore run during the wait.
void CCaptureDlg::WaitForConnectWorkers()
{
    while (m_connectWorkers.load() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
}

void CCaptureDlg::EndOnSignal()
{
    // The stop comes before the exit, so the capture command already knows it is ending when the
    // loops unwind.
    StopCaptureCommand();
    QCoreApplication::exit(0); // leaves every event loop, the modal runs' included
}

void CCaptureDlg::OnSysCommand(int id)
{
    // The low four bits of a system command are reserved for the system and masked off: 0x0013
    // compares as 0x0010. IDM_ABOUTBOX must have those bits clear, or it would never match.
    if ((id & 0xFFF0) == res::IDM_ABOUTBOX) {
        OnAbout();
        return;
    }
    ui::Dialog::OnSysCommand(id);
}

void CCaptureDlg::OnAbout()
{
    CAboutDlg dlgAbout;
    dlgAbout.m_strVersion = ProductVersion;
    dlgAbout.DoModal();
}

void CCaptureDlg::OnExit()
{
    OnOK();
}

void CCaptureDlg::OnReadme()
{
    OpenHelpDocument("readme.txt");
}

void CCaptureDlg::OnLicense()
{
    OpenHelpDocument("license.txt");
}

void CCaptureDlg::OpenHelpDocument(const std::string& fileName)
{
    // The current directory's copy first, as the program has always looked there; then the installed one.
    namespace fs = std::filesystem;
    // lexically_normal folds the step up from the program's folder without touching the disk:
    // /a/bin/../doc/readme.txt becomes /a/doc/readme.txt, which is also what the message shows.
    const fs::path places[]
        = { fs::path(QDir::currentPath().toStdString()) / fileName, (m_docDirectory / fileName).lexically_normal() };
    for (const fs::path& place : places) {
        // With an error code, a path that cannot be examined counts as not found instead of
        // throwing.
        std::error_code error;
        if (!fs::is_regular_file(place, error))
            continue;
        // The desktop's viewer for text files.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(place.string()))))
            ui::MessageBox(this,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "No program to show %1 was found."), place.string()), {},
                ui::MsgIcon::Exclamation);
        // The first copy found settles it, even when no viewer opened; the other copy would need
        // the same viewer.
        return;
    }
    ui::MessageBox(this,
        ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Cannot find %1. Looked for:\n%2\n%3"), fileName,
            places[0].string(), places[1].string()),
        {}, ui::MsgIcon::Exclamation);
}

void CCaptureDlg::OnVideoSessions()
{
    config::RunSessionsSheet(m_strDriverName, this);
    // The sheet can change which sessions would record, and the ready text depends on that.
    ShowReadyStatus();
}

void CCaptureDlg::OnCaptureOptions()
{
    // The dialog stores everything itself on OK; it shows or hides the status window through this switch.
    config::COptionsDlg dlg([](bool show) {
        if (show) {
            capture::statusDlg.ShowWindow(ui::Show::ShowNoActivate);
            capture::statusDlg.ResetTexts();
        } else {
            capture::statusDlg.ShowWindow(ui::Show::Hide);
        }
    });
    dlg.DoModal();
}

void CCaptureDlg::ReadDriverTable()
{
    for (int i = 0; i < MaxDrivers; ++i) {
        // Fresh strings for each index, so an empty slot does not inherit the name of the driver
        // before it or keep one from an earlier read.
        std::string name, version;
        capwin::CaptureWindow::getDriverDescription(i, name, version);
        m_strDriverName[size_t(i)] = name;
        m_strDriverVersion[size_t(i)] = version;
    }
}

void CCaptureDlg::OnCaptureDrivers()
{
    // Cameras plugged in since the table was read are offered too. A connect worker reads the table: let it
    // finish first.
    WaitForConnectWorkers();
    ReadDriverTable();
    CDriverDlg dlg;
    dlg.DoModal();
}

void CCaptureDlg::OnDisconnectDriver()
{
    if (!capDriverDisconnect(m_hWndCap)) {
        ui::MessageBox(this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Cannot Disconnect Driver")),
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        return;
    }
    SetWindowText(QT_TRANSLATE_NOOP("Vidolan", "Vidolan - No Capture Driver"));
    SetCaptureWindowSize(*this, m_hWndCap, 0, 0);
    // The repaint reaches OnPaint, which draws the idle screen when the capture window has no
    // status to give.
    Invalidate(false);
}

void CCaptureDlg::OnDestroy()
{
    ui::Dialog::OnDestroy();
    codec::ICCompressorFree(&compVars);
    // Called directly, not through OnDisconnectDriver, which could raise an error box and would
    // resize a window that is closing.
    capDriverDisconnect(m_hWndCap);
    UnregisterHotKey(m_hWndCap, 0);
    // The AVI file services need no shut-down of their own.
}

} // namespace app
