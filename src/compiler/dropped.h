// The areas of the board's pair that a replacing compile leaves out: a
// control file left off the command line drops every area it alone held,
// without a word from the compile itself.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The keys of the new index, to look the old index's keys up in.  Why it
// is hashed: the sort of the new keys and a binary search for each old one
// were 5 % of a 10000-area compile (perf); the compiler's own area table,
// filled and looked up once each, is a fraction of that.  `HasPlain` is its
// oracle.  At most kMaxAreas keys, as an index holds.
class KeySet {
 public:
  explicit KeySet(std::vector<AreaKey> keys);
  bool Has(const AreaKey& key) const { return table_.Find(key) != 0; }
  // The same by a sorted copy and a binary search.
  bool HasPlain(const AreaKey& key) const;

 private:
  std::vector<AreaKey> keys_;
  AreaTable table_;
};

// "kelvo: 2 areas of the old pair are not in the new one: FIDONET.SYSOP,
// UTILS", with "and N more" past the names shown; empty when none.
std::string DroppedNotice(const DroppedAreas& dropped);

}  // namespace kelvo
