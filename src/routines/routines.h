// Routines: the general text helpers and the progress spinner.
//
// The helpers change their string in place; only the blank (byte 32) is a
// blank to them, never a TAB.  Fixed character fields are N bytes inside a
// record whose text ends at the first NUL (or fills all N bytes).
#pragma once

#include <cstdint>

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
// How many blanks (byte 32) the `n` bytes at `text` begin with.
int LeadingBlanks(const char* text, int n);
void TrimTrailing(ShortString& s);
// Shrinks every run of two or more blanks to one.
void TrimCenter(ShortString& s);
// TrimLeading, TrimTrailing, TrimCenter.
void TrimAll(ShortString& s);
// The text of an `n`-byte field: the bytes before its first NUL, or all n.
ShortString Asc2Str(const char* field, int n);
// Stores `s` and a NUL into an `n`-byte field, cutting `s` to n-1
// characters; the bytes after the NUL keep what they held.
void Str2Asc(const ShortString& s, char* field, int n);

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
