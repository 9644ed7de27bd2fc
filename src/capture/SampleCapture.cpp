/*
 * Measures a short trial recording to learn the real formats, data rates and compressor speed
 * before the session starts. While the trial runs, the two callbacks count frames and sound
 * buffers in the run record, and whichever sees the last condition met stops the capture.
 * MeasureSample then reads the trial's file and combines it with those counts, so it must come
 * after the stop. Its SampleFormats and the rates in the record are what the file preparation
 * builds streams and limits from.
 */
#include "capture/SampleCapture.h"

#include "capture/CaptureRunState.h"
#include "config/CaptureOptions.h"
#include "platform/avifile/File.h"
#include "platform/codec/Manager.h"
#include "platform/translate/Translate.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capture {

// Half a second's worth of frames, from 5 to 100000: a rate of 30 gives 15, and a rate of 8 gives
// 5 instead of 4.
uint32_t SampleFrameCount(double frameRate)
{
    const double half = frameRate * 0.5;
    // A huge rate must not overflow the count; nobody samples more than a few seconds.
    if (!(half >= 5.0))
        return 5;
    return half >= 100000.0 ? 100000u : uint32_t(half);
}

bool SampleNeedsFrames(bool withAudio, bool softwareCompress, int32_t optionFlags)
{
    return withAudio || softwareCompress || (optionFlags & config::OptSampleHeader);
}

namespace {

// A sound input that never delivers does not hold the sample longer than this.
constexpr uint32_t MaxSampleWaitMs = 5000;

// The compressor's speed is measured on this many of the sample's frames, for at least this long.
constexpr size_t SpeedFrames = 8;
constexpr double SpeedSeconds = 0.5;

void endSample(CaptureRunStateRecord& s, capwin::CaptureWindow* cap)
{
    // The counters are cleared so the next sample's first frame is number 1 again, the number at
    // which the video callback drops the kept frames of an earlier sample. The average is kept, as
    // MeasureSample still needs it.
    s.sampleBytesSum = 0;
    s.sampleFramesSeen = 0;
    if (cap)
        cap->captureStop();
}

} // namespace

// With a sampleFrameCount of 15, frames 1 to 15 are summed, frame 16 sets the average, and each
// frame from 16 on checks whether the sample may end.
bool SampleVideoCallback(CaptureRunStateRecord& s, capwin::CaptureWindow* cap, capwin::VIDEOHDR* hdr)
{
    // The count stops at its maximum, because wrapping to 0 would make a long wait for sound look
    // like a new sample.
    if (s.sampleFramesSeen < UINT32_MAX)
        ++s.sampleFramesSeen;
    if (s.sampleFramesSeen == 1)
        s.sampleFrames.clear();
    // The bytes are copied because the compressor test reads them only after the capture has
    // ended.
    if (s.softwareCompress && s.sampleFrames.size() < SpeedFrames && hdr->lpData)
        s.sampleFrames.emplace_back(hdr->lpData, hdr->lpData + hdr->dwBytesUsed);
    if (s.sampleFramesSeen <= s.sampleFrameCount) {
        s.sampleBytesSum += hdr->dwBytesUsed;
        return true;
    }
    // The frame after the counted ones gives the average; later frames only wait for the sound.
    if (s.sampleFramesSeen == s.sampleFrameCount + 1)
        s.sampleAvgFrameBytes
            = s.sampleFrameCount ? uint32_t(std::min<uint64_t>(s.sampleBytesSum / s.sampleFrameCount, UINT32_MAX)) : 0;
    capwin::CAPSTATUS status;
    // Without a window or a readable status the waiting time is unknown. That counts as waited
    // long enough, so the sample cannot hang on a sound input that stays silent.
    const bool waited = !cap || !cap->getStatus(status) || status.dwCurrentTimeElapsedMS >= MaxSampleWaitMs;
    if (!s.sampleWantsWave || s.sampleWaveSeen || waited)
        endSample(s, cap);
    return true;
}

bool SampleWaveCallback(CaptureRunStateRecord& s, capwin::CaptureWindow* cap, capwin::WAVEHDR* hdr)
{
    s.sampleWaveBufferBytes = hdr->dwBufferLength;
    s.sampleWaveSeen = true;
    // Passing the count means the video callback has already set the average, so the sample can
    // end here. If sound comes earlier, the flag lets the video callback end it.
    if (s.sampleFramesSeen > s.sampleFrameCount)
        endSample(s, cap);
    return true;
}

namespace {

// Asks for the size with a null buffer, then reads the bytes. A failure in either call gives an
// empty vector, which callers must be able to take.
std::vector<uint8_t> readFormat(const avifile::Stream& stream)
{
    int32_t size = 0;
    if (!stream.readFormat(stream.start(), nullptr, &size).ok())
        size = 0;
    std::vector<uint8_t> format(size > 0 ? size_t(size) : 0);
    if (size > 0 && !stream.readFormat(stream.start(), format.data(), &size).ok())
        format.clear();
    return format;
}

} // namespace

// Gives 0 when no speed could be measured, which MeasureSample takes as unknown and not as slow.
double CompressorFramesPerSecond(const codec::COMPVARS& compVars, const std::vector<uint8_t>& format,
    const std::vector<std::vector<uint8_t>>& frames)
{
    records::BITMAPINFOHEADER in {};
    std::memcpy(&in, format.data(), std::min(sizeof in, format.size()));
    // The least bytes an uncompressed frame must have, as the compressor would read past a shorter
    // one: 320 by 240 at 24 bits needs 230400. Heights can be negative for top-down pictures,
    // hence the absolute values.
    const size_t need = size_t(std::abs(int64_t(in.biWidth)) * std::abs(int64_t(in.biHeight)))
        * std::max<uint16_t>(in.biBitCount, 8) / 8;
    if (frames.empty() || format.size() < sizeof in)
        return 0;
    for (const auto& f : frames)
        if (in.biCompression == records::BI_RGB && f.size() < need)
            return 0;
    // A sequence of its own on a copy of the record: the recording's starts afresh afterwards.
    codec::COMPVARS probe = compVars;
    if (!codec::ICSeqCompressFrameStart(&probe, reinterpret_cast<const records::BITMAPINFO*>(format.data())))
        return 0;
    bool key = false;
    int32_t size = 0;
    // The forced key frame and the compressor's first-call setup stay outside the timed part.
    codec::ICSeqCompressFrame(&probe, codec::ICSEQ_FORCEKEY, frames[0].data(), &key, &size); // warms it up
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    size_t done = 0;
    double seconds = 0;
    // Runs until each frame was used once and half a second has passed, going round the frames
    // again as needed. A very fast compressor stops after 20 rounds, so 8 frames make at most 160
    // calls.
    while (done < frames.size() || seconds < SpeedSeconds) {
        size = 0;
        if (!codec::ICSeqCompressFrame(&probe, 0, frames[done % frames.size()].data(), &key, &size))
            break;
        ++done;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (done >= 20 * frames.size())
            break;
    }
    // The loop is left by break, not by return, so a sequence that was started is also ended when
    // a frame fails.
    codec::ICSeqCompressFrameEnd(&probe);
    return done > 0 && seconds > 0 ? double(done) / seconds : 0;
}

// Besides filling the formats, this changes the audio buffer size in parms and may change the
// global interleave setting, so the recording must use both afterwards.
bool MeasureSample(CaptureRunStateRecord& s, const files::Drives& drives, const std::string& firstFile, bool withAudio,
    capwin::CAPTUREPARMS& parms, const codec::COMPVARS* compVars, SampleFormats& out)
{
    platform::Result<files::HostPath> host = drives.hostPath(firstFile);
    std::unique_ptr<avifile::File> sampleFile;
    if (host.ok() && !host->nullDevice)
        if (auto opened = avifile::File::open(host->path, avifile::Mode::Read); opened.ok())
            sampleFile = std::move(opened).value();
    avifile::Stream video = sampleFile ? sampleFile->getStream(records::streamtypeVIDEO, 0) : avifile::Stream {};
    if (!video) {
        ui::MessageBox(nullptr,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Can't read the sample file %1."), firstFile),
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Error")), ui::MsgIcon::Error);
        return false;
    }

    out.sampleVideoInfo = video.info();
    // These stream descriptions are reused for the session's files, which should not inherit the
    // sample's stream name.
    std::memset(out.sampleVideoInfo.szName, 0, sizeof out.sampleVideoInfo.szName);
    const auto& vi = out.sampleVideoInfo;
    // A zero rate or scale would make every later time a division by zero: the requested rate stands in.
    if (vi.dwRate != 0 && vi.dwScale != 0)
        s.sampleFps = double(vi.dwRate) / double(vi.dwScale);
    else
        s.sampleFps = parms.dwRequestMicroSecPerFrame ? 1e6 / parms.dwRequestMicroSecPerFrame : 1.0;
    // Each frame is charged 16 bytes beyond its data: 20000 bytes on average at 30 frames a second
    // make 20016 * 30 / 1048576, about 0.57 MB a second.
    s.videoMBps = (double(s.sampleAvgFrameBytes) + 16.0) * s.sampleFps / 1048576.0;
    out.sampleVideoFormat = readFormat(video);
    video.release();
    s.dataRateMBps = s.videoMBps;

    if (withAudio) {
        avifile::Stream audio = sampleFile->getStream(records::streamtypeAUDIO, 0);
        records::WAVEFORMATEX wf {};
        if (audio) {
            out.sampleAudioInfo = audio.info();
            std::memset(out.sampleAudioInfo.szName, 0, sizeof out.sampleAudioInfo.szName);
            s.audioBlockAlign = int32_t(out.sampleAudioInfo.dwSampleSize);
            out.sampleAudioFormat = readFormat(audio);
            out.sampleAudioFormatSize = int32_t(out.sampleAudioFormat.size());
            std::memcpy(&wf, out.sampleAudioFormat.data(), std::min(sizeof wf, out.sampleAudioFormat.size()));
            audio.release();
        }
        // The block size divides further down, so it must not stay 0; the wave format's value
        // stands in, and failing that 1.
        if (s.audioBlockAlign <= 0)
            s.audioBlockAlign = wf.nBlockAlign ? wf.nBlockAlign : 1;
        auto& options = config::CaptureOptions;
        // With the default setting, the interval becomes the playing time of the buffer the sound
        // input really used: 88200 bytes at 176400 a second give 0.5 seconds.
        if ((options.optionFlags & config::OptDefaultInterleave) && s.sampleWaveSeen && wf.nAvgBytesPerSec != 0)
            options.audioInterleaveSeconds = double(s.sampleWaveBufferBytes) / wf.nAvgBytesPerSec;
        parms.dwAudioBufferSize = uint32_t(wf.nAvgBytesPerSec * options.audioInterleaveSeconds + 0.5);
        s.audioSampleRate = wf.nSamplesPerSec;
        // Continuing that example with 4-byte blocks at 44100 Hz, a buffer holds 22050 samples, so
        // there are 2 a second and the rate is (176400 + 32) / 1048576, about 0.17 MB a second.
        const double samplesPerBuffer = double(parms.dwAudioBufferSize) / s.audioBlockAlign;
        const double buffersPerSecond = samplesPerBuffer > 0 ? wf.nSamplesPerSec / samplesPerBuffer : 0.0;
        s.audioMBps = (wf.nAvgBytesPerSec + 16.0 * buffersPerSecond) / 1048576.0;
        s.dataRateMBps = s.videoMBps + s.audioMBps;
    }
    sampleFile.reset();

    s.compressorFps = 0;
    if (compVars && !s.sampleFrames.empty()) {
        s.compressorFps = CompressorFramesPerSecond(*compVars, out.sampleVideoFormat, s.sampleFrames);
        // A compressor slower than the session's rate drops frames all through the recording: say so now, with
        // the rate it reached, while the user can still choose another one or a lower rate.
        if (s.compressorFps > 0 && s.compressorFps < s.sampleFps * 0.95) {
            // The 5 percent margin keeps small timing noise from raising the warning: at 30 frames
            // a second it appears below 28.5, and a compressor reaching 20 is reported as losing
            // about 33%.
            codec::CompressorInfo info;
            const std::string name = codec::ICGetInfo(compVars->hic, info) ? info.name : std::string("?");
            char reached[32], wanted[32], lost[32];
            std::snprintf(reached, sizeof reached, "%.1f", s.compressorFps);
            std::snprintf(wanted, sizeof wanted, "%.1f", s.sampleFps);
            std::snprintf(lost, sizeof lost, "%.0f", 100.0 * (1.0 - s.compressorFps / s.sampleFps));
            ui::MessageBox(nullptr,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan",
                                      "The %1 compressor reached %2 frames a second on this computer (measured on "
                                      "the sample's frames), but the session records %3 frames a second: about %4% "
                                      "of the frames will be dropped. A faster compressor, a lower frame rate or a "
                                      "smaller picture keeps them."),
                    name, reached, wanted, lost),
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Compressor Too Slow")), ui::MsgIcon::Information);
        }
    }
    s.sampleFrames.clear();
    if (compVars) {
        const auto* in = reinterpret_cast<const records::BITMAPINFO*>(out.sampleVideoFormat.data());
        // The first call, without a buffer, returns the size of the compressed format, and the
        // second fills it in. A size of 0 or less leaves compressedFormat as it was.
        const int32_t size = codec::ICSendMessage(compVars->hic, codec::ICM_COMPRESS_GET_FORMAT, in, nullptr);
        if (size > 0) {
            out.compressedFormat.assign(size_t(size), 0);
            codec::ICSendMessage(compVars->hic, codec::ICM_COMPRESS_GET_FORMAT, in,
                reinterpret_cast<records::BITMAPINFO*>(out.compressedFormat.data()));
        }
        // The session's video streams then name the compressor as their handler, which tells a
        // player how to decode them.
        out.sampleVideoInfo.fccHandler = compVars->fccHandler;
    }
    return true;
}

} // namespace capture
