# SPDX-License-Identifier: GPL-2.0-or-later
"""What a start costs: `--version`'s wall time and memory, a headless pass's memory, the shared
libraries mapped, and the time to the first window frame on a fresh Xvfb display.

    python3 bench/startup.py build/zuklombvrant [OTHER_BINARY]

With a second binary both are measured side by side (for example a build of an older commit).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(binary, args, env=None):
    """Wall seconds and peak resident KiB of one run."""
    start = time.monotonic()
    proc = subprocess.Popen([binary] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{binary} {' '.join(args)} failed")
    return wall, usage.ru_maxrss


def libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    lines = [line for line in out.splitlines() if "=>" in line or line.strip().startswith("/")]
    ffmpeg = [line for line in lines if any(n in line for n in ("libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"))]
    return len(lines), len(ffmpeg)


def first_window_frame_ms(binary, tries=5):
    """From starting the program to its window being visible (it opens with its first present)
    on a fresh Xvfb display, polled with xdotool; the best of several."""
    best = None
    for _ in range(tries):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x960x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = ":" + os.read(r, 64).decode().split()[0]
        os.close(r)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        start = time.monotonic()
        show = subprocess.Popen([binary, "--seconds", "5"], env=env, stderr=subprocess.DEVNULL)
        found = None
        while found is None and time.monotonic() - start < 20:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ZU KLOMB VRANT"],
                                 env=env, capture_output=True, text=True)
            if out.stdout.strip():
                found = time.monotonic() - start
        show.kill()
        show.wait()
        xvfb.kill()
        xvfb.wait()
        if found is not None:
            best = found if best is None else min(best, found)
    return None if best is None else best * 1000


def measure(binary):
    version = [run(binary, ["--version"]) for _ in range(30)]
    with tempfile.TemporaryDirectory():
        _, pass_rss = run(binary, ["--headless", "--seconds", "90"])
    libs, ffmpeg = libraries(binary)
    return {
        "`--version` wall time (median of 30)": f"{statistics.median(v[0] for v in version) * 1000:.1f} ms",
        "`--version` peak memory": f"{max(v[1] for v in version) / 1024:.1f} MiB",
        "one pass headless, no output: peak memory": f"{pass_rss / 1024:.1f} MiB",
        "shared libraries linked (ldd)": f"{libs} ({ffmpeg} of FFmpeg)",
        "start-up to the first window frame (best of 5)": f"{first_window_frame_ms(binary):.0f} ms",
    }


def table(binaries, before=()):
    """A Markdown table of the measures, a column per binary, after columns of earlier figures
    given as (heading, {measure: figure}) pairs."""
    results = [measure(b) for b in binaries]
    heads = [h for h, _ in before] + [os.path.basename(os.path.dirname(b)) or b for b in binaries]
    lines = ["| measure | " + " | ".join(heads) + " |", "|---|" + "---|" * len(heads)]
    for key in results[0]:
        cells = [figures.get(key, "") for _, figures in before] + [r[key] for r in results]
        lines.append(f"| {key} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


if __name__ == "__main__":
    print(table(sys.argv[1:]))
