# SPDX-License-Identifier: GPL-2.0-or-later
"""The rooms of the source and the includes between them.

    python3 scripts/include_graph.py            # checks that every arrow points down and that
                                                # docs/structure.md shows the graph as it is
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
    "base": 1,
    "sync": 2, "player": 2,
    "picture": 3, "input": 3, "sdl": 3, "files": 3,
    "capture": 4, "video": 4,
    "sound": 5, "run": 5,
    "realtime": 6,
    "headless": 7, "window": 7, "terminal": 7, "web": 7, "libretro": 7,
    "cli": 8,
    "main": 9,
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


STRUCTURE = os.path.join(ROOT, "docs", "structure.md")


def mermaid(graph):
    lines = ["```mermaid", "graph TD"]
    lines += [f"  {a} --> {b}" for a, b in sorted(graph) if not (a in SHOW and b in SHOW)]
    return lines + ["```"]


def documented_graph():
    """The mermaid block of docs/structure.md, line by line (empty if it has none)."""
    with open(STRUCTURE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    if "```mermaid" not in lines:
        return []
    start = lines.index("```mermaid")
    end = lines.index("```", start + 1)
    return lines[start:end + 1]


def main():
    graph = edges()
    if "--mermaid" in sys.argv[1:]:
        print("\n".join(mermaid(graph)))
        return 0
    bad = []
    drawn = documented_graph()
    if drawn != mermaid(graph):
        gone = sorted(set(drawn) - set(mermaid(graph)))
        new = sorted(set(mermaid(graph)) - set(drawn))
        bad.append("docs/structure.md's graph is not the code's: paste the output of "
                   "python3 scripts/include_graph.py --mermaid there"
                   + "".join(f"\n  drawn but not in the code: {line.strip()}" for line in gone)
                   + "".join(f"\n  in the code but not drawn: {line.strip()}" for line in new))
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
