// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker's sound: the player's square wave, rendered at 48 kHz without aliasing.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/timing.h"

namespace zkv {

class Speaker {
 public:
  // small_speaker_filter: the high-pass/low-pass pair that sounds like a small PC speaker.
  explicit Speaker(bool small_speaker_filter = true);

  // The player starts sounding freq_hz (0: silence) at cycle; the wave's phase starts afresh.
  // Called by the machine at music ticks and at the exit, in cycle order.
  void startTone(Cycle cycle, std::uint32_t freq_hz);

  // Appends every sample that no later startTone can change any more, given that all calls
  // up to and including cycle have been made. Sample n stands at cycle n * 1193182 / 48000.
  void renderUntil(Cycle cycle, std::vector<std::int16_t>& out);

  // The speaker falls silent at cycle and is never sounded again: appends the remaining samples,
  // through the end of the last band-limited step, so that the stream ends in silence.
  void finish(Cycle cycle, std::vector<std::int16_t>& out);

  // Samples appended so far.
  std::uint64_t samplesRendered() const;

  // The wave, its pending steps and the filter's memory: all that the samples still to come
  // depend on.
  template <class Archive>
  void state(Archive& a) {
    a(small_speaker_filter_, finished_, latest_cycle_, level_, tone_half_period_half_cycles_,
      next_edge_half_cycle_, next_sample_, pending_deltas_, wave_, high_pass_x1_, high_pass_y1_,
      low_pass_x1_, low_pass_x2_, low_pass_y1_, low_pass_y2_);
  }

 private:
  // Where a level change lands in the output: the sample at or before it and the sub-sample phase
  // in 1/16384 of a sample. Called for every step; a multiply and a divide.
  struct StepPlace {
    std::int64_t sample;
    std::uint32_t sub_phase;
  };
  static StepPlace place(std::uint64_t half_cycle);

  // Adds a level change of delta (in half full scales) at half_cycle; returns its sample. Called
  // by startTone and for every edge of a tone; 96 taps.
  std::int64_t addStep(std::uint64_t half_cycle, int delta);
  // Adds the current tone's edges that stand before end_half_cycle. Called by startTone and
  // renderUntil; one addStep per edge.
  void addToneEdgesBefore(std::uint64_t end_half_cycle);
  // Integrates, filters and appends the samples up to and including last_sample. Called by
  // renderUntil and finish; a few operations per sample.
  void appendThrough(std::int64_t last_sample, std::vector<std::int16_t>& out);

  bool small_speaker_filter_;  // the high-pass/low-pass pair runs on every sample appended
  bool finished_ = false;      // finish has run: every later call appends nothing
  Cycle latest_cycle_ = 0;     // the latest cycle any call has named; earlier ones are raised to it
  int level_ = 0;              // -1 low, 0 silent, +1 high: half full scale each
  std::uint64_t tone_half_period_half_cycles_ = 0;  // d/2 cycles, so d; 0 while silent
  std::uint64_t next_edge_half_cycle_ = 0;          // the current tone's next level change
  std::int64_t next_sample_ = 0;                    // the first sample not appended yet
  std::vector<std::int64_t> pending_deltas_;        // step deltas for next_sample_ onwards
  std::int64_t wave_ = 0;  // running sum of the deltas: the band-limited wave at next_sample_ - 1
  // Small-speaker filter state: previous inputs and outputs of the high-pass and the low-pass.
  double high_pass_x1_ = 0.0;
  double high_pass_y1_ = 0.0;
  double low_pass_x1_ = 0.0;
  double low_pass_x2_ = 0.0;
  double low_pass_y1_ = 0.0;
  double low_pass_y2_ = 0.0;
};

}  // namespace zkv
