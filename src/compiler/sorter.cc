#include "compiler/sorter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/state.h"

namespace kelvo {

namespace {

// A key as two unsigned numbers read with the first byte highest: compared
// as numbers, they give memcmp's order over the ten bytes.
struct SortKey {
  uint64_t head;
  uint16_t tail;
  explicit SortKey(const char* key) {
    static_assert(kKeySize == 10);
    std::memcpy(&head, key, 8);
    std::memcpy(&tail, key + 8, 2);
    head = __builtin_bswap64(head);
    tail = __builtin_bswap16(tail);
  }
  bool operator<(const SortKey& o) const { return head != o.head ? head < o.head : tail < o.tail; }
};

// A slot's reference with its key beside it, so that the sort compares
// without following the reference.
struct SortSlot {
  SortKey key;
  _ptrandx entry;
};

// Sorts slots lo..hi by their keys when no two keys are alike: a radix
// sort, a byte at a time from the last, which then finds the one order
// there is.  False, with the slots as they were, when keys repeat.  It
// moves 16-bit positions and reads the key bytes where the entries hold
// them: memory a run touches for the first time costs a page fault for
// every 4 KiB, about 10 us each on the virtual machine it was measured on,
// and copies of the keys beside their references took 480 KB at 10000
// areas (120 faults), the positions 40 KB.
bool SortDistinctKeys(_ptrandx* ndx, int lo, int hi) {
  static_assert(kMaxAreas <= 65536, "a position must fit 16 bits");
  _ptrandx* const slots = ndx + lo;
  const size_t n = static_cast<size_t>(hi - lo + 1);
  std::vector<uint16_t> order(n), spare(n);
  for (size_t k = 0; k < n; ++k) order[k] = static_cast<uint16_t>(k);
  for (int at = kKeySize - 1; at >= 0; --at) {
    const auto byte = [slots, at](uint16_t k) { return static_cast<unsigned char>(slots[k]->name[at]); };
    size_t start[257] = {};
    for (const uint16_t k : order) ++start[byte(k) + 1];
    if (std::find(std::begin(start), std::end(start), n) != std::end(start)) continue;  // one byte value: no change
    for (int b = 1; b < 257; ++b) start[b] += start[b - 1];
    for (const uint16_t k : order) spare[start[byte(k)]++] = k;
    order.swap(spare);
  }
  for (size_t k = 1; k < n; ++k) {
    if (std::memcmp(slots[order[k - 1]]->name, slots[order[k]]->name, kKeySize) == 0) return false;
  }
  // The slots in their new order: each cycle of the permutation is walked
  // once, `spare` marking the positions already placed.
  std::fill(spare.begin(), spare.end(), 0);
  for (size_t first = 0; first < n; ++first) {
    if (spare[first] != 0) continue;
    const _ptrandx held = slots[first];
    size_t k = first;
    for (;;) {
      spare[k] = 1;
      const size_t from = order[k];
      if (from == first) break;
      slots[k] = slots[from];
      k = from;
    }
    slots[k] = held;
  }
  return true;
}

}  // namespace

// Where keys repeat, the partition-exchange steps alone decide the order of
// the equal ones, and they run; otherwise the faster sort gives the same.
// A short table takes the steps at once: the radix sort's ten passes, each
// over a table of 257 counts, cost more than sorting a few dozen slots.
void QuickSortNdx(CompileState& st, int lo, int hi) {
  constexpr int kRadixFrom = 64;
  if (lo >= hi || (hi - lo + 1 >= kRadixFrom && SortDistinctKeys(st.Ndx.data(), lo, hi))) return;
  QuickSortSlots(st.Ndx.data(), lo, hi);
}

void QuickSortSlots(_ptrandx* ndx, int lo, int hi) {
  if (lo >= hi) return;
  std::vector<SortSlot> slots;
  slots.reserve(static_cast<size_t>(hi - lo + 1));
  for (int k = lo; k <= hi; ++k) slots.push_back({SortKey(ndx[k]->name), ndx[k]});
  const int first = lo;
  const int last = hi;
  // Slot k of the table is slots[k - first].
  auto at = [&slots, first](int k) -> SortSlot& { return slots[static_cast<size_t>(k - first)]; };
  // A range waits here until every range the recursive form would finish
  // before it is done: the lower part, with all of its own parts, is taken
  // before the upper part, so the two parts that share a slot when the
  // cursors meet see it in the same order.  Keys that rise and then fall
  // leave about half the entries pending, which the call stack might not
  // hold.  Cursors are signed so that a table counted from 0 works too.
  std::vector<std::pair<int, int>> pending{{lo, hi}};
  while (!pending.empty()) {
    std::tie(lo, hi) = pending.back();
    pending.pop_back();
    int i = lo;
    int j = hi;
    const SortKey pivot = at((lo + hi) / 2).key;  // a copy: it must not follow the slot
    do {
      while (at(i).key < pivot) ++i;
      while (pivot < at(j).key) --j;
      if (i <= j) {
        std::swap(at(i), at(j));
        ++i;
        --j;
      }
    } while (j > i);
    if (i < hi) pending.emplace_back(i, hi);
    if (lo < j) pending.emplace_back(lo, j);
  }
  for (int k = first; k <= last; ++k) ndx[k] = at(k).entry;
}

void SortNdx(CompileState& st) {
  st.rt.WriteLine("sorting index file");
  // From here on every entry's name holds its padded key, the form the
  // index is sorted by; the writer trims it to the key it writes.
  for (int k = 1; k <= st.hiNdx; ++k) {
    const AreaKey padded = PaddedKey(st.Ndx[k]->name);
    std::memcpy(st.Ndx[k]->name, padded.data(), kKeySize);
  }
  if (st.hiNdx > 0) QuickSortNdx(st, 1, st.hiNdx);
}

}  // namespace kelvo
