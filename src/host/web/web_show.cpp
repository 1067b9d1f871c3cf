// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_show.h"

#include <algorithm>
#include <cstring>

#include "host/capture/trace_line.h"
#include "host/picture/on_screen_display.h"
#include "machine/font.h"
#include "machine/palette.h"
#include "machine/text_screen.h"

// The page's JavaScript: unwinds the running show until the page's next slice winds it back.
extern "C" void zkv_wait_for_page();

namespace zkv {

namespace {

std::uint32_t rgbaOf(const Rgb& colour) {
  return 0xFF000000u | static_cast<std::uint32_t>(colour.b) << 16 |
         static_cast<std::uint32_t>(colour.g) << 8 | colour.r;
}

// Whether `size` bytes at `a` and `b` are the same, eight at a time: the module's memcmp goes
// byte by byte, and the page compares whole pictures up to 120 times a second.
bool sameBytes(const void* a, const void* b, std::size_t size) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) return false;
  }
  for (; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

bool samePixels(const Screen::Pixels& a, const Screen::Pixels& b) {
  return sameBytes(a.data(), b.data(), a.size());
}

// The rectangle in which `now` differs from `before` (pictures screen_width wide), all of `now`
// if `before` is of another size, width 0 if they are equal.
WebShow::PixelRect changeBetween(const std::vector<std::uint32_t>& before,
                                 const std::vector<std::uint32_t>& now) {
  const int width = screen_width;
  const int height = static_cast<int>(now.size()) / width;
  if (before.size() != now.size()) return {0, 0, width, height};
  const auto differs = [&](int x, int y) {
    const auto at = static_cast<std::size_t>(y * width + x);
    return before[at] != now[at];
  };
  const auto rowDiffers = [&](int y) {
    const auto at = static_cast<std::size_t>(y * width);
    return !sameBytes(&before[at], &now[at], static_cast<std::size_t>(width) * sizeof(now[0]));
  };
  int top = 0;
  while (top < height && !rowDiffers(top)) ++top;
  if (top == height) return {};
  int bottom = height;
  while (!rowDiffers(bottom - 1)) --bottom;
  int left = width;
  int right = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < left; ++x) {
      if (differs(x, y)) left = x;
    }
    for (int x = width - 1; x >= right; --x) {
      if (differs(x, y)) right = x + 1;
    }
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

namespace {

ShowPlan webPlan(bool speaker_filter) {
  ShowPlan plan;
  plan.speaker_filter = speaker_filter;
  return plan;
}

// The keys `earlier` had typed before before_cycle.
std::vector<TimedKey> keysBefore(const std::vector<TimedKey>& keys, Cycle before_cycle) {
  std::vector<TimedKey> kept;
  for (const TimedKey& key : keys) {
    if (key.cycle < before_cycle) kept.push_back(key);
  }
  return kept;
}

}  // namespace

WebShow::WebShow(bool speaker_filter, Player& player) : WebShow(speaker_filter, player, {}) {}

WebShow::WebShow(bool speaker_filter, Player& player, const WebShow& earlier, Cycle before_cycle)
    : WebShow(speaker_filter, player, keysBefore(earlier.runner_.typedKeys(), before_cycle)) {
  router_ = earlier.router_;
}

WebShow::WebShow(bool speaker_filter, Player& player, std::vector<TimedKey> replayed)
    : runner_(webPlan(speaker_filter), no_outputs_, player, *this,
              {.sound = true,
               .scenes = true,
               .player_moves = false,
               .keep_states = true,
               .whole_trace = true}) {
  if (!replayed.empty()) runner_.replayTyped(std::move(replayed));
}

void WebShow::run() {
  if (state_ != RunState::ready) return;
  state_ = RunState::running;
  try {
    runner_.run();
    state_ = RunState::ended;
    return;
  } catch (const Abandoned&) {
  }
  state_ = RunState::abandoned;
}

void WebShow::setTarget(Cycle target_cycle, std::uint64_t keep_from_sample) {
  target_cycle_ = target_cycle;
  keep_from_sample_ = keep_from_sample;
}

void WebShow::seekToNextScene() {
  runner_.seekToNextScene();
  scene_landing_ = true;
  found_scene_cycle_ = -1;
  target_cycle_ = 0;
  seek_keep_from_sample_ = 0;
}

void WebShow::seekTo(Cycle target_cycle) {
  // The runner lands on the frame on screen at the target, and the run goes on from there to
  // the first frame at or after it, the sound from the target's own sample.
  const Cycle frame_start = target_cycle / frame_cycles * frame_cycles;
  if (seeking()) {
    pending_seek_ = target_cycle;
  } else {
    runner_.seekTo(frame_start);
  }
  target_cycle_ = target_cycle;
  seek_keep_from_sample_ = firstSampleAtOrAfter(target_cycle);
  // A seek back starts the show again (onRestarted says where).
  quiet_waited_cycle_ = cycle();
}

void WebShow::waitForPage() {
  state_ = RunState::waiting;
  zkv_wait_for_page();
  state_ = RunState::running;
  if (abandoning_) throw Abandoned{};
}

void WebShow::onFrame(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  if (scene_landing_) {
    // The sound goes on from the landing frame's start.
    scene_landing_ = false;
    found_scene_cycle_ = static_cast<double>(cycle);
    dropSamplesBefore(firstSampleAtOrAfter(cycle));
  }
  keep(frame, cycle, screen);
  // A seek asked on the way to another's landing: on from here without a stop.
  if (pending_seek_) {
    const Cycle target = *pending_seek_;
    pending_seek_.reset();
    seekTo(target);
    return;
  }
  if (cycle < target_cycle_) return;
  waitForPage();
}

void WebShow::onQuietFrame(std::uint64_t frame, Cycle cycle) {
  // Only a seek to a cycle waits on its way; a scene's start is never far.
  if (!runner_.quietTargetCycle() || cycle < quiet_waited_cycle_ + seek_slice_cycles) return;
  quiet_waited_cycle_ = cycle;
  // The frame reached goes on show while the page tells the progress.
  keep(frame, cycle, runner_.machine().screen(), true);
  waitForPage();
}

void WebShow::keep(std::uint64_t frame, Cycle cycle, const Screen& screen, bool always) {
  // Only the frames the page may still show are copied, so a fast-forward copies few.
  if (!always && cycle + frames_kept * frame_cycles < target_cycle_) return;
  const KeptFrame& previous = kept_[(kept_next_ + frames_kept - 1) % frames_kept];
  const bool follows = kept_count_ > 0 && previous.frame + 1 == frame;
  KeptFrame& kept = kept_[kept_next_];
  kept.changed = !follows || !samePixels(previous.pixels, screen.pixels());
  kept.frame = frame;
  kept.cycle = cycle;
  kept.pixels = screen.pixels();
  kept_next_ = (kept_next_ + 1) % frames_kept;
  kept_count_ = std::min(kept_count_ + 1, frames_kept);
}

void WebShow::onSeeked(Cycle) {
  // The frames kept from before the seek are of another stretch of time, or another machine.
  kept_count_ = 0;
  kept_next_ = 0;
  samples_total_ = runner_.landingSampleNumber();
  keep_from_sample_ = std::max(samples_total_, seek_keep_from_sample_);
  samples_.clear();
  samples_start_ = samples_total_;
}

void WebShow::onSamples(const std::vector<std::int16_t>& samples) {
  const std::uint64_t first = samples_total_;
  samples_total_ += samples.size();
  if (samples_total_ <= keep_from_sample_) return;
  const std::size_t skip =
      first >= keep_from_sample_ ? 0 : static_cast<std::size_t>(keep_from_sample_ - first);
  if (samples_.empty()) samples_start_ = first + skip;
  samples_.insert(samples_.end(), samples.begin() + static_cast<std::ptrdiff_t>(skip),
                  samples.end());
}

void WebShow::dropSamplesBefore(std::uint64_t sample) {
  keep_from_sample_ = std::max(keep_from_sample_, sample);
  if (samples_.empty() || sample <= samples_start_) return;
  const std::size_t drop =
      static_cast<std::size_t>(std::min<std::uint64_t>(sample - samples_start_, samples_.size()));
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
  samples_start_ += drop;
}

void WebShow::clearSamples() {
  samples_start_ += samples_.size();
  samples_.clear();
}

void WebShow::onRestarted(Cycle from_cycle) {
  trace_text_.clear();
  trace_restart_cycle_ = static_cast<double>(from_cycle);
  quiet_waited_cycle_ = from_cycle;
}

void WebShow::onTraced(const TraceEvent& event) {
  trace_text_ += traceLine(event);
  trace_text_ += '\n';
}

KeyRouter::Routed WebShow::keyDown(const HostKeyEvent& key, bool typing) {
  KeyRouter::Routed routed = router_.keyDown(key);
  if (typing) typeKeys(routed.show_keys);
  return routed;
}

KeyRouter::Routed WebShow::keyUp(const HostKeyEvent& key, bool typing) {
  KeyRouter::Routed routed = router_.keyUp(key);
  if (typing) typeKeys(routed.show_keys);
  return routed;
}

void WebShow::typeKeys(const std::vector<KeyPress>& keys) {
  if (state_ == RunState::ended || state_ == RunState::abandoned) return;
  for (const KeyPress& key : keys) runner_.typeKey(key);
}

const std::string& WebShow::typedKeysText() {
  typed_keys_text_.clear();
  for (const TimedKey& typed : runner_.typedKeys()) {
    typed_keys_text_ += std::to_string(typed.cycle) + ' ' + typed.key.name + '\n';
  }
  return typed_keys_text_;
}

std::uint64_t WebShow::showFrameAt(Cycle cycle) {
  const KeptFrame* best = nullptr;
  const KeptFrame* oldest = nullptr;
  for (std::size_t i = 0; i < kept_count_; ++i) {
    const KeptFrame& kept = kept_[i];
    if (kept.cycle <= cycle && (best == nullptr || kept.cycle > best->cycle)) best = &kept;
    if (oldest == nullptr || kept.cycle < oldest->cycle) oldest = &kept;
  }
  // Before every kept frame (never in play): the oldest is the nearest.
  if (best == nullptr) best = oldest;
  shown_changed_ = false;
  if (best != nullptr && best->frame != shown_frame_) {
    shown_frame_ = best->frame;
    shown_changed_ = !samePixels(best->pixels, shown_pixels_);
    if (shown_changed_) shown_pixels_ = best->pixels;
  }
  return shown_frame_;
}

double WebShow::nextChangeCycle() const {
  double next = -1;
  for (std::size_t i = 0; i < kept_count_; ++i) {
    const KeptFrame& kept = kept_[i];
    if (kept.frame > shown_frame_ && kept.changed && (next < 0 || kept.cycle < next)) {
      next = static_cast<double>(kept.cycle);
    }
  }
  return next;
}

const std::vector<std::uint32_t>& WebShow::composed(std::string_view line1, std::string_view line2,
                                                    int row, std::string_view status) {
  composed_.swap(composed_before_);
  composed_.resize(shown_pixels_.size());
  std::uint32_t palette[4];
  for (int i = 0; i < 4; ++i) palette[i] = rgbaOf(cga_palette[i]);
  std::transform(shown_pixels_.begin(), shown_pixels_.end(), composed_.begin(),
                 [&](std::uint8_t index) { return palette[index & 3]; });
  printAt(line1, row, true);
  printAt(line2, row + 1, true);
  printAt(status, 0, false);
  composed_change_ = changeBetween(composed_before_, composed_);
  return composed_;
}

void WebShow::printAt(std::string_view text, int row, bool centred) {
  if (text.empty() || row < 0 || row >= text_rows) return;
  std::vector<const Glyph*> glyphs = osdGlyphs(text);
  if (glyphs.size() > static_cast<std::size_t>(text_columns)) glyphs.resize(text_columns);
  const int column = centred ? (text_columns - static_cast<int>(glyphs.size())) / 2 : 0;
  const std::uint32_t black = rgbaOf(cga_palette[0]);
  const std::uint32_t white = rgbaOf(cga_palette[3]);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& glyph = *glyphs[i];
    const int x0 = (column + static_cast<int>(i)) * 8;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
        composed_[static_cast<std::size_t>((row * 8 + y) * screen_width + x0 + x)] =
            set ? white : black;
      }
    }
  }
}

}  // namespace zkv
