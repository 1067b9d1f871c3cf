// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its tune)
// The music player: the macro language, note lengths and pitches, the queue and the
// music-low event, in emulated time.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "case_names.h"
#include "machine/music_player.h"
#include "music/phrases.h"
#include "show_fixture.h"

namespace zkv {
namespace {

using testing::PrintTo;

// Checks the music language and its playback at two levels. parseMusic turns a string into timed
// entries and updates the settings passed to it, so octave, length and tempo carry on into the
// next string; the helpers here reduce its entries to pitches and a duration. Other tests drive a
// whole Machine, which queues the entries and plays them on music ticks. There the start of the
// last note raises the music-low event, and its handler runs at a poll. A tune queued at cycle 0
// starts at the first music tick, so the moment n ticks into it is cycle (1 + n) *
// music_tick_cycles.
std::vector<std::uint32_t> tones(const ParsedMusic& parsed) {
  std::vector<std::uint32_t> out;
  for (const auto& e : parsed.entries) {
    if (e.counted) out.push_back(e.freq_hz);
  }
  return out;
}

// Adds the silent gaps after the notes as well as the notes: an eighth at tempo 120 counts 130 +
// 18 = 148.
int totalTicks(const ParsedMusic& parsed) {
  int total = 0;
  for (const auto& e : parsed.entries) total += e.ticks;
  return total;
}

struct PhraseCase {
  const char* name;
  std::string_view text;
  // Counted entries only, so a rest shows up as 0 while the gap after a note does not show up at
  // all.
  std::vector<std::uint32_t> tones;
  // At tempo 120 a quarter takes 262 + 37 = 299 ticks and an eighth 148. phrase1B's 447 is the sum
  // of the two, and phrase3A's 1776 is twelve eighths.
  int ticks;
};

TEST(Phrases, EachPlaysItsNotesPitchesAndTicks) {
  using namespace phrases;
  const std::vector<std::uint32_t> rise1{523, 587, 659, 699, 784};
  const std::vector<std::uint32_t> rise2{440, 494, 523, 587, 659};
  auto thrice = [](std::vector<std::uint32_t> v) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < 3; ++i) out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  // In the order the sequencer first queues them, so that settings carry over as they do.
  const std::vector<PhraseCase> cases{
      {"silencePhrase", silencePhrase, {0}, 75},
      {"phrase1A", phrase1A, thrice(rise1), 2673},
      {"phrase1B", phrase1B, {831, 784}, 447},
      {"phrase1C", phrase1C, {831}, 299},
      {"phrase1D", phrase1D, {932}, 299},
      {"phrase2A", phrase2A, thrice(rise2), 2673},
      {"phrase2B", phrase2B, {699, 659, 699, 659, 699, 659, 587}, 1640},
      {"phrase2C", phrase2C, {523}, 299},
      {"phrase3A", phrase3A, {262, 392, 523, 587, 622, 784, 699, 622, 587, 523, 466, 392}, 1776},
      {"phrase3B", phrase3B, {311, 466, 622, 699, 740, 932, 831, 740, 699, 622, 554, 466}, 1776},
      {"phrase3C", phrase3C, {523, 392, 587, 466, 622, 784, 699, 622, 587, 523, 466, 392}, 1776},
      {"phrase3D", phrase3D, {415, 523, 622, 699, 784, 831, 784, 699, 622, 523, 415, 392}, 1776},
      {"phrase3E", phrase3E, {415, 523, 622, 699, 740, 831, 740, 699, 622, 523, 415}, 1628},
      {"phrase3F", phrase3F, {392}, 148},
  };
  // One object for the whole loop: a phrase may rely on what an earlier one set, so moving or
  // removing a row can change the results of later rows.
  PlayerSettings settings;
  for (const auto& c : cases) {
    const ParsedMusic parsed = parseMusic(c.text, settings);
    EXPECT_EQ(tones(parsed), c.tones) << c.name;
    EXPECT_EQ(totalTicks(parsed), c.ticks) << c.name;
    // Rests count as notes, so silencePhrase has one.
    EXPECT_EQ(parsed.notes, static_cast<int>(c.tones.size())) << c.name;
    EXPECT_TRUE(settings.background) << c.name;
    EXPECT_EQ(settings.tempo, 120) << c.name;
  }
  EXPECT_EQ(settings.octave, 2);
}

// The figures fit u = 96000 / (tempo * length), a tone of 7/8 u, a gap of 1/8 u and 1.5 ticks per
// unit, rounded down at each step. L8 gives u = 100, tone 87 -> 130 ticks, gap 12 -> 18. A rest
// takes all of u in one entry: P16 has u = 50 and 75 ticks.
TEST(Lengths, QuarterEighthAndSixteenthRestAtTempo120) {
  PlayerSettings settings;
  const ParsedMusic parsed = parseMusic("L4 C L8 C P16", settings);
  const std::vector<NoteEntry> expected{
      {true, 1047, 262}, {false, 0, 37}, {true, 1047, 130}, {false, 0, 18}, {true, 0, 75}};
  EXPECT_EQ(parsed.entries, expected) << "octave 4 by default";
  EXPECT_EQ(parsed.notes, 3);
}

TEST(Lengths, ExtremesStayInRange) {
  PlayerSettings settings;
  // T32 L1: u = 3000, tone 2625 -> 3937 ticks; T255 L64: u = 5, tone 4 -> 6, gap 0 -> none.
  const ParsedMusic slow = parseMusic("T32 L1 C", settings);
  EXPECT_EQ(slow.entries.at(0).ticks, 3937);
  EXPECT_EQ(slow.entries.at(1).ticks, 562);
  const ParsedMusic fast = parseMusic("T255 L64 C", settings);
  ASSERT_EQ(fast.entries.size(), 1u) << "no gap entry when the gap is 0";
  EXPECT_EQ(fast.entries[0].ticks, 6);
}

// The arguments are the octave and the semitone above C. Frequencies are those of octave 6 halved
// once per octave below it and rounded to the nearest: A is 7040 there, so octave 2 gives 7040 /
// 16 = 440.
TEST(Pitches, OctaveTableShiftRuleAndLimits) {
  EXPECT_EQ(noteFrequency(2, 0), 262u);
  EXPECT_EQ(noteFrequency(2, 9), 440u);
  EXPECT_EQ(noteFrequency(3, 5), 699u) << "5588 / 8 = 698.5 rounds up";
  EXPECT_EQ(noteFrequency(6, 11), 7902u);
  EXPECT_EQ(noteFrequency(0, 0), 65u);
}

struct PitchCase {
  const char* name;
  const char* text;
  std::uint32_t freq;
};

class PitchTable : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchTable, OctaveStepsAndSharpsInTheLanguage) {
  PlayerSettings settings;
  const auto t = tones(parseMusic(GetParam().text, settings));
  ASSERT_FALSE(t.empty());
  // Only the first note is compared; in the "sharp then down" row the step down comes after it and
  // must leave its pitch alone.
  EXPECT_EQ(t.front(), GetParam().freq);
}

// A sharp can carry a note into its neighbour: E# sounds as F, and B# in octave 5 as the C of
// octave 6, which is 4186. Steps past octave 0 or 6 leave the octave where it is.
INSTANTIATE_TEST_SUITE_P(Table, PitchTable,
                         ::testing::Values(PitchCase{"octave up", "O2 >L4C", 523},
                                           PitchCase{"up from six stays", "O6 > A", 7040},
                                           PitchCase{"down from zero stays", "O0 < A", 110},
                                           PitchCase{"sharp after a blank", "o3 c #", 554},
                                           PitchCase{"sharp then down", "O3 C#< A#", 554},
                                           PitchCase{"b sharp", "O5 B#", 4186},
                                           PitchCase{"e sharp", "O2 E#", 349}),
                         testing::CaseName{});

struct ParserCase {
  const char* name;
  const char* text;
  int notes;
  // The settings expected after the parse. A fresh PlayerSettings has tempo 120, length 4 and
  // octave 4, so a row with these values says that nothing was changed.
  int tempo, length, octave;
};

class ParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, SkipsWhatItDoesNotKnow) {
  const ParserCase& c = GetParam();
  PlayerSettings settings;
  const ParsedMusic parsed = parseMusic(c.text, settings);
  EXPECT_EQ(parsed.notes, c.notes);
  EXPECT_EQ(settings.tempo, c.tempo);
  EXPECT_EQ(settings.length, c.length);
  EXPECT_EQ(settings.octave, c.octave);
}

// A value out of range is ignored, not clamped: T20 leaves the tempo at 120, and P0 and P65 add no
// rest. B# in octave 6 has no higher C to go to, so the note is dropped while the octave setting
// stays.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserTable,
    ::testing::Values(ParserCase{"values out of range", "T20 L0 O7 P0 P65", 0, 120, 4, 4},
                      ParserCase{"commands without values", "T L O", 0, 120, 4, 4},
                      ParserCase{"unknown letters", "MF MX Q! 9 C", 1, 120, 4, 4},
                      ParserCase{"sharp beyond the top", "O6 B#", 0, 120, 4, 6},
                      ParserCase{"digits after blanks", "L 1 6 C", 1, 120, 16, 4},
                      ParserCase{"huge tempo", "T1200000 C", 1, 120, 4, 4},
                      ParserCase{"empty", "", 0, 120, 4, 4}),
    testing::CaseName{});

TEST(Parser, NeverFailsOnAnyByte) {
  // Every byte value, in every position: a defined result and nothing else.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  PlayerSettings settings;
  // Doubling the string also puts the first byte value right after the last one.
  const ParsedMusic parsed = parseMusic(all + all, settings);
  for (const auto& e : parsed.entries) EXPECT_GE(e.ticks, 1);
}

TEST(Player, LengthCarriesAcrossCalls) {
  Machine machine;
  machine.playMusic("MB O3 L4G#");
  // No MB here: background mode carries over from the first call, otherwise this call would wait
  // for its notes and leave nothing queued.
  machine.playMusic("O3 A#");
  // Two notes, each a tone and a gap.
  ASSERT_EQ(machine.musicPlayer().queued(), 4u);
  EXPECT_EQ(machine.playerSettings().length, 4);
}

// A machine whose music-low handler counts its calls and notes when they ran.
struct EventStage {
  Machine machine;
  testing::Recorder recorder;
  std::vector<Cycle> handled_at;
  // Optional work to do within the handler; empty means none. It runs after the call has been
  // noted, so it finds itself already counted in handled_at.
  std::function<void()> inside;
  EventStage() {
    machine.setObserver(&recorder);
    machine.enableMusicEvent();
    // The handler keeps this and the machine keeps the recorder's address, so a stage has to stay
    // where it was built.
    machine.setMusicLowHandler(1, [this] {
      handled_at.push_back(machine.cycle());
      if (inside) inside();
    });
  }
  // Depends on pollEvents moving the clock forward. The last poll may end past the given cycle.
  void pollUntil(Cycle cycle) {
    while (machine.cycle() < cycle) machine.pollEvents();
  }
};

TEST(MusicLow, RaisedWhenTheLastNoteStartsDeliveredAtTheNextPoll) {
  EventStage stage;
  stage.machine.playMusic("MB T120 L8 C D E");
  EXPECT_EQ(stage.machine.cycle(),
            reference_costs.play_music_call + 3 * reference_costs.play_music_note);
  // One tick beyond the start of the third note, which is due at tick 1 + 2 * 148 = 297.
  stage.pollUntil(2 * 148 * music_tick_cycles + 2 * music_tick_cycles);
  const auto raised = stage.recorder.named("music_low");
  ASSERT_EQ(raised.size(), 1u);
  // The player starts at the first tick; the third note starts 2 x 148 ticks later.
  EXPECT_EQ(raised[0].cycle, (1 + 2 * 148) * music_tick_cycles);
  ASSERT_EQ(stage.handled_at.size(), 1u);
  EXPECT_GE(stage.handled_at[0], raised[0].cycle);
  EXPECT_LT(stage.handled_at[0], raised[0].cycle + reference_costs.poll_point);
}

TEST(MusicLow, HeldDuringItsHandlerAndDeliveredAfterIt) {
  EventStage stage;
  // The handler queues a one-note phrase and keeps polling until that note starts and raises
  // the event again: the second occurrence waits until the first handler has returned.
  stage.inside = [&] {
    // Without this return each call would queue another rest, whose start would raise the event
    // again without end.
    if (stage.handled_at.size() > 1) return;
    stage.machine.playMusic("P64");
    stage.pollUntil(stage.machine.cycle() + 60 * music_tick_cycles);
    EXPECT_EQ(stage.handled_at.size(), 1u) << "never inside itself";
  };
  stage.machine.playMusic("MB T120 P16");
  // The first rest starts at tick 1 and lasts 75, so the P64 starts at tick 76, well before tick
  // 100.
  stage.pollUntil(100 * music_tick_cycles);
  ASSERT_EQ(stage.handled_at.size(), 2u);
  EXPECT_EQ(stage.recorder.named("music_low").size(), 2u);
}

TEST(MusicLow, OffMeansTheOccurrenceIsForgotten) {
  Machine machine;
  int calls = 0;
  machine.setMusicLowHandler(1, [&] { ++calls; });
  machine.playMusic("MB P16");
  while (machine.cycle() < 10 * music_tick_cycles) machine.pollEvents();
  // The rest has started by now but lasts 75 ticks, so no new occurrence can come and a call could
  // only stem from the old one.
  machine.enableMusicEvent();
  machine.pollEvents();
  EXPECT_EQ(calls, 0);
}

TEST(Queue, AFullQueueWaitsAndLosesNothing) {
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  std::string forty = "MB T255 L64";
  for (int i = 0; i < 40; ++i) forty += " C";  // 40 notes, 80 entries: more than 38
  // When the queue is full, playMusic lets the clock run until a music tick frees room, and
  // returns once the last note is queued.
  machine.playMusic(forty);
  EXPECT_GT(machine.cycle(), music_tick_cycles) << "it waited for the tick to make room";
  while (machine.musicPlayer().playing()) machine.advanceTo(machine.cycle() + music_tick_cycles);
  const auto entries = recorder.named("entry");
  EXPECT_EQ(entries.size(), 40u) << "every note played (T255 L64 has no gap entries)";
  // A single idle, at the end, shows that the queue did not run dry on the way.
  EXPECT_EQ(recorder.named("idle").size(), 1u);
}

TEST(Queue, ALateHandlerLetsThePlayerIdleThenRestartsAtTheNextTick) {
  Machine machine;
  testing::Recorder recorder;
  machine.setObserver(&recorder);
  machine.playMusic("MB T120 P16");
  // The extra 100 cycles put the clock between two ticks, so the next phrase has to wait for tick
  // 201.
  machine.advanceTo(200 * music_tick_cycles + 100);
  const auto idle = recorder.named("idle");
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].cycle, (1 + 75) * music_tick_cycles);
  EXPECT_FALSE(machine.musicPlayer().playing());
  machine.playMusic("P16");
  machine.advanceTo(202 * music_tick_cycles);
  const auto entries = recorder.named("entry");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].cycle, 201 * music_tick_cycles);
}

// Without MB, playMusic returns only when the tune has ended: one tick to start and 148 for the
// eighth.
TEST(Player, ForegroundWaitsForItsNotes) {
  Machine machine;
  machine.playMusic("T120 L8 C");
  EXPECT_FALSE(machine.musicPlayer().playing());
  EXPECT_GE(machine.cycle(), (1 + 148) * music_tick_cycles);
}

}  // namespace
}  // namespace zkv
