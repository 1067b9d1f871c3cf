#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Decodes two recordings with FFmpeg and compares what they show and sound:
compare_recordings.py A B exact|lossy. exact: the same pictures and the same samples. lossy
(H.264 and AAC): no colour channel of any pixel more than 12 apart, the tolerance of the video
writer's own tests, and the sound at least 40 dB above its difference (AAC's floating-point
analysis may round another way on another C library). A recording without sound compares its
pictures only. Prints the differences found, exits 1 if they are more than allowed."""
import array
import json
import math
import subprocess
import sys


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         check=True, capture_output=True).stdout
    streams = json.loads(out)["streams"]
    video = next(s for s in streams if s["codec_type"] == "video")
    if not video.get("width") or not video.get("height"):
        raise SystemExit(f"FFmpeg cannot decode {path}")
    return int(video["width"]), int(video["height"]), any(
        s["codec_type"] == "audio" for s in streams)


def decoded(path, *output):
    return subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", path, *output, "-"],
                            stdout=subprocess.PIPE)


def worst_picture_difference(a, b, frame_bytes):
    """The frames of each, and the largest channel difference over all of them."""
    worst, frames = 0, [0, 0]
    with decoded(a, "-map", "0:v", "-pix_fmt", "rgb24", "-f", "rawvideo") as da, \
            decoded(b, "-map", "0:v", "-pix_fmt", "rgb24", "-f", "rawvideo") as db:
        while True:
            fa, fb = da.stdout.read(frame_bytes), db.stdout.read(frame_bytes)
            frames[0] += len(fa) == frame_bytes
            frames[1] += len(fb) == frame_bytes
            if len(fa) < frame_bytes or len(fb) < frame_bytes:
                break
            if fa != fb:
                worst = max(worst, max(abs(x - y) for x, y in zip(fa, fb)))
        # The rest of the longer one, counted.
        for stream, i in ((da.stdout, 0), (db.stdout, 1)):
            while len(stream.read(frame_bytes)) == frame_bytes:
                frames[i] += 1
    if da.returncode != 0 or db.returncode != 0:
        raise SystemExit(f"FFmpeg cannot decode {a if da.returncode else b}")
    return frames, worst


def samples(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f",
                          "s16le", "-ac", "1", "-"], check=True, capture_output=True).stdout
    return array.array("h", out)


def main():
    a, b, mode = sys.argv[1:4]
    picture_tolerance, least_snr_db = (0, math.inf) if mode == "exact" else (12, 40)
    width, height, sound = probe(a)
    if probe(b) != (width, height, sound):
        print(f"{a} and {b} differ in size or streams")
        return 1
    frames, worst = worst_picture_difference(a, b, width * height * 3)
    print(f"frames {frames[0]} and {frames[1]}, largest channel difference {worst}")
    failed = frames[0] != frames[1] or frames[0] == 0 or worst > picture_tolerance
    if sound:
        sa, sb = samples(a), samples(b)
        signal = sum(x * x for x in sa)
        difference = sum((x - y) * (x - y) for x, y in zip(sa, sb))
        snr_db = math.inf if difference == 0 else 10 * math.log10(max(signal, 1) / difference)
        print(f"samples {len(sa)} and {len(sb)}, sound {snr_db:.1f} dB above the difference")
        failed |= len(sa) != len(sb) or len(sa) == 0 or snr_db < least_snr_db
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
