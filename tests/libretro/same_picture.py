#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""same_picture.py SHOT.png FRAME.png: a frontend's screenshot is the frame, pixel for pixel.

Both are read as colours (an RGB screenshot, an indexed frame with the CGA palette); the sizes
must agree (no scaling is allowed for). Prints the first differing pixels and fails if any
differ."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "realtime"))
from picture_check import read_png  # noqa: E402


def main():
    sw, sh, shot = read_png(sys.argv[1])
    fw, fh, frame = read_png(sys.argv[2])
    if (sw, sh) != (fw, fh):
        print(f"the screenshot is {sw}x{sh}, the frame {fw}x{fh}")
        sys.exit(1)
    bad = [(x, y, frame[y][x], shot[y][x])
           for y in range(fh) for x in range(fw) if shot[y][x] != frame[y][x]]
    for x, y, want, got in bad[:5]:
        print(f"pixel ({x},{y}): frame {want}, screenshot {got}")
    if bad:
        print(f"{len(bad)} pixels differ")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
