// SPDX-License-Identifier: GPL-2.0-or-later
// The player's rules on their own, as every face has them: where each command moves, the
// previous-scene grace, the end of the run, and the status line.
#include <gtest/gtest.h>

#include "case_names.h"
#include "host/player/player.h"

namespace zkv {
namespace {

using testing::PrintTo;

// Drives a Player by hand, with no machine or clock behind it: a test sets the position, gives
// commands and reads what came of them. Commands that move the player leave a pending move, which
// takeMove hands over and clears; the others show in state() and statusLine(). The table tests
// share one set of scene marks, so their expected cycles and scene names depend on it. Positions
// are counted in timer cycles, and timer_hz of them make one second.
constexpr Cycle second = timer_hz;

// Scenes at 0 s (crowd), 30 s (grow) and 50 s (title).
Player withScenes(std::optional<Cycle> end_cycle = std::nullopt) {
  Player player(end_cycle);
  player.markScene(0, "crowd");
  player.markScene(30 * second, "grow");
  // The last mark has no successor, so every later position still reads as title, such as the 65 s
  // status case.
  player.markScene(50 * second, "title");
  return player;
}

struct MoveCase {
  const char* name;
  Cycle from_cycle;
  PlayerCommand command;
  PlayerMove move;
  // Compared for every kind of move, so cases that don't seek must give 0 here.
  Cycle target_cycle;
};

class PlayerMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PlayerMoves, LandWhereTheRulesSay) {
  const MoveCase& c = GetParam();
  // The end at 100 s is what gives forward_long something to stop at: 70 s + 60 s would be 130 s.
  Player player = withScenes(100 * second);
  player.setPosition(c.from_cycle);
  player.command(c.command);
  // Must be asked before takeMove, which clears the pending move.
  EXPECT_EQ(player.moving(), c.move != PlayerMove::none);
  const Player::Move move = player.takeMove();
  EXPECT_EQ(move.kind, c.move);
  EXPECT_EQ(move.target_cycle, c.target_cycle);
  EXPECT_FALSE(player.moving()) << "a move is taken once";
}

// The last frame that starts before the end at 100 s.
constexpr Cycle last_frame_cycle = (100 * second - 1) / frame_cycles * frame_cycles;

// The cases sit on the edges of the rules. Going back 10 s from 4 s stops at 0 instead of going
// below it. The grace excludes its own end: 31 s is 1 s into grow and goes to crowd at 0, while 32
// s is exactly 2 s in and goes to 30 s. With three marks, next_scene at 35 s finds the one at 50 s
// and seeks; at 55 s no later mark exists, so the move is next_scene with no target cycle.
INSTANTIATE_TEST_SUITE_P(
    Player, PlayerMoves,
    ::testing::Values(MoveCase{"forward 10 s", 40 * second, PlayerCommand::forward_short,
                               PlayerMove::seek, 50 * second},
                      MoveCase{"back 10 s", 40 * second, PlayerCommand::back_short,
                               PlayerMove::seek, 30 * second},
                      MoveCase{"back 10 s from 4 s: the start", 4 * second,
                               PlayerCommand::back_short, PlayerMove::seek, 0},
                      MoveCase{"forward 1 min", 20 * second, PlayerCommand::forward_long,
                               PlayerMove::seek, 80 * second},
                      MoveCase{"forward 1 min past the end: its last frame", 70 * second,
                               PlayerCommand::forward_long, PlayerMove::seek, last_frame_cycle},
                      MoveCase{"back 1 min", 70 * second, PlayerCommand::back_long,
                               PlayerMove::seek, 10 * second},
                      MoveCase{"restart", 70 * second, PlayerCommand::restart, PlayerMove::seek, 0},
                      MoveCase{"a frame back", 40 * second, PlayerCommand::step_back,
                               PlayerMove::seek, 40 * second - frame_cycles},
                      MoveCase{"previous scene: this one's start", 45 * second,
                               PlayerCommand::previous_scene, PlayerMove::seek, 30 * second},
                      MoveCase{"previous scene in its first 2 s: the one before", 31 * second,
                               PlayerCommand::previous_scene, PlayerMove::seek, 0},
                      MoveCase{"previous scene at 2 s into it: this one", 32 * second,
                               PlayerCommand::previous_scene, PlayerMove::seek, 30 * second},
                      MoveCase{"previous scene early in the first: its start", second,
                               PlayerCommand::previous_scene, PlayerMove::seek, 0},
                      MoveCase{"next scene seen already: a seek to it", 35 * second,
                               PlayerCommand::next_scene, PlayerMove::seek, 50 * second},
                      MoveCase{"next scene not seen yet: run on to it", 55 * second,
                               PlayerCommand::next_scene, PlayerMove::next_scene, 0},
                      MoveCase{"pause moves nothing", 55 * second, PlayerCommand::pause,
                               PlayerMove::none, 0},
                      MoveCase{"a step while playing only pauses", 55 * second,
                               PlayerCommand::step_frame, PlayerMove::none, 0}),
    testing::CaseName{});

TEST(Player, AStepWhilePausedRunsOneFrameOn) {
  Player player;
  // The pause has to come first, since a step given while playing only pauses and leaves no move.
  player.command(PlayerCommand::pause);
  player.command(PlayerCommand::step_frame);
  EXPECT_TRUE(player.state().paused);
  EXPECT_EQ(player.takeMove().kind, PlayerMove::step);
}

TEST(Player, ASeekAskedWithAStepWins) {
  Player player;
  player.setPosition(20 * second);
  player.command(PlayerCommand::pause);
  player.command(PlayerCommand::back_short);
  // The step comes after the seek and must not replace it or add to it: the target stays 20 s - 10
  // s = 10 s, without a frame more.
  player.command(PlayerCommand::step_frame);
  const Player::Move move = player.takeMove();
  EXPECT_EQ(move.kind, PlayerMove::seek);
  EXPECT_EQ(move.target_cycle, 10 * second);
}

TEST(Player, SceneMarksAreKeptOnceInCycleOrder) {
  Player player = withScenes();
  player.markScene(30 * second, "grow");  // traced again by a replay
  ASSERT_EQ(player.scenes().size(), 3u);
  // A scene owns its starting cycle: 29 s is still crowd, 30 s is already grow. nextSceneCycle
  // looks strictly later, so asking at 30 s gives 50 s and not 30 s again.
  EXPECT_EQ(player.sceneAt(29 * second), "crowd");
  EXPECT_EQ(player.sceneAt(30 * second), "grow");
  EXPECT_EQ(player.nextSceneCycle(30 * second), 50 * second);
  EXPECT_EQ(player.nextSceneCycle(50 * second), std::nullopt);
  player.forgetScenes();
  EXPECT_EQ(player.sceneAt(30 * second), "");
}

// Speed is read in halves, so 1 is 1/2x, 8 is 4x and 16 is 8x. Each loop presses more often than
// there are steps left, to show that the extra presses change nothing.
TEST(Player, SpeedAndVolumeStopAtTheirEnds) {
  Player player;
  for (int i = 0; i < 5; ++i) player.command(PlayerCommand::faster);
  EXPECT_EQ(player.state().speedHalves(), 8);
  for (int i = 0; i < 5; ++i) player.command(PlayerCommand::slower);
  EXPECT_EQ(player.state().speedHalves(), 1);
  player.command(PlayerCommand::fast_forward_on);
  EXPECT_EQ(player.state().speedHalves(), 16);
  // Fast forward lies over the chosen speed without replacing it, so letting go returns to 1/2x.
  player.command(PlayerCommand::fast_forward_off);
  EXPECT_EQ(player.state().speedHalves(), 1);
  // Volume goes in steps of 10 from 100, so ten presses reach 0 and the last two must not take it
  // below.
  for (int i = 0; i < 12; ++i) player.command(PlayerCommand::volume_down);
  EXPECT_EQ(player.state().volume_percent, 0);
  player.command(PlayerCommand::mute);
  player.command(PlayerCommand::volume_up);
  EXPECT_FALSE(player.state().muted) << "turning the sound up unmutes";
  EXPECT_EQ(player.state().volume_percent, 10);
}

struct StatusCase {
  const char* name;
  // Given in order, after the position is set.
  std::vector<PlayerCommand> commands;
  Cycle position_cycle;
  const char* line;
};

class PlayerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PlayerStatus, SaysStateVolumeSceneAndTime) {
  Player player = withScenes();
  player.setPosition(GetParam().position_cycle);
  for (PlayerCommand command : GetParam().commands) player.command(command);
  EXPECT_EQ(player.statusLine(), GetParam().line);
}

using C = PlayerCommand;
// Parts at their usual value are left out: no volume at 100 %, and no 1x while paused. Two presses
// down give 80 %, which is shown. The time is cut to tenths, so 41 1/3 s reads 0:41.3. In the
// expected text, the space after each \xB7 also ends the escape, which would otherwise take in a
// following hex digit.
INSTANTIATE_TEST_SUITE_P(
    Player, PlayerStatus,
    ::testing::Values(
        StatusCase{"playing", {}, 41 * second + second / 3, "1x \xC2\xB7 grow \xC2\xB7 0:41.3"},
        StatusCase{"paused", {C::pause}, 53 * second, "paused \xC2\xB7 title \xC2\xB7 0:53.0"},
        StatusCase{"paused at 2x",
                   {C::pause, C::faster},
                   53 * second,
                   "paused \xC2\xB7 2x \xC2\xB7 title \xC2\xB7 0:53.0"},
        StatusCase{"paused at half speed",
                   {C::slower, C::pause},
                   53 * second,
                   "paused \xC2\xB7 1/2x \xC2\xB7 title \xC2\xB7 0:53.0"},
        StatusCase{"2x", {C::faster}, 65 * second, "2x \xC2\xB7 title \xC2\xB7 1:05.0"},
        StatusCase{"half speed", {C::slower}, 0, "1/2x \xC2\xB7 crowd \xC2\xB7 0:00.0"},
        StatusCase{
            "fast forward", {C::fast_forward_on}, 0, "fast forward \xC2\xB7 crowd \xC2\xB7 0:00.0"},
        StatusCase{"muted", {C::mute}, 0, "1x \xC2\xB7 muted \xC2\xB7 crowd \xC2\xB7 0:00.0"},
        StatusCase{"volume",
                   {C::volume_down, C::volume_down},
                   0,
                   "1x \xC2\xB7 volume 80% \xC2\xB7 crowd \xC2\xB7 0:00.0"}),
    testing::CaseName{});

TEST(Player, PlayTimesPastAnHourHaveHours) {
  struct Case {
    Cycle cycle;
    const char* reads;
  };
  // 59:59.95 must be cut to 59:59.9; rounding would carry it over into 1:00:00.0. Hours appear
  // from 3600 s on and aren't padded, while minutes then are: 36061 s reads 10:01:01.0. They also
  // run on past a day, with no wrap at 24.
  for (const Case& c :
       {Case{59 * 60 * second + 59 * second + second * 95 / 100, "59:59.9"},
        Case{3600 * second, "1:00:00.0"}, Case{36000 * second + 61 * second, "10:01:01.0"},
        Case{86400 * second + second / 2, "24:00:00.5"}}) {
    EXPECT_EQ(playTime(c.cycle), c.reads);
  }
}

TEST(Player, TheStatusLineHasNoSceneBeforeTheFirst) {
  Player player;
  player.setPosition(10 * 60 * second + second / 2);
  // With no scene marked, the name goes together with its separator, leaving one dot between speed
  // and time.
  EXPECT_EQ(player.statusLine(), "1x \xC2\xB7 10:00.5");
}

}  // namespace
}  // namespace zkv
