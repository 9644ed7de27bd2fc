#include "app/RecordMode.h"

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "app/PlatformSettings.h"
#include "app/RecordProgress.h"
#include "app/RecordingSetup.h"
#include "app/StopSignals.h"
#include "app/UnattendedAnswers.h"
#include "capture/SignalWatch.h"
#include "capture/StatusDlg.h"
#include "config/CaptureOptions.h"
#include "config/DriveSpace.h"
#include "config/SessionTable.h"
#include "config/SettingsFile.h"
#include "config/TimerDlg.h"
#include "platform/audio/AlsaMessages.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/translate/Translate.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

namespace app {

namespace {

void say(const std::string& line)
{
    std::fprintf(stderr, "vidolan: %s\n", line.c_str());
    std::fflush(stderr);
}

int enabledSessions()
{
    int count = 0;
    for (const config::SessionInfo& session : config::sessionTable)
        count += (session.flags & config::SessionEnabled) ? 1 : 0;
    return count;
}

struct Tally {
    int sessionsEnded = 0;
    int notRecorded = 0; // sessions that could not record, not counting those a stop request ended
    int endedAtFreeSpace = 0; // sessions whose files ended at the free space, short of their limits
    bool stopRequested = false;
    bool diskFull = false; // told on standard error, in a box or not
};

// The drives and drivers files, in use once they are read without fault. A faulty one would record somewhere or
// from something the user did not mean: its problems are said and nothing is used.
std::optional<PlatformSettings> usePlatformSettings(const files::HostEnvironment& env)
{
    PlatformSettings settings = LoadPlatformSettings(env);
    if (!settings.problems.empty()) {
        for (const std::string& problem : settings.problems)
            say(problem);
        return std::nullopt;
    }
    UsePlatformSettings(settings);
    return settings;
}

// Runs the window until its m_onRunning sends ID_EXIT, then takes down what it leaves behind.
void runWindow(CCaptureDlg& dlg)
{
    theApp.m_pMainWnd = &dlg;
    dlg.DoModal();
    dlg.WaitForConnectWorkers();
    theApp.m_pMainWnd = nullptr;
    // The program-wide status window goes while the application object is still there.
    capture::statusDlg.DestroyWindow();
}

// Nobody sees the window's sound settings: the first input opened says once which one records, the tone above all.
capwin::WaveInputFactory soundInputThatSaysItsName(CCaptureDlg& dlg)
{
    return [&dlg, told = false](timing::Clock& clock) mutable {
        audio::OpenedWaveInput opened = audio::openWaveInput(clock, dlg.SoundInputName());
        if (!told && opened.input) {
            told = true;
            std::string why = opened.alsaError;
            if (!why.empty() && why.back() == '.')
                why.pop_back();
            // The tone chosen as the input is named as any input is; standing in, it says why.
            say(opened.kind == audio::WaveInputKind::Tone && !why.empty()
                    ? ui::localizedWith(
                        QT_TRANSLATE_NOOP("Vidolan", "sound: the tone source, as no sound input can be opened (%1)."),
                        why)
                    : ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "sound: %1."), opened.name));
        }
        return std::move(opened.input);
    };
}

// Nobody sees the timer window: the time left, once a minute, and every ten seconds in the last minute.
class TimerWaitTeller {
public:
    void operator()(int session, int64_t left)
    {
        // Said when the time left enters another minute, or another ten seconds in the last minute.
        const int64_t period = left > 60 ? (left + 59) / 60 : 100000 + (left + 9) / 10;
        if (session == m_session && period == m_period)
            return;
        m_session = session;
        m_period = period;
        const std::string start = config::FormatStartTime(config::sessionTable[size_t(session)]);
        std::string in;
        if (left >= 3600)
            in += std::to_string(left / 3600) + " h ";
        if (left >= 60 && left / 60 % 60 != 0)
            in += std::to_string(left / 60 % 60) + " min ";
        if (left % 60 != 0 || left == 0)
            in += std::to_string(left % 60) + " s ";
        in.pop_back();
        say(ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "session %1 starts at %2, in %3."), std::to_string(session + 1), start, in));
    }

private:
    int m_session { -1 };
    int64_t m_period { -1 };
};

void sayNothingToRecord(const CommandLine& line, const files::HostEnvironment& env)
{
    if (config::CaptureOptions.cycleCount <= 0)
        say(ui::localized(
            QT_TRANSLATE_NOOP("Vidolan", "nothing to record: the settings ask for 0 cycles (options.cycleCount).")));
    else if (line.settingsFile.empty())
        say(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                  "nothing to record: the defaults enable no session. Record with saved settings "
                                  "(--settings %1, as File > Save Settings writes them), or a file with the line "
                                  "session1.flags = 0x2."),
            config::SettingsFilePath(env).string()));
    else
        say(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                  "nothing to record: %1 enables no session (the line session1.flags = 0x2 enables "
                                  "the first)."),
            line.settingsFile));
}

// Loads the command's settings file into the running window, records every enabled session, and gives the exit
// status.
int recordSessions(CCaptureDlg& dlg, const CommandLine& line, const files::HostEnvironment& env, const Tally& tally,
    const UnattendedAnswers& answers)
{
    // A FIFO may wait for its writer; a stop signal still ends the wait.
    int waits = 0;
    auto keepWaiting = [&] {
        QCoreApplication::processEvents();
        if (++waits == 20)
            say(ui::localizedWith(
                QT_TRANSLATE_NOOP("Vidolan", "waiting for %1 to be written (SIGINT stops)."), line.settingsFile));
        return !tally.stopRequested;
    };
    if (!line.settingsFile.empty() && !dlg.LoadSettingsFile(line.settingsFile, keepWaiting, line.driver.has_value()))
        return FailedToStart;
    const int expected = enabledSessions() * std::max(config::CaptureOptions.cycleCount, 0);
    if (expected == 0) {
        sayNothingToRecord(line, env);
        return FailedToStart;
    }
    if (tally.stopRequested)
        return RecordedCleanly;
    if (line.videoOnly)
        dlg.OnCaptureVideoOnly();
    else
        dlg.OnCaptureInterleave();
    // Sessions the command never reached (no driver answered, a file could not be deleted) did not start.
    const bool allReached = tally.stopRequested || tally.sessionsEnded >= expected;
    if (tally.notRecorded > 0 || !allReached)
        return FailedToStart;
    return answers.sawProblem() || tally.diskFull || tally.endedAtFreeSpace > 0 ? RecordedWithErrors : RecordedCleanly;
}

} // namespace

int RunRecording(const CommandLine& line, const files::HostEnvironment& env)
{
    const std::optional<PlatformSettings> settings = usePlatformSettings(env);
    if (!settings)
        return FailedToStart;
    if (line.driver && !settings->drivers->at(*line.driver)) {
        say(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "there is no capture driver %1. The drivers: %2."),
            std::to_string(*line.driver), DriverListText(*settings->drivers)));
        return FailedToStart;
    }

    audio::QuietAlsaLibraryMessages();
    // A reader of the summary or progress that goes away (`| head`) must not end the recording mid-file.
    std::signal(SIGPIPE, SIG_IGN);
    UnattendedAnswers answers(line.noPrompt);
    Tally tally;
    int status = FailedToStart;

    CCaptureDlg dlg;
    dlg.m_captureEnvironment = theApp.m_captureEnvironment;
    // Nobody sees the window's sound settings: the input is chosen for this run only, and says its name.
    dlg.m_bKeepSoundInputInMemory = true;
    if (!dlg.m_captureEnvironment.waveInput)
        dlg.m_captureEnvironment.waveInput = soundInputThatSaysItsName(dlg);
    dlg.m_nStartDriverIndex = line.driver.value_or(0);
    dlg.m_onSessionEnd = [&](const SessionOutcome& outcome) {
        ++tally.sessionsEnded;
        if (!outcome.recorded && !tally.stopRequested)
            ++tally.notRecorded;
        tally.diskFull = tally.diskFull || outcome.diskFull;
        if (outcome.endedAtFreeSpace)
            ++tally.endedAtFreeSpace;
        if (!outcome.summary.empty()) {
            std::fputs(outcome.summary.c_str(), stdout);
            std::fflush(stdout);
        }
    };
    StopSignals stopSignals([&](int signal) {
        if (tally.stopRequested)
            return;
        tally.stopRequested = true;
        say(ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "%1: stopping; the files are being completed."), StopSignalName(signal)));
        dlg.StopCaptureCommand();
    });
    RecordProgress progress;
    dlg.m_onTimerWait = TimerWaitTeller();
    dlg.m_onRunning = [&] {
        dlg.WaitForConnectWorkers();
        status = recordSessions(dlg, line, env, tally, answers);
        dlg.SendCommand(res::ID_EXIT);
    };
    runWindow(dlg);
    return status;
}

int SaveStillFromCommandLine(const CommandLine& line, const files::HostEnvironment& env)
{
    if (!usePlatformSettings(env))
        return FailedToStart;
    UnattendedAnswers answers(false); // a box (no picture, a file that cannot be written) goes to standard error
    int status = FailedToStart;
    CCaptureDlg dlg;
    dlg.m_captureEnvironment = theApp.m_captureEnvironment;
    dlg.m_nStartDriverIndex = line.driver.value_or(0);
    dlg.m_onRunning = [&] {
        dlg.WaitForConnectWorkers();
        if (line.settingsFile.empty() || dlg.LoadSettingsFile(line.settingsFile)) {
            // A driver shows its first picture a moment after it connects; one that shows none in ten seconds
            // has none to give.
            QElapsedTimer waited;
            waited.start();
            capwin::CAPSTATUS capStatus;
            while (capGetStatus(dlg.m_hWndCap, capStatus) && dlg.m_hWndCap->previewImage().isNull()
                && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // A program path (D:\\still.png) is where its drive is; any other path is the system's own.
            std::string path = line.stillFile;
            if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
                if (const platform::Result<files::HostPath> host = config::CurrentDrives().hostPath(path);
                    host.ok() && !host->nullDevice)
                    path = host->path.string();
            const std::string saved = dlg.SaveStill(path);
            if (!saved.empty()) {
                std::printf("%s\n", saved.c_str());
                std::fflush(stdout);
                status = 0;
            }
        }
        dlg.SendCommand(res::ID_EXIT);
    };
    runWindow(dlg);
    return status;
}

} // namespace app
