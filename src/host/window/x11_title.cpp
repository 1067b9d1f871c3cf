// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/window/x11_title.h"

// Xlib after the project's headers: its macros (None, Status, Bool) clash with their names.
#include <SDL_syswm.h>
#if ZKV_WINDOW_X11 && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Writes the window's WM_NAME through Xlib, with the title turned into Latin-1 here if it fits,
// else into compound text by Xlib. In a build without X11 this macro stays undefined and
// setX11Title does nothing.
#define ZKV_TITLE_X11 1
#endif

namespace zkv {

std::optional<std::string> latin1FromUtf8(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    // Only U+0080 to U+00FF have a Latin-1 byte: two-byte sequences led by 0xC2 or 0xC3.
    if ((lead != 0xC2 && lead != 0xC3) || at + 1 >= utf8.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(utf8[at + 1]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // The lead's low two bits become the byte's top two: 0xC2 0xB7 gives 0x80 | 0x37 = 0xB7, and
    // 0xC3 0xA9 gives 0xC0 | 0x29 = 0xE9.
    out += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    ++at;
  }
  return out;
}

void setX11Title(SDL_Window* window, const std::string& utf8) {
#ifdef ZKV_TITLE_X11
  SDL_SysWMinfo info;
  // SDL reads the version before it fills the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Window x_window = info.info.x11.window;
  if (std::optional<std::string> latin1 = latin1FromUtf8(utf8)) {
    XTextProperty property{};
    // Points into the string, which keeps ownership: no XFree here, unlike the property Xlib
    // allocates below.
    property.value = reinterpret_cast<unsigned char*>(latin1->data());
    property.encoding = XA_STRING;
    property.format = 8;
    property.nitems = latin1->size();
    XSetWMName(display, x_window, &property);
  } else {
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty property{};
    // A positive result counts characters that could not be converted, with the property still
    // made; only negative results are errors.
    if (Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &property) >= Success) {
      XSetWMName(display, x_window, &property);
      XFree(property.value);
    }
  }
  XFlush(display);
#else
  (void)window;
  (void)utf8;
#endif
}

}  // namespace zkv
