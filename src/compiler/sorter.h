// The index sort and the output writer.
//
// Keys are aligned to 10 characters with blanks (names that begin with a
// digit to the right, so numbers line up), sorted, and the records copied
// from the work file into the area data file in key order while the index
// file is written.  Both outputs are written under temporary names in the
// output's directory and put in place only when both are complete and no
// file operation of the run has failed, so a failed or broken run leaves
// the board's existing files as they were.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/state.h"

namespace kelvo {

void SortNdx(CompileState& st);
// Sorts the references in slots lo..hi of `Ndx` by their entries' 10-byte
// names, in the order QuickSortSlots gives (a radix sort finds it when no
// two names are alike).
void QuickSortNdx(CompileState& st, int lo, int hi);
// A partition-exchange sort of slots lo..hi of any table of entry
// references, whose order of equal keys is fixed by its steps; pending
// ranges wait on a stack of its own, not the call stack.
void QuickSortSlots(_ptrandx* slots, int lo, int hi);
// The padded key of a key text: right-aligned when it begins with a digit,
// else left-aligned, to 10 characters.
ShortString PadKey(const ShortString& text);
// The padded key (the form the index is sorted by) of a 10-byte area key.
AreaKey PaddedKey(const char* area_key);
// The key as the index file holds it, for a padded key: its blanks trimmed
// (none at either end, inner runs cut to one), then NUL bytes.
AreaKey TrimmedKey(const char* padded_key);
// The key the writer puts in the index file for a 10-byte area key.
AreaKey WrittenKey(const char* area_key);
// Closes and removes the temporary outputs of an unfinished run.
void DiscardOutputs(CompileState& st);

}  // namespace kelvo
