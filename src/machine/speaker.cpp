// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/speaker.h"

#include <algorithm>

#include "machine/numbers.h"
#include "machine/speaker_tables.h"

namespace zkv {

namespace {

namespace tables = speaker_tables;

// Positions are kept in half timer cycles so that odd periods split into equal halves. Sample n
// stands at half-cycle n * 2 * 1193182 / 48000 = n * 596591 / 12000, exactly.
constexpr std::uint64_t half_cycles_per_sample_num = 596591;
constexpr std::uint64_t half_cycles_per_sample_den = 12000;
static_assert(half_cycles_per_sample_num * sample_rate_hz ==
              2 * timer_hz * half_cycles_per_sample_den);

// Linear interpolation between the table's phases, in 1/256 steps: 16384 sub-phases a sample.
constexpr std::uint32_t interpolation_steps = 256;
constexpr std::uint32_t sub_phases = tables::step_phases * interpolation_steps;

// The first sample a step touches lies this many samples before the step's own sample.
constexpr std::int64_t step_lead_samples = tables::step_taps / 2 - 1;
// The last sample a step touches lies this many samples after it; from there on it is constant.
constexpr std::int64_t step_tail_samples = tables::step_taps / 2;

// A step of one level (half full scale) adds up to 2^step_bits * 256 units of the wave.
constexpr std::int64_t full_scale_units =
    2 * (std::int64_t{1} << tables::step_bits) * interpolation_steps;

constexpr std::int64_t full_scale_sample = 32767;

std::int16_t clampSample(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// Full scale 1.0 to the nearest int16, halves away from zero.
std::int16_t sampleFromFullScale(double value) {
  const double scaled = value * static_cast<double>(full_scale_sample);
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  const auto rounded = scaled >= 0.0 ? static_cast<std::int64_t>(scaled + 0.5)
                                     : -static_cast<std::int64_t>(-scaled + 0.5);
  return clampSample(rounded);
}

}  // namespace

Speaker::Speaker(bool small_speaker_filter) : small_speaker_filter_(small_speaker_filter) {}

Speaker::StepPlace Speaker::place(std::uint64_t half_cycle) {
  const std::uint64_t scaled = half_cycle * half_cycles_per_sample_den;
  auto sample = static_cast<std::int64_t>(scaled / half_cycles_per_sample_num);
  const std::uint64_t remainder = scaled % half_cycles_per_sample_num;
  std::uint64_t sub =
      (remainder * sub_phases + half_cycles_per_sample_num / 2) / half_cycles_per_sample_num;
  if (sub == sub_phases) {
    ++sample;
    sub = 0;
  }
  return {sample, static_cast<std::uint32_t>(sub)};
}

std::int64_t Speaker::addStep(std::uint64_t half_cycle, int delta) {
  const StepPlace at = place(half_cycle);
  if (delta == 0) return at.sample;
  const std::uint32_t phase = at.sub_phase / interpolation_steps;
  const auto late = static_cast<std::int64_t>(at.sub_phase % interpolation_steps);
  const auto early = static_cast<std::int64_t>(interpolation_steps) - late;
  const std::int32_t* row = tables::step_deltas[phase];
  const std::int32_t* next_row = tables::step_deltas[phase + 1];

  const std::int64_t first = at.sample - step_lead_samples - next_sample_;
  const auto needed =
      static_cast<std::size_t>(std::max<std::int64_t>(first + tables::step_taps, 0));
  if (pending_deltas_.size() < needed) pending_deltas_.resize(needed, 0);
  for (int k = 0; k < tables::step_taps; ++k) {
    // Each interpolated row still sums to exactly 256 << step_bits, so the wave settles exactly.
    const std::int64_t tap = delta * (row[k] * early + next_row[k] * late);
    const std::int64_t index = first + k;
    // Taps before the stream's start belong to the wave's value there.
    if (index < 0) {
      wave_ += tap;
    } else {
      pending_deltas_[static_cast<std::size_t>(index)] += tap;
    }
  }
  return at.sample;
}

void Speaker::addToneEdgesBefore(std::uint64_t end_half_cycle) {
  if (tone_half_period_half_cycles_ == 0) return;
  while (next_edge_half_cycle_ < end_half_cycle) {
    const int next_level = -level_;
    addStep(next_edge_half_cycle_, next_level - level_);
    level_ = next_level;
    next_edge_half_cycle_ += tone_half_period_half_cycles_;
  }
}

void Speaker::startTone(Cycle cycle, std::uint32_t freq_hz) {
  if (finished_) return;
  // The wave already rendered cannot change: a late call takes effect at the latest known cycle.
  cycle = std::max(cycle, latest_cycle_);
  latest_cycle_ = cycle;
  const std::uint64_t start = 2 * cycle;
  addToneEdgesBefore(start);

  // A frequency above the divisor clock gives a divisor of 0: no square wave, so silence.
  const std::uint64_t period_cycles = freq_hz == 0 ? 0 : divisor_clock_hz / freq_hz;
  const int start_level = period_cycles == 0 ? 0 : 1;
  addStep(start, start_level - level_);
  level_ = start_level;
  tone_half_period_half_cycles_ = period_cycles;  // half a period in half-cycles is d
  next_edge_half_cycle_ = start + period_cycles;
}

void Speaker::renderUntil(Cycle cycle, std::vector<std::int16_t>& out) {
  if (finished_) return;
  cycle = std::max(cycle, latest_cycle_);
  latest_cycle_ = cycle;
  const std::uint64_t known = 2 * cycle;
  addToneEdgesBefore(known + 1);
  // A later step stands after `known`, so it lands at or after the sample before `known` and
  // touches nothing more than step_lead_samples before that.
  const auto sample_before_known =
      static_cast<std::int64_t>(known * half_cycles_per_sample_den / half_cycles_per_sample_num);
  appendThrough(sample_before_known - step_lead_samples - 1, out);
}

void Speaker::finish(Cycle cycle, std::vector<std::int16_t>& out) {
  if (finished_) return;
  cycle = std::max(cycle, latest_cycle_);
  latest_cycle_ = cycle;
  const std::uint64_t end = 2 * cycle;
  addToneEdgesBefore(end);
  const std::int64_t last_step_sample = addStep(end, -level_);
  level_ = 0;
  tone_half_period_half_cycles_ = 0;
  appendThrough(last_step_sample + step_tail_samples, out);
  // Through the small-speaker filter the cone still swings after the last step: let it settle
  // into silence, a millisecond at a time (about 15 ms, at most 100), so no stream ends on a click.
  for (int ms = 0; small_speaker_filter_ && ms < 100; ++ms) {
    const std::size_t from = out.size();
    appendThrough(next_sample_ + sample_rate_hz / 1000 - 1, out);
    if (std::all_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                    [](std::int16_t s) { return s == 0; })) {
      break;
    }
  }
  finished_ = true;
}

std::uint64_t Speaker::samplesRendered() const {
  return static_cast<std::uint64_t>(next_sample_);
}

void Speaker::appendThrough(std::int64_t last_sample, std::vector<std::int16_t>& out) {
  if (last_sample < next_sample_) return;
  const auto count = static_cast<std::size_t>(last_sample - next_sample_ + 1);
  if (pending_deltas_.size() < count) pending_deltas_.resize(count, 0);
  const std::size_t base = out.size();
  out.resize(base + count);
  std::int16_t* dest = out.data() + base;

  if (!small_speaker_filter_) {
    for (std::size_t j = 0; j < count; ++j) {
      wave_ += pending_deltas_[j];
      dest[j] = clampSample(roundedQuotient(wave_ * full_scale_sample, full_scale_units));
    }
  } else {
    namespace t = tables;
    constexpr double units_to_full_scale = 1.0 / static_cast<double>(full_scale_units);
    double hx1 = high_pass_x1_, hy1 = high_pass_y1_;
    double lx1 = low_pass_x1_, lx2 = low_pass_x2_, ly1 = low_pass_y1_, ly2 = low_pass_y2_;
    for (std::size_t j = 0; j < count; ++j) {
      wave_ += pending_deltas_[j];
      const double x = static_cast<double>(wave_) * units_to_full_scale;
      const double hy = t::high_pass_gain * (x - hx1) + t::high_pass_feedback * hy1;
      hx1 = x;
      hy1 = hy;
      const double ly = t::low_pass_b0 * hy + t::low_pass_b1 * lx1 + t::low_pass_b2 * lx2 -
                        t::low_pass_a1 * ly1 - t::low_pass_a2 * ly2;
      lx2 = lx1;
      lx1 = hy;
      ly2 = ly1;
      ly1 = ly;
      dest[j] = sampleFromFullScale(ly);
    }
    high_pass_x1_ = hx1;
    high_pass_y1_ = hy1;
    low_pass_x1_ = lx1;
    low_pass_x2_ = lx2;
    low_pass_y1_ = ly1;
    low_pass_y2_ = ly2;
  }

  pending_deltas_.erase(pending_deltas_.begin(),
                        pending_deltas_.begin() + static_cast<std::ptrdiff_t>(count));
  next_sample_ = last_sample + 1;
}

}  // namespace zkv
