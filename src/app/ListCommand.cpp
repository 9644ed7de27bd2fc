/*
 * Writes the drivers with their video formats, then the compressors, then the sound inputs, to the
 * given stream. Values a recording can use come out as `key = value` lines, and remarks, such as
 * why a device does not open, as `#` lines. Problems with the platform settings files go to
 * standard error instead, and the listing goes on with what was loaded. One clock serves the
 * driver probes and the sound inputs alike. A device that fails to open loses only its format
 * lines, and the loop moves on to the next.
 */
#include "app/ListCommand.h"

#include "app/PlatformSettings.h"
#include "app/RecordingSetup.h"
#include "config/CaptureSetup.h"
#include "platform/audio/AlsaMessages.h"
#include "platform/audio/SoundInputs.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"
#include "platform/codec/Compressor.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace app {

namespace {

// Prints three decimals and strips what says nothing: 29.97 becomes "29.970" and then "29.97",
// while 30 becomes "30.000", "30." and finally "30".
std::string rateText(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", fps);
    std::string s = text;
    // Stops at the decimal point at the latest, so the zeros of 100 in front of it survive.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

int RunList(const files::HostEnvironment& env, std::FILE* out)
{
    const PlatformSettings settings = LoadPlatformSettings(env);
    for (const std::string& problem : settings.problems)
        std::fprintf(stderr, "vidolan: %s\n", problem.c_str());
    audio::QuietAlsaLibraryMessages();
    timing::SystemClock clock;
    // The text goes through "%s" because device names and error texts may hold a percent sign,
    // which must not be read as a format.
    auto line = [out](const std::string& text) { std::fprintf(out, "%s\n", text.c_str()); };

    line("# What this machine offers a recording, as lines of a settings file (File > Save Settings writes one;");
    line("# vidolan --record --settings FILE records with it). Each key may be given once.");
    line("");
    line("# Capture drivers: driver.name and driver.node choose one; --driver N takes its number.");
    int drivers = 0;
    // Visits every slot and skips empty ones, since the table may have gaps. The number printed is
    // the slot index, which is what --driver looks up.
    for (int i = 0; i < capwin::DriverList::MaxDrivers; ++i) {
        const capwin::DriverEntry* entry = settings.drivers->at(i);
        if (!entry)
            continue;
        ++drivers;
        line("# driver " + std::to_string(i));
        line("driver.name = " + entry->name);
        if (!entry->node.empty())
            line("driver.node = " + entry->node.string());
        // A text in `problem` is the sign of failure. The driver's name and node are already
        // written by then, so it stays listed and counted.
        std::string problem;
        const std::vector<capwin::VideoFormatOffer> offers = ProbeFormats(*entry, clock, problem);
        if (!problem.empty()) {
            line("#   cannot be opened now: " + problem);
            continue;
        }
        // True when no offer names a rate, so the heading can say it once for all. If only some
        // offers lack rates, each format gets its own rate line, and those without one say "any
        // frame rate".
        const bool anyRate = std::all_of(
            offers.begin(), offers.end(), [](const capwin::VideoFormatOffer& o) { return o.framesPerSecond.empty(); });
        line(anyRate ? "#   its video formats (video.format), each at any frame rate (sessionN.frameRate):"
                     : "#   its video formats (video.format), with the frame rates it offers (sessionN.frameRate):");
        for (const capwin::VideoFormatOffer& offer : offers) {
            line("video.format = " + config::VideoFormatText(VideoFormatOf(offer.format)));
            std::string rates;
            for (double fps : offer.framesPerSecond)
                rates += (rates.empty() ? "" : ", ") + rateText(fps);
            if (!anyRate)
                line("#     " + (rates.empty() ? std::string("any frame rate") : rates + " frames per second"));
        }
    }
    if (drivers == 0)
        line("# none");

    line("");
    line("# Compressors (compressor), for uncompressed RGB video, with their own settings (compressor.NAME):");
    line("compressor = none");
    line("#   full frames, uncompressed");
    for (const auto& compressor : WorkingCompressors()) {
        const codec::CompressorInfo& info = compressor->info();
        line("compressor = " + FourCCText(info.fccHandler));
        std::string controls;
        // The compressor's default is divided by 100 to fit the 0..100 scale of the setting: 7500
        // is shown as 75.
        if (info.capabilities & codec::CapQuality)
            controls += "compressor.quality = 0..100 (default " + std::to_string(info.defaultQuality / 100) + ")";
        if (info.capabilities & codec::CapKeyFrames)
            controls += std::string(controls.empty() ? "" : ", ")
                + "compressor.keyFrameEvery = 0..100000 frames (0: only the first)";
        if (info.capabilities & codec::CapDataRate)
            controls += std::string(controls.empty() ? "" : ", ")
                + "compressor.dataRate = 0..2000000 KB per second (0: none)";
        line("#   " + info.description + (controls.empty() ? "" : ": " + controls));
        // `value` is an index into `choices` and must lie within it. The chosen one becomes the
        // setting line and the rest follow as alternatives: with choices a, b, c and value 1, the
        // line holds b and the remark says "or a or c".
        for (const codec::NamedSetting& s : compressor->namedSettings(0)) {
            line("compressor." + s.name + " = " + s.choices[size_t(s.value)]);
            std::vector<std::string> others;
            for (size_t c = 0; c < s.choices.size(); ++c)
                if (int(c) != s.value)
                    others.push_back(s.choices[c]);
            line("#     or " + ChoicesText(others));
        }
    }

    line("");
    line("# Sound inputs (sound.input) and the formats each records (sound.format):");
    for (const audio::SoundInput& input : audio::listSoundInputs()) {
        line("sound.input = " + input.name);
        if (!input.description.empty())
            line("#   " + input.description);
        // The formats are asked of the opened input. Without an input the vector stays empty,
        // which leads to the failure remark below.
        audio::OpenedWaveInput opened = audio::openWaveInput(clock, input.name);
        std::vector<records::WAVEFORMATEX> formats
            = opened.input ? opened.input->supportedFormats() : std::vector<records::WAVEFORMATEX> {};
        // Opening a named input can yield the tone source instead. The formats listed below are
        // then the tone's, so the reader is told; no remark is due when the tone itself was named.
        if (opened.kind == audio::WaveInputKind::Tone && input.name != audio::ToneInputName)
            line("#   the tone records in its place now (" + opened.alsaError + ")");
        if (formats.empty()) {
            // An input that opened but has no formats explains itself through lastError; one that
            // never opened leaves its reason in alsaError.
            const std::string why = opened.input ? opened.input->lastError() : opened.alsaError;
            line("#   cannot be opened now" + (why.empty() ? std::string() : ": " + why));
            continue;
        }
        for (const records::WAVEFORMATEX& f : formats)
            line("sound.format = "
                + config::SoundFormatText(
                    { int32_t(f.nSamplesPerSec), int32_t(f.wBitsPerSample), int32_t(f.nChannels) }));
    }
    std::fflush(out);
    return 0;
}

} // namespace app
