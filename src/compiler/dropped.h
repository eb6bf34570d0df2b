// The areas of the board's pair that a replacing compile leaves out: a
// control file left off the command line drops every area it alone held,
// without a word from the compile itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compiler/state.h"

namespace kelvo {

// The most names the notice shows; the rest are counted.
inline constexpr size_t kDroppedShown = 10;

struct DroppedAreas {
  size_t count = 0;
  std::vector<std::string> names;  // the first kDroppedShown, in the old index's order
};

// The areas of the pair `st.outname` now names whose keys the sorted index
// (slots 1..hiNdx, after SortNdx) does not hold.  Read before the new pair
// takes the old one's place; a pair that is missing or whose index is not
// whole entries gives none.  Nothing is latched: the pair is only looked at.
DroppedAreas FindDroppedAreas(CompileState& st);

// "kelvo: 2 areas of the old pair are not in the new one: FIDONET.SYSOP,
// UTILS", with "and N more" past the names shown; empty when none.
std::string DroppedNotice(const DroppedAreas& dropped);

}  // namespace kelvo
