// Text for a comment or a message: the names of the board's areas and of
// files may hold anything, and nothing in them may end a line (or, on the
// sysop's terminal, do more than show).  Every control character (below 32,
// and 127) becomes '?'.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/import/chars_and_limits.h"

namespace kelvo::import {

// The rule, a character at a time: the oracle of Printable.
inline std::string PrintablePlain(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (IsControl(c)) c = '?';
  }
  return out;
}

// Printable reads eight bytes at a time and passes over the words that hold
// no control character, which nearly all do: a character at a time, the
// comments above 10,000 blocks whose tags share their first ten characters
// (2.5 MB of notes) were a sixteenth of kelvo-import's work (callgrind).
// Compared with PrintablePlain on every byte at every place of a word in
// import_test.cc.
inline std::string Printable(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // Whether a byte of `w` is below `n` (n at most 128): the word less n in
  // every byte borrows into the high bit of such a byte alone, and a byte
  // that has its high bit set already is no such byte.
  const auto has_below = [&](uint64_t w, uint64_t n) { return ((w - kOnes * n) & ~w & kHighs) != 0; };
  std::string out(s);
  size_t i = 0;
  for (; i + 8 <= out.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, out.data() + i, sizeof w);
    if (!has_below(w, 32) && !has_below(w ^ (kOnes * 127), 1)) continue;
    for (size_t k = i; k < i + 8; ++k) {
      if (IsControl(out[k])) out[k] = '?';
    }
  }
  for (; i < out.size(); ++i) {
    if (IsControl(out[i])) out[i] = '?';
  }
  return out;
}

}  // namespace kelvo::import
