// SPDX-License-Identifier: GPL-2.0-or-later
// The window's on-screen display: a short line of text over the picture, in the show's own 8x8
// font, each font pixel a square of whole target pixels so that it stays crisp at any size. It
// is drawn into the window's pixels only, never into the show's screen, so screenshots and
// recordings hold the show's own pixels. Pure: no SDL, so that it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/picture/picture_scaler.h"
#include "host/sync/frame_pacer.h"
#include "machine/font.h"

namespace zkv {

// How long a message stays on show.
inline constexpr WallNanos osd_show_ns = 2'000'000'000;

// The message on show and until when. Called by the realtime host on the player's keys.
class OnScreenDisplay {
 public:
  // Shows text from now_ns for osd_show_ns.
  void show(std::string text, WallNanos now_ns) {
    text_ = std::move(text);
    until_ns_ = now_ns + osd_show_ns;
    note_ = false;
  }
  // Shows a note (a screenshot's name, a slow terminal) from now_ns for osd_show_ns; the status
  // line does not replace it until its time is up or the next show.
  void showNote(std::string text, WallNanos now_ns) {
    show(std::move(text), now_ns);
    note_ = true;
  }
  // Replaces the status line on show, keeping its time (a clock that runs on while it shows).
  void update(std::string text) {
    if (!text_.empty() && !note_) text_ = std::move(text);
  }
  // When the text on show goes (a paused host sleeps until then).
  WallNanos hidesAt() const { return until_ns_; }
  // The text on show at now_ns, empty once its time is up.
  const std::string& text(WallNanos now_ns) {
    if (now_ns >= until_ns_) text_.clear();
    return text_;
  }

 private:
  std::string text_;
  bool note_ = false;
  WallNanos until_ns_ = 0;
};

// The glyphs of a line in the show's 8x8 font: printable ASCII as the font has it, the UTF-8
// middle dot as a centred dot, '?' for any other character. Called by drawOsdText and by the web
// page's status line.
std::vector<const Glyph*> osdGlyphs(std::string_view text);

// The size of one font pixel in target pixels for a picture `picture_height` high.
int osdPixelSize(int picture_height);

// How many characters of the line fit across a picture of width x height target pixels, as
// drawOsdText draws them. Pure; called by the window when the status line is made.
std::size_t osdColumns(int width, int height);

// Draws text (printable ASCII; the UTF-8 middle dot as a centred dot) in white on a black band
// at the top left of a picture of width x height 32-bit pixels (pitch in pixels), clipped to it;
// returns the rectangle it covers. Called by the presenters after each draw while a message
// shows; costs in proportion to the band's area.
PixelRect drawOsdText(std::string_view text, std::uint32_t* pixels, std::ptrdiff_t pitch_pixels,
                      int width, int height, PixelLayout layout);

}  // namespace zkv
