// Room that grows in a few set steps rather than by doubling: a vector's, a
// read buffer's, a file image's.
//
// Why it exists: memory a run touches for the first time costs a page fault
// for every 4 KiB (about 10 us each on the virtual machine it was measured
// on, with paired runs at 10000 areas), and room that doubled through every
// size would touch each size anew.  A small run stays within the first
// step; a larger one takes the next at once, which it fills only as far as
// it goes: most take two steps, a small one and the most a run may need.
// Past the last step the room doubles as usual.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace kelvo {

// The room to take for `need` elements where the `have` there no longer
// hold them: the first of `steps` (smallest first) that holds them.
inline size_t RoomInSteps(size_t need, size_t have, std::initializer_list<size_t> steps) {
  for (const size_t step : steps) {
    if (need <= step) return step;
  }
  return std::max(need, 2 * have);
}

template <class Vector>
void ReserveInTwoSteps(Vector& v, size_t need, size_t first, size_t most) {
  if (need <= v.capacity()) return;
  v.reserve(RoomInSteps(need, v.capacity(), {first, most}));
}

}  // namespace kelvo
