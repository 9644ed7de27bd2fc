#!/usr/bin/env python3
"""How far a recording's sound times lie from the truth, for a recording of flash_beep made with
VIDOLAN_TRACE_SYNC=TRACE and "Sync Video to Audio" (the sound in the file as captured).

    bench/sync/sound-times.py FILE.avi TRACE

flash_beep beeps at whole seconds of CLOCK_MONOTONIC, the clock the trace's times are on, so each beep's
sample says when it was really captured. Printed: the rate the input delivered at (samples per second of the
clock, from the beeps), the rate the times measure, and how late the times lie against the beeps' instants:
their mean, per five seconds, and their trend in ms a minute (the drift a file gets from the measured rate).
"""
import array
import bisect
import statistics
import subprocess
import sys


def beep_onsets(avi):
    rate = int(subprocess.check_output(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                        "stream=sample_rate", "-of", "csv=p=0", avi]).decode().strip())
    raw = subprocess.check_output(["ffmpeg", "-v", "error", "-i", avi, "-map", "0:a:0", "-ac", "1", "-c:a",
                                   "pcm_s16le", "-f", "s16le", "-"])
    samples = array.array("h")
    samples.frombytes(raw)
    # As sync_measure: a rise after a third of a second of quiet; a beep cut short (by the sound's start, 28.5 ms,
    # or by sound lost, 25 ms) is left out.
    quiet, silent, onsets, onset, last, heard = rate // 3, rate // 3, [], None, 0, 0

    def end_beep():
        if onset is not None and (last - onset) / rate >= (0.0285 if heard == 0 else 0.025):
            onsets.append(onset)

    for i, v in enumerate(samples):
        if abs(v) > 6000:
            if silent >= quiet:
                end_beep()
                heard += onset is not None
                onset = i
            last, silent = i, 0
        else:
            silent += 1
    end_beep()
    return rate, onsets


def last_run(trace):
    """The sound times and the trim of the trace's last recording (a sample capture may come first)."""
    times, trim = [], None
    for line in open(trace):
        f = line.split()
        if not f:
            continue
        if f[0] == "sound":
            sample, micros = int(f[1]), int(f[2])
            if times and sample < times[-1][0]:
                times, trim = [], None
            times.append((sample, micros))
        elif f[0] == "trim":
            trim = float(f[1])
    return times, trim


def fit(points):
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    slope = sum((p[0] - mx) * (p[1] - my) for p in points) / sum((p[0] - mx) ** 2 for p in points)
    return slope, my - slope * mx


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: sound-times.py FILE.avi TRACE")
    rate, onsets = beep_onsets(sys.argv[1])
    times, trim = last_run(sys.argv[2])
    if trim is None or len(times) < 20 or len(onsets) < 3:
        sys.exit("sound-times: no recording with Sync Video to Audio in the trace, or too few beeps in the file")
    samples = [t[0] for t in times]
    # Each beep's capture time by the times around it, and the whole second it really lay at.
    beeps = []
    for onset in onsets:
        device = onset + trim
        j = bisect.bisect_left(samples, device)
        if j < 5 or j > len(times) - 5:
            continue
        around = sorted(times[k][1] + (device - times[k][0]) * 1e6 / rate for k in range(j - 5, j + 5))
        said = around[len(around) // 2]
        beeps.append((device, round(said / 1e6) * 1e6))
    truth_slope, truth_at = fit(beeps)
    times_slope, _ = fit([t for t in times if beeps[0][0] <= t[0] <= beeps[-1][0]])
    late = [(t[1], t[1] - (truth_at + truth_slope * t[0])) for t in times if beeps[0][0] <= t[0] <= beeps[-1][0]]
    trend, _ = fit([(t / 1e6, d) for t, d in late])
    print("delivered %.3f samples a second; the times measure %.3f (%+.1f millionths)"
          % (1e6 / truth_slope, 1e6 / times_slope, (truth_slope / times_slope - 1) * 1e6))
    print("times late by %.2f ms (sd %.2f), trend %+.2f ms a minute"
          % (statistics.mean(d for _, d in late) / 1000, statistics.pstdev(d for _, d in late) / 1000,
             trend * 60 / 1000))
    windows = {}
    for t, d in late:
        windows.setdefault(int((t - late[0][0]) / 5e6), []).append(d)
    print("per 5 s: " + " ".join("%d:%.2f" % (k * 5, statistics.mean(v) / 1000) for k, v in sorted(windows.items())))


if __name__ == "__main__":
    main()
