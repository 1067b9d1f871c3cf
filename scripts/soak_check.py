# SPDX-License-Identifier: GPL-2.0-or-later
"""Follows a running headless show's trace as it is written and checks it; samples memory."""
import glob
import json
import os
import sys
import time

pid, work, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
TIMER_HZ = 1193182
PASS = ["crowd", "grow", "title", "runner", "interlude", "swarm"]


def alive():
    try:
        os.kill(pid, 0)
        return os.path.exists(f"/proc/{pid}")
    except OSError:
        return False


def rss_kib():
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def trace_path():
    # Written under a temporary name until the run ends, then renamed.
    parts = glob.glob(os.path.join(work, "t.part-*.jsonl"))
    final = os.path.join(work, "t.jsonl")
    return parts[0] if parts else (final if os.path.exists(final) else None)


failures = []
scenes, passes, entries, idles, ticks = [], 0, 0, 0, 0
first_entry = next_start = None
last_cycle = 0
rss = []
last_sample = 0.0
path = None
while path is None and alive():
    path = trace_path()
    time.sleep(0.05)
path = path or trace_path()
f = open(path)
pending = ""
while True:
    chunk = f.read(1 << 20)
    if not chunk:
        if not alive():
            # The file was renamed when the run ended; read what is left of it.
            rest = f.read()
            if not rest:
                break
            chunk = rest
        else:
            if time.time() - last_sample > 0.25:
                r = rss_kib()
                if r:
                    rss.append(r)
                last_sample = time.time()
            time.sleep(0.05)
            continue
    pending += chunk
    lines = pending.split("\n")
    pending = lines.pop()
    for line in lines:
        e = json.loads(line)
        last_cycle = e["cycle"]
        kind = e["event"]
        if kind == "entry":
            entries += 1
            if next_start is not None and e["cycle"] != next_start:
                failures.append(f"gap before the entry at cycle {e['cycle']}")
            if first_entry is None:
                first_entry = e["cycle"]
            next_start = e["cycle"] + e["ticks"] * 2048
            ticks += e["ticks"]
        elif kind == "idle" and e["cycle"] > TIMER_HZ:
            idles += 1
            failures.append(f"idle at cycle {e['cycle']}")
        elif kind == "scene":
            scenes.append(e["name"])
            if len(scenes) % len(PASS) == 0:
                passes += 1
                if scenes[-len(PASS):] != PASS:
                    failures.append(f"pass {passes}: {scenes[-len(PASS):]}")

# The entry now sounding at the end has not run all its ticks.
elapsed_ticks = (last_cycle - first_entry) // 2048 if first_entry is not None else 0
print(f"emulated {last_cycle / TIMER_HZ:.0f} s, {passes} passes, {entries} entries, {idles} idle")
print(f"music ticks from the first entry to the exit: {elapsed_ticks}; entries' ticks: {ticks}")
if not (ticks - 65535 <= elapsed_ticks <= ticks):
    failures.append("the entries' ticks do not add up to the elapsed cycles / 2048")
if rss:
    head = max(rss[: max(1, len(rss) // 10)])
    print(f"resident memory: first tenth at most {head} KiB, last {rss[-1]} KiB, peak {max(rss)} KiB "
          f"({len(rss)} samples)")
    if rss[-1] > head * 1.1 + 1024:
        failures.append("resident memory grew")
for failure in failures[:20]:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
