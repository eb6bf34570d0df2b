// Routines: the general text helpers and the progress spinner.
//
// The helpers change their string in place; only the blank (byte 32) is a
// blank to them, never a TAB.  Fixed character fields are N bytes inside a
// record whose text ends at the first NUL (or fills all N bytes).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/runtime.h"
#include "runtime/shortstr.h"

namespace kelvo {

// Upper case when `upper`, else lower case; only the 26 ASCII letters move.
void CaseConvert(ShortString& s, bool upper);
// Cuts or fills `s` on the right with `fill` to exactly `width` characters.
void Pright(ShortString& s, int width, char fill);
// Fills `s` on the left with `fill` up to `width`; never shortens it.
void Pleft(ShortString& s, int width, char fill);
// Returns the text before the first `delim` and removes it from the front
// of `s`, leaving the delimiter.  No delimiter, or one at the front: "" and
// `s` unchanged.
ShortString Fword(ShortString& s, char delim);
void TrimLeading(ShortString& s);
// Eight bytes at once through UpCase: 'a'..'z' become 'A'..'Z', every other
// byte stays.  No byte's sum carries into the next one.
constexpr uint64_t UpCaseWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = w & (0x7F * kOnes);
  const uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // top bit: low7 >= 'a'
  const uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // top bit: low7 > 'z'
  const uint64_t lower = from_a & ~past_z & ~w & (0x80 * kOnes);
  return w ^ (lower >> 2);  // clears 0x20 in the lower-case letters
}

// How many blanks (byte 32) the `n` bytes at `text` begin with.
inline int LeadingBlanks(const char* text, int n) {
  // Eight bytes at a time: the first byte that is not a blank is the lowest
  // one left set when the blanks are cleared.
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    const uint64_t other = w ^ 0x2020202020202020ull;
    if (other != 0) return i + std::countr_zero(other) / 8;
  }
  while (i < n && text[i] == ' ') ++i;
  return i;
}
void TrimTrailing(ShortString& s);

// The steps of Fword, TrimLeading and upper-casing on a view of a keyword's
// value, for the parser's override, origin and area lines: the same text
// comes out, but a cut moves no bytes and the value is copied once.  Why:
// the ShortString steps moved the value at each cut (an override line took
// ~290 instructions in them; callgrind of a 10000-area compile, 75.6 M
// instructions before).  The ShortString helpers state the rule and are the
// tests' oracle.
//
// Fword on a view: the text before the first `delim`, cut from the front
// of `s`, which keeps the delimiter; with no delimiter, "" and `s` as it was.
inline std::string_view FwordOf(std::string_view& s, char delim) {
  const size_t at = s.find(delim);
  if (at == std::string_view::npos) return {};
  const std::string_view word = s.substr(0, at);
  s.remove_prefix(at);
  return word;
}
// TrimLeading on a view.
inline std::string_view TrimLeadingOf(std::string_view s) {
  s.remove_prefix(static_cast<size_t>(LeadingBlanks(s.data(), static_cast<int>(s.size()))));
  return s;
}
// An upper-cased copy of a value (at most 255 bytes), with `kSlackOf` bytes
// set behind it, so that any tail of it may be read as a line from the
// reader is (the keyword matcher's look at its head).
class UpperCopy {
 public:
  static constexpr size_t kSlackOf = 64;
  // `value` upper-cased (CaseConvert), cut to 255 bytes; valid until the
  // next call.  `value` must have 7 bytes readable behind its end.
  std::string_view Of(std::string_view value) {
    const size_t n = value.size() < kMost ? value.size() : kMost;
    // Eight bytes at a time; the last word's bytes past the value land in
    // the slack, which needs to be set, not zero.
    for (size_t i = 0; i < n; i += 8) {
      uint64_t w;
      std::memcpy(&w, value.data() + i, 8);
      w = UpCaseWord(w);
      std::memcpy(bytes_ + i, &w, 8);
    }
    return {bytes_, n};
  }

 private:
  static constexpr size_t kMost = static_cast<size_t>(ShortString::kLimit);
  char bytes_[kMost + 1 + kSlackOf] = {};
};
// Shrinks every run of two or more blanks to one.
void TrimCenter(ShortString& s);
// TrimLeading, TrimTrailing, TrimCenter.
void TrimAll(ShortString& s);
// The text of an `n`-byte field: the bytes before its first NUL, or all n.
ShortString Asc2Str(const char* field, int n);
// Stores `s` and a NUL into an `n`-byte field, cutting `s` to n-1
// characters; the bytes after the NUL keep what they held.
inline void Str2Asc(std::string_view s, char* field, int n) {
  if (n <= 0) return;
  const size_t len = s.size() < static_cast<size_t>(n - 1) ? s.size() : static_cast<size_t>(n - 1);
  if (len > 0) std::memcpy(field, s.data(), len);  // an empty view may carry no pointer
  field[len] = '\0';
}
inline void Str2Asc(const ShortString& s, char* field, int n) { Str2Asc(s.View(), field, n); }

// The progress spinner.  Each step draws the next bar character and steps
// back over it (only on a terminal), acts on a user break, then makes the
// I/O check: a latched file failure ends the run here with its report.
class Spinner {
 public:
  void Flicker(Runtime& rt);
  uint8_t counter() const { return counter_; }
  // The two bytes the step numbered `n` (1..9) draws.
  static const char* Text(int n);

 private:
  uint8_t counter_ = 0;
};

}  // namespace kelvo
