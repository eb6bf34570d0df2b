// Room in a vector that grows in two steps rather than by doubling.
//
// Why it exists: memory a run touches for the first time costs a page fault
// for every 4 KiB (about 10 us each on the virtual machine it was measured
// on, with paired runs at 10000 areas), and a vector that doubled through
// every size would touch each size anew.  A small run stays within `first`
// elements; a larger one takes `most` at once, which it fills only as far as
// it goes.  Past `most` the vector doubles as usual.
#pragma once

#include <algorithm>
#include <cstddef>

namespace kelvo {

template <class Vector>
void ReserveInTwoSteps(Vector& v, size_t need, size_t first, size_t most) {
  if (need <= v.capacity()) return;
  v.reserve(need <= first ? first : need <= most ? most : std::max(need, 2 * v.capacity()));
}

}  // namespace kelvo
