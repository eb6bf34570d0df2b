// The control-file parser: folds the area blocks of one control file into
// the work file and the index.
//
// An AREA line opens a block for the named area (creating its record, or
// loading it back from the work file when the area key was met before);
// keyword lines set parts of the record; END AREA writes it back where it
// came from.  An AREA line inside an open block closes that block first;
// END AREA with no block open is ignored; a block left open at the end of a
// file goes on in the next one (the driver closes it after the last).
#pragma once

#include "compiler/state.h"

namespace kelvo {

// Reads `st.Import` to its end.
void ParseLine(CompileState& st);
// Writes the open block's record, as an END AREA line would.
void CloseBlock(CompileState& st);

}  // namespace kelvo
