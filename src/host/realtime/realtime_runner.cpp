// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/realtime/realtime_runner.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>

#include "host/capture/screenshot.h"
#include "host/run/stop_signals.h"

namespace zkv {

namespace {

constexpr WallNanos paused_poll_ns = 10'000'000;
// While paused with nothing on the on-screen display, how long a wait for input may last.
constexpr WallNanos paused_idle_ns = 1'000'000'000;
// How often a seek's quiet stretch takes the input and shows its progress.
constexpr WallNanos seek_look_ns = 100'000'000;

}  // namespace

std::vector<std::int16_t> soundAsPlayed(std::vector<std::int16_t> samples,
                                        const PlayerState& state) {
  if (!state.audible()) {
    const std::size_t wall_samples =
        samples.size() * 2 / static_cast<std::size_t>(state.speedHalves());
    samples.assign(wall_samples, 0);
  } else if (state.volume_percent != 100) {
    for (std::int16_t& sample : samples) {
      sample = static_cast<std::int16_t>(sample * state.volume_percent / 100);
    }
  }
  return samples;
}

RealtimeRunner::RealtimeRunner(ShowPlan plan, const RealtimeSettings& settings, OutputSink& outputs,
                               double latency_s, int refreshes_per_frame, WallClock* clock)
    : player_(plan.stop_cycle),
      runner_(std::move(plan), outputs, player_, *this,
              {.sound = true, .scenes = true, .keep_states = true}),
      clock_(clock != nullptr ? *clock : steady_clock_),
      start_ns_(clock_.now()),
      events_(settings.player_events_path),
      pacing_report_(settings.pacing_report),
      refreshes_per_frame_(refreshes_per_frame),
      frames_(DelayedFrames::delayFramesFor(latency_s)) {}

std::string RealtimeRunner::pacingReport() const {
  if (!pacing_report_) return {};
  char line[200];
  std::snprintf(line, sizeof line,
                "pacing: %llu re-anchors after the start; the last frame came %.3f ms after its "
                "time (at most %.3f ms)",
                static_cast<unsigned long long>(reanchors_),
                static_cast<double>(last_late_ns_) * 1e-6,
                static_cast<double>(max_late_ns_) * 1e-6);
  return line;
}

std::string RealtimeRunner::stopReport() const {
  const Cycle cycle = player_.position();
  char line[160];
  std::snprintf(line, sizeof line, "stopped at %s (--start %llu.%llu goes on from there)",
                playTime(cycle).c_str(), static_cast<unsigned long long>(cycle / timer_hz),
                static_cast<unsigned long long>(cycle % timer_hz * 10 / timer_hz));
  std::string report = line;
  if (dropped_frames_ > 0) {
    report += "; " + std::to_string(dropped_frames_) +
              " frames were skipped, which the terminal could not take in time";
  }
  return report;
}

void RealtimeRunner::showNote(std::string text) {
  osd_.showNote(std::move(text), clock_.now());
}

void RealtimeRunner::frameNotTaken() {
  not_taken_ = true;
}

bool RealtimeRunner::stopAsked() const {
  return stopSignalled();
}

void RealtimeRunner::onSamples(const std::vector<std::int16_t>& samples) {
  pending_samples_.insert(pending_samples_.end(), samples.begin(), samples.end());
}

void RealtimeRunner::onSeeked(Cycle) {
  landed_ = true;
}

void RealtimeRunner::onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  player_.setPosition(cycle);
  next_seek_look_ns_ = clock_.now() + seek_look_ns;
  frames_.keep(frame, screen);
  // The sound device can reopen with another latency (another device, another block size): the
  // picture's delay follows it.
  frames_.follow(DelayedFrames::delayFramesFor(soundLatencySeconds()), frame);
  if (landed_) {
    // A seek: the picture holds the landing frame until the sound's latency has passed.
    landed_ = false;
    frames_.holdFrom(frame);
    restartPacing();
    osd_.show(player_.statusLine(statusColumns()), clock_.now());
    if (events_.on()) noteEvent("seeked " + std::to_string(frame));
  }
  const std::string& scene = player_.sceneName();
  setTitle(scene.empty() ? "ZU KLOMB VRANT" : "ZU KLOMB VRANT \xC2\xB7 " + scene);
  if (player_.state().paused) {
    pending_samples_.clear();
    waitWhilePaused(frame);
    return;
  }
  // The frame as old as the sound's latency; before there is one, the black screen (or the frame
  // a seek or a pause left on show). It is drawn now and presented at its time.
  frames_.advance(frame);
  // Faster than 1x, only every so many frames is shown (and waited for).
  const int halves = player_.state().speedHalves();
  const std::uint64_t every = halves > 2 ? static_cast<std::uint64_t>(halves / 2) : 1;
  if (frame % every == 0) {
    updateOverlay();
    drawPicture(frames_.shown(), overlay_);
    const WallNanos now_ns =
        refreshes_per_frame_ > 0 ? waitForRefreshes() : waitForWallClock(cycle);
    sendSound(now_ns);
    takeAll();
    if (refreshes_per_frame_ == 0) presentPicture();
    notePresented("frame", frame);
  } else {
    takeAll();
  }
  // Paused now: it stops at this frame, the one on show.
  if (player_.state().paused && !player_.moving()) waitWhilePaused(frame);
}

void RealtimeRunner::sendSound(WallNanos now_ns) {
  pending_samples_ = soundAsPlayed(std::move(pending_samples_), player_.state());
  playSound(pending_samples_, last_frame_ns_ == 0 ? 0 : (now_ns - last_frame_ns_) * 1e-9);
  pending_samples_.clear();
  last_frame_ns_ = now_ns;
}

void RealtimeRunner::waitForInput(WallNanos until_ns) {
  clock_.sleepUntil(std::min(until_ns, clock_.now() + paused_poll_ns));
}

void RealtimeRunner::restartPacing() {
  pacer_ = FramePacer{};
  fresh_pacer_ = true;
}

void RealtimeRunner::waitWhilePaused(std::uint64_t frame) {
  frames_.showNow(frame);
  updateOverlay();
  drawPicture(frames_.shown(), overlay_);
  presentPicture();
  notePresented("paused", frame);
  takeDeferred();
  WallNanos still_ns = clock_.now();
  while (player_.state().paused && !player_.moving() && !stopping_) {
    // Nothing changes on a paused picture but the on-screen line's end and what the host hears.
    waitForInput(overlay_.empty() ? clock_.now() + paused_idle_ns : osd_.hidesAt());
    takeAll();
    if (updateOverlay()) drawPicture(frames_.shown(), overlay_);
    presentPicture();
    notePresented(nullptr, frame);
    if (events_.on() && clock_.now() - still_ns >= paused_idle_ns) {
      still_ns += paused_idle_ns;
      noteEvent("still " + std::to_string(frame));
    }
  }
  if (events_.on() && !player_.state().paused) noteEvent("playing " + std::to_string(frame));
  // Playing on: the paused frame holds until the sound catches up with it.
  frames_.holdFrom(frame);
  restartPacing();
  last_frame_ns_ = 0;
}

bool RealtimeRunner::updateOverlay() {
  osd_.update(player_.statusLine(statusColumns()));
  const std::string& text = osd_.text(clock_.now());
  const bool changed = text != overlay_;
  overlay_ = text;
  osd_changed_ = osd_changed_ || changed;
  return changed;
}

void RealtimeRunner::noteEvent(std::string_view event) {
  events_.note(clock_.now() - start_ns_, event);
}

void RealtimeRunner::notePresented(const char* event, std::uint64_t frame) {
  if (not_taken_ && event != nullptr && std::string_view(event) == "frame") {
    ++dropped_frames_;
    event = "dropped";
  }
  not_taken_ = false;
  if (!events_.on()) return;
  if (osd_changed_) {
    char until[32];
    std::snprintf(until, sizeof until, "%.3f ",
                  static_cast<double>(osd_.hidesAt() - start_ns_) * 1e-6);
    noteEvent(overlay_.empty() ? std::string("osd") : "osd " + std::string(until) + overlay_);
  }
  osd_changed_ = false;
  if (event != nullptr) noteEvent(std::string(event) + ' ' + std::to_string(frame));
}

WallNanos RealtimeRunner::waitForWallClock(Cycle cycle) {
  const FramePacer::Due due = pacer_.due(cycle, clock_.now(), player_.state().speedHalves());
  if (due.reanchored) {
    if (!fresh_pacer_) ++reanchors_;
    fresh_pacer_ = false;
  } else {
    clock_.sleepUntil(due.wall_ns);
  }
  last_late_ns_ = clock_.now() - due.wall_ns;
  max_late_ns_ = std::max(max_late_ns_, last_late_ns_);
  return due.wall_ns;
}

WallNanos RealtimeRunner::waitForRefreshes() {
  presentOnRefreshes(refreshes_per_frame_);
  WallNanos now_ns = clock_.now();
  const WallNanos frame_ns = nanosForCycles(frame_cycles);
  if (last_frame_ns_ != 0 && now_ns - last_frame_ns_ < frame_ns / 2) {
    clock_.sleepUntil(last_frame_ns_ + frame_ns);
    now_ns = clock_.now();
  }
  return now_ns;
}

void RealtimeRunner::takeAll() {
  if (stopSignalled()) stop();
  takeDeferred();
  if (!player_.moving()) takeInput();
}

void RealtimeRunner::takeDeferred() {
  // What came while a seek ran, in order, as if it came now; after a step or a seek the rest
  // waits for that one's landing, as the host's own input does.
  while (!seeking_ && !deferred_.empty() && !player_.moving()) {
    KeyRouter::Routed routed = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    routeKeys(std::move(routed));
  }
}

void RealtimeRunner::stop() {
  runner_.machine().requestStop();
  stopping_ = true;
}

void RealtimeRunner::routeKeys(KeyRouter::Routed routed) {
  if (seeking_) {
    // In a seek's quiet stretch: Ctrl+C ends the run (after what waits before it, if anything
    // does: F12 then Ctrl+C saves the landing, then ends); a seek once the landing is known
    // replaces it, counted from that landing; the rest waits for the landing frame in order (show
    // keys go down after it, F12 saves it, and what came after them waits with them).
    const std::optional<Cycle> landing = runner_.quietTargetCycle();
    const bool ctrl_c = std::any_of(routed.show_keys.begin(), routed.show_keys.end(), isCtrlC);
    if (ctrl_c && deferred_.empty()) {
      stop();
    } else if (routed.action == HostAction::player && landing && routed.show_keys.empty() &&
               deferred_.empty()) {
      const Cycle on_show = player_.position();
      player_.setPosition(*landing);
      player_.command(routed.command);
      player_.setPosition(on_show);
    } else {
      deferred_.push_back(std::move(routed));
    }
    return;
  }
  // The clock has reached this frame's cycle: the keys go down at the next one.
  for (KeyPress& key : routed.show_keys) {
    // Ctrl+C ends the show even when paused: play resumes so that the show reads it.
    if (isCtrlC(key) && player_.state().paused) player_.command(PlayerCommand::pause);
    if (events_.on())
      noteEvent("typed " + std::to_string(runner_.machine().cycle() + 1) + ' ' + key.name);
    runner_.typeKey(std::move(key));
  }
  if (routed.action == HostAction::toggle_fullscreen) toggleFullscreen();
  if (routed.action == HostAction::screenshot) screenshot();
  if (routed.action == HostAction::player) {
    const int halves = player_.state().speedHalves();
    const bool was_paused = player_.state().paused;
    player_.command(routed.command);
    if (player_.state().speedHalves() != halves) restartPacing();
    // Paused: the frame that has started is on show at once (what F12 saves, where seeks and
    // steps count from).
    if (player_.state().paused && !was_paused) frames_.showNow(runner_.frameNumber());
    osd_.show(player_.statusLine(statusColumns()), clock_.now());
  }
}

void RealtimeRunner::onQuietFrame(std::uint64_t frame, Cycle cycle) {
  // A long seek still answers: every tenth of a second it takes the input (a Ctrl+C, a window
  // closed, another seek that replaces this one) and shows how far it has got.
  if (frame % 16 != 0 || stopping_) return;
  const WallNanos now_ns = clock_.now();
  if (now_ns < next_seek_look_ns_) return;
  next_seek_look_ns_ = now_ns + seek_look_ns;
  seeking_ = true;
  takeAll();
  seeking_ = false;
  if (stopping_) return;
  const std::optional<Cycle> target = runner_.quietTargetCycle();
  drawPicture(runner_.machine().screen(),
              "seeking \xC2\xB7 " + playTime(cycle) +
                  (target ? " of " + playTime(*target) : std::string(" to the next scene")));
  presentPicture();
}

void RealtimeRunner::screenshot() {
  try {
    const std::string path = saveScreenshot(frames_.shown(), frames_.shownFrame(), ".");
    report("screenshot saved as " + std::filesystem::absolute(path).lexically_normal().string());
    showNote("saved " + std::filesystem::path(path).filename().string());
  } catch (const std::exception& e) {
    report(e.what());
    showNote(e.what());
  }
}

}  // namespace zkv
