// SPDX-License-Identifier: GPL-2.0-or-later
// A saved state in a libretro frontend's buffer. The frontend asks for one size all session
// long, and a state's bytes vary (the keys typed since its scene start), so the buffer holds the
// state's length, the state, and zeros to its end.
#pragma once

#include <cstddef>
#include <string_view>

namespace zkv {

// Writes `state` padded into the buffer; false if it does not fit. Called by retro_serialize.
bool writeStateBuffer(std::string_view state, void* data, std::size_t size);
// The state in a buffer writeStateBuffer filled; throws StateFormatError for a buffer that holds
// none. Called by retro_unserialize.
std::string_view readStateBuffer(const void* data, std::size_t size);

}  // namespace zkv
