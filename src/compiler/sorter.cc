#include "compiler/sorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Creates `file` under a name that is `base` and a suffix no other file
// has, so that two runs never write into one temporary file.
void CreateTemp(BlockFile& file, const std::string& base, std::string& name) {
  const std::string stem = base + ".tmp" + std::to_string(::getpid());
  for (int n = 0;; ++n) {
    name = n == 0 ? stem : stem + "-" + std::to_string(n);
    file.Assign(name);
    if (file.CreateNew()) return;
  }
}

void Normalise(CompileState& st) {
  for (int k = 1; k <= st.hiNdx; ++k) {
    const AreaKey padded = PaddedKey(st.Ndx[k]->name);
    std::memcpy(st.Ndx[k]->name, padded.data(), kKeySize);
  }
}

void WriteOutputs(CompileState& st) {
  for (int k = 1; k <= st.hiNdx; ++k) {
    st.CurNdx = static_cast<uint16_t>(k);
    _andx& entry = *st.Ndx[k];
    const AreaKey written = TrimmedKey(entry.name);
    std::memcpy(entry.name, written.data(), kKeySize);
    st.datfile.Seek(entry.offset);
    entry.offset = static_cast<int32_t>(st.areafile.FileSize());
    st.ndxfile.BlockWrite(&entry, sizeof entry);
    // The record goes out from the work file's image as it lies there: the
    // host gathers the records of each piece of the data file itself.
    st.datfile.BlockCopy(st.areafile, &st.AreaDat, sizeof st.AreaDat);
    st.Ndx[k] = nullptr;  // released: the entry is not used again
    st.spinner.Flicker(st.rt);
  }
}

// Puts the finished pair in place of the board's files; true when both
// new files are there.  The board must never be left with a new data file
// beside an old index, so the old data file keeps a second name until the
// new index is in place, and takes its own name back when the index cannot
// be put there.  A file system without second names gets the plain
// replacement.
bool PutInPlace(CompileState& st) {
  HostFiles& files = st.rt.files();
  const std::string dat = st.outname + ".dat";
  const std::string ndx = st.outname + ".ndx";
  const std::string keep = st.dat_temp + "-old";
  const int linked = files.Link(dat, keep);
  const bool kept = linked == 0;
  const bool had_dat = linked != -ENOENT;
  if (int r = files.Rename(st.dat_temp, dat); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, dat);
    if (kept) files.Remove(keep);
    return false;
  }
  st.dat_temp.clear();
  if (int r = files.Rename(st.ndx_temp, ndx); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, ndx);
    if (kept) files.Rename(keep, dat);
    else if (!had_dat) files.Remove(dat);
    return false;
  }
  st.ndx_temp.clear();
  // The job is done; a second name left behind is only worth a word.
  if (kept) {
    if (int r = files.Remove(keep); r < 0) st.rt.Notice("kelvo: cannot delete '" + keep + "': " + std::strerror(-r));
  }
  return true;
}

// PutInPlace under the lock that keeps runs into one directory apart.
bool PublishOutputs(CompileState& st) {
  HostFiles& files = st.rt.files();
  // Two runs into one output, started together, must leave one run's whole
  // pair: the steps below are taken by one run at a time.  Without the lock
  // (a host that has none) the steps are the same, only not kept apart.
  const size_t slash = st.outname.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : st.outname.substr(0, slash);
  const int lock = files.LockDir(dir);
  const bool published = PutInPlace(st);
  if (lock >= 0) files.Close(lock);
  return published;
}

}  // namespace

ShortString PadKey(const ShortString& text) {
  ShortString key(text);
  if (!key.Empty() && key.At(1) >= '0' && key.At(1) <= '9') Pleft(key, kKeySize, ' ');
  else Pright(key, kKeySize, ' ');
  return key;
}

namespace {

// The key's text: its bytes up to the first NUL.
size_t KeyLength(const char* key) {
  const void* nul = std::memchr(key, 0, kKeySize);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - key) : kKeySize;
}

}  // namespace

// PadKey of the key's text, without the short strings: it runs once for
// every area.
AreaKey PaddedKey(const char* area_key) {
  const size_t n = KeyLength(area_key);
  AreaKey key;
  key.fill(' ');
  const bool digit = n > 0 && area_key[0] >= '0' && area_key[0] <= '9';
  std::memcpy(key.data() + (digit ? kKeySize - n : 0), area_key, n);
  return key;
}

// TrimAll of the key's text, then NULs.
AreaKey TrimmedKey(const char* padded_key) {
  size_t end = KeyLength(padded_key);
  size_t begin = 0;
  while (begin < end && padded_key[begin] == ' ') ++begin;
  while (end > begin && padded_key[end - 1] == ' ') --end;
  AreaKey key{};
  size_t out = 0;
  for (size_t i = begin; i < end; ++i) {
    if (padded_key[i] == ' ' && key[out - 1] == ' ') continue;  // out > 0: no blank leads
    key[out++] = padded_key[i];
  }
  return key;
}

AreaKey WrittenKey(const char* area_key) { return TrimmedKey(PaddedKey(area_key).data()); }

namespace {

// Sorts slots lo..hi by their keys when no two keys are alike: a radix
// sort, a byte at a time from the last, which then finds the one order
// there is.  False, with the slots as they were, when keys repeat.
bool SortDistinctKeys(_ptrandx* ndx, int lo, int hi) {
  struct Item {
    AreaKey key;
    _ptrandx entry;
  };
  const size_t n = static_cast<size_t>(hi - lo + 1);
  std::vector<Item> items(n), spare(n);
  for (size_t k = 0; k < n; ++k) {
    _ptrandx entry = ndx[static_cast<size_t>(lo) + k];
    std::memcpy(items[k].key.data(), entry->name, kKeySize);
    items[k].entry = entry;
  }
  for (int at = kKeySize - 1; at >= 0; --at) {
    size_t start[257] = {};
    for (const Item& item : items) ++start[static_cast<unsigned char>(item.key[static_cast<size_t>(at)]) + 1];
    if (std::find(std::begin(start), std::end(start), n) != std::end(start)) continue;  // one byte value: no change
    for (int b = 1; b < 257; ++b) start[b] += start[b - 1];
    for (const Item& item : items) spare[start[static_cast<unsigned char>(item.key[static_cast<size_t>(at)])]++] = item;
    items.swap(spare);
  }
  for (size_t k = 1; k < n; ++k) {
    if (SameKey(items[k - 1].key, items[k].key)) return false;
  }
  for (size_t k = 0; k < n; ++k) ndx[static_cast<size_t>(lo) + k] = items[k].entry;
  return true;
}

}  // namespace

// Where keys repeat, the partition-exchange steps alone decide the order of
// the equal ones, and they run; otherwise the faster sort gives the same.
void QuickSortNdx(CompileState& st, int lo, int hi) {
  if (lo >= hi || SortDistinctKeys(st.Ndx.data(), lo, hi)) return;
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
  Normalise(st);
  if (st.hiNdx > 0) QuickSortNdx(st, 1, st.hiNdx);

  const bool sound_before_writing = st.rt.io_status() == 0;
  st.datfile.Reset();
  CreateTemp(st.areafile, st.outname + ".dat", st.dat_temp);
  CreateTemp(st.ndxfile, st.outname + ".ndx", st.ndx_temp);
  st.rt.WriteLine("Writing output files");
  WriteOutputs(st);

  st.ndxfile.Close();
  st.areafile.Close();
  st.datfile.Close();
  // A break that came after the last record leaves the work file and the
  // board's files as a break anywhere else does.
  st.rt.CheckBreak();
  // The outputs go to the host in large pieces, so a failed write may come
  // to light only as they are closed, after the last progress step that
  // would have stopped the run: such a run keeps its work file, as one
  // stopped while writing does.
  const bool failed_while_writing = sound_before_writing && st.rt.io_status() != 0;
  if (!failed_while_writing) st.datfile.Erase();
  // The outputs replace the board's files only after a run with no failure;
  // otherwise the old files stay as they were.  Once the new files are in
  // place the job is done, and a later break has nothing left to stop.
  bool published = false;
  if (st.rt.io_status() == 0) {
    st.rt.CheckBreak();  // a break during the erase still keeps the board's files
    published = PublishOutputs(st);
  }
  DiscardOutputs(st);

  const std::string count = "Processed " + std::to_string(st.hiNdx) + " areas";
  if (published) st.rt.Notice(count);
  else st.rt.WriteLine(count);
}

void DiscardOutputs(CompileState& st) {
  for (auto [file, name] : {std::pair{&st.areafile, &st.dat_temp}, std::pair{&st.ndxfile, &st.ndx_temp}}) {
    if (name->empty()) continue;
    if (file->is_open()) file->Close();
    st.rt.files().Remove(*name);
    name->clear();
  }
}

}  // namespace kelvo
