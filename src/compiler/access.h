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

#include "compiler/records.h"
#include "runtime/shortstr.h"

namespace kelvo {

// The privilege number of the name `text` begins with; the name and the
// blanks after it are cut from `text` (any keyword is cut, as a name is).
int16_t PrivLevel(ShortString& text);
// The privilege number keyword number k stands for (0..46).
int16_t PrivFromKeyword(int k);
// The lock mask of the lock characters in `text`.
int32_t BitSetting(const ShortString& text);
// The value of lock position n, 0..33.
int32_t BitValue(uint8_t n);
// ORs `value` into all twelve attribute words of `rec`.
void Mtype(_area_r& rec, uint16_t value);
// The attribute bits keyword k adds to an area, if it is an attribute
// keyword that adds any.
std::optional<uint16_t> AttributeValue(int k);

}  // namespace kelvo
