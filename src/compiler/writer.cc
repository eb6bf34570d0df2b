#include "compiler/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/replace.h"
#include "compiler/sorter.h"
#include "runtime/host.h"

namespace kelvo {

namespace {

// Creates `file` under a name that is `base` and a suffix no other file
// has, so that two runs never write into one temporary file.
// A failure to create it is told under the output's own name, the one the
// sysop gave.
void CreateTemp(Runtime& rt, BlockFile& file, const std::string& base, std::string& name) {
  const std::string stem = base + ".tmp" + std::to_string(ProcessId());
  for (int n = 0;; ++n) {
    name = n == 0 ? stem : stem + "-" + std::to_string(n);
    file.Assign(name);
    if (file.CreateNew()) break;
  }
  if (!file.is_open()) rt.RenameFailure(name, base);
}

// Gives the temporary output `temp` the rights of the board's file `path`
// it is to replace, before a byte of it is on the disk under that name.
// The board, running as its own user, must still open its files after a
// compile.  Rights that cannot be kept are no reason to keep the old areas:
// they are told once the new file is in place.  A new output keeps the
// rights it was created with.
void CarryRights(CompileState& st, BlockFile& temp, const std::string& path) {
  if (!temp.is_open()) return;
  std::string note = kelvo::CarryRights(st.rt.files(), temp.handle(), path);
  if (!note.empty()) st.publish_notes.push_back(std::move(note));
}

// Puts the finished pair in place of the board's files; true when both
// new files are there.  The board must never be left with a new data file
// beside an old index, so the old data file keeps a second name until the
// new index is in place, and takes its own name back when the index cannot
// be put there.  A file system without second names gets the plain
// replacement.  `settle` puts the names changed so far in the directory of
// the output it is given on the disk, after each rename: a file system that
// does not keep its changes in order, or two directories, which a disk keeps
// in no order between them, could otherwise keep the index's rename and lose
// the data file's.  In one directory a failed settle is latched and the steps
// go on, so the names stay a pair; with the outputs `apart` (links lead them
// into two directories) the index is not renamed until the data file's new
// name is known to be on the disk.
bool PutInPlace(CompileState& st, const std::function<int(const std::string&)>& settle, bool apart) {
  HostFiles& files = st.rt.files();
  const std::string& dat = st.dat_path;
  const std::string& ndx = st.ndx_path;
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
  const auto take_back = [&] {
    if (kept) files.Rename(keep, dat);
    else if (!had_dat) files.Remove(dat);
  };
  // The data file's new name must be on the disk before the index takes its
  // own, or a power cut could leave a new index beside the old data file.
  if (settle(dat) < 0 && apart) {
    take_back();
    return false;
  }
  if (int r = files.Rename(st.ndx_temp, ndx); r < 0) {
    st.rt.LatchHost(-r, FileOp::kRename, ndx);
    take_back();
    return false;
  }
  st.ndx_temp.clear();
  settle(ndx);
  // The job is done; a second name left behind is only worth a word.
  if (kept) {
    if (int r = files.Remove(keep); r < 0) st.rt.Notice("kelvo: cannot delete '" + keep + "': " + std::strerror(-r));
  }
  return true;
}

// Removes what runs into the same output files `outputs` (names in `dir`)
// that were cut short (a crash, a power cut) left behind: temporary outputs
// and second names of processes that no longer run.  The directory is read
// once for all the outputs it holds.
void RemoveLeftovers(CompileState& st, const std::string& dir, std::initializer_list<std::string_view> outputs) {
  HostFiles& files = st.rt.files();
  for (const std::string& name : files.List(dir)) {
    std::optional<LeftoverName> left;
    for (std::string_view file : outputs) {
      if ((left = ParseTempName(name, file))) break;
    }
    if (!left) continue;
    const int pid = left->pid;
    if (pid != ProcessId() && files.Running(pid)) continue;  // another run, still at work
    const std::string path = InPlace(dir, name);
    if (path == st.dat_temp || path == st.ndx_temp) continue;
    if (int r = files.Remove(path); r < 0) st.rt.Notice("kelvo: cannot delete '" + path + "': " + std::strerror(-r));
  }
}

// How many names besides `path` the board's file there has (hard links):
// they keep the old data when the new file takes this one name.  Second
// names that runs cut short left for their rollback do not count; the run
// removes them.
unsigned long OtherNames(HostFiles& files, const std::string& path) {
  FileInfo info;
  if (files.Stat(path, false, info) < 0 || info.kind != FileInfo::Kind::kRegular || info.links <= 1) return 0;
  unsigned long others = info.links - 1;
  const auto [dir, file] = OutputPlace(path);
  for (const std::string& name : files.List(dir)) {
    const std::optional<LeftoverName> left = ParseTempName(name, file);
    if (!left || !left->second_name || others == 0) continue;
    FileInfo second;
    const std::string at = InPlace(dir, name);
    if (files.Stat(at, false, second) == 0 && second.device == info.device && second.inode == info.inode) --others;
  }
  return others;
}

// The directories the outputs go to, in the order every run locks them:
// one, or two when links lead the outputs apart.
std::vector<std::string> OutputDirs(HostFiles& files, const std::string& dat_dir, const std::string& ndx_dir) {
  if (dat_dir == ndx_dir) return {dat_dir};  // one name, one directory: nothing to ask the host
  FileInfo a, b;
  const bool known = files.Stat(dat_dir, true, a) == 0 && files.Stat(ndx_dir, true, b) == 0;
  if (known ? a.device == b.device && a.inode == b.inode : dat_dir == ndx_dir) return {dat_dir};
  const bool ndx_first = known ? std::pair(b.device, b.inode) < std::pair(a.device, a.inode) : ndx_dir < dat_dir;
  if (ndx_first) return {ndx_dir, dat_dir};
  return {dat_dir, ndx_dir};
}

// PutInPlace under the locks that keep runs into one directory apart, each
// rename put on the disk by a sync of its directory.  Outputs that links
// lead into two directories take both locks, in one order for every run.
// Whatever of that cannot be had is said on the console: a run never ends
// well with a promise quietly dropped.
bool PutInPlaceLocked(CompileState& st) {
  HostFiles& files = st.rt.files();
  const auto [dat_dir, dat_file] = OutputPlace(st.dat_path);
  const auto [ndx_dir, ndx_file] = OutputPlace(st.ndx_path);
  const std::vector<std::string> dirs = OutputDirs(files, dat_dir, ndx_dir);
  // Two runs into one output, started together, must leave one run's whole
  // pair: the steps below are taken by one run at a time.  The wait for
  // another run, or for a job that holds a directory's lock itself (a
  // caller's flock(1) around kelvo never lets go), can be broken off;
  // once the locks are held the steps run to their end.
  struct Place {
    std::string dir;
    int handle = -1;  // the open directory, locked where that could be had
    int whole = -1;   // where it cannot be opened: a file in it, to sync its file system
    bool synced_whole = false;
  };
  std::vector<Place> places;
  const auto close_all = [&] {
    for (const Place& p : places) {
      if (p.whole >= 0) files.Close(p.whole);
      if (p.handle >= 0) files.Close(p.handle);
    }
  };
  for (const std::string& dir : dirs) {
    int handle = files.OpenDir(dir);
    int locked = handle;
    if (handle >= 0) {
      locked = files.LockDir(handle, [&st, &dir] {
        st.rt.Notice("kelvo: waiting for the lock on '" + dir +
                     "' (another compile, or a job that locks this directory)");
      });
      if (locked == -EINTR) {
        files.Close(handle);
        try {
          st.rt.CheckBreak();
        } catch (...) {
          close_all();
          throw;
        }
        handle = files.OpenDir(dir);  // no break after all: on without the lock
      }
    }
    if (locked < 0) {
      st.rt.Notice("kelvo: no lock on '" + dir + "' (" + std::strerror(-locked) +
                   "): runs into this directory are not kept apart");
    }
    places.push_back({dir, handle});
  }
  // A directory that cannot be opened (writable but not readable) cannot
  // be synced by itself: the file system that holds the new file there is
  // synced whole instead, through a handle of that file.
  for (Place& p : places) {
    if (p.handle < 0) p.whole = files.Open(p.dir == dat_dir ? st.dat_temp : st.ndx_temp, OpenMode::kRead);
  }
  const auto settle = [&](const std::string& path) {
    const std::string dir = OutputPlace(path).first;
    Place& p = places.size() == 1 || places[0].dir == dir ? places[0] : places[1];
    const int r = p.handle >= 0 ? files.Sync(p.handle) : p.whole >= 0 ? files.SyncFileSystem(p.whole) : p.whole;
    if (r < 0) st.rt.LatchHost(-r, FileOp::kWrite, p.dir);
    else if (p.handle < 0) p.synced_whole = true;
    return r;
  };
  const unsigned long dat_others = OtherNames(files, st.dat_path);
  const unsigned long ndx_others = OtherNames(files, st.ndx_path);
  const bool published = PutInPlace(st, settle, places.size() > 1);
  if (published) {
    if (dat_dir == ndx_dir) {
      RemoveLeftovers(st, dat_dir, {dat_file, ndx_file});
    } else {
      RemoveLeftovers(st, dat_dir, {dat_file});
      RemoveLeftovers(st, ndx_dir, {ndx_file});
    }
    for (const auto& [path, others] : {std::pair{st.dat_path, dat_others}, std::pair{st.ndx_path, ndx_others}}) {
      if (others == 0) continue;
      st.publish_notes.push_back("kelvo: '" + path + "' was replaced under this name only; its " +
                                 std::to_string(others) + (others == 1 ? " other name keeps" : " other names keep") +
                                 " the old file (a hard link)");
    }
  }
  close_all();
  for (const Place& p : places) {
    if (!p.synced_whole) continue;
    st.rt.Notice("kelvo: cannot open '" + p.dir + "' (" + std::strerror(-p.handle) +
                 "): its file system was synced whole to keep the new names");
  }
  return published;
}

}  // namespace

void WriteOutputs(CompileState& st) {
  const bool sound_before_writing = st.rt.io_status() == 0;
  st.datfile.Reset();
  st.dat_path = RealPlace(st.rt.files(), st.outname + ".dat");
  st.ndx_path = RealPlace(st.rt.files(), st.outname + ".ndx");
  CreateTemp(st.rt, st.areafile, st.dat_path, st.dat_temp);
  CarryRights(st, st.areafile, st.dat_path);
  CreateTemp(st.rt, st.ndxfile, st.ndx_path, st.ndx_temp);
  CarryRights(st, st.ndxfile, st.ndx_path);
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
  if (published) {
    for (const std::string& note : st.publish_notes) st.rt.Notice(note);
  }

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
