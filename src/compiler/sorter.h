// The index sort: keys aligned to 10 characters with blanks (names that
// begin with a digit to the right, so numbers line up), then sorted in the
// order the board's partition-exchange steps give.
#pragma once

#include "compiler/state.h"

namespace kelvo {

// Prints "sorting index file", puts every entry's padded key in place of
// its area key, and sorts slots 1..hiNdx.
void SortNdx(CompileState& st);
// Sorts the references in slots lo..hi of `Ndx` by their entries' 10-byte
// names, in the order QuickSortSlots gives (a radix sort finds it when no
// two names are alike).
void QuickSortNdx(CompileState& st, int lo, int hi);
// A partition-exchange sort of slots lo..hi of any table of entry
// references, whose order of equal keys is fixed by its steps; pending
// ranges wait on a stack of its own, not the call stack.
void QuickSortSlots(_ptrandx* slots, int lo, int hi);
// The padded key (the form the index is sorted by) of a 10-byte area key:
// right-aligned when it begins with a digit, else left-aligned.
AreaKey PaddedKey(const char* area_key);
// The key as the index file holds it, for a padded key: its blanks trimmed
// (none at either end, inner runs cut to one), then NUL bytes.
AreaKey TrimmedKey(const char* padded_key);
// The key the writer puts in the index file for a 10-byte area key.
AreaKey WrittenKey(const char* area_key);

}  // namespace kelvo
