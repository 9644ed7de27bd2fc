/*
 * Turns a rate into a frame period, the raw counts of an ended file into its result, and the run's
 * record into the summary text. FinishFileResult depends only on the FileEnd it is given, while
 * CaptureSummaryText reads results, write errors and free-space endings from the record and builds
 * text without changing it.
 */
#include "capture/SessionRun.h"

#include "capture/CaptureRunState.h"
#include "capture/FilePreparation.h"
#include "config/DriveSpace.h"
#include "platform/audio/WaveInput.h"
#include "platform/translate/Translate.h"

#include <algorithm>
#include <cstdio>

namespace capture {

uint32_t RateToMicroSecPerFrame(double rate)
{
    // Written as a negated comparison so that NaN gives 0 as well.
    if (!(rate >= 0.0001))
        return 0;
    // Adding 0.5 before the truncating cast rounds to the nearest microsecond: 29.97 gives
    // 33366.7, then 33367.
    const double micros = 1000000.0 / rate + 0.5;
    // Rates just above the lower bound give periods beyond 32 bits (0.0001 gives 10,000,000,000),
    // so they are clamped before the cast.
    return micros >= 4294967295.0 ? UINT32_MAX : uint32_t(micros);
}

FileOutcome FinishFileResult(const FileEnd& f)
{
    FileOutcome out { f.stored, 0 };
    FileResult& r = out.result;
    if (f.withAudio)
        r.seconds = f.audioSampleRate > 0 ? f.audioSamples / f.audioSampleRate : 0.0;
    // A file the run had already left keeps its stored frames and drops; only the current one is
    // worked out from the end counters.
    if (f.endedHere) {
        if (!f.withAudio)
            r.seconds = f.secsPerFrame || f.sampleFps <= 0 ? f.elapsedMs * 0.001 - f.earlierSeconds
                                                           : f.fileFrames / f.sampleFps;
        r.frames = f.fileFrames;
        r.dropped = int32_t(f.droppedTotal - f.fileStartDropped);
    }
    if (f.writeError != platform::Code::Ok) {
        const int32_t kept = int32_t(std::min<uint32_t>(f.keptFrames, INT32_MAX));
        // Kept frames can only lower the count: 300 counted and 280 kept gives 280 frames and 20
        // lost.
        if (kept < r.frames) {
            out.framesLost = r.frames - kept;
            r.frames = kept;
        }
        if (f.withAudio)
            r.seconds = f.audioSampleRate > 0 ? std::min(f.audioSamples, f.keptSamples) / f.audioSampleRate : 0.0;
        else if (!f.secsPerFrame && f.sampleFps > 0)
            r.seconds = r.frames / f.sampleFps;
    }
    return out;
}

std::string CaptureSummaryText(const CaptureRunStateRecord& s, const config::SessionInfo& session)
{
    std::string text;
    // The current index may lie past the last file, so it is clamped; a negative one yields an
    // empty text.
    const int last = std::min(s.currentFile, config::MaxSessionFiles - 1);
    for (int i = 0; i <= last; ++i) {
        const FileResult& r = s.files[size_t(i)].result;
        const double real = s.files[size_t(i)].realSeconds > 0 ? s.files[size_t(i)].realSeconds : r.seconds;
        // Dropped frames are part of the frame count and are taken out for the rate: 300 frames
        // with 30 dropped in 10 seconds is 27 FPS.
        const double rate = real < 0.0001 ? s.sampleFps : std::max(r.frames - r.dropped, 0) / real;
        text += ui::localizedWith(
            QT_TRANSLATE_NOOP("Vidolan", "%1:  %2 Frames captured (%3 dropped) in %4 seconds (%5 FPS)\n"),
            config::FileNameWithFolder(SessionFileName(session, i)), ui::printed("%d", r.frames),
            ui::printed("%d", r.dropped), ui::printed("%.2f", r.seconds), ui::printed("%.2f", rate));
        if (s.files[size_t(i)].writeError != platform::Code::Ok)
            text += DiskFullText(s, session, i) + "\n";
        else if (s.files[size_t(i)].endedAtFreeSpace)
            text += EndedAtFreeSpaceText(s, session, i) + "\n";
    }
    return text;
}

std::string SoundInputSummaryLine(const std::string& inputName)
{
    if (inputName == audio::ToneInputName)
        return ui::localizedWith(
                   QT_TRANSLATE_NOOP("Vidolan", "Sound input: %1 (a synthetic tone, not sound from a device)"),
                   inputName)
            + "\n";
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Sound input: %1"), inputName) + "\n";
}

} // namespace capture
