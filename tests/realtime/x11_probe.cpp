// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny X client for the window tests: what a window shows, and closing it as a window
// manager does (a WM_DELETE_WINDOW message), without depending on one being there.
//   x11_probe shot WINDOW [FILE.png]  prints "size W H", "white N", "other N" (pixels that are
//                                     not black), "box X0 Y0 X1 Y1" (where they lie)
//   x11_probe close WINDOW            asks the window to close
//   x11_probe icon WINDOW             prints "icon W H" for each image in _NET_WM_ICON
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns one command line into one request to the X server. main opens the display, reads the
// window's number and passes both to shot, close or icon, whose return value becomes the exit
// status. The closers let unique_ptr release the connection, the image and the file on early
// returns too.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Status 2 marks a wrong command line; the other failures return 1.
int usage() {
  std::fprintf(stderr, "usage: x11_probe shot WINDOW [FILE.png] | close WINDOW | icon WINDOW\n");
  return 2;
}

// rgb holds w * h * 3 bytes, top row first and without padding between rows.
void writePng(const char* path, int w, int h, const std::vector<unsigned char>& rgb) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value, which skips the rest of the
  // writing and goes on to the clean-up.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.get());
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y) * w * 3]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
}

int shot(Display* display, Window window, const char* png_path) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
  const int w = attributes.width;
  const int h = attributes.height;
  std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap));
  if (!image) return 1;
  long white = 0;
  long other = 0;
  // The box starts inside out, so the first pixel that is not black sets all four edges. An
  // all-black 320x200 window prints "box 320 200 -1 -1".
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image.get(), x, y);
      // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF5500 becomes
      // 255, 85, 0.
      const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      unsigned char* out = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      out[0] = static_cast<unsigned char>(r);
      out[1] = static_cast<unsigned char>(g);
      out[2] = static_cast<unsigned char>(b);
      // Black pixels are already stored for the PNG here; they just stay out of the counts and the
      // box.
      if (r == 0 && g == 0 && b == 0) continue;
      if (r == 255 && g == 255 && b == 255) {
        ++white;
      } else {
        ++other;
      }
      if (x < x0) x0 = x;
      if (y < y0) y0 = y;
      if (x > x1) x1 = x;
      if (y > y1) y1 = y;
    }
  }
  std::printf("size %d %d\nwhite %ld\nother %ld\nbox %d %d %d %d\n", w, h, white, other, x0, y0, x1,
              y1);
  if (png_path != nullptr) writePng(png_path, w, h, rgb);
  return 0;
}

int close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events it has selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Flushes the request and waits until the server has handled it, before main closes the
  // connection. It does not wait for the window to close.
  XSync(display, False);
  return 0;
}

int icon(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
  // The length is in 32-bit units, so up to 4 MiB of icons are read. A window without the property
  // leaves data null and ends in status 1.
  if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &left, &data) != Success ||
      data == nullptr) {
    return 1;
  }
  // Format 32 comes as longs: width, height, then width * height ARGB pixels, for each image.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  // Needs both width and height to be within count. Icons of 16x16 and 32x32 take i from 0 to 258
  // and then to 1284, the end.
  for (unsigned long i = 0; i + 2 <= count;) {
    const unsigned long w = values[i];
    const unsigned long h = values[i + 1];
    std::printf("icon %lu %lu\n", w, h);
    i += 2 + w * h;
  }
  XFree(data);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "x11_probe: no display\n");
    return 1;
  }
  // Base 0 accepts decimal as well as hexadecimal with 0x.
  const Window window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  const std::string command = argv[1];
  if (command == "shot") return shot(display.get(), window, argc > 3 ? argv[3] : nullptr);
  if (command == "close") return close(display.get(), window);
  if (command == "icon") return icon(display.get(), window);
  // An unknown command gets here after the display has opened, so without a display it ends in
  // status 1 instead of 2.
  return usage();
}
