// The capture commands: each enabled session is sampled, its files prepared, recorded through the stream
// writers and summed up.

#include "app/CaptureDlg.h"
#include "app/ConnectDriver.h"
#include "app/StatusLine.h"
#include "app/WaitDlg.h"
#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "capture/SampleCapture.h"
#include "capture/SessionRun.h"
#include "capture/SignalWatch.h"
#include "capture/StatusCallbacks.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "config/TimerDlg.h"
#include "platform/codec/Manager.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"
#include "stream/StreamWriter.h"
#include "stream/SubtitleSidecar.h"

#include <algorithm>
#include <cstdio>

namespace app {

void CCaptureDlg::OnCaptureInterleave()
{
    RunCaptureCommand(true);
}

void CCaptureDlg::OnCaptureVideoOnly()
{
    RunCaptureCommand(false);
}

void CCaptureDlg::RunCaptureCommand(bool interleave)
{
    // One recording at a time: a capture command that reaches us while one runs (or waits) is refused, as the
    // menu refuses it to mouse and keyboard.
    if (m_bCaptureCommandRunning)
        return;
    m_bCaptureCommandRunning = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done { m_bCaptureCommandRunning };
    // The scheduled starts follow the clock the capture window records on.
    timing::Clock& timerClock = m_captureEnvironment.clock ? *m_captureEnvironment.clock : config::SystemTimerClock();
    config::CTimerDlg timerDlg(nullptr, timerClock);
    if (m_onTimerWait)
        timerDlg.m_onWaiting = [this](int64_t left) { m_onTimerWait(config::currentSession, left); };
    m_pTimerDlg = &timerDlg;
    struct TimerDlgGone {
        config::CTimerDlg*& pointer;
        ~TimerDlgGone() { pointer = nullptr; }
    } timerDlgGone { m_pTimerDlg };
    bool driverSwitched = false;
    int timerAnswer = ui::IDOK;
    // Nothing to record is said where the user looks, without a box: the command still records nothing.
    if (config::CaptureOptions.cycleCount > 0
        && std::none_of(config::sessionTable.begin(), config::sessionTable.end(),
            [](const config::SessionInfo& s) { return s.flags & config::SessionEnabled; }))
        ShowReadyStatus();
    try {
        for (int cycle = 1; cycle <= config::CaptureOptions.cycleCount && !m_bStopCommand; ++cycle) {
            for (int i = 0; i < config::SessionCount && !m_bStopCommand; ++i) {
                config::currentSession = i;
                const config::SessionInfo& session = config::sessionTable[size_t(i)];
                if (!(session.flags & config::SessionEnabled))
                    continue;
                if (session.flags & config::SessionTimerEnabled) {
                    timerAnswer = timerDlg.DoModal();
                    if (m_bStopCommand)
                        return;
                    if (timerAnswer != ui::IDCANCEL && session.timerDevice != 0) {
                        m_nDriverIndex = session.timerDevice - 1;
                        ConnectDriverProc(this);
                        driverSwitched = true;
                    }
                }
                capwin::CAPSTATUS status;
                if (!capGetStatus(m_hWndCap, status)) {
                    ui::MessageBox(this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "No Driver Connected")),
                        ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
                    return;
                }
                // The last wait's answer holds for the rest of this cycle.
                if (timerAnswer == ui::IDCANCEL)
                    break;
                const bool withAudio = interleave && !(session.flags & config::SessionSecsPerFrame);
                CaptureSession(withAudio, i);
                if (driverSwitched)
                    OnDisconnectDriver();
            }
        }
    } catch (const capture::FileError& error) {
        // A file that cannot be deleted ends the command, as the file system's own error.
        ui::MessageBox(this, error.what(), {}, ui::MsgIcon::Exclamation);
    }
}

bool CCaptureDlg::CaptureSample(capture::CaptureRunStateRecord& s, const std::string& firstFile)
{
    if (!m_hWndCap)
        return false;
    capSetCallbackOnVideoStream(m_hWndCap,
        [&s](capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr) { return capture::SampleVideoCallback(s, cap, hdr); });
    capSetCallbackOnWaveStream(m_hWndCap,
        [&s](capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr) { return capture::SampleWaveCallback(s, cap, hdr); });
    if (!capFileSetCaptureFile(m_hWndCap, firstFile)) {
        // Otherwise the sample would go to the previous capture file and be read from a file that is not it.
        ui::MessageBox(this,
            ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "Cannot record into %1: %2"), firstFile, m_hWndCap->lastErrorText()),
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        return false;
    }
    // A sample that measures nothing the run uses is only the header its file would get.
    if (!capture::SampleNeedsFrames(
            m_CaptureParms.fCaptureAudio, s.softwareCompress, config::CaptureOptions.optionFlags))
        return capCaptureFileHeader(m_hWndCap);
    return capCaptureSequence(m_hWndCap);
}

void CCaptureDlg::StopCaptureCommand()
{
    m_bStopCommand = true;
    if (m_hWndCap && m_hWndCap->isCapturing())
        capCaptureStop(m_hWndCap);
    if (m_pTimerDlg && m_pTimerDlg->hasWindow())
        m_pTimerDlg->EndDialog(ui::IDCANCEL);
}

// What one session run holds from its first step to its last: its own run state, which the callbacks it installs
// are bound to. The outcome is told however the run ends, early returns and a file that cannot be deleted
// included.
struct CCaptureDlg::SessionRun {
    SessionRun(
        CCaptureDlg& dlg, bool withAudio, int sessionIndex, const std::function<void(const SessionOutcome&)>& tell)
        : session(config::sessionTable[size_t(sessionIndex)])
        , withAudio(withAudio)
        , secsPerFrame(session.flags & config::SessionSecsPerFrame)
        , timeLimit(session.flags & config::SessionTimeLimit)
        , fileDrives(config::CurrentDrives())
        , fileCount(std::clamp(session.fileCount, 0, config::MaxSessionFiles))
        , firstFile(capture::SessionFileName(session, 0))
        , outcome { sessionIndex, false, {} }
        , m_dlg(dlg)
        , m_tell(tell)
    {
        m_dlg.m_pRunState = &CaptureRunState;
        m_dlg.m_pSignalWatch = &signalWatch;
    }
    ~SessionRun()
    {
        // Nothing the capture window keeps may reach this run's state once it is gone, whichever step ended it.
        capSetCallbackOnVideoStream(m_dlg.m_hWndCap, {});
        capSetCallbackOnWaveStream(m_dlg.m_hWndCap, {});
        capSetCallbackOnStatus(m_dlg.m_hWndCap, {});
        m_dlg.m_pRunState = nullptr;
        m_dlg.m_pSignalWatch = nullptr;
        // The files are unlocked and the wait dialog gone before anyone hears how the run ended.
        locks.clear();
        waitDlg.DestroyWindow();
        if (m_tell)
            m_tell(outcome);
    }
    SessionRun(const SessionRun&) = delete;
    SessionRun& operator=(const SessionRun&) = delete;

    const config::SessionInfo& session;
    const bool withAudio;
    const bool secsPerFrame;
    const bool timeLimit;
    const files::Drives& fileDrives;
    const int fileCount;
    const std::string firstFile;
    capture::CaptureRunStateRecord CaptureRunState;
    stream::WriterContext writers { CaptureRunState, session };
    capture::CurrentRunScope current { CaptureRunState };
    // The recording's watch: started before it, fed by the writers' wrappers, read by the status line and summary.
    capture::SignalWatch signalWatch;
    CWaitDlg waitDlg;
    // Held to the end of the run: a second recorder of these files is refused before it deletes anything.
    capture::SessionFileLocks locks;
    capture::SampleFormats sample;
    bool prepared { false }; // every file and stream is made and the writers are installed
    int answer { ui::IDCANCEL }; // the prompt's answer: IDOK records
    bool recorded { false };
    SessionOutcome outcome;

private:
    CCaptureDlg& m_dlg;
    const std::function<void(const SessionOutcome&)>& m_tell;
};

void CCaptureDlg::CaptureSession(bool withAudio, int sessionIndex)
{
    SessionRun run(*this, withAudio, sessionIndex, m_onSessionEnd);
    // The capture window's status as the command last read it, until the recording reads its own.
    capGetStatus(m_hWndCap, run.CaptureRunState.captureStatus);
    if (run.fileCount == 0 || !SampleSession(run))
        return;
    PrepareRecording(run);
    RecordSession(run);
    FinishSessionFiles(run);
    ReportSession(run);
}

// Locks and clears the session's files, records the sample into the first one and measures it. False ends the run.
bool CCaptureDlg::SampleSession(SessionRun& run)
{
    using namespace capture;
    auto& s = run.CaptureRunState;
    auto& parms = m_CaptureParms;
    const config::SessionInfo& session = run.session;

    s.softwareCompress = GetVideoFormatCompression() == 0 && compVars.hic != 0;
    if (!LockSessionFiles(run.fileDrives, session, run.locks))
        return false;
    if (!ConfirmOverwrite(run.fileDrives, session))
        return false;
    DeleteSessionFiles(run.fileDrives, session);
    run.waitDlg.Create();

    parms.wNumVideoRequested = uint32_t(std::max(config::CaptureOptions.videoBufferCount, 0));
    parms.wNumAudioRequested = uint32_t(std::max(config::CaptureOptions.audioBufferCount, 0));
    parms.AVStreamMaster = capwin::AVSTREAMMASTER_NONE;
    parms.dwAudioBufferSize = 0;
    parms.fCaptureAudio = run.withAudio;
    parms.dwRequestMicroSecPerFrame = RateToMicroSecPerFrame(run.secsPerFrame ? 1.0 : session.frameRate);
    s.sampleFrameCount = SampleFrameCount(session.frameRate);
    s.sampleWantsWave = run.withAudio;
    s.sampleWaveSeen = false;
    // The sample's few frames are measured, not kept: a frame it misses is no error of the recording.
    const uint32_t allowedDropPercent = parms.wPercentDropForError;
    parms.wPercentDropForError = 100;
    capCaptureSetSetup(m_hWndCap, parms);
    parms.wPercentDropForError = allowedDropPercent;
    // An error in the sample (a full disk, a device that fails) leaves nothing to measure: the run ends there
    // rather than offer to record. Too many dropped frames is a warning; the sample still measures.
    int sampleError = 0;
    capSetCallbackOnError(m_hWndCap, [&sampleError](capwin::CaptureWindow* cap, int id, const char* text) {
        if (id != 0 && id != capwin::IDS_CAP_TOO_MANY_DROPPED)
            sampleError = id;
        return capture::ErrorCallback(cap, id, text);
    });

    s.sampling = true;
    const bool sampled = CaptureSample(s, run.firstFile);
    s.sampling = false;
    capSetCallbackOnError(m_hWndCap, capture::ErrorCallback);
    if (!sampled || sampleError != 0) {
        run.waitDlg.DestroyWindow();
        return false;
    }
    ReadSampleHeader(run.firstFile);
    if (!MeasureSample(s, run.fileDrives, run.firstFile, run.withAudio, parms, s.softwareCompress ? &compVars : nullptr,
            run.sample)) {
        run.waitDlg.DestroyWindow();
        return false;
    }
    return true;
}

// Makes the session's files and streams, installs the status display, the compressor and the stream writers.
void CCaptureDlg::PrepareRecording(SessionRun& run)
{
    using namespace capture;
    auto& s = run.CaptureRunState;
    auto& parms = m_CaptureParms;
    const config::SessionInfo& session = run.session;

    // A file that cannot be made records nothing: the run goes on as if the prompt had been cancelled.
    run.prepared = PrepareCaptureFiles(s, run.fileDrives, m_hWndCap, session, run.withAudio, run.sample);

    statusDlg.SetWindowText(QT_TRANSLATE_NOOP("Vidolan", "Hit Esc or RightMouse to Abort"));
    // The longer title widens the status window, which may then cover the main window: it moves aside.
    KeepStatusWindowClear();
    switch (config::CaptureOptions.statusDisplay) {
    case config::StatusWindow:
        capSetCallbackOnStatus(m_hWndCap, [&s](capwin::CaptureWindow* cap, int id, const char* text) {
            return StatusWindowCallback(s, statusDlg, cap, id, text);
        });
        break;
    case config::StatusTitleBar:
        capSetCallbackOnStatus(m_hWndCap, [this](capwin::CaptureWindow* cap, int id, const char* text) {
            return StatusTitleCallback(*this, statusDlg, cap, id, text);
        });
        break;
    default:
        capSetCallbackOnStatus(m_hWndCap, {});
        break;
    }

    s.fileFrames = 0;
    s.currentFile = 0;
    s.fileStartTime = 0.0;
    s.fileStartFrame = 0;
    s.fileStartDropped = 0;
    s.fileWriteRefused = false;
    for (SessionFileState& file : s.files) {
        file.result = {};
        file.writeError = platform::Code::Ok;
        file.framesLost = 0;
        file.realSeconds = 0;
    }
    statusDlg.ResetTexts(config::FileNameWithFolder(run.firstFile));
    // Beyond what a count holds the session would record one frame in an eternity: keep it in range.
    s.frameRateInt = session.frameRate < 2147483647.0 ? int32_t(session.frameRate) : INT32_MAX;
    parms.AVStreamMaster = (config::CaptureOptions.optionFlags & config::OptSyncVideoToAudio)
        ? capwin::AVSTREAMMASTER_AUDIO
        : capwin::AVSTREAMMASTER_NONE;
    if (s.softwareCompress)
        codec::ICSetFrameRate(compVars.hic, s.sampleFps); // for a data rate, which is per second
    // A compressor that cannot take this format would leave every frame empty: record nothing instead, and say so.
    if (s.softwareCompress
        && !codec::ICSeqCompressFrameStart(
            &compVars, reinterpret_cast<const records::BITMAPINFO*>(run.sample.sampleVideoFormat.data()))) {
        if (run.prepared)
            ui::MessageBox(this,
                ui::localized(
                    QT_TRANSLATE_NOOP("Vidolan", "Cannot start the software compressor for this video format.")),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        run.prepared = false;
    }
    capSetCallbackOnWaveStream(m_hWndCap, {});
    run.writers.captureWindow = m_hWndCap;
    run.writers.compVars = &compVars;
    run.writers.statusDlg = &statusDlg;
    if (run.secsPerFrame && run.prepared)
        run.prepared = CreateTextStreams(s, session, run.sample);
    // Players show the stamps from a subtitle file beside each AVI; without one the AVI still has them.
    if (run.secsPerFrame && run.prepared)
        stream::CreateSubtitleSidecars(run.writers.subtitleSidecars, run.fileDrives, session,
            run.sample.sampleVideoInfo.dwScale, run.sample.sampleVideoInfo.dwRate);
    SendCaptureMessage(m_hWndCap, [&](capwin::CaptureWindow& cap) {
        stream::InstallStreamWriters(
            cap, run.writers, run.withAudio, run.timeLimit, s.softwareCompress, run.secsPerFrame);
        return true;
    });
    const int64_t seconds = int64_t(session.maxSessionMinutes) * 60;
    parms.wTimeLimit = uint32_t(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
    parms.fLimitEnabled = seconds != 0;
    capFileSetCaptureFile(m_hWndCap, "nul");
    capCaptureSetSetup(m_hWndCap, parms);
    run.waitDlg.DestroyWindow();
}

// Asks "Press OK to begin capture." where the options say so, then records until the capture ends.
void CCaptureDlg::RecordSession(SessionRun& run)
{
    using namespace capture;
    auto& s = run.CaptureRunState;
    const config::SessionInfo& session = run.session;

    // Files that could not be made are not offered for recording, and sum up to nothing.
    run.answer = run.prepared ? ui::IDOK : ui::IDCANCEL;
    if (run.prepared && (config::CaptureOptions.optionFlags & config::OptPromptBeforeCapture))
        run.answer = ui::MessageBox(this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Press OK to begin capture.")),
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Ready")), ui::MsgIcon::Question, ui::MsgButtons::OkCancel);
    // A stop asked for while the files were made counts as a cancelled prompt: nothing is recorded.
    if (m_bStopCommand)
        run.answer = ui::IDCANCEL;
    if (run.answer == ui::IDOK) {
        // The watch sees what the stream writers receive, whatever they do with it.
        const auto* videoFormat
            = reinterpret_cast<const records::BITMAPINFOHEADER*>(run.sample.sampleVideoFormat.data());
        const bool soundFormat = run.withAudio && run.sample.sampleAudioFormat.size() >= sizeof(records::WAVEFORMATEX)
            && !run.secsPerFrame;
        run.signalWatch.start(run.sample.sampleVideoFormat.size() >= sizeof(records::BITMAPINFOHEADER)
                ? *videoFormat
                : records::BITMAPINFOHEADER {},
            soundFormat ? reinterpret_cast<const records::WAVEFORMATEX*>(run.sample.sampleAudioFormat.data()) : nullptr,
            config::CaptureOptions.warnAfterSeconds);
        SendCaptureMessage(m_hWndCap, [&](capwin::CaptureWindow& cap) {
            capture::SignalWatch& watch = run.signalWatch;
            if (auto video = cap.callbackOnVideoStream())
                cap.setCallbackOnVideoStream([video, &watch](capwin::CaptureWindow* c, capwin::VIDEOHDR* hdr) {
                    if (hdr)
                        watch.frame(*hdr);
                    return video(c, hdr);
                });
            if (auto wave = cap.callbackOnWaveStream())
                cap.setCallbackOnWaveStream([wave, &watch](capwin::CaptureWindow* c, capwin::WAVEHDR* hdr) {
                    if (hdr)
                        watch.sound(*hdr);
                    return wave(c, hdr);
                });
            return true;
        });
        s.recording = true;
        StartRecordingStatus(session, run.withAudio);
        run.recorded = capCaptureSequence(m_hWndCap);
        UpdateRecordingStatus();
        s.recording = false;
    } else {
        s.currentFile = -1;
    }
}

// Takes the recording down, completes the files and works out each file's results; rewrites headers and rates
// where the options say so.
void CCaptureDlg::FinishSessionFiles(SessionRun& run)
{
    using namespace capture;
    auto& s = run.CaptureRunState;
    auto& options = config::CaptureOptions;
    const config::SessionInfo& session = run.session;

    capSetCallbackOnStatus(m_hWndCap, {});
    capSetCallbackOnVideoStream(m_hWndCap, {});
    capSetCallbackOnWaveStream(m_hWndCap, {});
    if (s.softwareCompress)
        codec::ICSeqCompressFrameEnd(&compVars);
    // A file that received frames is written; the one a writer had just entered when the recording ended is
    // not. The writers stored the results of every file they left; the run finishes only the last written
    // file's, when that file was still current.
    const int endedIn = s.currentFile;
    if (endedIn >= 0 && s.fileFrames <= 0)
        s.currentFile -= 1;
    ReleaseCaptureFiles(s);
    stream::CloseSubtitleSidecars(run.writers.subtitleSidecars);

    double earlierSeconds = 0.0;
    for (int i = 0; i < run.fileCount; ++i) {
        const std::string name = SessionFileName(session, i);
        if (options.optionFlags & config::OptSampleHeader)
            ConvertToSampleHeader(name, run.withAudio);
        if (i > s.currentFile)
            continue;
        FileEnd end;
        end.stored = s.files[size_t(i)].result;
        end.endedHere = i == s.currentFile && i == endedIn;
        end.withAudio = run.withAudio;
        end.secsPerFrame = run.secsPerFrame;
        end.sampleFps = s.sampleFps;
        end.audioSampleRate = s.audioSampleRate;
        end.audioSamples = s.files[size_t(i)].audioSamples;
        end.writeError = s.files[size_t(i)].writeError;
        end.keptFrames = s.files[size_t(i)].keptFrames;
        end.keptSamples = s.files[size_t(i)].keptSamples;
        end.fileFrames = s.fileFrames;
        end.elapsedMs = s.captureStatus.dwCurrentTimeElapsedMS;
        end.droppedTotal = s.captureStatus.dwCurrentVideoFramesDropped;
        end.fileStartDropped = s.fileStartDropped;
        end.earlierSeconds = earlierSeconds;
        const FileOutcome finished = FinishFileResult(end);
        FileResult& result = s.files[size_t(i)].result;
        result = finished.result;
        s.files[size_t(i)].framesLost += finished.framesLost;
        // Frames are placed by their time, so a file's slots per real second are its true rate; without sound the
        // last file's real time is the clock's from its first slot to the end.
        double real = result.seconds;
        capwin::CAPSTATUS ended;
        if (end.endedHere && !run.withAudio && !run.secsPerFrame && capGetStatus(m_hWndCap, ended))
            real = std::max(ended.dwCurrentTimeElapsedMS * 0.001 - s.fileStartTime, 0.0);
        s.files[size_t(i)].realSeconds = real;
        if (real >= 0.0001) {
            const double fps = result.frames / real;
            // "Sync Video to Audio (frame rate may change)": the picture takes the rate that makes it as long as its
            // sound, which keeps the sound's own pace (a device may deliver a little more or less than it says),
            // once the two differ by more than 0.6 ms a minute and two samples: plughw's 27 ms a minute are less
            // than half a frame in a minute's file, and still a drift. Closer, the exact rate the file was made
            // with stays.
            const double apart = std::abs(result.frames / s.sampleFps - result.seconds);
            const bool videoFollowsAudio = run.withAudio && (options.optionFlags & config::OptSyncVideoToAudio)
                && s.sampleFps > 0 && apart > std::max(1e-5 * result.seconds, 2.0 / std::max(s.audioSampleRate, 1.0));
            if (fps > 0 && ((options.optionFlags & config::OptSetCapturedRate) || videoFollowsAudio)
                && !run.secsPerFrame)
                SetCapturedFrameRate(name, fps);
        }
        earlierSeconds += result.seconds;
    }
}

// Deletes the files nothing reached, says what a full disk kept, and gives the summary.
void CCaptureDlg::ReportSession(SessionRun& run)
{
    using namespace capture;
    auto& s = run.CaptureRunState;
    auto& options = config::CaptureOptions;
    const config::SessionInfo& session = run.session;

    statusDlg.SetWindowText(QT_TRANSLATE_NOOP("Vidolan", "Capture Status"));
    DeleteSessionFiles(run.fileDrives, session, s.currentFile + 1);
    SetWindowText(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Vidolan - %1 %2"),
        m_strDriverName[size_t(m_nDriverIndex)], m_strDriverVersion[size_t(m_nDriverIndex)]));
    // A disk that filled is said at once: which drive, which file, what it kept. In a box only where the summary
    // box stops for the user anyway; otherwise nothing may wait for a person (the next cycle, a timer), so it
    // goes to the status line and standard error, and into the summary's text.
    const bool summaryShown = (options.optionFlags & config::OptCaptureSummary) && run.answer == ui::IDOK;
    for (int i = 0; i <= std::min(s.currentFile, run.fileCount - 1); ++i) {
        if (s.files[size_t(i)].writeError == platform::Code::Ok)
            continue;
        const std::string full = DiskFullText(s, session, i);
        run.outcome.diskFull = true;
        if (summaryShown) {
            ui::MessageBox(this, full, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Disk Full")), ui::MsgIcon::Error);
            continue;
        }
        std::fprintf(stderr, "vidolan: %s: %s\n", ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Disk Full")).c_str(),
            full.c_str());
        std::fflush(stderr);
        if (options.statusDisplay == config::StatusWindow)
            statusDlg.SetDlgItemText(res::IDC_CURRENT_FILE, full);
        else if (options.statusDisplay == config::StatusTitleBar)
            SetWindowText(full);
    }
    EndRecordingStatus(s, session, run.answer == ui::IDOK && run.recorded);
    if (run.outcome.diskFull && m_pStatusLine)
        m_pStatusLine->setText(
            DiskFullText(s, session, std::min(s.currentFile, run.fileCount - 1)) + "\n" + m_strProgress);
    std::string summary = run.answer == ui::IDOK ? CaptureSummaryText(s, session) : std::string();
    if (!summary.empty())
        for (const std::string& warning : run.signalWatch.summaryLines())
            summary += warning + "\n";
    // Which input the sound came from, the tone above all, is said where the files are.
    if (run.withAudio && !summary.empty())
        if (const std::string input = capGetSoundInputName(m_hWndCap); !input.empty())
            summary += SoundInputSummaryLine(input);
    if ((options.optionFlags & config::OptCaptureSummary) && run.answer == ui::IDOK) {
        ui::MessageBox(this, summary, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Status Summary")));
        ui::MessageBeep();
    }
    // Which files ended at their drive's free space is read before the run's file index is reset.
    for (int i = 0; i <= std::min(s.currentFile, run.fileCount - 1); ++i)
        run.outcome.endedAtFreeSpace = run.outcome.endedAtFreeSpace || s.files[size_t(i)].endedAtFreeSpace;
    s.currentFile = 0;
    if (options.optionFlags & config::OptDefaultInterleave)
        options.audioInterleaveSeconds = config::DefaultAudioInterleaveSeconds;
    run.outcome.recorded = run.recorded;
    run.outcome.summary = summary;
}

} // namespace app
