#include "compiler/writer.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "compiler/sorter.h"

namespace kelvo {

namespace {

// Creates `file` under a name that is `base` and a suffix no other file
// has, so that two runs never write into one temporary file.
// A failure to create it is told under the output's own name, the one the
// sysop gave.
void CreateTemp(Runtime& rt, BlockFile& file, const std::string& base, std::string& name) {
  const std::string stem = base + ".tmp" + std::to_string(::getpid());
  for (int n = 0;; ++n) {
    name = n == 0 ? stem : stem + "-" + std::to_string(n);
    file.Assign(name);
    if (file.CreateNew()) break;
  }
  if (!file.is_open()) rt.RenameFailure(name, base);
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

// Removes what runs into the same output that were cut short (a crash, a
// power cut) left behind: temporary outputs and second names of processes
// that no longer run.
void RemoveLeftovers(CompileState& st, const std::string& dir, const std::string& stem) {
  HostFiles& files = st.rt.files();
  for (const std::string& name : files.List(dir)) {
    const std::optional<LeftoverName> left = ParseLeftover(name, stem);
    if (!left) continue;
    const int pid = left->pid;
    if (pid != ::getpid() && files.Running(pid)) continue;  // another run, still at work
    const std::string path = dir == "." ? name : dir + "/" + name;
    if (path == st.dat_temp || path == st.ndx_temp) continue;
    if (int r = files.Remove(path); r < 0) st.rt.Notice("kelvo: cannot delete '" + path + "': " + std::strerror(-r));
  }
}

// PutInPlace under the lock that keeps runs into one directory apart, then
// the directory put on the disk, so that the new names survive a power cut.
bool PutInPlaceLocked(CompileState& st) {
  HostFiles& files = st.rt.files();
  const auto [dir, stem] = OutputPlace(st.outname);
  // Two runs into one output, started together, must leave one run's whole
  // pair: the steps below are taken by one run at a time.  Without the lock
  // (a host that has none) the steps are the same, only not kept apart.
  const int lock = files.LockDir(dir);
  const bool published = PutInPlace(st);
  if (published) RemoveLeftovers(st, dir, stem);
  if (published && lock >= 0) {
    if (int r = files.Sync(lock); r < 0) st.rt.LatchHost(-r, FileOp::kWrite, dir);
  }
  if (lock >= 0) files.Close(lock);
  return published;
}

}  // namespace

void WriteOutputs(CompileState& st) {
  const bool sound_before_writing = st.rt.io_status() == 0;
  st.datfile.Reset();
  CreateTemp(st.rt, st.areafile, st.outname + ".dat", st.dat_temp);
  CreateTemp(st.rt, st.ndxfile, st.outname + ".ndx", st.ndx_temp);
  st.rt.WriteLine("Writing output files");
  for (int k = 1; k <= st.hiNdx; ++k) {
    st.CurNdx = static_cast<uint16_t>(k);
    const _andx& entry = *st.Ndx[k];  // the record's place in the work file, and its padded key
    _andx written{};                  // the record's place in the data file, and the key as written
    written.offset = static_cast<int32_t>(st.areafile.FileSize());
    const AreaKey key = TrimmedKey(entry.name);
    std::memcpy(written.name, key.data(), kKeySize);
    st.ndxfile.BlockWrite(&written, sizeof written);
    // The record goes out from the work file's image as it lies there: the
    // host gathers the records of each piece of the data file itself.
    st.datfile.CopyTo(st.areafile, entry.offset, kRecordSize);
    st.Ndx[k] = nullptr;  // released: the entry is not used again
    st.spinner.Flicker(st.rt);
  }
  // Both outputs on the disk before either takes the board's name: a power
  // cut after the renames must find them whole.  A run that failed already
  // keeps the old pair and has nothing to wait for.
  if (st.rt.io_status() == 0) {
    st.areafile.Sync();
    st.ndxfile.Sync();
  }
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
}

void PublishOutputs(CompileState& st) {
  // The outputs replace the board's files only after a run with no failure;
  // otherwise the old files stay as they were.  Once the new files are in
  // place the job is done, and a later break has nothing left to stop.
  bool published = false;
  if (st.rt.io_status() == 0) {
    st.rt.CheckBreak();  // a break during the erase still keeps the board's files
    published = PutInPlaceLocked(st);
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
