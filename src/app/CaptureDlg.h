#pragma once

// The main window: the live picture or the idle screen, the menu, and the capture context that every other
// part of the program works with.

#include "app/CaptureWindowMessages.h"
#include "config/SettingsFile.h"
#include "platform/capwin/CaptureRecords.h"
#include "platform/capwin/CaptureWindow.h"
#include "platform/codec/Compvars.h"
#include "platform/fs/Drives.h"
#include "platform/ui/Dialog.h"

#include <QIcon>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace capture {
struct CaptureRunStateRecord;
class SignalWatch;
} // namespace capture

namespace config {
class CTimerDlg;
struct SessionInfo;
} // namespace config

class QImage;

namespace app {
class StatusLine;
}

namespace app {

constexpr int MaxDrivers = 10;

// What one session run came to, for a caller that reports it (recording from the command line).
struct SessionOutcome {
    int sessionIndex { 0 };
    bool recorded { false }; // the recording ran (it may have met errors on the way)
    std::string summary; // the summary's lines, whether or not the summary box is shown
    bool diskFull { false }; // a file's disk filled: it holds less than was recorded
    bool endedAtFreeSpace { false }; // a file ended at its drive's free space, before its own limit
};

// The chosen software compressor; cleared at start-up, released when the main window goes.
extern codec::COMPVARS compVars;

class CCaptureDlg : public ui::Dialog {
public:
    CCaptureDlg();
    ~CCaptureDlg() override;

    // What the capture window is made with (tests give their own drivers and clock before DoModal).
    capwin::CaptureEnvironment m_captureEnvironment;
    // The driver connected at start-up.
    int m_nStartDriverIndex { 0 };
    // Called once, when the window's loop runs (the command line's --settings and --record act there).
    std::function<void()> m_onRunning;
    // Called once a second while a session waits for its scheduled start: the session and the seconds left.
    std::function<void(int sessionIndex, int64_t secondsLeft)> m_onTimerWait;
    // Called at the end of every session run of a capture command.
    std::function<void(const SessionOutcome&)> m_onSessionEnd;

    // Loads a settings file (the format of File > Save Settings) as File > Load Settings does, without its
    // confirmation; false after a box naming the file and line. A FIFO is waited for while `keepWaiting` says so
    // (config::LoadSettingsFile). With `keepDriver` the file's driver lines are not followed (the command line
    // chose the driver).
    bool LoadSettingsFile(
        const std::filesystem::path& path, const std::function<bool()>& keepWaiting = {}, bool keepDriver = false);
    // The same for the settings the window starts with (--settings, or the saved ones when they ask for it),
    // and the status window then says where they came from.
    bool LoadStartSettings(const std::filesystem::path& path);
    // What a recording is made with now (the driver, its format, the compressor, the sound input and format),
    // as File > Save Settings writes it.
    config::CaptureSetup CurrentCaptureSetup();
    // Uses a settings file that was read: checks that the driver, format, compressor and sound input it names
    // exist here, then takes it all. Empty on success; otherwise the reason, naming the file, the line and what
    // there is, and nothing changed.
    std::string UseSettings(const config::ReadSettingsResult& read, bool keepDriver);
    // The sound input a capture records from: one a settings file named for this run, else the chosen one.
    std::string SoundInputName() const;
    // A recording without a window keeps a loaded sound input for its run instead of choosing it for good.
    bool m_bKeepSoundInputInMemory { false };

    // Ends the running capture command as Esc ends a recording: the recording stops with its files complete,
    // a timer wait ends, and no further session or cycle starts.
    void StopCaptureCommand();

    void FitWindowToVideo();
    void OnDisconnectDriver();

    // biCompression of the driver's current video format (0 for uncompressed RGB), or -1 after an error box
    // when the format cannot be fetched.
    int32_t GetVideoFormatCompression();

    // Header rewrites of a session's finished files: keep the sample's header, then give files its layout or
    // their measured frame rate.
    void ReadSampleHeader(const std::string& path);
    void ConvertToSampleHeader(const std::string& path, bool withAudio);
    void SetCapturedFrameRate(const std::string& path, double fps);

    // The capture commands: every enabled session, cycleCount times, with or without audio.
    void OnCaptureInterleave();
    void OnCaptureVideoOnly();
    // Records one session: sample, files, prompt, recording, results and summary.
    void CaptureSession(bool withAudio, int sessionIndex);
    // The steps of CaptureSession, in order, on the run's own state.
    struct SessionRun;
    bool SampleSession(SessionRun& run);
    void PrepareRecording(SessionRun& run);
    void RecordSession(SessionRun& run);
    void FinishSessionFiles(SessionRun& run);
    void ReportSession(SessionRun& run);
    // Lets the capture window record the sample into the session's first file, counted in the run's record `s`;
    // false when it cannot.
    bool CaptureSample(capture::CaptureRunStateRecord& s, const std::string& firstFile);

    // Ends the program when asked to by a signal: a recording stops (its files are completed), every open dialog
    // and the main window's run end, and the dialogs that would open on the way out return at once.
    void EndOnSignal();

    // Starts ConnectDriverProc for this window on a new worker thread, without waiting.
    void StartConnectWorker();
    // Waits, keeping the UI alive, until every connect worker has finished.
    void WaitForConnectWorkers();

    // The status line below the picture: its text (two lines), and the widget itself (null without a window).
    std::string StatusLineText() const;
    StatusLine* statusLine() const;

    // File > Save Still: the picture now shown, as a PNG numbered beside the first enabled session's first
    // file (Capture0-still1.png, ...). SaveStill writes it to `path`; both return the file written, or empty
    // after a box saying why not.
    void OnSaveStill();
    std::string SaveStill(const std::string& path);

    // Where the help documents were installed (tests give their own).
    std::filesystem::path m_docDirectory;

    // The capture context.
    CaptureWindowHandle m_hWndCap;
    int m_nDriverIndex { 0 };
    std::array<std::string, MaxDrivers> m_strDriverName;
    std::array<std::string, MaxDrivers> m_strDriverVersion;
    capwin::CAPDRIVERCAPS m_DriverCaps {};
    capwin::CAPTUREPARMS m_CaptureParms {};
    int m_nPaintState { 0 };
    records::RECT m_rcInitClient {};
    records::RECT m_rcInitWindow {};
    QIcon m_hIcon;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnSysCommand(int id) override;
    void OnPaint() override;
    void OnSize(ui::SizeKind kind, int cx, int cy) override;
    void OnDestroy() override;

    void OnAbout();
    void OnExit();
    void OnReadme();
    void OnLicense();
    // Opens a help document in the desktop's viewer, or says which files were looked for.
    void OpenHelpDocument(const std::string& fileName);
    void OnCaptureDrivers();
    void OnCaptureOptions();
    void OnVideoSessions();
    // File: the session table and the capture options to and from the settings folder's `settings` file.
    void OnLoadSettings();
    void OnSaveSettings();

    // Setup: the driver's dialogs, the compression choice and the audio format.
    void OnVideoSource();
    void OnVideoFormat();
    void OnVideoDisplay();
    void OnVideoCompression();
    void OnAudioFormat();

private:
    const files::Drives& drives();
    void PaintIdleScreen();
    void PlaceStatusWindowBeside();
    void KeepStatusWindowClear(); // moves the status window beside the main window when the two overlap
    void FitWindowToVideoOnUiThread();
    // Sizes and centres the live picture in the client area for a video of cx by cy pixels: its own size when the
    // client area is that size, else scaled keeping its aspect ratio (down only while maximised).
    void PlacePreview(int cx, int cy);
    void registerCommands();
    // Fills the driver table from the capture window's driver list (empty names where it holds no driver).
    void ReadDriverTable();
    void RunCaptureCommand(bool interleave);
    // The status line: ready (or why a capture would record nothing), during a recording, after it.
    void ShowReadyStatus();
    void StartRecordingStatus(const config::SessionInfo& session, bool withAudio);
    void UpdateRecordingStatus();
    void EndRecordingStatus(const capture::CaptureRunStateRecord& s, const config::SessionInfo& session, bool recorded);
    void OnTimer(int id) override;

    std::atomic<int> m_connectWorkers { 0 };
    bool m_bCaptureCommandRunning { false };
    bool m_bStopCommand { false };
    config::CTimerDlg* m_pTimerDlg { nullptr }; // while a capture command runs
    // The session run's state and its signal watch, while one runs.
    const capture::CaptureRunStateRecord* m_pRunState { nullptr };
    const capture::SignalWatch* m_pSignalWatch { nullptr };
    std::shared_ptr<const files::Drives> m_ownDrives; // when the environment brings no drive map
    QPointer<StatusLine> m_pStatusLine;
    std::string m_strProgress; // the status line's last progress figures during a recording
    std::string m_strSoundInput; // the input a settings file named for this run; empty: the chosen one
};

} // namespace app
