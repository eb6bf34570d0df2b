#include "compiler/writer.h"

#include <cerrno>
#include <cstring>
#include <functional>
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
// be put there.  `settle` puts the names changed so far on the disk after
// each rename: a file system that does not keep its changes in order could
// otherwise keep the index's rename and lose the data file's.  A failed
// settle is latched and the steps go on, so the names stay a pair.
bool PutInPlace(CompileState& st, const std::function<void()>& settle) {
  HostFiles& files = st.rt.files();
  const std::string dat = st.outname + ".dat";
  const std::string ndx = st.outname + ".ndx";
  const std::string keep = st.dat_temp + "-old";
  const int linked = files.Link(dat, keep);
  bool kept = linked == 0;
  bool had_dat = linked != -ENOENT;
  // A file system without second names (a FAT volume the board's DOS side
  // shares) still keeps the old bytes: the old data file moves aside under
  // that name, and back when the new one cannot take its place.  Until the
  // new data file has the name there is no data file there at all.  A
  // directory in the data file's place cannot be linked either, but is not
  // moved: the rename below must fail on it and keep the old pair.
  bool aside = false;
  if (!kept && had_dat) {
    const int probe = files.OpenDir(dat);
    if (probe >= 0) {
      files.Close(probe);
    } else {
      const int moved = files.Rename(dat, keep);
      aside = kept = moved == 0;
      had_dat = moved != -ENOENT;
    }
  }
  if (int r = files.Rename(st.dat_temp, dat); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, dat);
    if (aside) files.Rename(keep, dat);
    else if (kept) files.Remove(keep);
    return false;
  }
  st.dat_temp.clear();
  settle();
  if (int r = files.Rename(st.ndx_temp, ndx); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, ndx);
    if (kept) files.Rename(keep, dat);
    else if (!had_dat) files.Remove(dat);
    return false;
  }
  st.ndx_temp.clear();
  settle();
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

// PutInPlace under the lock that keeps runs into one directory apart, each
// rename put on the disk by a sync of the directory.  Whatever of that
// cannot be had is said on the console: a run never ends well with a
// promise quietly dropped.
bool PutInPlaceLocked(CompileState& st) {
  HostFiles& files = st.rt.files();
  const auto [dir, stem] = OutputPlace(st.outname);
  // Two runs into one output, started together, must leave one run's whole
  // pair: the steps below are taken by one run at a time.  The wait for
  // another run, or for a job that holds the directory's lock itself (a
  // caller's flock(1) around kelvo never lets go), can be broken off;
  // once the lock is held the steps run to their end.
  int handle = files.OpenDir(dir);
  int locked = handle;
  if (handle >= 0) {
    locked = files.LockDir(handle, [&st, &dir] {
      st.rt.Notice("kelvo: waiting for the lock on '" + dir + "' (another compile, or a job that locks this directory)");
    });
    if (locked == -EINTR) {
      files.Close(handle);
      st.rt.CheckBreak();
      handle = files.OpenDir(dir);  // no break after all: on without the lock
    }
  }
  if (locked < 0) {
    st.rt.Notice("kelvo: no lock on '" + dir + "' (" + std::strerror(-locked) +
                 "): runs into this directory are not kept apart");
  }
  // A directory that cannot be opened (writable but not readable) cannot
  // be synced by itself: the file system that holds the new data file is
  // synced whole instead, through a handle of that file.
  const int whole = handle >= 0 ? -1 : files.Open(st.dat_temp, OpenMode::kRead);
  bool synced_whole = false;
  const auto settle = [&] {
    const int r = handle >= 0 ? files.Sync(handle) : whole >= 0 ? files.SyncFileSystem(whole) : whole;
    if (r < 0) st.rt.LatchHost(-r, FileOp::kWrite, dir);
    else if (handle < 0) synced_whole = true;
  };
  const bool published = PutInPlace(st, settle);
  if (published) RemoveLeftovers(st, dir, stem);
  if (whole >= 0) files.Close(whole);
  if (handle >= 0) files.Close(handle);
  if (synced_whole) {
    st.rt.Notice("kelvo: cannot open '" + dir + "' (" + std::strerror(-handle) +
                 "): its file system was synced whole to keep the new names");
  }
  return published;
}

}  // namespace

std::pair<std::string, std::string> OutputPlace(const std::string& outname) {
  const size_t slash = outname.find_last_of('/');
  if (slash == std::string::npos) return {".", outname};
  return {slash == 0 ? "/" : outname.substr(0, slash), outname.substr(slash + 1)};
}

std::optional<LeftoverName> ParseLeftover(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  std::string_view rest = name.substr(stem.size());
  LeftoverName left;
  if (rest.starts_with(".dat.tmp")) {
    left.index = false;
  } else if (rest.starts_with(".ndx.tmp")) {
    left.index = true;
  } else {
    return std::nullopt;
  }
  rest.remove_prefix(8);
  left.second_name = rest.ends_with("-old");
  if (left.second_name) rest.remove_suffix(4);
  const size_t dash = rest.find('-');
  const std::string_view number = rest.substr(0, dash);
  const std::string_view serial = dash == std::string_view::npos ? "0" : rest.substr(dash + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(number) || !digits(serial)) return std::nullopt;
  left.pid = std::stoi(std::string(number));
  return left;
}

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
