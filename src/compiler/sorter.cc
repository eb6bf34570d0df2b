#include "compiler/sorter.h"

#include <cerrno>
#include <cstring>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelvo {

namespace {

int CompareKeys(const char* a, const char* b) { return std::memcmp(a, b, kKeySize); }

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
    const ShortString padded = PadKey(Asc2Str(st.Ndx[k]->name, kKeySize));
    std::memcpy(st.Ndx[k]->name, padded.Data(), kKeySize);
  }
}

void WriteOutputs(CompileState& st) {
  for (int k = 1; k <= st.hiNdx; ++k) {
    st.CurNdx = static_cast<uint16_t>(k);
    _andx& entry = *st.Ndx[k];
    ShortString key = Asc2Str(entry.name, kKeySize);
    TrimAll(key);
    std::memset(entry.name, 0, kKeySize);
    std::memcpy(entry.name, key.Data(), static_cast<size_t>(key.Length()));
    st.datfile.Seek(entry.offset);
    entry.offset = static_cast<int32_t>(st.areafile.FileSize());
    st.ndxfile.BlockWrite(&entry, sizeof entry);
    st.datfile.BlockRead(&st.AreaDat, sizeof st.AreaDat);
    st.areafile.BlockWrite(&st.AreaDat, sizeof st.AreaDat);
    st.Ndx[k] = nullptr;  // released: the entry is not used again
    st.spinner.Flicker(st.rt);
  }
}

// Puts the complete outputs in place of the board's files.  Each rename
// replaces its file at once; a directory in the way of either is found
// before the first rename, so that the board is not left with a new data
// file beside an old index.
void PublishOutputs(CompileState& st) {
  const std::string dat = st.outname.Str() + ".dat";
  const std::string ndx = st.outname.Str() + ".ndx";
  HostFiles& files = st.rt.files();
  for (const std::string* target : {&dat, &ndx}) {
    if (files.IsDirectory(*target)) {
      st.rt.LatchHost(EISDIR, FileOp::kRename, *target);
      return;
    }
  }
  if (int r = files.Rename(st.dat_temp, dat); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, dat);
    return;
  }
  st.dat_temp.clear();
  if (int r = files.Rename(st.ndx_temp, ndx); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, ndx);
    return;
  }
  st.ndx_temp.clear();
}

}  // namespace

ShortString PadKey(const ShortString& text) {
  ShortString key(text);
  if (!key.Empty() && key.At(1) >= '0' && key.At(1) <= '9') Pleft(key, kKeySize, ' ');
  else Pright(key, kKeySize, ' ');
  return key;
}

void QuickSortNdx(CompileState& st, uint16_t lo, uint16_t hi) {
  auto& ndx = st.Ndx;
  // A range waits here until every range the recursive form would finish
  // before it is done: the lower part, with all of its own parts, is taken
  // before the upper part, so the two parts that share a slot when the
  // cursors meet see it in the same order.  Keys that rise and then fall
  // leave about half the entries pending, which the call stack might not
  // hold.
  std::vector<std::pair<uint16_t, uint16_t>> pending{{lo, hi}};
  while (!pending.empty()) {
    std::tie(lo, hi) = pending.back();
    pending.pop_back();
    uint16_t i = lo;
    uint16_t j = hi;
    char pivot[kKeySize];  // a copy: it must not follow the slot's entry
    std::memcpy(pivot, ndx[(lo + hi) / 2]->name, kKeySize);
    do {
      while (CompareKeys(ndx[i]->name, pivot) < 0) ++i;
      while (CompareKeys(pivot, ndx[j]->name) < 0) --j;
      if (i <= j) {
        std::swap(ndx[i], ndx[j]);
        ++i;
        --j;
      }
    } while (j > i);
    if (i < hi) pending.emplace_back(i, hi);
    if (lo < j) pending.emplace_back(lo, j);
  }
}

void SortNdx(CompileState& st) {
  st.rt.WriteLine("sorting index file");
  Normalise(st);
  if (st.hiNdx > 0) QuickSortNdx(st, 1, st.hiNdx);

  st.datfile.Reset();
  CreateTemp(st.areafile, st.outname.Str() + ".dat", st.dat_temp);
  CreateTemp(st.ndxfile, st.outname.Str() + ".ndx", st.ndx_temp);
  st.rt.WriteLine("Writing output files");
  WriteOutputs(st);

  st.ndxfile.Close();
  st.areafile.Close();
  st.datfile.Close();
  // A break that came after the last record leaves the work file and the
  // board's files as a break anywhere else does.
  st.rt.CheckBreak();
  st.datfile.Erase();
  // The outputs replace the board's files only after a run with no failure;
  // otherwise the old files stay as they were.
  if (st.rt.io_status() == 0) PublishOutputs(st);
  DiscardOutputs(st);

  st.rt.WriteLine("Processed " + std::to_string(st.hiNdx) + " areas");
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
