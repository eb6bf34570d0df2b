// Privilege names, lock letters and attribute keywords turned into the
// numbers the area record stores.
//
// Privilege numbers follow the keyword table: TWIT -2, DISGRACE 0 up to
// ASSTSYSOP 8, SYSOP 10, HIDDEN 11; no name gives 9 or -1.  A text that
// begins with no keyword counts as TWIT.  Lock characters are the digits 1
// to 8 (bits 0 to 7) and the letters A to X (bits 8 to 31); Y and Z count
// as I and J.  Lock values are added, not OR-ed, with 32-bit wrap: AA is B.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/keywords.h"
#include "compiler/records.h"
#include "runtime/shortstr.h"

namespace kelvo {

// The privilege number of the name `text` begins with; the name and the
// blanks after it are cut from `text` (any keyword is cut, as a name is).
int16_t PrivLevel(ShortString& text);
// The privilege number keyword number k stands for (0..46).
int16_t PrivFromKeyword(int k);
// The bit lock position n (0..33, the digits 1 to 8 and then the letters A
// to Z) stands for: Y and Z, positions 32 and 33, fold onto 16 and 17.
constexpr int LockBitIndex(int n) { return n < 32 ? n : n - 16; }
// The bit (0..31) lock character `c` counts for, or -1 when it counts
// nothing.  Letters count in either case.
constexpr int LockPosition(char c) {
  const char u = UpCase(c);
  if (u >= 'A' && u <= 'Z') return LockBitIndex(u - 'A' + 8);
  if (u >= '1' && u <= '8') return u - '1';
  return -1;
}
// The lock mask of the lock characters in `text`.
int32_t BitSetting(std::string_view text);
inline int32_t BitSetting(const ShortString& text) { return BitSetting(text.View()); }
// The value of lock position n, 0..33.
int32_t BitValue(uint8_t n);
// ORs `value` into all twelve attribute words of `rec`.
void Mtype(_area_r& rec, uint16_t value);
// The attribute bits keyword k adds to an area, 0 for none.
constexpr uint16_t AttributeBits(int k) {
  switch (k) {
    case kConference: return 0x0800;
    case kEchomail: return 0x0020;
    case kMatrix: return 0x0001;
    case kAlias: return 0x1000;
    case kNoRealnameKludge: return 0x0200;
    case kPrivateOnly: return 0x0004;
    case kPublicOnly: return 0x0008;
    case kReadOnly: return 0x000C;
    case kUseRealname: return 0x0400;
    case kHighBitAllowed: return 0x0040;
    case kAnonymous: return 0x0010;
    default: return 0;
  }
}
// The same, if it is an attribute keyword that adds any.
inline std::optional<uint16_t> AttributeValue(int k) {
  const uint16_t bits = AttributeBits(k);
  return bits != 0 ? std::optional<uint16_t>(bits) : std::nullopt;
}

// The inverses, for the tools that turn records back into control lines.

// The keyword an access or override value must begin with to give `priv`:
// the privilege name for -2, 0..8, 10 and 11; for 12..45 the keyword
// numbered one above (a value that begins with "AREA" gives 12).  No value
// gives 9, -1 or anything outside -2..45.
std::optional<int> PrivKeyword(int priv);
// The privilege name (keyword text 1..12) of `priv`, if it has one.
std::optional<std::string> PrivName(int priv);
// Lock characters that give exactly `mask`, each at most once: the digits
// for bits 0..7, then the letters A..X for bits 8..31.
std::string LockLetters(uint32_t mask);
// Every bit some attribute keyword can set.
uint16_t ExpressibleAttributes();
// Attribute keywords whose values, OR-ed, give the part of `bits` that
// ExpressibleAttributes covers; the fewest lines ("READ-ONLY" rather than
// "PRIVATE ONLY" and "PUBLIC ONLY"), in keyword-table order.
std::vector<int> AttributeKeywords(uint16_t bits);

}  // namespace kelvo
