// SPDX-License-Identifier: GPL-2.0-or-later
// A frame as PNG bytes in memory: 320x200, two bits per pixel, indexed with the four CGA
// colours, a pHYs chunk for the 5:6 pixel shape. No file is touched, so any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/screen.h"

namespace zkv {

// Memory that libpng and zlib use while encoding one frame (about 300 KiB), kept from frame to
// frame: taking it from the heap and giving it back each time costs the system more than the
// encoding itself. One per thread.
class PngScratch {
 public:
  // A block of at least bytes, aligned for any type, valid until reset. Called by libpng.
  void* allocate(std::size_t bytes);
  // Makes every block free again for the next frame. Called by encodePng when it is done.
  void reset();

 private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t block_ = 0;  // the block being handed out
  std::size_t used_ = 0;   // bytes handed out of it
};

// The whole PNG file for screen; the same screen always gives the same bytes. Throws
// std::runtime_error with one line (out of memory only). Called by the frame pool's workers,
// each with its own scratch, and by writePng; about 40 microseconds a frame.
std::vector<std::uint8_t> encodePng(const Screen& screen, PngScratch& scratch);
std::vector<std::uint8_t> encodePng(const Screen& screen);

}  // namespace zkv
