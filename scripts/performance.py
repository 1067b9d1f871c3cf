"""Runs the measurements behind docs/performance.md and writes the page."""
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

build, page = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.path.join(build, "zuklombvrant")
rows = []


def timed(args, cwd):
    """Wall seconds and peak resident KiB of one run of the program."""
    start = time.monotonic()
    proc = subprocess.Popen([binary] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {' '.join(args)}: {proc.stderr.read().decode()}")
    return wall, usage.ru_maxrss


def best_of(n, args, env_threads=None):
    results = []
    for _ in range(n):
        with tempfile.TemporaryDirectory() as work:
            if env_threads:
                os.environ["ZKV_VIDEO_THREADS"] = env_threads
            try:
                results.append(timed(args, work))
            finally:
                os.environ.pop("ZKV_VIDEO_THREADS", None)
    return min(r[0] for r in results), max(r[1] for r in results)


headless = [
    ("no output", ["--headless", "--seconds", "230"], 230, None),
    ("`--trace`", ["--headless", "--seconds", "230", "--trace", "t.jsonl"], 230, None),
    ("`--wav`", ["--headless", "--seconds", "230", "--wav", "tune.wav"], 230, None),
    ("`--frames`", ["--headless", "--seconds", "230", "--frames", "out"], 230, None),
    ("`--record show.mp4` (2 threads)", ["--headless", "--seconds", "30", "--record", "show.mp4"], 30, "2"),
    ("`--record show.mp4` (all cores)", ["--headless", "--seconds", "30", "--record", "show.mp4"], 30, None),
    ("`--record show.mkv` (2 threads)", ["--headless", "--seconds", "30", "--record", "show.mkv"], 30, "2"),
    ("`--record show.mkv` (all cores)", ["--headless", "--seconds", "30", "--record", "show.mkv"], 30, None),
]
peak = {}
for name, args, seconds, threads in headless:
    wall, rss = best_of(3 if seconds > 100 else 1, args, threads)
    env = f"ZKV_VIDEO_THREADS={threads} " if threads else ""
    speed = seconds / wall
    rows.append((name, f"{speed:,.0f}" if speed >= 100 else f"{speed:.1f}", f"{rss / 1024:.0f} MiB", f"`{env}zuklombvrant {' '.join(args)}`"))
    peak[name] = rss

realtime = []
script = os.path.join(root, "bench", "realtime_cpu.sh")
if os.path.exists(script):
    out = subprocess.run(["bash", script, binary], capture_output=True, text=True)
    realtime = [line for line in out.stdout.splitlines() if line.strip()]
    if out.returncode != 0:
        realtime.append(f"(the script failed: {out.stderr.strip().splitlines()[-1] if out.stderr.strip() else out.returncode})")

def startup_ms():
    """Wall time from starting the program to its window on a fresh Xvfb display, which opens
    with its first present; the best of five."""
    best = None
    for _ in range(5):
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
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ZU KLOMB VRANT$"],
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


start_up = startup_ms()

with open(page, "w") as f:
    f.write("# Performance\n\n")
    f.write(f"Measured by `bash scripts/performance.sh` on {time.strftime('%Y-%m-%d')}, on this project's build machine: "
            f"{platform.machine()}, {os.cpu_count()} cores, Linux {platform.release()}, a Release build. "
            "Every figure comes with the command that reproduces it (run in an empty folder).\n\n")
    f.write("## Headless speed\n\nEmulated seconds per wall second (the best of three runs for the long ones), "
            "and the run's peak resident memory.\n\n")
    f.write("| output | emulated s per wall s | peak memory | command |\n|---|---|---|---|\n")
    for r in rows:
        f.write("| " + " | ".join(r) + " |\n")
    f.write("\nThe video writer's own speed at 1600×1200 is in `build/bench/zkv_bench --benchmark_filter=Video`; "
            "the speaker's in `--benchmark_filter=Speaker`.\n\n")
    f.write("## Realtime\n\n")
    if realtime:
        f.write("From `bash bench/realtime_cpu.sh build/zuklombvrant` (a 60-second run in a 960×720 window "
                "under Xvfb, SDL's dummy sound driver):\n\n```\n" + "\n".join(realtime) + "\n```\n")
    else:
        f.write("Not measured: bench/realtime_cpu.sh is missing.\n")
    if start_up is not None:
        f.write(f"\nStart-up to the first presented frame (the window opening on a fresh Xvfb display, "
                f"polled with xdotool; best of five): **{start_up:.0f} ms**, "
                "`zuklombvrant --seconds 5` with `SDL_AUDIODRIVER=dummy`.\n")
print(open(page).read())
