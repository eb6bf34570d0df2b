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
// names: a partition-exchange sort whose order of equal keys is fixed by
// its steps; pending ranges wait on a stack of its own, not the call stack.
void QuickSortNdx(CompileState& st, uint16_t lo, uint16_t hi);
// The padded key of a key text: right-aligned when it begins with a digit,
// else left-aligned, to 10 characters.
ShortString PadKey(const ShortString& text);
// Closes and removes the temporary outputs of an unfinished run.
void DiscardOutputs(CompileState& st);

}  // namespace kelvo
