// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <vector>

#include "machine/speaker.h"

namespace zkv {
namespace {

using Samples = std::vector<std::int16_t>;

struct ToneCall {
  Cycle cycle;
  std::uint32_t freq_hz;
};

constexpr double full_scale = 32767.0;
constexpr std::uint32_t tune_notes_hz[] = {262, 311, 392, 415, 440, 466, 494, 523, 554,
                                           587, 622, 659, 699, 740, 784, 831, 932};

std::uint64_t periodCycles(std::uint32_t freq_hz) {
  return 1193180 / freq_hz;
}

// Where a cycle (or half cycle) falls on the sample grid, in samples.
double samplePosition(double cycle) {
  return cycle * sample_rate_hz / static_cast<double>(timer_hz);
}

// Plays the calls, asking for samples every render_step_cycles as the machine would (a step of 0
// asks only once, at the end), and finishes at end_cycle.
Samples play(bool filter, const std::vector<ToneCall>& calls, Cycle end_cycle,
             Cycle render_step_cycles = frame_cycles) {
  Speaker speaker(filter);
  Samples out;
  Cycle rendered = 0;
  auto renderTo = [&](Cycle cycle) {
    if (render_step_cycles == 0) return;
    while (rendered + render_step_cycles < cycle) {
      rendered += render_step_cycles;
      speaker.renderUntil(rendered, out);
      EXPECT_EQ(speaker.samplesRendered(), out.size());
    }
  };
  for (const ToneCall& call : calls) {
    renderTo(call.cycle);
    speaker.startTone(call.cycle, call.freq_hz);
  }
  renderTo(end_cycle);
  speaker.finish(end_cycle, out);
  EXPECT_EQ(speaker.samplesRendered(), out.size());
  return out;
}

// A long tune-like run: tune notes of 75..299 ticks, each followed by 0..8 silent ticks.
std::vector<ToneCall> tuneLikeCalls(int tones, Cycle* end_cycle) {
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::vector<ToneCall> calls;
  Cycle tick = 3;
  for (int i = 0; i < tones; ++i) {
    calls.push_back({tick * music_tick_cycles, tune_notes_hz[next(std::size(tune_notes_hz))]});
    tick += 75 + next(225);
    const std::uint32_t gap_ticks = next(9);
    if (gap_ticks > 0) {
      calls.push_back({tick * music_tick_cycles, 0});
      tick += gap_ticks;
    }
  }
  *end_cycle = tick * music_tick_cycles;
  return calls;
}

struct ToneCase {
  std::uint32_t freq_hz;
  Cycle start_ticks;
};

void PrintTo(const ToneCase& c, std::ostream* os) {
  *os << c.freq_hz << " Hz from tick " << c.start_ticks;
}

class ToneShape : public testing::TestWithParam<ToneCase> {};

// The edges of a 262-tick tone stand where the timer puts them: every half period after its start,
// and the tone lasts its ticks.
TEST_P(ToneShape, EdgesAndDurationMatchTheTimer) {
  const auto [freq_hz, start_ticks] = GetParam();
  const Cycle start = start_ticks * music_tick_cycles;
  const Cycle length = 262 * music_tick_cycles;
  const Samples s = play(false, {{start, freq_hz}, {start + length, 0}}, start + length + 20000);

  // Zero crossings of the swings from one quarter of full scale to the opposite one (not the
  // ringing around a start or an end), by linear interpolation.
  const double quarter = full_scale / 4;
  std::vector<double> crossings;
  int side = 0;
  for (std::size_t n = 1; n < s.size(); ++n) {
    const int now = s[n] >= quarter ? 1 : s[n] <= -quarter ? -1 : side;
    if (side != 0 && now != side) {
      std::size_t m = n;
      while ((s[m - 1] < 0) == (s[m] < 0)) --m;
      const double a = s[m - 1], b = s[m];
      crossings.push_back(m - 1 + a / (a - b));
    }
    side = now;
  }
  const std::uint64_t d = periodCycles(freq_hz);
  const std::uint64_t edges = (2 * length - 1) / d;  // edges j = 1.. before the tone's end
  ASSERT_EQ(crossings.size(), edges);
  for (std::size_t j = 1; j <= edges; ++j) {
    const double expected = samplePosition(static_cast<double>(2 * start + j * d) / 2.0);
    EXPECT_NEAR(crossings[j - 1], expected, 0.06) << "edge " << j;
  }
  // Odd periods split into two equal halves (half a cycle is 0.02 samples): on average the high
  // and the low halves last equally long.
  double half_sums[2] = {0, 0};  // low halves follow odd edges, high halves even ones
  int half_counts[2] = {0, 0};
  for (std::size_t j = 1; j < edges; ++j) {
    half_sums[j % 2] += crossings[j] - crossings[j - 1];
    ++half_counts[j % 2];
  }
  EXPECT_NEAR(half_sums[0] / half_counts[0], half_sums[1] / half_counts[1], 0.005);
  const double measured_hz =
      sample_rate_hz * (edges - 1) / (2.0 * (crossings.back() - crossings.front()));
  EXPECT_NEAR(measured_hz, static_cast<double>(timer_hz) / d, 0.01);
  EXPECT_NEAR(measured_hz, freq_hz, freq_hz * 0.001);

  // The tone's start (0 up to +0.5) and end (back to 0) pass a quarter of full scale mid-step.
  const auto first = std::find_if(s.begin(), s.end(), [&](int v) { return v >= quarter; });
  const auto last =
      std::find_if(s.rbegin(), s.rend(), [&](int v) { return std::abs(v) >= quarter; });
  ASSERT_NE(first, s.end());
  const auto n0 = static_cast<std::size_t>(first - s.begin());
  const double rise = n0 - 1 + (quarter - s[n0 - 1]) / (s[n0] - s[n0 - 1]);
  const auto n1 = static_cast<std::size_t>(s.rend() - last - 1);
  const double a1 = std::abs(s[n1]), b1 = std::abs(s[n1 + 1]);
  const double fall = n1 + (a1 - quarter) / (a1 - b1);
  EXPECT_NEAR(rise, samplePosition(static_cast<double>(start)), 0.06);
  EXPECT_NEAR(fall - rise, samplePosition(static_cast<double>(length)), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneShape,
                         testing::Values(ToneCase{440, 37}, ToneCase{932, 5}, ToneCase{415, 1}));

struct SilenceCase {
  std::uint32_t freq_hz;
  Cycle start_cycle;
  Cycle silence_cycle;
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
  *os << c.freq_hz << " Hz from cycle " << c.start_cycle << " to " << c.silence_cycle;
}

class SilenceAfterTone : public testing::TestWithParam<SilenceCase> {};

// With the filter off, the wave returns exactly to zero within 2 ms of a silent entry, whatever
// level the tone stood at, and the stream ends within 2 ms of the exit.
TEST_P(SilenceAfterTone, IsExactlyZeroFromTwoMillisecondsOn) {
  const auto [freq_hz, start, silence] = GetParam();
  const Cycle end = silence + 100 * music_tick_cycles;
  const Samples s = play(false, {{start, freq_hz}, {silence, 0}}, end);

  const auto quiet_from = static_cast<std::size_t>(samplePosition(silence + 0.002 * timer_hz));
  ASSERT_LT(quiet_from, s.size());
  for (std::size_t n = quiet_from; n < s.size(); ++n) ASSERT_EQ(s[n], 0) << "sample " << n;
  EXPECT_NE(*std::max_element(s.begin(), s.end()), 0);
  EXPECT_LE(static_cast<double>(s.size()), samplePosition(end + 0.002 * timer_hz));
  EXPECT_GE(static_cast<double>(s.size()), samplePosition(static_cast<double>(end)));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, SilenceAfterTone,
    testing::Values(SilenceCase{440, 0, 262 * music_tick_cycles},  // odd period, from cycle 0
                    SilenceCase{932, 11 * music_tick_cycles, 86 * music_tick_cycles},
                    SilenceCase{415, 2 * music_tick_cycles, 77 * music_tick_cycles},
                    SilenceCase{262, 9 * music_tick_cycles, 308 * music_tick_cycles}));

TEST(Speaker, IdleSpeakerRendersExactZeros) {
  for (const bool filter : {false, true}) {
    Speaker speaker(filter);
    Samples out;
    speaker.renderUntil(timer_hz, out);
    speaker.startTone(timer_hz + 1000, 0);
    speaker.finish(2 * timer_hz, out);
    EXPECT_EQ(out.size(), speaker.samplesRendered());
    EXPECT_GE(out.size(), 2u * sample_rate_hz);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
  }
}

// Magnitudes of bins 0..N/2 of a Blackman-Harris windowed stretch (sidelobes below -92 dB).
std::vector<double> windowedMagnitudes(const Samples& s, std::size_t from, std::size_t n) {
  const double tau = 2.0 * std::numbers::pi;
  std::vector<double> x(n), c(n), sn(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = tau * i / n;
    const double w =
        0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    x[i] = w * s[from + i];
    c[i] = std::cos(p);
    sn[i] = std::sin(p);
  }
  std::vector<double> mag(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (k * i) % n;
      re += x[i] * c[j];
      im -= x[i] * sn[j];
    }
    mag[k] = std::hypot(re, im);
  }
  return mag;
}

class ToneHarmonics : public testing::TestWithParam<std::uint32_t> {};

// With the filter off a tone holds its odd harmonics below 24 kHz and nothing else: no even
// harmonics and no components folded back from above the Nyquist frequency.
TEST_P(ToneHarmonics, HasOnlyOddHarmonics) {
  const std::uint32_t freq_hz = GetParam();
  const Cycle start = 7 * music_tick_cycles;
  const Samples s = play(false, {{start, freq_hz}}, start + timer_hz);
  constexpr std::size_t n = 4800;  // 10 Hz bins
  const std::vector<double> mag = windowedMagnitudes(s, 12000, n);

  const double true_hz = static_cast<double>(timer_hz) / periodCycles(freq_hz);
  const double bin_hz = static_cast<double>(sample_rate_hz) / n;
  // A component's amplitude: the energy of its window's main lobe, wherever it falls in the bin.
  auto peakNear = [&](double hz) {
    const auto k = static_cast<std::size_t>(std::lround(hz / bin_hz));
    double energy = 0;
    for (std::size_t i = k - 4; i <= k + 4; ++i) energy += mag[i] * mag[i];
    return std::sqrt(energy);
  };
  const double fundamental = peakNear(true_hz);
  // A square wave's harmonic m stands at 1/m of the fundamental (flat passband up to 18 kHz).
  for (int m : {3, 5}) {
    if (m * true_hz > 18000) continue;
    EXPECT_NEAR(20 * std::log10(peakNear(m * true_hz) / fundamental), -20 * std::log10(m), 0.1)
        << "harmonic " << m;
  }
  double worst_db = -300;
  double worst_hz = 0;
  for (std::size_t k = 0; k < mag.size(); ++k) {
    const double hz = k * bin_hz;
    const double m = std::round((hz / true_hz - 1) / 2) * 2 + 1;  // the nearest odd harmonic
    if (m >= 1 && m * true_hz < sample_rate_hz / 2.0 && std::abs(hz - m * true_hz) <= 6 * bin_hz)
      continue;
    const double db = 20 * std::log10(std::max(mag[k], 1e-9) / fundamental);
    if (db > worst_db) worst_db = db, worst_hz = hz;
  }
  EXPECT_LT(worst_db, -80.0) << "at " << worst_hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneHarmonics, testing::Values(932u, 3000u));

// With the small-speaker filter nothing clips: the tune's notes, at their start transients and
// straight after one another, stay below 0.95 of full scale, and are still loud.
TEST(Speaker, FilteredTunePeakStaysBelowClipping) {
  Cycle end = 0;
  std::vector<ToneCall> calls = tuneLikeCalls(1500, &end);
  // The worst start a search over note pairs and lengths found (0.94): the lowest note restarted
  // on itself after 179 ticks, when its high-pass has just swung back nearest to zero.
  calls.push_back({end, 262});
  calls.push_back({end + 179 * music_tick_cycles, 262});
  end += 300 * music_tick_cycles;
  const Samples s = play(true, calls, end);
  int peak = 0;
  for (const std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LT(peak, 0.95 * full_scale);
  EXPECT_GT(peak, 0.9 * full_scale);
}

// The same calls give the same bytes, however often the machine asks for samples between them.
TEST(Speaker, SamplesDoNotDependOnTheRenderPattern) {
  Cycle end = 0;
  const std::vector<ToneCall> calls = tuneLikeCalls(40, &end);
  for (const bool filter : {false, true}) {
    const Samples reference = play(filter, calls, end);
    EXPECT_EQ(play(filter, calls, end), reference);
    EXPECT_EQ(play(filter, calls, end, 0), reference);
    EXPECT_EQ(play(filter, calls, end, 777), reference);
    EXPECT_EQ(play(filter, calls, end, 3 * frame_cycles + 5), reference);
  }
}

}  // namespace
}  // namespace zkv
