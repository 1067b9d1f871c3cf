// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/music_player.h"

#include <algorithm>
#include <cctype>

namespace zkv {

namespace {

// Octave 6: the equal-tempered octave whose A is 16 x 440 Hz, in whole Hz.
constexpr std::array<std::uint32_t, 12> octave6_hz{4186, 4435, 4699, 4978, 5274, 5588,
                                                   5920, 6272, 6645, 7040, 7459, 7902};

// Semitone of each note letter A..G within its octave, C being 0.
constexpr std::array<int, 7> letter_semitone{9, 11, 0, 2, 4, 5, 7};

std::uint16_t ticksFor(long v) {
  // Times in 1/400 s become ticks of 2048/1193182 s as v + v/2.
  return static_cast<std::uint16_t>(std::min<long>(v + v / 2, 65535));
}

// Reads the string left to right, skipping blanks (space and tab) wherever they stand.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }
  char peek() {
    skipBlanks();
    return pos_ < text_.size()
               ? static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])))
               : '\0';
  }
  void advance() { ++pos_; }

  // A run of at most five decimal digits; -1 when no digit follows.
  long number() {
    long value = -1;
    for (int digits = 0; digits < 5 && std::isdigit(static_cast<unsigned char>(peek())); ++digits) {
      value = (value < 0 ? 0 : value * 10) + (peek() - '0');
      advance();
    }
    return value;
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::uint32_t noteFrequency(int octave, int semitone) {
  const std::uint32_t top = octave6_hz[static_cast<std::size_t>(semitone)];
  const int shift = 6 - octave;
  if (shift == 0) return top;
  // Shifted down, plus the last bit shifted out: rounded to whole Hz, halves upward.
  return (top >> shift) + ((top >> (shift - 1)) & 1);
}

// MB and MF switch to background and foreground mode. Skipped, harmlessly: unknown
// characters; MN, ML and MS (only the normal articulation is played); T, L, O or P with no
// number or one outside its range (the setting stays); P0; a sharp that would lift B of
// octave 6 beyond the table. Digits beyond five end the number and are then skipped as
// unknown characters.
ParsedMusic parseMusic(std::string_view text, PlayerSettings& settings) {
  ParsedMusic result;
  Reader in(text);
  auto base_units = [&](int length) {
    return 96000L / (static_cast<long>(settings.tempo) * length);
  };
  while (!in.atEnd()) {
    const char command = in.peek();
    in.advance();
    switch (command) {
      case 'M': {
        const char variant = in.peek();
        if (variant == 'B' || variant == 'F') {
          in.advance();
          settings.background = variant == 'B';
        } else if (variant == 'N' || variant == 'L' || variant == 'S') {
          in.advance();  // articulation: only the normal one is played
        }
        break;
      }
      case 'T':
        if (const long n = in.number(); n >= 32 && n <= 255) settings.tempo = static_cast<int>(n);
        break;
      case 'L':
        if (const long n = in.number(); n >= 1 && n <= 64) settings.length = static_cast<int>(n);
        break;
      case 'O':
        if (const long n = in.number(); n >= 0 && n <= 6) settings.octave = static_cast<int>(n);
        break;
      case '>':
        settings.octave = std::min(settings.octave + 1, 6);
        break;
      case '<':
        settings.octave = std::max(settings.octave - 1, 0);
        break;
      case 'P':
        if (const long n = in.number(); n >= 1 && n <= 64) {
          result.entries.push_back({true, 0, ticksFor(base_units(static_cast<int>(n)))});
          ++result.notes;
        }
        break;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': {
        int semitone = letter_semitone[static_cast<std::size_t>(command - 'A')];
        int octave = settings.octave;
        if (in.peek() == '#') {
          in.advance();
          if (++semitone == 12) {
            semitone = 0;
            ++octave;
          }
        }
        if (octave > 6) break;
        const long u = base_units(settings.length);
        const long sounding = std::max(1L, 7 * u / 8);
        const long gap = u / 8;
        result.entries.push_back({true, noteFrequency(octave, semitone), ticksFor(sounding)});
        if (gap > 0) result.entries.push_back({false, 0, ticksFor(gap)});
        ++result.notes;
        break;
      }
      default:
        break;
    }
  }
  return result;
}

void MusicPlayer::append(const NoteEntry& entry) {
  queue_[(head_ + size_) % queue_capacity] = entry;
  ++size_;
  if (entry.counted) ++notes_waiting_;
}

MusicPlayer::TickResult MusicPlayer::tick() {
  TickResult result;
  if (!playing_) return result;
  if (ticks_left_ > 0 && --ticks_left_ > 0) return result;
  if (size_ == 0) {
    playing_ = false;
    result.went_idle = true;
    return result;
  }
  const NoteEntry entry = queue_[head_];
  head_ = (head_ + 1) % queue_capacity;
  --size_;
  if (entry.counted) {
    if (event_state_ != EventState::off && notes_waiting_ == threshold_) {
      raised_ = true;
      result.raised = true;
    }
    --notes_waiting_;
  }
  ticks_left_ = entry.ticks;
  result.took_entry = true;
  result.entry = entry;
  return result;
}

void MusicPlayer::stop() {
  playing_ = false;
  head_ = 0;
  size_ = 0;
  notes_waiting_ = 0;
  ticks_left_ = 0;
}

const std::function<void()>* MusicPlayer::takeDeliverable() {
  if (raised_) {
    raised_ = false;
    if (event_state_ != EventState::off) pending_ = true;
  }
  if (!pending_ || event_state_ != EventState::on || !handler_) return nullptr;
  pending_ = false;
  event_state_ = EventState::held;
  return &handler_;
}

}  // namespace zkv
