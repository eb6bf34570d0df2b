#include "compiler/sorter.h"

#include <cerrno>
#include <cstring>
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

// Puts the finished pair in place of the board's files; true when both
// new files are there.  The board must never be left with a new data file
// beside an old index, so the old data file keeps a second name until the
// new index is in place, and takes its own name back when the index cannot
// be put there.  A file system without second names gets the plain
// replacement.
bool PublishOutputs(CompileState& st) {
  HostFiles& files = st.rt.files();
  const std::string dat = st.outname.Str() + ".dat";
  const std::string ndx = st.outname.Str() + ".ndx";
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

}  // namespace

ShortString PadKey(const ShortString& text) {
  ShortString key(text);
  if (!key.Empty() && key.At(1) >= '0' && key.At(1) <= '9') Pleft(key, kKeySize, ' ');
  else Pright(key, kKeySize, ' ');
  return key;
}

void QuickSortNdx(CompileState& st, int lo, int hi) {
  auto& ndx = st.Ndx;
  // Ranges wait here in the order the recursive form would take them: the
  // lower part, with all of its own parts, before the upper part.
  std::vector<std::pair<int, int>> pending{{lo, hi}};
  while (!pending.empty()) {
    std::tie(lo, hi) = pending.back();
    pending.pop_back();
    int i = lo;
    int j = hi;
    char pivot[kKeySize];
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
  st.datfile.Erase();
  bool published = false;
  if (st.rt.io_status() == 0) {
    // A break noted up to here leaves the board's files as they were; once
    // the new files are in place the job is done, and a later break has
    // nothing left to stop.
    st.rt.CheckBreak();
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
