// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/capture/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "machine/palette.h"

namespace zkv {

namespace {

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

// What the callbacks reach: the bytes so far and the first error's text.
struct Output {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
  // libpng must not return from its error handler; unwinding through C frames is avoided by
  // longjmp back into encodePng.
  static_cast<Output*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  try {
    out->bytes.insert(out->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void noFlush(png_structp) {}

png_voidp scratchAllocate(png_structp png, png_alloc_size_t bytes) {
  try {
    return static_cast<PngScratch*>(png_get_mem_ptr(png))->allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;  // libpng reports it
  }
}

// Freed all at once by reset.
void scratchFree(png_structp, png_voidp) {}

// The scratch emptied however encodePng ends, after libpng has let go of it.
struct ScratchReset {
  PngScratch& scratch;
  ~ScratchReset() { scratch.reset(); }
};

// Two bits per pixel: each byte holds four pixels, leftmost in the high bits.
using PackedRows = std::array<std::array<png_byte, screen_width / 4>, screen_height>;
void pack(const Screen& screen, PackedRows& rows) {
  const std::uint8_t* p = screen.pixels().data();
  for (auto& row : rows) {
    for (png_byte& byte : row) {
      byte =
          static_cast<png_byte>((p[0] & 3) << 6 | (p[1] & 3) << 4 | (p[2] & 3) << 2 | (p[3] & 3));
      p += 4;
    }
  }
}

}  // namespace

void* PngScratch::allocate(std::size_t bytes) {
  constexpr std::size_t alignment = alignof(std::max_align_t);
  constexpr std::size_t block_bytes = std::size_t{1} << 20;
  bytes = (bytes + alignment - 1) / alignment * alignment;
  while (block_ < blocks_.size() && used_ + bytes > blocks_[block_].size) {
    ++block_;
    used_ = 0;
  }
  if (block_ == blocks_.size()) {
    const std::size_t size = std::max(bytes, block_bytes);
    blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
    used_ = 0;
  }
  void* start = blocks_[block_].bytes.get() + used_;
  used_ += bytes;
  return start;
}

void PngScratch::reset() {
  block_ = 0;
  used_ = 0;
}

std::vector<std::uint8_t> encodePng(const Screen& screen) {
  PngScratch scratch;
  return encodePng(screen, scratch);
}

std::vector<std::uint8_t> encodePng(const Screen& screen, PngScratch& scratch) {
  // Declared first so that it resets after libpng's structures are gone.
  const ScratchReset reset{scratch};
  Output out;
  // A typical frame packs into a few kilobytes.
  out.bytes.reserve(8192);
  PngWrite w;
  w.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &out, pngError, pngWarning, &scratch,
                                    scratchAllocate, scratchFree);
  if (w.png == nullptr) throw std::runtime_error("cannot encode a frame: out of memory");
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) throw std::runtime_error("cannot encode a frame: out of memory");

  PackedRows rows;
  pack(screen, rows);
  std::array<png_bytep, screen_height> row_pointers{};
  for (int y = 0; y < screen_height; ++y) row_pointers[y] = rows[y].data();

  if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("cannot encode a frame: " + out.error);
  png_set_write_fn(w.png, &out, appendBytes, noFlush);
  // Frames come 60 a second. The pictures are runs of few colours: zlib's run-length strategy
  // at level 1 packs them as tightly as level 6 at a seventh of the time, and row filters gain
  // nothing on two-bit rows.
  png_set_compression_level(w.png, 1);
  png_set_compression_strategy(w.png, Z_RLE);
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
  return std::move(out.bytes);
}

}  // namespace zkv
