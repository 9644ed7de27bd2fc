// Each file's results when a recording ends, from what the writers stored and what the run measured.

#include "capture/SessionRun.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using capture::FileEnd;
using capture::FileResult;

namespace {

// A file of 30 frames at 15 fps with 22050 Hz sound that the writers left with 45000 samples in it.
FileEnd leftFile(bool withAudio)
{
    FileEnd f;
    f.stored = FileResult { 2.0, 30, 1 };
    f.withAudio = withAudio;
    f.sampleFps = 15.0;
    f.audioSampleRate = 22050.0;
    f.audioSamples = 45000;
    f.keptFrames = 30;
    f.keptSamples = 45000;
    return f;
}

// The same, but the recording ended in it after 20 frames, 7.5 s into the run, 3 s of which went to earlier files.
FileEnd lastFile(bool withAudio)
{
    FileEnd f = leftFile(withAudio);
    f.stored = {};
    f.endedHere = true;
    f.fileFrames = 20;
    f.elapsedMs = 7500;
    f.earlierSeconds = 3.0;
    f.droppedTotal = 5;
    f.fileStartDropped = 2;
    return f;
}

} // namespace

TEST(FileResult, EachFileCountsWhatItHoldsForAsLongAsItsPictureOrSoundLasts)
{
    struct Case {
        std::string what;
        FileEnd in;
        FileResult result;
        int32_t lost;
    };
    std::vector<Case> cases;
    cases.push_back({ "a file the writers left keeps what they stored", leftFile(false), { 2.0, 30, 1 }, 0 });
    cases.push_back({ "with sound it lasts as long as its sound", leftFile(true), { 45000 / 22050.0, 30, 1 }, 0 });
    cases.push_back(
        { "the last file lasts its frames at the sample's rate", lastFile(false), { 20 / 15.0, 20, 3 }, 0 });
    FileEnd lapse = lastFile(false);
    lapse.secsPerFrame = true;
    cases.push_back({ "a time lapse lasts by the capture's clock", lapse, { 4.5, 20, 3 }, 0 });
    FileEnd noRate = lastFile(false);
    noRate.sampleFps = 0;
    cases.push_back({ "without a measured rate the clock decides", noRate, { 4.5, 20, 3 }, 0 });
    FileEnd noSoundRate = leftFile(true);
    noSoundRate.audioSampleRate = 0;
    cases.push_back({ "sound of no known rate lasts nothing", noSoundRate, { 0.0, 30, 1 }, 0 });
    FileEnd refused = leftFile(false);
    refused.writeError = platform::Code::DiskFull;
    refused.keptFrames = 24;
    cases.push_back({ "a file its disk refused counts what it kept", refused, { 24 / 15.0, 24, 1 }, 6 });
    FileEnd refusedSound = leftFile(true);
    refusedSound.writeError = platform::Code::DiskFull;
    refusedSound.keptFrames = 24;
    refusedSound.keptSamples = 36000;
    cases.push_back({ "and lasts as long as the sound it kept", refusedSound, { 36000 / 22050.0, 24, 1 }, 6 });
    FileEnd keptAll = leftFile(false);
    keptAll.writeError = platform::Code::DiskFull;
    keptAll.keptFrames = 40; // its index holds more slots than frames were counted
    cases.push_back({ "a refused file loses nothing it kept", keptAll, { 2.0, 30, 1 }, 0 });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const capture::FileOutcome out = capture::FinishFileResult(c.in);
        EXPECT_DOUBLE_EQ(out.result.seconds, c.result.seconds);
        EXPECT_EQ(out.result.frames, c.result.frames);
        EXPECT_EQ(out.result.dropped, c.result.dropped);
        EXPECT_EQ(out.framesLost, c.lost);
    }
}
