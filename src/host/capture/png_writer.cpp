#include "host/capture/png_writer.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "machine/palette.h"

namespace zkv {

namespace {

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
  // libpng must not return from its error handler; unwinding through C frames is avoided by
  // longjmp back into writePng.
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

void writePng(OutputFile& file, const Screen& screen) {
  std::FILE* stream = file.stream();
  std::string error;
  PngWrite w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
  if (w.png == nullptr) throw std::runtime_error(file.errorText("out of memory"));
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) throw std::runtime_error(file.errorText("out of memory"));

  // Two bits per pixel: each byte holds four pixels, leftmost in the high bits.
  std::array<std::array<png_byte, screen_width / 4>, screen_height> rows{};
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      rows[y][x / 4] |= static_cast<png_byte>(screen.at(x, y) << (6 - 2 * (x % 4)));
    }
  }
  std::array<png_bytep, screen_height> row_pointers{};
  for (int y = 0; y < screen_height; ++y) row_pointers[y] = rows[y].data();

  errno = 0;
  if (setjmp(png_jmpbuf(w.png))) {
    // A failed write reaches libpng as its own "Write Error": say what the system said.
    throw std::runtime_error(file.errorText(errno != 0 ? std::strerror(errno) : error));
  }
  png_init_io(w.png, stream);
  // Frames come 60 a second: fast compression, and no row filters (two-bit rows gain little).
  png_set_compression_level(w.png, 3);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(w.png, w.info, screen_width, screen_height, 2, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 4> palette{};
  for (int i = 0; i < 4; ++i) palette[i] = {cga_palette[i].r, cga_palette[i].g, cga_palette[i].b};
  png_set_PLTE(w.png, w.info, palette.data(), 4);
  // Pixels 5 wide by 6 tall, so that viewers show the picture at 4:3.
  png_set_pHYs(w.png, w.info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_write_info(w.png, w.info);
  png_write_image(w.png, row_pointers.data());
  png_write_end(w.png, nullptr);

  if (std::ferror(stream)) file.fail(errno != 0 ? errno : EIO);
}

}  // namespace zkv
