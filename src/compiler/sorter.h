// The index sort: keys aligned to 10 characters with blanks (names that
// begin with a digit to the right, so numbers line up), then sorted in the
// order the board's partition-exchange steps give.
#pragma once

#include "compiler/records.h"

namespace kelvo {

struct CompileState;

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

}  // namespace kelvo
