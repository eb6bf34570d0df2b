// An area's key in the forms the index holds it: the padded key the index
// is sorted by, and the trimmed key the index file holds.  The compiler's
// sorter and writer make them; kelvo-dump and kelvo-import compare with
// them, which needs the record layout and nothing of the compile's state.
#pragma once

#include "compiler/records.h"

namespace kelvo {

// The padded key (the form the index is sorted by) of a 10-byte area key:
// right-aligned when it begins with a digit, else left-aligned.
AreaKey PaddedKey(const char* area_key);
// The key as the index file holds it, for a padded key: its blanks trimmed
// (none at either end, inner runs cut to one), then NUL bytes.
AreaKey TrimmedKey(const char* padded_key);
// The key the writer puts in the index file for a 10-byte area key.
AreaKey WrittenKey(const char* area_key);

}  // namespace kelvo
