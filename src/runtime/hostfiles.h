// The seam between the run-time services and the host's file functions.
//
// Every file operation of a run goes through one `HostFiles`.  The real one
// calls POSIX; tests and fuzzers put an in-memory one or a fault injector in
// its place.  Results follow the POSIX habit: a count or handle when all is
// well, minus the host's error number (errno) when the operation failed.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// A piece of a gathered write, laid out as the POSIX hosts' own.
struct iovec {
  void* iov_base;
  size_t iov_len;
};
#else
#include <sys/uio.h>
#endif

namespace kelvo {

#ifdef _WIN32
// The error number of a drive that is not ready (no disk in it), the
// board's "drive not ready": the Windows host's C library has none for it,
// so the host gives one of its own, past every number of the library's.
inline constexpr int kEDriveNotReady = 0x4000 + 21;
#endif

// What a name leads to, as far as replacing a file needs to know.
struct FileInfo {
  enum class Kind { kRegular, kDirectory, kLink, kOther };
  Kind kind = Kind::kOther;
  unsigned mode = 0;        // the permission bits with setuid, setgid and sticky (07777)
  long uid = -1;            // owner
  long gid = -1;            // group
  unsigned long links = 0;  // names the file has (hard links)
  uint64_t device = 0;      // with `inode`, which file it is
  uint64_t inode = 0;
  // The host's own attribute bits of the file beside its mode (read-only,
  // hidden, system, archive on Windows); 0 on a host without them.
  uint32_t attributes = 0;
};

enum class OpenMode {
  kRead,       // existing file, read only (control files)
  kReadWrite,  // existing file, read and write (the work file read back)
  kCreate,     // create or empty, read and write
  kCreateNew,  // create a file that must not exist yet, read and write
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // A handle (>= 0) or -errno.  Opening a directory fails with -EISDIR.
  virtual int Open(const std::string& path, OpenMode mode) = 0;
  // Bytes read (0 at the end) or -errno.
  virtual long Read(int handle, void* buf, size_t n) = 0;
  // Bytes written (possibly fewer than n) or -errno.
  virtual long Write(int handle, const void* buf, size_t n) = 0;
  // Writes the `count` pieces one after the other, as one Write of all
  // their bytes would: bytes written (possibly fewer) or -errno.  A host
  // without gathered writes gathers the pieces itself and makes that Write.
  virtual long WriteGather(int handle, const iovec* pieces, int count);
  // The new position or -errno.
  virtual int64_t Seek(int handle, int64_t pos) = 0;
  // The file's size or -errno.
  virtual int64_t Size(int handle) = 0;
  // Cuts the file of `handle` to `size` bytes (or fills it with zeros up
  // to them), leaving the position where it was; 0 or -errno.
  virtual int Truncate(int /*handle*/, int64_t /*size*/) { return -ENOSYS; }
  // 0 or -errno; the handle is released either way.
  virtual int Close(int handle) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file `from` the second name `to` (a hard link); 0 or -errno.
  // A host without links answers -ENOSYS.
  virtual int Link(const std::string& /*from*/, const std::string& /*to*/) { return -ENOSYS; }
  // A handle of the directory `dir`, open read-only, for LockDir and Sync;
  // released by Close.  -errno; a host without directory handles answers
  // -ENOSYS.
  virtual int OpenDir(const std::string& /*dir*/) { return -ENOSYS; }
  // Waits for, then holds, the lock on the directory of `handle` (OpenDir's)
  // that every run that puts files in place there takes; Close of the
  // handle lets it go.  0, or -errno: -EINTR when a user break ended the
  // wait, -ENOSYS on a host without such locks.  `waiting` is called once
  // when the wait has gone on for about two seconds.
  virtual int LockDir(int /*handle*/, const std::function<void()>& /*waiting*/) { return -ENOSYS; }
  // Puts what was written to the file, or the names made and changed in
  // the directory, of `handle` on the disk, so that they survive a power
  // cut; 0 or -errno.  A host without a disk cache does nothing.
  virtual int Sync(int /*handle*/) { return 0; }
  // Puts everything written on the file system that holds the file of
  // `handle` on the disk, names in every directory included: for a
  // directory that cannot be opened to be synced on its own.  0 or -errno.
  virtual int SyncFileSystem(int /*handle*/) { return 0; }
  // Starts putting the `n` bytes written at `offset` of `handle` on the
  // disk and returns at once: only a hint, so nothing fails here, and Sync
  // still waits for every byte and tells what failed.  A host without a
  // disk cache, or without the call, does nothing.
  virtual void StartWriteBack(int /*handle*/, int64_t /*offset*/, int64_t /*n*/) {}
  // What `path` names, the file a final symbolic link leads to when
  // `follow`; 0 or -errno.  A host that cannot tell answers -ENOSYS.
  virtual int Stat(const std::string& /*path*/, bool /*follow*/, FileInfo& /*info*/) { return -ENOSYS; }
  // What the open file `handle` is; 0 or -errno.
  virtual int StatHandle(int /*handle*/, FileInfo& /*info*/) { return -ENOSYS; }
  // The text of the symbolic link `path`; 0 or -errno (-EINVAL when `path`
  // is no link).
  virtual int ReadLink(const std::string& /*path*/, std::string& /*target*/) { return -EINVAL; }
  // Gives the open file `handle` the permission bits `mode`; 0 or -errno.
  virtual int ChangeMode(int /*handle*/, unsigned /*mode*/) { return -ENOSYS; }
  // Gives the open file `handle` the host's attribute bits `attributes`
  // (FileInfo::attributes); 0 or -errno.
  virtual int ChangeAttributes(int /*handle*/, uint32_t /*attributes*/) { return -ENOSYS; }
  // Gives the open file `handle` the owner `uid` and the group `gid` (-1
  // keeps that one as it is); 0 or -errno.
  virtual int ChangeOwner(int /*handle*/, long /*uid*/, long /*gid*/) { return -ENOSYS; }
  // The name of the user `uid`, or of the group `gid`; the number when it
  // has none.
  virtual std::string UserName(long uid) { return std::to_string(uid); }
  virtual std::string GroupName(long gid) { return std::to_string(gid); }
  // The names in the directory `dir`, in `names`; 0, or -errno when it
  // cannot be read (`names` then empty).
  virtual int List(const std::string& /*dir*/, std::vector<std::string>& names) {
    names.clear();
    return -ENOSYS;
  }
  // Whether the process `pid` still runs (its temporary files are live):
  // what tells a leftover on a host where Held cannot.
  virtual bool Running(int /*pid*/) { return false; }
  // Holds the file `path` as a live run's until the handle this gives is
  // closed (or the process ends): Held on it answers 1 meanwhile, in any
  // process, and RemoveLeftover leaves it alone.  -errno; -ENOSYS on a host
  // without such holds, where the process number in a temporary's name has
  // to tell.
  virtual int HoldFile(const std::string& /*path*/) { return -ENOSYS; }
  // 1 when a live run holds the file `path` (HoldFile), 0 when none does (a
  // leftover of a run cut short), -errno when that cannot be told.
  virtual int Held(const std::string& /*path*/) { return -ENOSYS; }
  // Removes the file `path` unless a live run holds it, keeping others from
  // holding it meanwhile: 1 when it is held and stays, 0 when removed,
  // -errno.
  virtual int RemoveLeftover(const std::string& /*path*/) { return -ENOSYS; }
  // Removes the name `name` in the directory of `dir_handle` (OpenDir's)
  // if it names the very file that `hold` (HoldFile's) holds: a run's own
  // temporary, where the directory's name now leads elsewhere.  0, -ESTALE
  // when the name is another file's, -errno; -ENOSYS on a host without it.
  virtual int RemoveHeld(int /*dir_handle*/, const std::string& /*name*/, int /*hold*/) { return -ENOSYS; }
  // Whether the file `path` (no link followed) is one that nothing may
  // rename over or delete, whatever the directory allows (immutable or
  // append-only): a replacement must fail before anything moves.
  virtual bool Frozen(const std::string& /*path*/) { return false; }
  // Whether the file `path` (no link followed), owned by `owner` as the
  // caller's look at it found, sits in a sticky directory (mode 1777, as
  // /tmp) that lets only its owner, the directory's owner or a privileged
  // process rename over it or delete it, and this process is none of them:
  // a replacement must fail before anything moves.
  virtual bool StickyRefuses(const std::string& /*path*/, long /*owner*/) { return false; }
  // The extended attributes of the file `path` leads to (access ACL, user
  // attributes ...), each a name and its bytes; 0 or -errno (-ENOTSUP where
  // the file system has none, -ENOSYS on a host without them).
  virtual int ReadAttributes(const std::string& /*path*/, std::vector<std::pair<std::string, std::string>>& attrs) {
    attrs.clear();
    return -ENOSYS;
  }
  // Gives the open file `handle` the extended attribute `name` with `value`;
  // 0 or -errno.
  virtual int WriteAttribute(int /*handle*/, const std::string& /*name*/, const std::string& /*value*/) {
    return -ENOSYS;
  }
  // Whether the user `uid` is a member of the group `gid` (its own group
  // included); false when that cannot be told.
  virtual bool InGroup(long /*uid*/, long /*gid*/) { return false; }
  // The size of the regular file `path` leads to (its links followed), or
  // -errno: -EINVAL for a name that leads to something else (a directory,
  // a device).  A host that cannot tell answers -ENOSYS.
  virtual int64_t RegularSize(const std::string& /*path*/) { return -ENOSYS; }
  // Whether the names `a` and `b` lead to one and the same file; false when
  // either cannot be found.  A host that cannot tell compares the names.
  virtual bool SameFile(const std::string& a, const std::string& b) { return a == b; }
  // The directory a relative name is taken in, for the sysop's messages;
  // empty when it is not known.
  virtual std::string CurrentDir() { return {}; }
  // The sysop's words for the error number `err` this host gave: the C
  // library's text, unless the host knows better what lies behind it.
  virtual std::string ErrorText(int err);
};

// The host's own file functions.
class PosixFiles : public HostFiles {
 public:
  // An open or a read interrupted by a signal is tried again, unless `stop`
  // is set by then: it then fails with -EINTR, so that a run waiting on a
  // slow pipe or device can act on a user break at once.
  explicit PosixFiles(const volatile std::sig_atomic_t* stop = nullptr) : stop_(stop) {}
  int Open(const std::string& path, OpenMode mode) override;
  long Read(int handle, void* buf, size_t n) override;
  long Write(int handle, const void* buf, size_t n) override;
  long WriteGather(int handle, const iovec* pieces, int count) override;
  int64_t Seek(int handle, int64_t pos) override;
  int64_t Size(int handle) override;
  int Truncate(int handle, int64_t size) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int OpenDir(const std::string& dir) override;
  // Tries the lock again every few milliseconds rather than waiting in the
  // kernel, so that a break during the wait is acted on at once whatever
  // the signal's flags: a run held by the caller's own lock on the
  // directory (flock(1) around kelvo) must not need SIGKILL.
  int LockDir(int handle, const std::function<void()>& waiting) override;
  int Sync(int handle) override;
  int SyncFileSystem(int handle) override;
  // Why: the disk writes a 10000-area data file (11.2 MB) while the run
  // still copies the rest of it into the cache, so the sync at the end
  // waits for its tail only (measured with paired runs at 10000 areas:
  // about 2 ms of a 50 ms compile).
  void StartWriteBack(int handle, int64_t offset, int64_t n) override;
  int Stat(const std::string& path, bool follow, FileInfo& info) override;
  int StatHandle(int handle, FileInfo& info) override;
  int ReadLink(const std::string& path, std::string& target) override;
  int ChangeMode(int handle, unsigned mode) override;
  int ChangeOwner(int handle, long uid, long gid) override;
  // The inode flags a file's owner sets to say how the file is kept (no
  // dump, no access times, synchronous, compressed, no copy on write):
  // FileInfo::attributes holds those of a plain file, as far as it can be
  // opened to ask.
  int ChangeAttributes(int handle, uint32_t attributes) override;
  std::string UserName(long uid) override;
  std::string GroupName(long gid) override;
  int List(const std::string& dir, std::vector<std::string>& names) override;
  bool Running(int pid) override;
  // flock(2) on the open file: a lock the kernel lets go when the process
  // dies, in whatever PID namespace it ran, so a reused number or another
  // namespace's never makes a live run's temporaries look like leftovers.
  int HoldFile(const std::string& path) override;
  int Held(const std::string& path) override;
  int RemoveLeftover(const std::string& path) override;
  int RemoveHeld(int dir_handle, const std::string& name, int hold) override;
  // Asked of statx's attributes, which need no open (an index the run may
  // not read is found as well), and of the inode flags through an open
  // where statx does not tell them.
  bool Frozen(const std::string& path) override;
  bool StickyRefuses(const std::string& path, long owner) override;
  int ReadAttributes(const std::string& path, std::vector<std::pair<std::string, std::string>>& attrs) override;
  int WriteAttribute(int handle, const std::string& name, const std::string& value) override;
  bool InGroup(long uid, long gid) override;
  int64_t RegularSize(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::string CurrentDir() override;

 private:
  bool Stopped() const { return stop_ != nullptr && *stop_ != 0; }
  const volatile std::sig_atomic_t* stop_;
};

}  // namespace kelvo
