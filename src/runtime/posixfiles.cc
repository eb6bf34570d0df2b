// The POSIX host's file functions: PosixFiles.
#include "runtime/hostfiles.h"
#include "runtime/paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace kelvo {

namespace {

// The three writing modes open for reading too. kCreate empties a file that exists already, while
// kCreateNew fails with EEXIST when the name is taken, even by a link that leads nowhere.
int Flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead: return O_RDONLY;
    case OpenMode::kReadWrite: return O_RDWR;
    case OpenMode::kCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

// The mask on the mode drops the file type and keeps the permission, set-ID and sticky bits:
// 0100644 becomes 0644. The attributes are not set here, since reading them takes an open
// descriptor; Stat and StatHandle add them.
FileInfo Info(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::kRegular
              : S_ISDIR(st.st_mode) ? FileInfo::Kind::kDirectory
              : S_ISLNK(st.st_mode) ? FileInfo::Kind::kLink
                                    : FileInfo::Kind::kOther;
  info.mode = st.st_mode & 07777;
  info.uid = static_cast<long>(st.st_uid);
  info.gid = static_cast<long>(st.st_gid);
  info.links = static_cast<unsigned long>(st.st_nlink);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

// The inode flags that describe how the board keeps a file, which its
// owner may set: a new file in its place takes them.  Immutable and
// append-only are not among them (such a file is not replaced at all).
constexpr uint32_t kKeptFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOW_FL;

// The kept flags of the open file `fd`; 0 where the file system has none.
uint32_t KeptFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return static_cast<uint32_t>(flags) & kKeptFlags;
}

}  // namespace

// The result is a descriptor (0 or above) or a negated errno, the convention of most functions
// below. An interrupted open is tried again until Stopped() holds; then the caller gets -EINTR.
int PosixFiles::Open(const std::string& path, OpenMode mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), Flags(mode) | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR && !Stopped());
  if (fd < 0) return -errno;
  // A directory opens read-only on this host but cannot be read as a file;
  // refuse it at the open, where the sysop's mistake is.
  struct stat st;
  // This matters for kRead, as the system itself refuses to open a directory for writing. OpenDir
  // is the way to get a handle on a directory.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -EISDIR;
  }
  return fd;
}

long PosixFiles::Read(int handle, void* buf, size_t n) {
  ssize_t r;
  do {
    r = ::read(handle, buf, n);
  } while (r < 0 && errno == EINTR && !Stopped());
  return r < 0 ? -errno : static_cast<long>(r);
}

// Unlike Read, this goes on after a signal even when Stopped() holds. EINTR means that nothing was
// written yet, so the repeat cannot write bytes twice. The count may be less than `n`.
long PosixFiles::Write(int handle, const void* buf, size_t n) {
  ssize_t r;
  do {
    r = ::write(handle, buf, n);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

long PosixFiles::WriteGather(int handle, const iovec* pieces, int count) {
  // One call takes at most IOV_MAX pieces; the caller goes on with the rest
  // as after any short write.
  ssize_t r;
  do {
    // The result counts bytes, not pieces. With an IOV_MAX of 1024, a call with 1500 pieces offers
    // the first 1024.
    r = ::writev(handle, pieces, std::min(count, IOV_MAX));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : static_cast<long>(r);
}

int64_t PosixFiles::Seek(int handle, int64_t pos) {
  const off_t r = ::lseek(handle, static_cast<off_t>(pos), SEEK_SET);
  return r < 0 ? -errno : static_cast<int64_t>(r);
}

int64_t PosixFiles::Size(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -errno;
  return static_cast<int64_t>(st.st_size);
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit a
// file that was given the same number meanwhile.
int PosixFiles::Close(int handle) { return ::close(handle) == 0 ? 0 : -errno; }

int PosixFiles::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : -errno; }

// An existing `to` is replaced in one step, so its name is never missing in between. Link differs:
// it fails with EEXIST when `to` exists.
int PosixFiles::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

int PosixFiles::Link(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

int PosixFiles::OpenDir(const std::string& dir) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !Stopped());
  return fd < 0 ? -errno : fd;
}

// Polls with a lock call that does not block, so that Stopped() and the waiting notice get their
// turn between tries. The lock belongs to the open handle and goes when that is closed. A free
// lock is taken even if a break is already pending.
int PosixFiles::LockDir(int handle, const std::function<void()>& waiting) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool told = false;
  for (;;) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -errno;
    if (Stopped()) return -EINTR;
    // `waiting` is called at most once, after two seconds of trying, and may be empty. The steady
    // clock keeps a change of the system time from moving that moment.
    if (!told && Clock::now() - start >= std::chrono::seconds(2)) {
      told = true;
      if (waiting) waiting();
    }
    // A signal cuts the pause short; the break is then seen at the top.
    const timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// A size beyond the end makes the file longer, and the new part reads as zeros.
int PosixFiles::Truncate(int handle, int64_t size) {
  int r;
  do {
    r = ::ftruncate(handle, static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -errno;
}

int PosixFiles::Sync(int handle) {
  int r;
  do {
    r = ::fsync(handle);
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -errno;
}

int PosixFiles::SyncFileSystem(int handle) { return ::syncfs(handle) == 0 ? 0 : -errno; }

// Only starts the write-out of the range and drops the result, so it promises nothing about what
// is on the disk; that takes Sync. An `n` of 0 means up to the end of the file.
void PosixFiles::StartWriteBack(int handle, int64_t offset, int64_t n) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(handle, offset, n, SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
  (void)offset;
  (void)n;
#endif
}

int PosixFiles::Stat(const std::string& path, bool follow, FileInfo& info) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return -errno;
  info = Info(st);
  if (S_ISREG(st.st_mode)) {
    // Only a regular file is opened, as opening a device can have effects of its own. O_NONBLOCK
    // keeps the open from hanging if a FIFO took the name since the stat. If the open fails, the
    // attributes stay as Info left them and Stat still succeeds.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd >= 0) {
      info.attributes = KeptFlags(fd);
      ::close(fd);
    }
  }
  return 0;
}

int PosixFiles::StatHandle(int handle, FileInfo& info) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -errno;
  info = Info(st);
  if (S_ISREG(st.st_mode)) info.attributes = KeptFlags(handle);
  return 0;
}

int PosixFiles::ReadLink(const std::string& path, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return -errno;
    // readlink neither ends the text with a NUL nor tells that it was cut, so a full buffer counts
    // as cut: 256 bytes in a buffer of 256 lead to another try with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return 0;
    }
    buf.resize(buf.size() * 2);  // cut short: try again with more room
  }
}

int PosixFiles::ChangeMode(int handle, unsigned mode) {
  return ::fchmod(handle, static_cast<mode_t>(mode)) == 0 ? 0 : -errno;
}

int PosixFiles::ChangeAttributes(int handle, uint32_t attributes) {
  int flags = 0;
  if (::ioctl(handle, FS_IOC_GETFLAGS, &flags) != 0) return -errno;
  // Flags outside kKeptFlags stay as the file has them. With flags 0x80080 and `attributes` 0x40
  // the result is 0x80040: no-atime goes, no-dump comes, and the extent flag 0x80000 stays.
  const int wanted = static_cast<int>((static_cast<uint32_t>(flags) & ~kKeptFlags) | (attributes & kKeptFlags));
  // Without a change no set call is made, so a file system that would refuse one does not turn
  // this into an error.
  if (wanted == flags) return 0;
  return ::ioctl(handle, FS_IOC_SETFLAGS, &wanted) == 0 ? 0 : -errno;
}

// A change of owner can clear the set-user-ID and set-group-ID bits, so a mode that has them must
// be set after this call. An id of -1 leaves that id unchanged.
int PosixFiles::ChangeOwner(int handle, long uid, long gid) {
  return ::fchown(handle, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ? 0 : -errno;
}

std::string PosixFiles::UserName(long uid) {
  std::vector<char> buf(4096);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    // The name lies in `buf`, so it must be copied into the result before the buffer goes. An id
    // without an entry comes back as its decimal number.
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string PosixFiles::GroupName(long gid) {
  std::vector<char> buf(4096);
  struct group gr;
  struct group* found = nullptr;
  if (::getgrgid_r(static_cast<gid_t>(gid), &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// The names come in the directory's own order, with "." and ".." among them. The list is cleared
// first, so it is empty when the directory cannot be opened.
int PosixFiles::List(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -errno;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return 0;
}

// Signal 0 is not delivered; it only asks whether the process exists. EPERM means that it does but
// belongs to someone else. Zero and negative numbers would address process groups, hence the
// check.
bool PosixFiles::Running(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The returned descriptor is the hold: the lock lasts while it stays open, and Held and
// RemoveLeftover test for it. O_NONBLOCK applies to the open alone; the flock below does wait.
int PosixFiles::HoldFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  // Waits only while another run's clean-up looks at the file.
  int r;
  do {
    r = ::flock(fd, LOCK_EX);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return fd;
  // Saved first, because close may change errno.
  const int err = errno;
  ::close(fd);
  return -err;
}

// Gives 1 when the file is held, 0 when it is free, or a negated errno. The test takes the lock
// for a moment, which is one thing HoldFile can wait for.
int PosixFiles::Held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  int held = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) held = errno == EWOULDBLOCK ? 1 : -errno;
  ::close(fd);
  return held;
}

// Gives 0 when the file was removed, 1 when a run still holds it and it stays, or a negated errno.
int PosixFiles::RemoveLeftover(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  int r = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    r = errno == EWOULDBLOCK ? 1 : -errno;
  } else if (::unlink(path.c_str()) != 0) {
    // Unlinked under the lock: a run that took the name meanwhile finds
    // its hold on a file no longer there, and makes another.
    r = -errno;
  }
  ::close(fd);
  return r;
}

int PosixFiles::RemoveHeld(int dir_handle, const std::string& name, int hold) {
  struct stat there, held;
  if (::fstatat(dir_handle, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(hold, &held) != 0) return -errno;
  // Device and inode together identify a file. If they differ, the name now stands for another
  // file than the one held, and that one is left alone.
  if (there.st_dev != held.st_dev || there.st_ino != held.st_ino) return -ESTALE;
  return ::unlinkat(dir_handle, name.c_str(), 0) == 0 ? 0 : -errno;
}

bool PosixFiles::Frozen(const std::string& path) {
#ifdef STATX_ATTR_IMMUTABLE
  constexpr uint64_t kFrozen = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx sx;
  // statx needs no open, so it also answers for files this process may not read. The mask tells
  // whether the file system reports both bits; if not, a clear bit means nothing and the inode
  // flags are asked below.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0 &&
      (sx.stx_attributes_mask & kFrozen) == kFrozen) {
    return (sx.stx_attributes & kFrozen) != 0;
  }
#endif
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // False here means only that nothing is known.
  if (fd < 0) return false;
  int flags = 0;
  const bool frozen = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  ::close(fd);
  return frozen;
}

// In a directory with the sticky bit, such as one of mode 1777, a file may be removed or renamed
// only by its owner, the directory's owner or a process with CAP_FOWNER.
bool PosixFiles::StickyRefuses(const std::string& path, long owner) {
  struct stat dir;
  const std::string parent = SplitPath(path).first;
  if (::stat(parent.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return false;
  const uid_t me = ::geteuid();
  if (static_cast<uid_t>(owner) == me || dir.st_uid == me) return false;
  // CAP_FOWNER lets a process past the sticky bit (root has it, unless
  // a container took it away).
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface fills two blocks of 32 capabilities, so the array must have room
  // for both.
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, caps) != 0) return me != 0;
  // CAP_FOWNER is number 3, so this tests bit 3 (mask 8) of the first block.
  return (caps[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) == 0;
}

int PosixFiles::ReadAttributes(const std::string& path, std::vector<std::pair<std::string, std::string>>& attrs) {
  attrs.clear();
  std::vector<char> names;
  for (;;) {
    const ssize_t n = ::listxattr(path.c_str(), nullptr, 0);
    if (n < 0) return -errno;
    names.resize(static_cast<size_t>(n));
    // A size of 0 would ask for the length again instead of reading, so an empty list skips the
    // call.
    const ssize_t got = n == 0 ? 0 : ::listxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return -errno;  // grown meanwhile: ask again
  }
  // The names stand one after another, each ended by a NUL. For "user.a" and "user.bc", `at` goes
  // from 0 to 7 to 15, the end.
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::string value;
    for (;;) {
      const ssize_t n = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (n < 0) break;  // gone, or not ours to read: not carried
      value.resize(static_cast<size_t>(n));
      const ssize_t got = n == 0 ? 0 : ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        attrs.emplace_back(name, value);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
  return 0;
}

// Creates the attribute or replaces its value. The length is passed along, so NUL bytes in the
// value are kept.
int PosixFiles::WriteAttribute(int handle, const std::string& name, const std::string& value) {
  return ::fsetxattr(handle, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : -errno;
}

bool PosixFiles::InGroup(long uid, long gid) {
  std::vector<char> buf(4096);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  // The primary group is in the user's own entry, so a match here saves the search through the
  // group list.
  if (static_cast<long>(found->pw_gid) == gid) return true;
  std::vector<gid_t> groups(64);
  int n = static_cast<int>(groups.size());
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
    // A failed call leaves the number of groups needed in `n`; the 64 extra places allow for
    // growth. A user in 100 groups gets 164 places on the second try.
    groups.resize(static_cast<size_t>(n) + 64);
    n = static_cast<int>(groups.size());
  }
  // Only the first `n` entries are real. The places behind them hold zeros, which would pass for
  // group 0.
  return std::find(groups.begin(), groups.begin() + n, static_cast<gid_t>(gid)) != groups.begin() + n;
}

// Follows links; what is not a regular file gives -EINVAL, so 0 means an empty file.
int64_t PosixFiles::RegularSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -errno;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -EINVAL;
}

// Links are followed, so two different names of one file match. False also when either name cannot
// be looked up.
bool PosixFiles::SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string PosixFiles::CurrentDir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only a buffer that is too small is worth another try; other failures, such as a current
    // directory that was removed, give an empty string.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace kelvo
