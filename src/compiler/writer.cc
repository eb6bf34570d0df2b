#include "compiler/writer.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/area_key.h"
#include "compiler/rights.h"
#include "compiler/sorter.h"
#include "runtime/host.h"

namespace kelvo {

namespace {

// Creates `file` under a name that is `base` and a suffix no other file
// has, so that two runs never write into one temporary file, and holds it
// as this run's (`hold`) while it exists: a run into the same output, in
// whatever process-number space, never takes it for a leftover.  0, also
// when the create failed and is latched; -EACCES or -EPERM, with nothing
// latched and `name` the name that was refused, when the directory may not
// be written.
int CreateTemp(CompileState& st, BlockFile& file, const std::string& base, std::string& name, int& hold) {
  HostFiles& files = st.rt.files();
  const std::string stem = base + ".tmp" + std::to_string(ProcessId());
  for (int n = 0;; ++n) {
    name = n == 0 ? stem : stem + "-" + std::to_string(n);
    file.Assign(name);
    const int made = file.CreateNew();
    if (made == -EEXIST) continue;
    if (made < 0) return made;
    if (!file.is_open()) {
      // Told under the output's own name, the one the sysop gave.
      st.rt.RenameFailure(name, base);
      return 0;
    }
    hold = files.HoldFile(name);
    if (hold < 0) {
      hold = -1;  // a host without holds goes by the process number
      return 0;
    }
    // Another run's clean-up may have removed the name between the create
    // and the hold: the file held must be the one the name leads to.
    FileInfo held, there;
    if (files.StatHandle(hold, held) == 0 && files.Stat(name, false, there) == 0 && held.device == there.device &&
        held.inode == there.inode) {
      return 0;
    }
    files.Close(hold);
    hold = -1;
    file.Close();
  }
}

// Gives the temporary output `temp` the rights of the board's file `path`
// it is to replace, before a byte of it is on the disk under that name.
// Rights that cannot be kept are no reason to keep the old areas: they are
// told once the new file is in place.  But a file the board's own user
// could no longer read must not take the old one's place.  The mode the
// temporary was given, for KeepMode once it is written; -1 for none.
int TakeRights(CompileState& st, BlockFile& temp, const std::string& path) {
  if (!temp.is_open() || temp.handle() < 0) return -1;
  CarriedRights rights = CarryRights(st.rt.files(), temp.handle(), path);
  for (std::string& note : rights.notes) st.publish_notes.push_back(std::move(note));
  if (st.lockout.empty() && !rights.lockout.empty()) {
    st.lockout_file = path;
    st.lockout = rights.lockout;
  }
  return rights.mode;
}

// Whether the board's files may be written over in place: both there, as
// plain files this run may open for writing.
bool WritableInPlace(HostFiles& files, const CompileState& st) {
  for (const std::string* path : {&st.dat_path, &st.ndx_path}) {
    FileInfo info;
    if (files.Stat(*path, false, info) < 0 || info.kind != FileInfo::Kind::kRegular) return false;
    const int h = files.Open(*path, OpenMode::kReadWrite);
    if (h < 0) return false;
    files.Close(h);
  }
  return true;
}

// Writes the image of `from` (a temporary output held in memory) over the
// board's file `path`, keeping the file and its rights, cuts it to the
// image's size and puts it on the disk.  The file is not emptied first: a
// board that reads it meanwhile finds bytes, old or new, never an empty
// file.  False, with the failure latched, when any of that failed.
bool OverwriteInPlace(CompileState& st, BlockFile& from, const std::string& path) {
  HostFiles& files = st.rt.files();
  const int h = files.Open(path, OpenMode::kReadWrite);
  if (h < 0) {
    st.rt.LatchHost(-h, FileOp::kOpen, path);
    return false;
  }
  FileInfo before;
  const int mode = files.StatHandle(h, before) == 0 ? static_cast<int>(before.mode) : -1;
  from.Reset();  // the image as the run closed it: the host is not asked
  const int64_t size = from.FileSize();
  std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(size, int64_t{1} << 16)));
  int err = 0;
  for (int64_t at = 0; at < size && err == 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(piece.size())));
    from.BlockRead(piece.data(), n);
    for (size_t done = 0; done < n && err == 0;) {
      const long w = files.Write(h, piece.data() + done, n - done);
      if (w <= 0) err = w < 0 ? static_cast<int>(-w) : ENOSPC;
      else done += static_cast<size_t>(w);
    }
    at += static_cast<int64_t>(n);
  }
  from.Close();
  if (err == 0) err = -files.Truncate(h, size);
  if (err == 0) {
    if (std::string note = KeepMode(files, h, path, mode); !note.empty()) st.publish_notes.push_back(std::move(note));
    err = -files.Sync(h);
  }
  if (const int closed = files.Close(h); err == 0) err = -closed;
  if (err != 0) st.rt.LatchHost(err, FileOp::kWrite, path);
  return err == 0;
}

// A copy of the old data file `from` under `to`, with its rights: the old
// bytes for a rollback where the file cannot get a second name.  It is put
// on the disk only if the rollback comes (through the handle this gives,
// kept open until then): a run that succeeds
// never needs it, and the sync of 11 MB cost about a third of a 10000-area
// compile (paired runs on ext4).  The copy's handle, open for writing so
// that any host can sync it, or -1 when it cannot be made (a full disk),
// which costs only the rollback.
int CopyAside(HostFiles& files, const std::string& from, const std::string& to) {
  // Only a plain file has bytes to keep: a link left unfollowed (to a
  // device that never ends) is not read.
  FileInfo info;
  if (files.Stat(from, false, info) < 0 || info.kind != FileInfo::Kind::kRegular) return -1;
  const int in = files.Open(from, OpenMode::kRead);
  if (in < 0) return -1;
  const int out = files.Open(to, OpenMode::kCreateNew);
  if (out < 0) {
    files.Close(in);
    return -1;
  }
  const int mode = CarryRights(files, out, from).mode;
  std::vector<char> piece(size_t{1} << 16);
  bool ok = true;
  for (;;) {
    const long n = files.Read(in, piece.data(), piece.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (long done = 0; ok && done < n;) {
      const long w = files.Write(out, piece.data() + done, static_cast<size_t>(n - done));
      ok = w > 0;
      done += w;
    }
    if (!ok) break;
  }
  files.Close(in);
  if (ok) {
    KeepMode(files, out, from, mode);  // a rollback's copy: nothing to tell where its bits could not be kept
    return out;
  }
  files.Close(out);
  files.Remove(to);
  return -1;
}

// A board's file as the run finds it under the locks, stat'ed once for
// what the publish step asks of it: nothing renames it, nor waits, before
// the steps that ask.
struct BoardFile {
  std::string path;
  bool there = false;  // it could be stat'ed
  FileInfo info;       // no link followed
};

BoardFile LookAt(HostFiles& files, const std::string& path) {
  BoardFile board;
  board.path = path;
  board.there = files.Stat(path, false, board.info) == 0;
  return board;
}

// Fails the replacement of the board's file before anything moves when
// its name cannot take a new file: a directory stands there, a file that
// nothing may rename over (immutable, append-only), or one that a sticky
// directory keeps for its owner.  True when the place is fit.
bool FitToReplace(CompileState& st, const BoardFile& board) {
  HostFiles& files = st.rt.files();
  const std::string& path = board.path;
  const FileInfo& there = board.info;
  if (!board.there) return true;
  if (there.kind == FileInfo::Kind::kDirectory) {
    st.rt.LatchHost(EISDIR, FileOp::kRename, path);
    return false;
  }
  const char* why = nullptr;
  if (there.kind == FileInfo::Kind::kRegular && files.Frozen(path)) {
    why = "the file is immutable or append-only";
  } else if (files.StickyRefuses(path, there.uid)) {
    why = "the directory is sticky and the file is another user's";
  }
  if (why != nullptr) {
    st.rt.Latch(HostErrorCode(EPERM, FileOp::kRename), FileOp::kRename, path,
                files.ErrorText(EPERM) + " (" + why + ")");
    return false;
  }
  return true;
}

// The old data file under a second name while the new pair takes the
// board's names.  The board must never be left with a new data file beside
// an old index, and its data file's name must never be without a file, so
// the old data file keeps a second name (a hard link) until the new index
// is in place, and takes its own name back when the index cannot be put
// there.  Where no second name can be made (a user who does not own the
// file, under the kernel's protected hard links; a file system without
// links) a copy under that name, put on the disk only for a rollback,
// keeps the old bytes instead.
struct OldData {
  explicit OldData(HostFiles& host) : files(host) {}
  ~OldData() { CloseCopy(); }
  OldData(const OldData&) = delete;
  OldData& operator=(const OldData&) = delete;

  int CloseCopy() {
    const int r = copy >= 0 ? files.Close(copy) : 0;
    copy = -1;
    return r;
  }

  HostFiles& files;
  std::string keep;     // the second name
  bool there = false;   // the board had a data file
  bool kept = false;    // its bytes are under `keep`, linked or copied
  bool copied = false;  // copied, as no link could be made
  // A copy's handle stays open until the pair is in place: it is put on the
  // disk through it before it takes the board's name back (a power cut
  // after the rollback must find its bytes), and one that cannot be is no
  // rollback.
  int copy = -1;
  // The old file as it was: a copy that takes its name back is a new file,
  // which may not be given its owner.
  FileInfo before;
};

// Writes the pair gathered in memory over the board's files, the data file
// first, each put on the disk before the next is touched.
bool PutInPlaceOverwriting(CompileState& st) {
  if (!OverwriteInPlace(st, st.areafile, st.dat_path)) return false;
  return OverwriteInPlace(st, st.ndxfile, st.ndx_path);
}

// Removes what runs into the same output files `outputs` (names in `dir`)
// that were cut short (a crash, a power cut) left behind: temporary outputs
// and second names that no live run holds.  The directory is read once for
// all the outputs it holds; where it cannot be read, that is said.
void RemoveLeftovers(CompileState& st, const std::string& dir, std::initializer_list<std::string_view> outputs) {
  HostFiles& files = st.rt.files();
  std::vector<std::string> names;
  if (const int listed = files.List(dir, names); listed < 0) {
    if (listed != -ENOSYS) {
      st.publish_notes.push_back("kelvo: cannot read '" + dir + "' (" + files.ErrorText(-listed) +
                                 "): leftovers of runs cut short there could not be looked for");
    }
    return;
  }
  for (const std::string& name : names) {
    std::optional<LeftoverName> left;
    for (std::string_view file : outputs) {
      if ((left = ParseTempName(name, file))) break;
    }
    if (!left) continue;
    const std::string path = JoinPath(dir, name);
    if (path == st.dat_temp || path == st.ndx_temp) continue;
    int r = files.RemoveLeftover(path);
    if (r == 1 || r == -ENOENT) continue;  // another run's, still at work; or gone meanwhile
    if (WithoutHolds(r)) {
      // A host without holds: the process number in the name tells.
      if (left->pid != ProcessId() && files.Running(left->pid)) continue;
      r = files.Remove(path);
    } else if (r < 0) {
      // A file this run may not open: no process number can tell whether a
      // run holds it, so it stays.
      st.publish_notes.push_back("kelvo: '" + path + "' is kept: it cannot be opened (" + files.ErrorText(-r) +
                                 ") to tell whether a run holds it");
      continue;
    }
    if (r < 0 && r != -ENOENT) st.rt.Notice("kelvo: cannot delete '" + path + "': " + files.ErrorText(-r));
  }
}

// Removes the leftovers beside both outputs, their directory read once
// when they share it.
void RemoveLeftovers(CompileState& st) {
  const auto [dat_dir, dat_file] = SplitPath(st.dat_path);
  const auto [ndx_dir, ndx_file] = SplitPath(st.ndx_path);
  if (dat_dir == ndx_dir) {
    RemoveLeftovers(st, dat_dir, {dat_file, ndx_file});
  } else {
    RemoveLeftovers(st, dat_dir, {dat_file});
    RemoveLeftovers(st, ndx_dir, {ndx_file});
  }
}

// The names besides `path` the board's file there has (hard links): they
// keep the old data when the new file takes this one name.
struct OtherNames {
  std::string path;
  unsigned long count = 0;
  bool unsure = false;  // the directory cannot be read to tell leftovers from them
};

// Counts the other names of the board's file.  Second names that runs cut
// short left for their rollback do not count; the run removes them.
OtherNames CountOtherNames(HostFiles& files, const BoardFile& board) {
  OtherNames seen{board.path};
  const FileInfo& info = board.info;
  if (!board.there || info.kind != FileInfo::Kind::kRegular || info.links <= 1) return seen;
  unsigned long others = info.links - 1;
  const auto [dir, file] = SplitPath(board.path);
  std::vector<std::string> names;
  if (files.List(dir, names) < 0) seen.unsure = true;
  for (const std::string& name : names) {
    const std::optional<LeftoverName> left = ParseTempName(name, file);
    if (!left || !left->second_name || others == 0) continue;
    FileInfo second;
    const std::string at = JoinPath(dir, name);
    if (files.Stat(at, false, second) == 0 && second.device == info.device && second.inode == info.inode) --others;
  }
  seen.count = others;
  return seen;
}

// The line that tells that the board's file keeps its other names with the
// old data, or, in place, that they see the new data too.
std::string OtherNamesNote(const OtherNames& seen, bool in_place) {
  const bool one = seen.count == 1;
  const std::string count = std::to_string(seen.count) + (one ? " other name" : " other names");
  if (in_place) {
    return "kelvo: '" + seen.path + "' was written in place, so its " + count + " (hard links) hold" +
           (one ? "s" : "") + " the new file too";
  }
  return "kelvo: '" + seen.path + "' was replaced under this name only; its " + count + (one ? " keeps" : " keep") +
         " the old file (a hard link" +
         (seen.unsure ? ", or a leftover of a run cut short: the directory cannot be read to tell)" : ")");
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

// Whether the outputs' names still lead where this run wrote: a link
// changed while the run worked must not have the pair put where the names
// no longer lead.  Asked once the locks are held, so no other run of ours
// changes them meanwhile.
bool StillLeadHere(CompileState& st) {
  for (const auto& [name, path] : {std::pair{st.outname + ".dat", &st.dat_path}, {st.outname + ".ndx", &st.ndx_path}}) {
    const OutputTarget now = FollowOutput(st.rt.files(), name);
    if (now.error == 0 && now.path == *path) continue;
    const std::string why = now.error != 0 ? st.rt.files().ErrorText(now.error)
                                           : "it now leads to '" + now.path + "', not to '" + *path +
                                                 "' where this run wrote (a link changed during the run); "
                                                 "nothing was replaced: compile again";
    st.rt.Latch(kAccessDenied, FileOp::kFollow, name, why);
    return false;
  }
  return true;
}

// The steps that put the pair in place, under the locks that keep runs
// into one directory apart, each rename put on the disk by a sync of its
// directory.  Outputs that links lead into two directories take both
// locks, in one order for every run.  Whatever of that cannot be had is
// said on the console: a run never ends well with a promise quietly
// dropped.
class Publisher {
 public:
  explicit Publisher(CompileState& st) : st_(st), files_(st.rt.files()) {}
  ~Publisher() { CloseAll(); }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  bool Run() {
    for (const std::string& dir : OutputDirs(files_, SplitPath(st_.dat_path).first, SplitPath(st_.ndx_path).first)) {
      Lock(dir);
    }
    if (!StillLeadHere(st_) || !StillInPlace()) return false;
    OpenWholeSyncs();
    // Counted while the board's files are the old ones.
    const BoardFile dat = LookAt(files_, st_.dat_path);
    const OtherNames dat_names = CountOtherNames(files_, dat);
    const BoardFile ndx = LookAt(files_, st_.ndx_path);
    const OtherNames ndx_names = CountOtherNames(files_, ndx);
    if (!(st_.in_place ? PutInPlaceOverwriting(st_) : Replace(dat, ndx))) return false;
    RemoveLeftovers(st_);
    for (const OtherNames* names : {&dat_names, &ndx_names}) {
      if (names->count > 0) st_.publish_notes.push_back(OtherNamesNote(*names, st_.in_place));
    }
    return true;
  }

  // Lets the locks go, then says what was synced whole.
  void Finish() {
    CloseAll();
    for (const Place& p : places_) {
      if (!p.synced_whole) continue;
      st_.rt.Notice("kelvo: cannot open '" + p.dir + "' (" + files_.ErrorText(-p.handle) +
                    "): its file system was synced whole to keep the new names");
    }
  }

 private:
  struct Place {
    std::string dir;
    int handle = -1;  // the open directory, locked where that could be had
    int whole = -1;   // where it cannot be opened: a file in it, to sync its file system
    bool synced_whole = false;
  };

  // A directory that cannot be opened (writable but not readable) cannot
  // be synced by itself: the file system that holds the new file there is
  // synced whole instead, through a handle of that file.
  void OpenWholeSyncs() {
    const std::string dat_dir = SplitPath(st_.dat_path).first;
    for (Place& p : places_) {
      if (p.handle < 0 && !st_.in_place) {
        p.whole = files_.Open(p.dir == dat_dir ? st_.dat_temp : st_.ndx_temp, OpenMode::kRead);
      }
    }
  }

  // Puts the finished pair in place of the board's files by renames, the
  // old data file kept under a second name until the new index is in
  // place; true when both new files are there.
  bool Replace(const BoardFile& dat, const BoardFile& ndx) {
    if (!FitToReplace(st_, dat) || !FitToReplace(st_, ndx)) return false;
    OldData old(files_);
    KeepOldData(old);
    if (!RenameDataOver(old)) return false;
    // The data file's new name must be on the disk before the index takes
    // its own, or a power cut could leave a new index beside the old data
    // file.  In one directory a failed settle is latched and the steps go
    // on, so the names stay a pair; with the outputs apart (links lead them
    // into two directories) the index is not renamed until the data file's
    // new name is known to be on the disk.
    if (Settle(st_.dat_path) < 0 && places_.size() > 1) {
      TakeBack(old);
      return false;
    }
    if (!RenameIndex(old)) return false;
    DropSecondName(old);
    return true;
  }

  // Gives the old data file its second name, this run's temporary name for
  // it with "-old": a hard link, or a copy where no link can be made.
  void KeepOldData(OldData& old) {
    const std::string& dat = st_.dat_path;
    old.keep = st_.dat_temp + "-old";
    int linked = files_.Link(dat, old.keep);
    // A second name under this run's temporary name is a dead run's that had
    // the same one: the board's file is still there, so it holds nothing
    // the board needs.
    if (linked == -EEXIST && files_.Remove(old.keep) == 0) linked = files_.Link(dat, old.keep);
    old.there = linked != -ENOENT;
    if (linked == 0) {
      old.kept = true;
      return;
    }
    if (old.there && files_.Stat(dat, false, old.before) == 0) old.copy = CopyAside(files_, dat, old.keep);
    old.copied = old.copy >= 0;
    old.kept = old.copied;
  }

  // Renames the new data file over the old one.  Where that fails, the old
  // file has its name (back) and loses its second one, and the run fails.
  bool RenameDataOver(OldData& old) {
    const std::string& dat = st_.dat_path;
    int renamed = files_.Rename(st_.dat_temp, dat);
    // A host that cannot rename over a file: the old one goes first, its
    // bytes kept under the second name.  Only there is the data file's name
    // ever without a file.
    bool aside = false;
    if (renamed == -EEXIST && old.kept) {
      aside = files_.Remove(dat) == 0;
      if (aside) renamed = files_.Rename(st_.dat_temp, dat);
    }
    if (renamed < 0) {
      st_.rt.LatchHost(-renamed, FileOp::kRename, dat);
      if (aside) {
        PutBack(old);
        Settle(dat);
      } else if (old.kept) {
        files_.Remove(old.keep);
      }
      return false;
    }
    st_.dat_temp.clear();
    return true;
  }

  // Renames the new index over the old one; where that fails, the data
  // file is taken back and the run fails.
  bool RenameIndex(OldData& old) {
    if (const int r = files_.Rename(st_.ndx_temp, st_.ndx_path); r < 0) {
      st_.rt.LatchHost(-r, FileOp::kRename, st_.ndx_path);
      TakeBack(old);
      return false;
    }
    st_.ndx_temp.clear();
    Settle(st_.ndx_path);
    return true;
  }

  // The rollback once the new data file has the board's name and the index
  // cannot follow it: the old data file takes its name back; where it has
  // none, the board had no data file, and the new one goes too.
  void TakeBack(OldData& old) {
    const std::string& dat = st_.dat_path;
    if (old.kept && PutBack(old)) {
      // The old data file has its name again; a copy of it has its rights,
      // but perhaps not its owner.
      FileInfo now;
      const FileInfo& was = old.before;
      if (old.copied && files_.Stat(dat, false, now) == 0 &&
          (now.uid != was.uid || now.gid != was.gid || now.mode != was.mode)) {
        const bool modes = now.mode != was.mode;
        st_.rt.Notice("kelvo: the old data is back in '" + dat + "', as a copy owned by " + Owner(files_, now, modes) +
                      " where it was " + Owner(files_, was, modes));
      }
    } else if (!old.there) {
      files_.Remove(dat);
    } else {
      st_.rt.Notice("kelvo: '" + dat +
                    "' is the new data file beside the old index: no copy of the old one could be "
                    "kept; compile again to put a whole pair in place");
    }
    Settle(dat);  // the rollback on the disk too: a power cut now must not bring the new data file back
  }

  // Gives the old data file its own name back from its second one, a copy
  // put on the disk first; true when it has it.
  bool PutBack(OldData& old) {
    if (old.copied && (files_.Sync(old.copy) < 0 || old.CloseCopy() < 0)) return false;
    return files_.Rename(old.keep, st_.dat_path) == 0;
  }

  // The pair is in place and the job done: a second name left behind is
  // only worth a word.
  void DropSecondName(OldData& old) {
    old.CloseCopy();
    if (!old.kept) return;
    if (const int r = files_.Remove(old.keep); r < 0) {
      st_.rt.Notice("kelvo: cannot delete '" + old.keep + "': " + files_.ErrorText(-r));
    }
  }

  // Two runs into one output, started together, must leave one run's whole
  // pair: the steps are taken by one run at a time.  The wait for another
  // run, or for a job that holds a directory's lock itself (a caller's
  // flock(1) around kelvo never lets go), can be broken off; once the locks
  // are held the steps run to their end.
  void Lock(const std::string& dir) {
    int handle = files_.OpenDir(dir);
    int locked = handle;
    if (handle >= 0) {
      locked = files_.LockDir(handle, [this, &dir] {
        st_.rt.Notice("kelvo: waiting for the lock on '" + dir +
                      "' (another compile, or a job that locks this directory)");
      });
      if (locked == -EINTR) {
        files_.Close(handle);
        st_.rt.CheckBreak();           // the destructor lets the other locks go
        handle = files_.OpenDir(dir);  // no break after all: on without the lock
      }
    }
    if (locked < 0) {
      st_.rt.Notice("kelvo: no lock on '" + dir + "' (" + files_.ErrorText(-locked) +
                    "): runs into this directory are not kept apart");
    }
    places_.push_back({dir, handle});
  }

  // Whether the directories locked, and the temporaries written, are still
  // where their names lead: a link to a directory on the way changed while
  // the run worked (board -> d1 made board -> d2) leaves the names of the
  // outputs as they were, but not where they lead.  Where they do not, the
  // run fails as for a link changed at the output itself, and its
  // temporaries are removed where they are, through the directory locked
  // before the change, never by names that now lead elsewhere.
  bool StillInPlace() {
    std::string moved_dir;  // the directory whose name leads elsewhere now
    for (const Place& p : places_) {
      FileInfo locked, named;
      if (moved_dir.empty() && p.handle >= 0 && files_.StatHandle(p.handle, locked) == 0 &&
          (files_.Stat(p.dir, true, named) < 0 || named.device != locked.device || named.inode != locked.inode)) {
        moved_dir = p.dir;
      }
    }
    const auto moved = [&](const std::string& temp, int hold) {
      FileInfo held, named;
      return !temp.empty() && hold >= 0 && files_.StatHandle(hold, held) == 0 &&
             (files_.Stat(temp, false, named) < 0 || named.device != held.device || named.inode != held.inode);
    };
    for (auto [temp, hold] : {std::pair{&st_.dat_temp, st_.dat_hold}, std::pair{&st_.ndx_temp, st_.ndx_hold}}) {
      if (moved_dir.empty() && moved(*temp, hold)) moved_dir = SplitPath(*temp).first;
    }
    if (moved_dir.empty()) return true;
    const bool index = moved_dir != SplitPath(st_.dat_path).first;
    st_.rt.Latch(kAccessDenied, FileOp::kFollow, st_.outname + (index ? ".ndx" : ".dat"),
                 "the directory '" + moved_dir +
                     "' now leads elsewhere than where this run wrote (a link changed during the run); nothing was "
                     "replaced: compile again");
    for (auto [temp, hold] : {std::pair{&st_.dat_temp, st_.dat_hold}, std::pair{&st_.ndx_temp, st_.ndx_hold}}) {
      if (!moved(*temp, hold)) continue;
      bool removed = false;
      for (const Place& p : places_) {
        if (!removed && p.handle >= 0) removed = files_.RemoveHeld(p.handle, SplitPath(*temp).second, hold) == 0;
      }
      if (!removed) {
        st_.rt.Notice("kelvo: this run's temporary '" + SplitPath(*temp).second + "' stays where '" +
                      SplitPath(*temp).first + "' led before; the next run into that directory removes it");
      }
      temp->clear();
    }
    return false;
  }

  // Puts the names changed so far in the directory of the output `path` on
  // the disk, after each rename and after a rollback: a file system that
  // does not keep its changes in order, or two directories, which a disk
  // keeps in no order between them, could otherwise keep the index's rename
  // and lose the data file's.  A failure is latched; 0 or -errno.
  int Settle(const std::string& path) {
    const std::string dir = SplitPath(path).first;
    Place& p = places_.size() == 1 || places_[0].dir == dir ? places_[0] : places_[1];
    const int r = p.handle >= 0 ? files_.Sync(p.handle) : p.whole >= 0 ? files_.SyncFileSystem(p.whole) : p.whole;
    if (r < 0) st_.rt.LatchHost(-r, FileOp::kWrite, p.dir);
    else if (p.handle < 0) p.synced_whole = true;
    return r;
  }

  void CloseAll() {
    for (Place& p : places_) {
      if (p.whole >= 0) files_.Close(p.whole);
      if (p.handle >= 0) files_.Close(p.handle);
      p.whole = -1;
      if (p.handle >= 0) p.handle = -2;  // closed, and told apart from a directory never opened
    }
  }

  CompileState& st_;
  HostFiles& files_;
  std::vector<Place> places_;
};

// Takes the pair gathered in memory to the board's files in place, where
// no temporary can be made beside them: once the run is sound.  One line
// says what this gives up.
void ChooseInPlace(CompileState& st, const std::string& refused_name, int refused, size_t notes_before) {
  for (auto [file, name, hold] :
       {std::tuple{&st.areafile, &st.dat_temp, &st.dat_hold}, std::tuple{&st.ndxfile, &st.ndx_temp, &st.ndx_hold}}) {
    if (file->is_open()) file->Close();
    if (!name->empty()) st.rt.files().Remove(*name);
    if (*hold >= 0) st.rt.files().Close(*hold);
    *hold = -1;
    name->clear();
  }
  // The file in place keeps its own rights: what a temporary could not
  // take from it is no news.
  st.publish_notes.resize(notes_before);
  st.lockout.clear();
  st.dat_mode = st.ndx_mode = -1;
  st.in_place = true;
  const size_t records = size_t{st.hiNdx} * kRecordSize;
  st.areafile.SetCaching(BlockFile::Caching::kWhole, records);
  st.ndxfile.SetCaching(BlockFile::Caching::kWhole, size_t{st.hiNdx} * sizeof(_andx));
  // Images named after the files they go to; they never reach the host
  // under these names.
  st.areafile.Assign(st.dat_path);
  st.areafile.Rewrite();
  st.ndxfile.Assign(st.ndx_path);
  st.ndxfile.Rewrite();
  st.publish_notes.push_back("kelvo: cannot create '" + refused_name + "' (" + st.rt.files().ErrorText(-refused) +
                             "): the directory may not be written, so '" + st.dat_path + "' and '" + st.ndx_path +
                             "' were written in place, which is not crash-safe: a power cut or a failure part-way "
                             "can leave them half-written");
}

// Latches the failure to create a temporary output: named with its
// directory, since the output itself may well be writable.
void RefuseTemp(CompileState& st, const std::string& name, int refused) {
  st.rt.Latch(
      HostErrorCode(-refused, FileOp::kCreate), FileOp::kCreate, name,
      st.rt.files().ErrorText(-refused) + " (the directory '" + SplitPath(name).first + "' may not be written)");
}

// Opens the outputs: temporaries beside the board's files, with their
// rights; where the directory may not be written, images in memory for
// the board's files in place, or the failure latched when those cannot be
// written either.
void OpenOutputs(CompileState& st) {
  std::string refused_name;
  int refused = 0;
  const size_t notes_before = st.publish_notes.size();
  for (auto [file, temp, hold, path, mode] :
       {std::tuple{&st.areafile, &st.dat_temp, &st.dat_hold, &st.dat_path, &st.dat_mode},
        std::tuple{&st.ndxfile, &st.ndx_temp, &st.ndx_hold, &st.ndx_path, &st.ndx_mode}}) {
    refused = CreateTemp(st, *file, *path, *temp, *hold);
    if (refused != 0) {
      refused_name = *temp;
      temp->clear();
      break;
    }
    *mode = TakeRights(st, *file, *path);
  }
  if (refused != 0) {
    if (WritableInPlace(st.rt.files(), st)) ChooseInPlace(st, refused_name, refused, notes_before);
    else RefuseTemp(st, refused_name, refused);
  }
}

// Writes each record, in key order, to the data file and its index entry
// to the index.
void WriteRecords(CompileState& st) {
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
}

// Puts both outputs on the disk.  The last byte reaches each file before
// the sync, and its mode is given again then: the writes cleared the
// setuid and setgid bits carried before them.
void SyncOutputs(CompileState& st) {
  for (auto [file, path, mode] :
       {std::tuple{&st.areafile, &st.dat_path, st.dat_mode}, std::tuple{&st.ndxfile, &st.ndx_path, st.ndx_mode}}) {
    file->Flush();
    std::string note = KeepMode(st.rt.files(), file->handle(), *path, mode);
    if (!note.empty()) st.publish_notes.push_back(std::move(note));
  }
  st.areafile.Sync();
  st.ndxfile.Sync();
}

}  // namespace

void FindOutputs(CompileState& st) {
  HostFiles& files = st.rt.files();
  const std::string dat = st.outname + ".dat";
  const std::string ndx = st.outname + ".ndx";
  const OutputTarget d = FollowOutput(files, dat);
  const OutputTarget n = FollowOutput(files, ndx);
  for (const auto& [target, name] : {std::pair{&d, &dat}, std::pair{&n, &ndx}}) {
    if (target->error != 0) {
      st.rt.LatchHost(target->error, FileOp::kFollow, *name);
      st.rt.IoCheck(kAtOutputs);
    }
    if (!target->unfollowed.empty()) {
      st.publish_notes.push_back("kelvo: '" + *name + "' is " + target->unfollowed +
                                 ", which is not followed: the new file took the link's own place");
    }
  }
  st.dat_path = d.path;
  st.ndx_path = n.path;
  // Names left unfollowed are replaced themselves, whatever they lead to.
  // Files not there yet are one when their names are one place, however
  // the links spell it.
  const bool followed = d.unfollowed.empty() && n.unfollowed.empty();
  if (d.path == n.path || (followed && files.SameFile(d.path, n.path)) || SamePlace(files, d.path, n.path)) {
    st.rt.Latch(kAccessDenied, FileOp::kRename, ndx,
                "it leads to the same file as '" + dat + "' ('" + d.path +
                    "'), which the index would overwrite; give each output its own file");
    st.rt.IoCheck(kAtOutputs);
  }
}

std::string OldDataLeftover(CompileState& st) {
  HostFiles& files = st.rt.files();
  const auto [dir, file] = SplitPath(st.dat_path);
  std::vector<std::string> names;
  files.List(dir, names);
  for (const std::string& name : names) {
    const std::optional<LeftoverName> left = ParseTempName(name, file);
    if (!left || !left->second_name) continue;
    const std::string path = JoinPath(dir, name);
    if (files.RegularSize(path) > 0) return path;
  }
  return {};
}

void WriteOutputs(CompileState& st) {
  const bool sound_before_writing = st.rt.io_status() == 0;
  st.datfile.Reset();
  OpenOutputs(st);
  st.rt.WriteLine("Writing output files");
  WriteRecords(st);
  // Both outputs on the disk before either takes the board's name: a power
  // cut after the renames must find them whole.  A run that failed already
  // keeps the old pair and has nothing to wait for.
  if (st.rt.io_status() == 0) SyncOutputs(st);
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
  if (st.rt.io_status() == 0 && !st.lockout.empty()) {
    st.rt.Latch(kAccessDenied, FileOp::kRename, st.lockout_file, st.lockout);
  }
  if (st.rt.io_status() == 0) {
    st.rt.CheckBreak();  // a break during the erase still keeps the board's files
    Publisher publisher(st);
    published = publisher.Run();
    publisher.Finish();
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
  HostFiles& files = st.rt.files();
  for (auto [file, name, hold] :
       {std::tuple{&st.areafile, &st.dat_temp, &st.dat_hold}, std::tuple{&st.ndxfile, &st.ndx_temp, &st.ndx_hold}}) {
    if (st.in_place) {
      // The image in memory goes; the board's file it stood for is not
      // this run's to delete.
      if (file->is_open()) file->Close();
      file->Erase();
    }
    if (!name->empty()) {
      if (file->is_open()) file->Close();
      files.Remove(*name);
      name->clear();
    }
    if (*hold >= 0) files.Close(*hold);
    *hold = -1;
  }
}

}  // namespace kelvo
