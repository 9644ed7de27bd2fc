// sync_measure: how far each flash of a recording of flash_beep lies from its beep, read with ffmpeg (frame
// brightness by signalstats, the sound as samples), so it measures any AVI, ours or ffmpeg's own.
//
//   sync_measure FILE
//
// Prints one line of figures: flashes, beeps, pairs, first and last offset (beep minus flash, ms), the largest
// offset, the drift (a straight line through the offsets, ms per minute), how many flashes between the first and
// the last lie a frame's slot away from the others (left out of the largest offset and the drift), the lengths
// of video and audio (s), the video's slots in the file and how many of them are empty (a dropped frame is an
// empty chunk).
// Exit status 1 when the file has no flash or no beep; the figures are printed all the same.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string runText(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const bool each = argc == 3 && std::string(argv[1]) == "-v";
    if (argc != 2 && !each) {
        std::fprintf(stderr, "usage: sync_measure [-v] FILE\n");
        return 2;
    }
    const std::string file = quoted(argv[argc - 1]);

    // Each frame's time and mean brightness: "frame:3 pts:3 pts_time:0.2" then "lavfi.signalstats.YAVG=16.0".
    const std::string stats = runText("ffmpeg -v error -i " + file
        + " -map 0:v:0 -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - 2>/dev/null");
    std::vector<double> flashes;
    double frameTime = 0;
    bool bright = false;
    for (size_t at = 0; at < stats.size();) {
        size_t end = stats.find('\n', at);
        if (end == std::string::npos)
            end = stats.size();
        const std::string line = stats.substr(at, end - at);
        at = end + 1;
        if (auto p = line.find("pts_time:"); p != std::string::npos) {
            frameTime = std::atof(line.c_str() + p + 9);
        } else if (auto q = line.find("YAVG="); q != std::string::npos) {
            const bool now = std::atof(line.c_str() + q + 5) > 128;
            if (now && !bright)
                flashes.push_back(frameTime);
            bright = now;
        }
    }

    // The sound as 16-bit mono at the file's own rate.
    const int rate = std::atoi(
        runText("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 " + file).c_str());
    std::vector<int16_t> samples;
    if (rate > 0) {
        const std::string raw
            = runText("ffmpeg -v error -i " + file + " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - 2>/dev/null");
        samples.resize(raw.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(uint16_t(uint8_t(raw[2 * i])) | uint16_t(uint8_t(raw[2 * i + 1])) << 8);
    }
    // A beep begins where the sound rises after a quiet of at least a third of a second. flash_beep's beeps last
    // 30 ms (28-30 as sound periods placed a millisecond apart make them). A shorter one was cut, and its onset
    // is not where the beep began, so it is left out: the first by the start of the sound (the first frame of a
    // loopback camera can be older than the sound input's first sample: seen 20 ms into a beep), any other by
    // sound the input lost and the recording filled with silence in its place (seen: 10 ms of a beep left, its
    // first 20 ms lost in a stall).
    std::vector<double> beeps;
    const size_t quiet = size_t(rate) / 3;
    const double shortestFirstBeep = 0.0285, shortestBeep = 0.025;
    size_t silent = quiet, onset = 0, lastLoud = 0, heard = 0;
    bool inBeep = false;
    auto endBeep = [&] {
        if (inBeep && double(lastLoud - onset) / rate >= (heard == 0 ? shortestFirstBeep : shortestBeep))
            beeps.push_back(double(onset) / rate);
        heard += inBeep;
        inBeep = false;
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > 6000) {
            if (silent >= quiet) {
                endBeep();
                onset = i;
                inBeep = true;
            }
            lastLoud = i;
            silent = 0;
        } else {
            ++silent;
        }
    }
    endBeep();

    // Each flash with the beep nearest to it, within half a second.
    std::vector<std::pair<double, double>> pairs; // flash time, offset in ms
    for (double f : flashes) {
        double best = 1e9;
        for (double b : beeps)
            if (std::abs(b - f) < std::abs(best))
                best = b - f;
        if (std::abs(best) < 0.5)
            pairs.push_back({ f, best * 1000 });
        if (each)
            std::printf("flash %.3f s: beep %+.1f ms\n", f, best * 1000);
    }
    // The video's slots as its header counts them, and the frames that hold a picture: a dropped frame is an
    // empty chunk, which ffmpeg's reader passes over. The length is the header's (slots times the frame period).
    const auto video = runText("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                               "stream=nb_frames,nb_read_packets,duration -of default=nw=1 "
        + file);
    auto field = [&](const char* key) {
        const auto at = video.find(std::string(key) + "=");
        return at == std::string::npos ? 0.0 : std::atof(video.c_str() + at + std::strlen(key) + 1);
    };
    const double slots = field("nb_frames"), pictures = field("nb_read_packets");
    const double videoSeconds = field("duration");

    // A flash more than half a frame from the others' median lies in another frame's slot: a frame out of place,
    // not picture and sound apart. Those in between the first and the last are counted apart (`misplaced`), and
    // the largest offset and the drift are those of the rest; the first and the last are reported as they are.
    size_t misplaced = 0;
    std::vector<std::pair<double, double>> fitted = pairs;
    if (pairs.size() >= 3 && slots > 0) {
        std::vector<double> offsets;
        for (auto [t, o] : pairs)
            offsets.push_back(o);
        std::nth_element(offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2), offsets.end());
        const double median = offsets[offsets.size() / 2], halfFrameMs = videoSeconds / slots * 500;
        std::vector<std::pair<double, double>> kept { pairs.front() };
        for (size_t i = 1; i + 1 < pairs.size(); ++i) {
            if (std::abs(pairs[i].second - median) > halfFrameMs)
                ++misplaced;
            else
                kept.push_back(pairs[i]);
        }
        kept.push_back(pairs.back());
        fitted = kept;
    }
    double drift = 0, maxAbs = 0;
    if (fitted.size() >= 2) {
        double mx = 0, my = 0;
        for (auto [t, o] : fitted) {
            mx += t;
            my += o;
            maxAbs = std::max(maxAbs, std::abs(o));
        }
        mx /= double(fitted.size());
        my /= double(fitted.size());
        double sxx = 0, sxy = 0;
        for (auto [t, o] : fitted) {
            sxx += (t - mx) * (t - mx);
            sxy += (t - mx) * (o - my);
        }
        drift = sxx > 0 ? sxy / sxx * 60 : 0;
    } else if (fitted.size() == 1) {
        maxAbs = std::abs(fitted[0].second);
    }
    const double audioSeconds = rate > 0 ? double(samples.size()) / rate : 0;
    std::printf("flashes=%zu beeps=%zu pairs=%zu first_ms=%.1f last_ms=%.1f max_ms=%.1f drift_ms_per_min=%.2f "
                "misplaced=%zu video_s=%.3f audio_s=%.3f slots=%.0f empty=%.0f\n",
        flashes.size(), beeps.size(), pairs.size(), pairs.empty() ? 0.0 : pairs.front().second,
        pairs.empty() ? 0.0 : pairs.back().second, maxAbs, drift, misplaced, videoSeconds, audioSeconds, slots,
        slots - pictures);
    return pairs.empty() ? 1 : 0;
}
