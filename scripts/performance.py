# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs the measurements behind docs/performance.md and writes the page."""
import json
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


def machine(folder):
    """The processor, the cores, and the file system of the folder the runs write into."""
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    df = subprocess.run(["df", "--output=fstype,source", folder], capture_output=True, text=True).stdout.split()
    fs_type, device = (df[-2], df[-1]) if len(df) >= 4 else ("an unknown file system", "")
    return (f"{model}, {os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), "
            f"Linux {platform.release()}; the runs write into {folder}, {fs_type}"
            f"{' on ' + device if device else ''}")


def load_average():
    return open("/proc/loadavg").read().split()[0]


machine_line = machine(tempfile.gettempdir())
print("machine:", machine_line, "- load average", load_average(), flush=True)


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

sys.path.insert(0, os.path.join(root, "bench"))
import startup  # noqa: E402  (bench/startup.py: what a start costs)

# The figures the start-up work set out from: as first measured when it was planned, and the build of
# 2026-12-22 (commit 50df668) measured on this machine by bench/startup.py on 2026-12-23, before
# the host was cut into libraries and FFmpeg moved into the video module.
startup_before = [
    ("first measured", {
        "`--version` wall time (median of 30)": "59 ms",
        "`--version` peak memory": "31 MB",
        "shared libraries linked (ldd)": "160",
        "start-up to the first window frame (best of 5)": "82 ms",
    }),
    ("50df668, measured here", {
        "`--version` wall time (median of 30)": "23.8 ms",
        "`--version` peak memory": "30.7 MiB",
        "one pass headless, no output: peak memory": "31.1 MiB",
        "shared libraries linked (ldd)": "159 (5 of FFmpeg)",
        "start-up to the first window frame (best of 5)": "38 ms",
    }),
]
start_up = startup.table([binary], startup_before).replace("| build |", "| now |")


# Each render pinned to 1, 2, 4 and all cores with taskset, the encoders given as many threads.
cores = os.cpu_count() or 1
pinnings = [("1 core", "0", "1"), ("2 cores", "0,1", "2"), ("4 cores", "0-3", "4"),
            (f"all {cores}", f"0-{cores - 1}", str(cores))]
renders = [
    ("`--frames` every frame", ["--headless", "--seconds", "230", "--frames", "out"], 230,
     "46–64×", "≥ 300× on 2, ≥ 450× on 4"),
    ("`--record show.mp4`", ["--headless", "--seconds", "30", "--record", "show.mp4"], 30,
     "2.3×", "≥ 3× on 2, ≥ 6× on all"),
    ("`--record show.mkv` (FFV1, 1600×1200)", ["--headless", "--seconds", "30", "--record", "show.mkv"], 30,
     "0.67×", "≥ 1× on 4"),
    ("`--record show.mkv --lossless fast` (x264 RGB, 1600×1200)",
     ["--headless", "--seconds", "30", "--record", "show.mkv", "--lossless", "fast"], 30,
     "—", "≥ 4× FFV1's"),
    ("`--record show.mkv --record-size native`",
     ["--headless", "--seconds", "30", "--record", "show.mkv", "--record-size", "native"], 30,
     "—", "≥ 40× on 2"),
    ("`--record runners.webp` (640×480, 50–60 s)",
     ["--headless", "--start", "50", "--seconds", "60", "--record", "runners.webp"], 10, "—", "—"),
    ("`--record runners.apng` (640×480, 50–60 s)",
     ["--headless", "--start", "50", "--seconds", "60", "--record", "runners.apng"], 10, "—", "—"),
    ("`--record runners.gif` (640×480, 50–60 s)",
     ["--headless", "--start", "50", "--seconds", "60", "--record", "runners.gif"], 10, "—", "—"),
]
render_rows = []
renders_load = [load_average()]
for name, args, seconds, before, goal in renders:
    cells = []
    size = "—"
    for _, cpus, threads in pinnings:
        best = None
        for _ in range(2):
            with tempfile.TemporaryDirectory() as work:
                env = dict(os.environ, ZKV_VIDEO_THREADS=threads)
                start = time.monotonic()
                subprocess.run(["taskset", "-c", cpus, binary] + args, cwd=work, env=env, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wall = time.monotonic() - start
                best = wall if best is None else min(best, wall)
                video = [a for a in args if a.startswith(("show.", "runners."))]
                if video:
                    size = f"{os.path.getsize(os.path.join(work, video[0])) / 1e6:.1f} MB"
        speed = seconds / best
        cells.append(f"{speed:,.0f}×" if speed >= 100 else f"{speed:.1f}×")
    render_rows.append([name, before] + cells + [size, goal])
renders_load.append(load_average())


def file_floor():
    """Microseconds to create, write and close one frame-sized file in the temporary folder, and what
    the shipped commit (a staging folder, one syncfs, one rename) costs per file, from the benchmark."""
    bench = os.path.join(build, "bench", "zkv_bench")
    if not os.path.exists(bench):
        return None
    out = subprocess.run(["taskset", "-c", "0", bench, "--benchmark_filter=FrameFiles/(only_create|staging_syncfs)",
                          "--benchmark_format=json"], capture_output=True, text=True)
    try:
        import json
        found = {b["name"].split("/")[1]: b["us_per_file"] for b in json.loads(out.stdout)["benchmarks"]}
        return found["only_create"], found["staging_syncfs"]
    except (ValueError, KeyError, IndexError):
        return None


floor = file_floor()


def ffmpeg_settings():
    """x264 and FFV1 settings side by side, through the ffmpeg tool on ten seconds of the show
    (a native recording enlarged ×5 ×6): encoder alone on two threads (x264) or four (FFV1)."""
    if subprocess.run(["which", "ffmpeg"], capture_output=True).returncode != 0:
        return None
    out = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([binary, "--headless", "--seconds", "40", "--record", "src.mkv", "--record-size", "native"],
                       cwd=work, check=True, stderr=subprocess.DEVNULL)
        for fmt, raw in (("yuv420p", "clip.yuv"), ("bgr0", "clip.rgb")):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "30", "-t", "10", "-i", "src.mkv", "-vf",
                            f"scale=1600:1200:flags=neighbor,format={fmt}", "-f", "rawvideo", raw],
                           cwd=work, check=True)
        frames = os.path.getsize(os.path.join(work, "clip.yuv")) // (1600 * 1200 * 3 // 2)
        def encode(pix_fmt, raw, cpus, codec_args, out_name):
            best = None
            for _ in range(3):
                start = time.monotonic()
                subprocess.run(["taskset", "-c", cpus, "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                pix_fmt, "-s", "1600x1200", "-r", "59.92", "-i", raw] + codec_args + [out_name],
                               cwd=work, check=True)
                wall = time.monotonic() - start
                best = wall if best is None else min(best, wall)
            return frames / best, os.path.getsize(os.path.join(work, out_name))
        x264 = [("as shipped: superfast, high, CRF 18", []),
                ("no deblocking", ["-x264-params", "no-deblock=1"]),
                ("`-tune animation`", ["-tune", "animation"]),
                ("no deblocking, no adaptive quantisation", ["-x264-params", "no-deblock=1:aq-mode=0"]),
                ("veryfast, no deblocking", ["-preset", "veryfast", "-x264-params", "no-deblock=1"])]
        out.append("| x264 on 2 threads | fps | × real time | size per 10 s | PSNR against the exact picture |")
        out.append("|---|---|---|---|---|")
        for label, extra in x264:
            codec = ["-c:v", "libx264", "-threads", "2", "-preset", "superfast", "-profile:v", "high", "-crf", "18"]
            fps, size = encode("yuv420p", "clip.yuv", "0,1", codec + extra, "x.mp4")
            psnr = subprocess.run(["ffmpeg", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1600x1200", "-r", "59.92",
                                   "-i", "clip.yuv", "-i", "x.mp4", "-lavfi", "[1][0]psnr", "-f", "null", "-"],
                                  cwd=work, capture_output=True, text=True).stderr
            found = re.search(r"average:([0-9.inf]+)", psnr)
            out.append(f"| {label} | {fps:.0f} | {fps / 59.92:.1f}× | {size / 1024:.0f} KiB | "
                       f"{found.group(1) if found else '?'} dB |")
        out.append("")
        out.append("| FFV1 (bgr0, version 3) on 4 threads | fps | × real time | size per 10 s |")
        out.append("|---|---|---|---|")
        for coder in ("rice", "range_def"):
            for slices in (4, 16, 24):
                codec = ["-c:v", "ffv1", "-level", "3", "-threads", "4", "-slices", str(slices), "-coder", coder]
                fps, size = encode("bgr0", "clip.rgb", "0-3", codec, "f.mkv")
                shipped = " (as shipped)" if coder == "rice" and slices == 16 else ""
                out.append(f"| coder {coder}, {slices} slices{shipped} | {fps:.0f} | {fps / 59.92:.1f}× | "
                           f"{size / 1024 / 1024:.1f} MiB |")
        out.append("")
        out.append("| lossless at 1600×1200 on 2 threads | fps | × real time | size per 10 s |")
        out.append("|---|---|---|---|")
        fps, size = encode("bgr0", "clip.rgb", "0,1", ["-c:v", "ffv1", "-level", "3", "-threads", "2", "-slices", "16",
                                                       "-coder", "rice"], "f.mkv")
        out.append(f"| FFV1, as shipped | {fps:.0f} | {fps / 59.92:.1f}× | {size / 1024 / 1024:.1f} MiB |")
        fps, size = encode("bgr0", "clip.rgb", "0,1", ["-c:v", "libx264rgb", "-threads", "2", "-preset", "ultrafast",
                                                       "-qp", "0"], "r.mkv")
        out.append(f"| libx264rgb `-qp 0`, ultrafast | {fps:.0f} | {fps / 59.92:.1f}× | {size / 1024 / 1024:.1f} MiB |")
    return out


settings = ffmpeg_settings()


def state_costs():
    """Saving a state, loading one a frame back, a seek back of 10 s, from bench/bench_show_state.cpp."""
    bench = os.path.join(build, "bench", "zkv_bench")
    if not os.path.exists(bench):
        return ["Not measured: the benchmarks are not built (-DZKV_BUILD_BENCH=ON)."]
    run = subprocess.run([bench, "--benchmark_filter=SaveState|LoadState|SeekBack", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    out = ["| what | at | time | state or memory |", "|---|---|---|---|"]
    for b in json.loads(run.stdout)["benchmarks"]:
        name, *args = b["name"].split("/")
        at = f"{int(args[0]) / 3600:g} h" if int(args[0]) >= 3600 else f"{int(args[0]) // 60} min"
        if name == "BM_SeekBackTenSeconds":
            kept = "replaying from cycle 0" if args[1] == "0" else f"{b['kept_MB_per_hour']:.2f} MB kept per hour"
            out.append(f"| a seek back of 10 s | {at} | {b['seek_ms']:.2f} ms | {kept} |")
        else:
            unit = b["time_unit"]
            what = "saving a state" if name == "BM_SaveState" else "loading a state a frame back"
            out.append(f"| {what} | {at} | {b['real_time']:.3g} {unit} | {b['state_bytes'] / 1000:.1f} kB |")
    return out

with open(page, "w") as f:
    f.write("# Performance\n\n")
    f.write(f"Measured by `bash scripts/performance.sh` on {time.strftime('%Y-%m-%d')}, on this project's build machine: "
            f"{platform.machine()}, {machine_line}, a Release build. "
            "Every figure comes with the command that reproduces it (run in an empty folder).\n\n")
    f.write("## Headless speed\n\nEmulated seconds per wall second (the best of three runs for the long ones), "
            "and the run's peak resident memory.\n\n")
    f.write("| output | emulated s per wall s | peak memory | command |\n|---|---|---|---|\n")
    for r in rows:
        f.write("| " + " | ".join(r) + " |\n")
    f.write("\nThe video writer's own speed at 1600×1200 is in `build/bench/zkv_bench --benchmark_filter=Video`; "
            "the speaker's in `--benchmark_filter=Speaker`.\n\n")
    f.write("## Renders on 1, 2, 4 and all cores\n\n"
            "Emulated seconds per wall second (× real time, best of two), each run pinned with `taskset -c` "
            "and given as many encoder threads (`ZKV_VIDEO_THREADS`); `--frames` uses one PNG worker per core "
            "it may run on; the file is the last run's, on all cores (an .mp4's and x264's size depends on the "
            "thread count). \"Before\" is the figure measured on two cores before the frame pool and the "
            "recording pipeline.\n\n")
    f.write("| render | before (2 cores) | " + " | ".join(p[0] for p in pinnings) + " | file (30 s) | goal |\n")
    f.write("|---|---|" + "---|" * len(pinnings) + "---|---|\n")
    for r in render_rows:
        f.write("| " + " | ".join(r) + " |\n")
    f.write(f"\nThe machine's load average was {renders_load[0]} as the renders began and {renders_load[-1]} as "
            "they ended (other programs' work shares the cores and the disk).")
    if floor:
        frames = 230 * 1193182 // 19912 + 1
        f.write(f" Creating, writing and closing one frame-sized file in that folder costs {floor[0]:.1f} µs on "
                f"one core, {frames * floor[0] / 1e6:.2f} s for the {frames:,} frames of 230 s; with the "
                f"staging folder, its syncfs and its rename, {floor[1]:.1f} µs "
                "(`zkv_bench --benchmark_filter=FrameFiles`).")
    f.write("\n\n")
    if settings:
        f.write("## Encoder settings\n\nThe encoders alone, fed ten seconds of the show (from 30 s, the runners) "
                "by the ffmpeg tool, best of three. Deblocking smooths block edges that these pictures do not have: "
                "without it the file is smaller and closer to the picture, at the same speed; the shipped settings "
                "are kept so that recordings keep their bytes. Golomb-Rice is FFV1's fastest and, on flat "
                "four-colour pictures, also its smallest coder.\n\n")
        f.write("\n".join(settings) + "\n\n")
    f.write("## Realtime\n\n")
    if realtime:
        f.write("From `bash bench/realtime_cpu.sh build/zuklombvrant` (a 60-second run in a 960×720 window "
                "under Xvfb, SDL's dummy sound driver):\n\n```\n" + "\n".join(realtime) + "\n```\n")
    else:
        f.write("Not measured: bench/realtime_cpu.sh is missing.\n")
    f.write("\n## Start-up\n\nWhat a start costs, from `python3 bench/startup.py build/zuklombvrant`: the "
            "window's first frame is the window becoming visible on a fresh Xvfb display (it opens "
            "with its first present), polled with xdotool, `zuklombvrant --seconds 5` with "
            "`SDL_AUDIODRIVER=dummy`. No FFmpeg library is linked: the video module is loaded only "
            "for `--record`.\n\n" + start_up + "\n")
    f.write("\n## Seeks and saved states\n\nFrom `build/bench/zkv_bench --benchmark_filter='SaveState|LoadState|SeekBack'`: "
            "a run played there first (quietly, with its sound, keeping the states it passes), then a state "
            "saved, a state of the frame before loaded into a fresh runner and run to the next frame (a "
            "libretro frontend's rewind), and a seek back of 10 s from the frame asked to the landing frame "
            "handed to the face; a run that keeps no states for comparison. The window and the terminal "
            "add their own present to the landing.\n\n" + "\n".join(state_costs()) + "\n")
print(open(page).read())
