#!/usr/bin/env python3
"""Times one start of a program, in milliseconds from the moment it is spawned.

  startup.py window OUTFILE -- COMMAND...
      Reads the program's standard error as it comes and notes when each milestone line arrives (the time a line
      carries on CLOCK_MONOTONIC where it has one). Milestones, by the line that marks them:
        ours (VIDOLAN_TRACE_STARTUP=1): "vidolan: startup: window painted|driver connected|first preview frame
          painted at T"
        ffplay: its status line once its clock is a number ("   0.03 M-V: ..."): it has shown its first frame
          (the line follows the frame's refresh in the same pass, at most every 30 ms)
        GStreamer (GST_DEBUG=ximagesink:6): the first "XShmPutImage"/"XPutImage": the first frame put on the
          window
      The program is ended (SIGTERM) once its last milestone came, or after 10 s.

  startup.py file OUTFILE PATH -- COMMAND...
      Polls PATH every 2 ms, walking its first movi list as a reader without an index does (ffmpeg, and any
      reader of a file cut short): the first chunk '00dc'/'00db' with data that is not inside padding is a frame
      a reader gets. For a program that writes the same file twice (ours records its sample there first, then
      makes the file anew), the last time a frame appears counts. At that moment a copy of the file is taken;
      after the run ffprobe counts the video packets of the copy, so the figure is a frame another program
      really read, not a guess at the layout.

The result goes to OUTFILE as one line "name=ms ..." (nan where a milestone never came).
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time


def window(out, cmd):
    marks = {
        b"window painted": "painted",
        b"driver connected": "connected",
        b"first preview frame painted": "frame",
    }
    got = {}
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    buf = b""
    deadline = t0 + 10
    while time.monotonic() < deadline and "frame" not in got:
        ready, _, _ = select.select([p.stderr], [], [], 0.05)
        if not ready:
            if p.poll() is not None:
                break
            continue
        chunk = os.read(p.stderr.fileno(), 65536)
        now = time.monotonic()
        if not chunk:
            break
        buf += chunk
        # ffplay ends its status line with \r, the others with \n
        parts = re.split(rb"[\r\n]", buf)
        buf = parts.pop()
        for line in parts:
            m = re.match(rb"vidolan: startup: (.*) at ([0-9.]+)$", line)
            if m and m.group(1) in marks:
                got.setdefault(marks[m.group(1)], float(m.group(2)))
            elif re.match(rb"\s*[0-9.]+ M-V:", line):
                got.setdefault("frame", now)
            elif b"XShmPutImage" in line or b"XPutImage" in line:
                got.setdefault("frame", now)
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    fields = ["%s=%s" % (k, "%.1f" % ((got[k] - t0) * 1000) if k in got else "nan")
              for k in ("painted", "connected", "frame")]
    with open(out, "w") as f:
        f.write(" ".join(fields) + "\n")


def first_frame_at(path):
    """True when a reader walking the first movi list finds a video chunk with data."""
    try:
        with open(path, "rb") as f:
            head = f.read(65536)
            movi = -1
            at = head.find(b"movi")
            while at >= 0:
                if at >= 8 and head[at - 8:at - 4] == b"LIST":
                    movi = at
                    break
                at = head.find(b"movi", at + 4)
            if movi < 0:
                return False
            end = os.fstat(f.fileno()).st_size
            pos = movi + 4
            for _ in range(100000):
                if pos + 8 > end:
                    return False
                f.seek(pos)
                h = f.read(8)
                if len(h) < 8:
                    return False
                tag, size = h[:4], int.from_bytes(h[4:], "little")
                if tag in (b"00dc", b"00db") and size > 0:
                    return pos + 8 + size <= end
                if tag == b"LIST":
                    pos += 12  # a 'rec ' list: its chunks follow
                    continue
                pos += 8 + size + (size & 1)
    except OSError:
        return False
    return False


def file(out, path, cmd):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    copy = out + ".copy.avi"
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen, first = False, None
    while p.poll() is None:
        has = first_frame_at(path)
        if has and not seen:
            first = time.monotonic()
            shutil.copyfile(path, copy)
        seen = has
        time.sleep(0.002)
    packets = "nan"
    if first is not None:
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", copy], capture_output=True, text=True)
        packets = r.stdout.strip() or "0"
    with open(out, "w") as f:
        f.write("frame=%s read=%s\n" % ("%.1f" % ((first - t0) * 1000) if first else "nan", packets))


if __name__ == "__main__":
    mode, out = sys.argv[1], sys.argv[2]
    if mode == "window":
        window(out, sys.argv[sys.argv.index("--") + 1:])
    else:
        file(out, sys.argv[3], sys.argv[sys.argv.index("--") + 1:])
