// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/web/web_show.h"

#include <algorithm>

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

}  // namespace

WebShow::WebShow(bool speaker_filter, Player& player)
    : machine_(MachineOptions{reference_costs, speaker_filter, 0}),
      show_(machine_),
      player_(player) {
  machine_.setObserver(this);
  player_.forgetScenes();
}

WebShow::WebShow(bool speaker_filter, Player& player, const WebShow& earlier, Cycle before_cycle)
    : WebShow(speaker_filter, player) {
  router_ = earlier.router_;
  for (const TypedKey& typed : earlier.typed_) {
    if (typed.cycle >= before_cycle) break;
    typed_.push_back(typed);
    typed_keys_ += std::to_string(typed.cycle) + ' ' + typed.key.name + '\n';
    machine_.scheduleKey(typed.cycle, typed.key);
  }
}

void WebShow::run() {
  if (state_ != RunState::ready) return;
  state_ = RunState::running;
  try {
    show_.runShow();
  } catch (const ShowExit&) {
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

void WebShow::setSceneTarget(Cycle after_cycle, Cycle limit_cycle) {
  scene_after_ = after_cycle;
  found_scene_cycle_ = -1;
  setTarget(limit_cycle, firstSampleAtOrAfter(limit_cycle));
}

void WebShow::frameStarted(std::uint64_t frame, Cycle cycle, const Screen& screen) {
  frames_started_ = true;
  last_frame_cycle_ = cycle;
  // Only the frames the page may still show are copied, so a fast-forward copies few.
  if (cycle + frames_kept * frame_cycles >= target_cycle_) {
    const KeptFrame& previous = kept_[(kept_next_ + frames_kept - 1) % frames_kept];
    const bool follows = kept_count_ > 0 && previous.frame + 1 == frame;
    KeptFrame& kept = kept_[kept_next_];
    kept.changed = !follows || previous.pixels != screen.pixels();
    kept.frame = frame;
    kept.cycle = cycle;
    kept.pixels = screen.pixels();
    kept_next_ = (kept_next_ + 1) % frames_kept;
    kept_count_ = std::min(kept_count_ + 1, frames_kept);
  }
  if (cycle < target_cycle_) return;
  state_ = RunState::waiting;
  zkv_wait_for_page();
  state_ = RunState::running;
  if (abandoning_) throw Abandoned{};
}

void WebShow::soundReady(const std::vector<std::int16_t>& samples) {
  const std::uint64_t first = samples_total_;
  samples_total_ += samples.size();
  if (samples_total_ <= keep_from_sample_) return;
  const std::size_t skip =
      first >= keep_from_sample_ ? 0 : static_cast<std::size_t>(keep_from_sample_ - first);
  if (samples_.empty()) samples_start_ = first + skip;
  samples_.insert(samples_.end(), samples.begin() + static_cast<std::ptrdiff_t>(skip),
                  samples.end());
}

void WebShow::clearSamples() {
  samples_start_ += samples_.size();
  samples_.clear();
}

void WebShow::traced(const TraceEvent& event) {
  if (event.event == "scene") {
    for (const TraceField& field : event.fields) {
      if (field.name == "name") player_.markScene(event.cycle, std::get<std::string>(field.value));
    }
  }
  if (scene_after_ && event.event == "scene" && event.cycle > *scene_after_) {
    // The run stops at the frame it starts in or after, and the sound goes on from there.
    // A frame that started at its very cycle has gone by already: the next one is the first.
    Cycle landing = frameStartAtOrAfter(event.cycle);
    if (frames_started_ && landing <= last_frame_cycle_) landing = last_frame_cycle_ + frame_cycles;
    scene_after_.reset();
    found_scene_cycle_ = static_cast<double>(landing);
    setTarget(landing, firstSampleAtOrAfter(landing));
  }
  trace_text_ += traceLine(event);
  trace_text_ += '\n';
}

KeyRouter::Routed WebShow::keyDown(const KeyDown& key, bool typing) {
  KeyRouter::Routed routed = router_.keyDown(key);
  if (typing) typeKeys(routed.show_keys);
  return routed;
}

KeyRouter::Routed WebShow::keyUp(const KeyDown& key, bool typing) {
  KeyRouter::Routed routed = router_.keyUp(key);
  if (typing) typeKeys(routed.show_keys);
  return routed;
}

void WebShow::typeKeys(const std::vector<KeyPress>& keys) {
  if (state_ == RunState::ended || state_ == RunState::abandoned) return;
  for (const KeyPress& key : keys) {
    const Cycle cycle = machine_.cycle() + 1;
    typed_keys_ += std::to_string(cycle) + ' ' + key.name + '\n';
    typed_.push_back({cycle, key});
    machine_.scheduleKey(cycle, key);
  }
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
    shown_changed_ = best->pixels != shown_pixels_;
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
  composed_.resize(shown_pixels_.size());
  std::uint32_t palette[4];
  for (int i = 0; i < 4; ++i) palette[i] = rgbaOf(cga_palette[i]);
  std::transform(shown_pixels_.begin(), shown_pixels_.end(), composed_.begin(),
                 [&](std::uint8_t index) { return palette[index & 3]; });
  printAt(line1, row, true);
  printAt(line2, row + 1, true);
  printAt(status, 0, false);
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
