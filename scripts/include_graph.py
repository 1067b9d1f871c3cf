# SPDX-License-Identifier: GPL-2.0-or-later
"""The rooms of the source and the includes between them.

    python3 scripts/include_graph.py            # checks that every arrow points down
    python3 scripts/include_graph.py --mermaid  # prints the graph for docs/structure.md

A room is a folder under src/ (src/host/X for the host's rooms). Each has a level; a file may
include its own room and rooms of lower levels only, so nothing below knows what is above it.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")

# Lower numbers are further down. The show and the machine link nothing of the host.
LEVELS = {
    "machine": 0, "show": 0, "scenes": 0, "text": 0, "music": 0,
    "sync": 1, "player": 1,
    "picture": 2, "input": 2, "sdl": 2,
    "cli": 3,
    "capture": 4, "video": 4,
    "sound": 5, "run": 5,
    "realtime": 6,
    "headless": 7, "window": 7, "terminal": 7, "web": 7,
    "main": 8,
}
# The show's own folders call each other freely: they are one program.
SHOW = {"machine", "show", "scenes", "text", "music"}


def room_of(path):
    rel = os.path.relpath(path, SRC).split(os.sep)
    if rel[0] == "host":
        return rel[1] if len(rel) > 2 else "host"
    if len(rel) == 1:
        return "main"
    return rel[0]


def edges():
    found = defaultdict(set)
    for folder, _, files in os.walk(SRC):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            here = room_of(path)
            with open(path, encoding="utf-8") as f:
                for line in f:
                    m = re.match(r'#include "([^"]+)"', line)
                    if not m:
                        continue
                    target = os.path.join(SRC, m.group(1))
                    if not os.path.exists(target):
                        continue  # a generated header in the build tree, of the room's own
                    there = room_of(target)
                    if there != here:
                        found[here, there].add(os.path.relpath(path, ROOT))
    return found


def main():
    graph = edges()
    if "--mermaid" in sys.argv[1:]:
        print("```mermaid\ngraph TD")
        for a, b in sorted(graph):
            if a in SHOW and b in SHOW:
                continue
            print(f"  {a} --> {b}")
        print("```")
        return 0
    bad = []
    for (a, b), files in sorted(graph.items()):
        if a in SHOW and b in SHOW:
            continue
        if a not in LEVELS or b not in LEVELS:
            bad.append(f"{a} -> {b}: a room without a level ({', '.join(sorted(files))})")
        elif LEVELS[b] >= LEVELS[a]:
            bad.append(f"{a} -> {b} points up or sideways ({', '.join(sorted(files))})")
    for line in bad:
        print(line, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
