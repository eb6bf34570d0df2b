// The output writer: the records copied from the work file into the area
// data file in key order while the index file is written, then both put in
// place of the board's files.
//
// Both outputs are written under temporary names in the directory of the
// file they replace (where a symbolic link leads, for a link) and put in
// place only when both are complete and no file operation of the
// run has failed, so a failed or broken run leaves the board's existing
// files as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/leftover.h"
#include "compiler/state.h"

namespace kelvo {

// Finds where the outputs go (`dat_path`, `ndx_path`: where their links
// lead), before anything is read or written: a name that cannot be
// followed (a directory on the way that may not be searched), or two names
// that lead to one file, end the run with the report, nothing written.
void FindOutputs(CompileState& st);
// A second name of the old data file that a run cut short left where the
// board's data file is missing (its only copy of the old areas), or "".
std::string OldDataLeftover(CompileState& st);
// Writes the sorted index and its records to the temporary outputs, then
// deletes the work file (kept when the writing failed).
void WriteOutputs(CompileState& st);
// Puts the outputs in place when the run is sound, removes what is left of
// them, and prints the count.
void PublishOutputs(CompileState& st);
// Closes and removes the temporary outputs of an unfinished run.
void DiscardOutputs(CompileState& st);

}  // namespace kelvo
