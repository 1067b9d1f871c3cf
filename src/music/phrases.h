// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its tune)
// The tune: fourteen phrases in the music macro language, queued step by step.
#pragma once

#include <string_view>

namespace zkv::phrases {

// The first phrase ever queued: background mode, tempo 120, one sixteenth rest.
inline constexpr std::string_view silencePhrase = "MB T120 P16";
inline constexpr std::string_view phrase1A = "O3 L8 C D E F L4G L8C D E F L4G L8C D E F L4G";
inline constexpr std::string_view phrase1B = "O3 L4G# L8G";
inline constexpr std::string_view phrase1C = "O3 L4G#";
// Sets no length: it sounds at the quarter that phrase1C leaves.
inline constexpr std::string_view phrase1D = "O3 A#";
inline constexpr std::string_view phrase2A = "O2 L8 A B >C D L4E <L8A B >C D L4E <L8A B >C D L4E";
inline constexpr std::string_view phrase2B = "O2 >L4F L8E L4F L8E L4F L8E L4D";
inline constexpr std::string_view phrase2C = "O2 >L4C";
inline constexpr std::string_view phrase3A = "O2 L8 C G> C D D# G F D# D C <A# G>";
inline constexpr std::string_view phrase3B = "O2 L8 D# A#> D# F F# A# G# F# F D# C#< A#";
inline constexpr std::string_view phrase3C = "O2 L8 >C <G> D <A#> D# G F D# D C <A# G";
inline constexpr std::string_view phrase3D = "O2 L8 G# >C D# F G G# G F D# C< G# G";
inline constexpr std::string_view phrase3E = "O2 L8 G# >C D# F F# G# F# F D# C< G#";
inline constexpr std::string_view phrase3F = "O2 L8G";

}  // namespace zkv::phrases
