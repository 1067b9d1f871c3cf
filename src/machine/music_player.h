// SPDX-License-Identifier: GPL-2.0-or-later
// The music player: the macro language, the note queue and the tick that plays it, and the
// music-low event. Pure logic; the machine drives its tick and carries out what it reports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zkv {

struct NoteEntry {
  bool counted = false;       // a note or a rest; false for the articulation gap after a note
  std::uint32_t freq_hz = 0;  // 0 for silence
  std::uint16_t ticks = 0;    // 1 to 65535
  friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
  template <class Archive>
  void state(Archive& a) {
    a(counted, freq_hz, ticks);
  }
};

// The settings that persist from one string to the next.
struct PlayerSettings {
  int tempo = 120;  // quarter notes per minute, 32..255
  int length = 4;   // 1 whole, 4 quarter, 8 eighth, ... up to 64
  int octave = 4;   // 0..6
  bool background = false;
  template <class Archive>
  void state(Archive& a) {
    a(tempo, length, octave, background);
  }
};

// What one string queues, in order, and how many notes and rests it holds.
struct ParsedMusic {
  std::vector<NoteEntry> entries;
  int notes = 0;
};

// Reads one string of the macro language, updating settings. Never fails: characters and
// numbers outside the language are skipped (see music_player.cpp). Used by playMusic.
ParsedMusic parseMusic(std::string_view text, PlayerSettings& settings);

// The frequency of a note (0 = C .. 11 = B) in an octave, from the octave-6 table.
std::uint32_t noteFrequency(int octave, int semitone);

class MusicPlayer {
 public:
  static constexpr std::size_t queue_capacity = 38;

  enum class EventState { off, on, held };

  // What one tick did, for the machine to trace and to sound.
  struct TickResult {
    bool raised = false;      // the music-low event was raised
    bool took_entry = false;  // an entry started to sound: `entry`
    NoteEntry entry;
    bool went_idle = false;  // the queue was empty: the speaker falls silent
  };

  bool hasRoom() const { return size_ < queue_capacity; }
  // Appends one entry; a counted one raises the count of notes waiting. Caller checks hasRoom.
  void append(const NoteEntry& entry);
  // Starts an idle player; its first entry is taken at the next tick.
  void start() { playing_ = true; }
  bool playing() const { return playing_; }
  // One tick of 2048 timer cycles.
  TickResult tick();
  // The stop action at exit: silence and an empty queue.
  void stop();

  std::size_t queued() const { return size_; }
  int notesWaiting() const { return notes_waiting_; }

  // The music-low event.
  EventState eventState() const { return event_state_; }
  void enableEvent() {
    if (event_state_ == EventState::off) event_state_ = EventState::on;
  }
  void setLowHandler(int threshold, std::function<void()> handler) {
    threshold_ = threshold;
    handler_ = std::move(handler);
  }
  // The poll point's part: turns a raised flag into a pending mark and, unless held, hands
  // the handler back to run (the caller runs it, then calls handlerDone).
  const std::function<void()>* takeDeliverable();
  void handlerDone() { event_state_ = EventState::on; }
  bool raisedOrPending() const { return raised_ || pending_; }
  // The queue and the event; the handler is the show's, attached again by whoever restores.
  template <class Archive>
  void state(Archive& a) {
    a(queue_, head_, size_, notes_waiting_, ticks_left_, playing_, event_state_, threshold_,
      raised_, pending_);
  }

 private:
  std::array<NoteEntry, queue_capacity> queue_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  int notes_waiting_ = 0;
  std::uint32_t ticks_left_ = 0;
  bool playing_ = false;

  EventState event_state_ = EventState::off;
  int threshold_ = 1;
  std::function<void()> handler_;
  bool raised_ = false;
  bool pending_ = false;
};

}  // namespace zkv
