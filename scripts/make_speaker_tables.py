#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes src/machine/speaker_tables.h: the speaker's band-limited step and its filter coefficients.

The numbers are computed once here and pasted into the source as constants, so the samples the
speaker renders never depend on the machine's maths library.

Band-limited step: the integral of a Kaiser-windowed sinc (cutoff STEP_CUTOFF_HZ at 48 kHz),
cut at STEP_PHASES + 1 sub-sample phases (0/64 .. 64/64 of a sample), each phase given as
STEP_TAPS per-sample deltas in fixed point that sum to exactly 2^STEP_BITS. The running sum of a
phase's deltas is the step sampled at that phase, rounded; the last partial sum is exactly one.

Small speaker: a first-order high-pass at HIGH_PASS_HZ and a Butterworth biquad low-pass at
LOW_PASS_HZ, both by the bilinear transform with pre-warped corner frequencies.

Usage: python3 scripts/make_speaker_tables.py [--check] > src/machine/speaker_tables.h
--check prints the kernel's frequency response at a few frequencies to stderr instead.
"""

import math
import sys

SAMPLE_RATE_HZ = 48000
STEP_TAPS = 96  # 2 ms at 48 kHz: a step starts and ends within 48 samples of its position
STEP_PHASES = 64  # sub-sample phases; the speaker interpolates linearly between neighbours
STEP_BITS = 18  # each phase's deltas sum to 2^18
STEP_CUTOFF_HZ = 20000.0
KAISER_BETA = 9.0
HIGH_PASS_HZ = 120.0
LOW_PASS_HZ = 4500.0
LOW_PASS_Q = 1.0 / math.sqrt(2.0)

HALF = STEP_TAPS // 2
# The impulse is centred on the step's position and spans STEP_TAPS - 2 samples, so that the step
# at every phase in [0, 1] rises from exactly 0 to exactly 1 within STEP_TAPS samples.
IMPULSE_HALF_WIDTH = HALF - 1


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1e-20 * total:
        term *= (x / (2.0 * k)) ** 2
        total += term
        k += 1
    return total


def impulse(u):
    """The windowed sinc at u samples from the step's position."""
    x = u
    r = x / IMPULSE_HALF_WIDTH
    if abs(r) >= 1.0:
        return 0.0
    window = bessel_i0(KAISER_BETA * math.sqrt(1.0 - r * r)) / bessel_i0(KAISER_BETA)
    fc = 2.0 * STEP_CUTOFF_HZ / SAMPLE_RATE_HZ
    arg = math.pi * fc * x
    sinc = 1.0 if x == 0.0 else math.sin(arg) / arg
    return fc * sinc * window


def gauss_legendre(n):
    nodes, weights = [], []
    for i in range(1, n + 1):
        x = math.cos(math.pi * (i - 0.25) / (n + 0.5))
        for _ in range(100):
            p0, p1 = 1.0, x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            dp = n * (x * p1 - p0) / (x * x - 1.0)
            dx = p1 / dp
            x -= dx
            if abs(dx) < 1e-16:
                break
        nodes.append(x)
        weights.append(2.0 / ((1.0 - x * x) * dp * dp))
    return nodes, weights


def step_on_grid():
    """The step (integral of the impulse) at u = -HALF + m / STEP_PHASES, normalised to end at 1."""
    nodes, weights = gauss_legendre(10)
    cells = (STEP_TAPS - 1) * STEP_PHASES
    width = 1.0 / STEP_PHASES
    values = [0.0]
    total = 0.0
    for m in range(cells):
        a = -HALF + m * width
        cell = 0.0
        for x, w in zip(nodes, weights):
            cell += w * impulse(a + width * 0.5 * (x + 1.0))
        total += cell * width * 0.5
        values.append(total)
    return [v / total for v in values]


def step_table():
    grid = step_on_grid()
    last = len(grid) - 1
    one = 1 << STEP_BITS

    def step_at(m):  # m: grid index of u
        if m <= 0:
            return 0
        if m >= last:
            return one
        return int(math.floor(grid[m] * one + 0.5))

    table = []
    for p in range(STEP_PHASES + 1):
        # Tap k is the sample at u = k - HALF + 1 - p / STEP_PHASES.
        partial = [step_at((k + 1) * STEP_PHASES - p) for k in range(STEP_TAPS)]
        deltas = [partial[0]] + [partial[k] - partial[k - 1] for k in range(1, STEP_TAPS)]
        assert sum(deltas) == one
        table.append(deltas)
    return table


def filter_coefficients():
    k = math.tan(math.pi * HIGH_PASS_HZ / SAMPLE_RATE_HZ)
    hp_gain = 1.0 / (1.0 + k)
    hp_feedback = (1.0 - k) / (1.0 + k)
    k = math.tan(math.pi * LOW_PASS_HZ / SAMPLE_RATE_HZ)
    norm = 1.0 / (1.0 + k / LOW_PASS_Q + k * k)
    b0 = k * k * norm
    b1 = 2.0 * b0
    b2 = b0
    a1 = 2.0 * (k * k - 1.0) * norm
    a2 = (1.0 - k / LOW_PASS_Q + k * k) * norm
    return hp_gain, hp_feedback, b0, b1, b2, a1, a2


def check():
    """Prints the continuous impulse's response (dB) at a few frequencies, for the reader."""
    grid = step_on_grid()
    width = 1.0 / STEP_PHASES
    for f_hz in (1000, 15000, 18000, 19000, 20000, 21000, 22000, 23000, 24000, 26000, 30000, 40000):
        w = 2.0 * math.pi * f_hz / SAMPLE_RATE_HZ
        re = im = 0.0
        for m in range(len(grid) - 1):
            d = grid[m + 1] - grid[m]
            u = -HALF + (m + 0.5) * width
            re += d * math.cos(w * u)
            im -= d * math.sin(w * u)
        mag = math.hypot(re, im)
        print(f"{f_hz:6d} Hz: {20.0 * math.log10(max(mag, 1e-30)):8.2f} dB", file=sys.stderr)


def main():
    if "--check" in sys.argv[1:]:
        check()
        return
    table = step_table()
    hp_gain, hp_feedback, b0, b1, b2, a1, a2 = filter_coefficients()
    out = []
    out.append("// SPDX-License-Identifier: GPL-2.0-or-later")
    out.append("// Generated by scripts/make_speaker_tables.py: do not edit by hand, run the script.")
    out.append("// The speaker's band-limited step and its small-speaker filter, as fixed numbers, so")
    out.append("// that the samples never depend on the machine's maths library.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    out.append("namespace zkv::speaker_tables {")
    out.append("")
    out.append(f"// Samples one step touches: {STEP_TAPS} at 48 kHz, from {HALF - 1} before its "
               f"sample to {HALF} after.")
    out.append("// Read by speaker.cpp.")
    out.append(f"inline constexpr int step_taps = {STEP_TAPS};")
    out.append(f"// Sub-sample phases of the step table (rows 0..{STEP_PHASES}: 0/{STEP_PHASES} .. "
               f"{STEP_PHASES}/{STEP_PHASES} of a sample late).")
    out.append("// Read by speaker.cpp, which interpolates linearly between neighbouring rows.")
    out.append(f"inline constexpr int step_phases = {STEP_PHASES};")
    out.append(f"// Every row of step_deltas sums to exactly 1 << step_bits. Read by speaker.cpp.")
    out.append(f"inline constexpr int step_bits = {STEP_BITS};")
    out.append(f"// Per-sample deltas of a unit step: the integral of a {2 * IMPULSE_HALF_WIDTH}-sample "
               f"Kaiser-windowed sinc (beta {KAISER_BETA:g}),")
    out.append(f"// cutoff {STEP_CUTOFF_HZ:g} Hz. Row p is the step {'p'}/{STEP_PHASES} of a "
               f"sample after sample 0; tap k lands on")
    out.append(f"// sample k - {HALF - 1}. Read by speaker.cpp, {STEP_TAPS} taps per step.")
    out.append("// clang-format off")
    out.append(f"inline constexpr std::int32_t step_deltas[{STEP_PHASES + 1}][{STEP_TAPS}] = {{")
    for row in table:
        out.append("    {")
        for i in range(0, STEP_TAPS, 12):
            out.append("        " + " ".join(f"{v}," for v in row[i:i + 12]))
        out.append("    },")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append(f"// First-order high-pass at {HIGH_PASS_HZ:g} Hz (bilinear): "
               f"y = gain * (x - x1) + feedback * y1.")
    out.append("// Read by speaker.cpp, once per sample with the small-speaker filter on.")
    out.append(f"inline constexpr double high_pass_gain = {hp_gain!r};")
    out.append(f"inline constexpr double high_pass_feedback = {hp_feedback!r};")
    out.append(f"// Butterworth low-pass biquad at {LOW_PASS_HZ:g} Hz (bilinear): "
               f"y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.")
    out.append("// Read by speaker.cpp, once per sample with the small-speaker filter on.")
    out.append(f"inline constexpr double low_pass_b0 = {b0!r};")
    out.append(f"inline constexpr double low_pass_b1 = {b1!r};")
    out.append(f"inline constexpr double low_pass_b2 = {b2!r};")
    out.append(f"inline constexpr double low_pass_a1 = {a1!r};")
    out.append(f"inline constexpr double low_pass_a2 = {a2!r};")
    out.append("")
    out.append("}  // namespace zkv::speaker_tables")
    print("\n".join(out))


if __name__ == "__main__":
    main()
