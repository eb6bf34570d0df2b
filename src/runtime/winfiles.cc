#include "runtime/winfiles.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "runtime/paths.h"

namespace kelvo {

namespace {

// The most one ReadFile or WriteFile is asked for; the callers go on with
// the rest as after any short read or write.
constexpr size_t kMostAtOnce = size_t{1} << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attribute bits a replaced file hands on to its successor.
constexpr DWORD kCarried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int LastError() { return -ErrnoFor(GetLastError()); }

FileInfo Info(const BY_HANDLE_FILE_INFORMATION& bh) {
  FileInfo info;
  info.kind = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileInfo::Kind::kDirectory : FileInfo::Kind::kRegular;
  // The host has no permission bits: a read-only file is one nobody writes.
  info.mode = (bh.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info.links = bh.nNumberOfLinks;
  info.device = bh.dwVolumeSerialNumber;
  info.inode = (uint64_t{bh.nFileIndexHigh} << 32) | bh.nFileIndexLow;
  info.attributes = bh.dwFileAttributes & kCarried;
  return info;
}

// A handle that reads only what the name leads to, whatever it is (a
// directory too) and whoever holds it open.
HANDLE OpenToLook(const std::string& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

int SetAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ? 0 : LastError();
}

// Runs `call` on the name `path`; when the host refuses it only because the
// file there is read-only (deleting it, or replacing it), tries once more
// with the read-only bit cleared, and puts the bit back if that fails too.
// A POSIX host deletes and replaces such a file as any other.
template <class Call>
int PastReadOnly(const std::wstring& path, Call call) {
  if (call()) return 0;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return -ErrnoFor(error);
  }
  if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return -ErrnoFor(error);
  if (call()) return 0;
  const int r = LastError();
  SetFileAttributesW(path.c_str(), attributes);
  return r;
}

// Whether an open of the file `path` for deleting, letting others do what
// `share` allows, fails for a program that holds the file open.
//  - kShareAll: the other program does not let others rename or delete it
//    (the board, reading its area files); the host then refuses a link as
//    it refuses one that is not allowed.
//  - 0: any program holds it open, whatever it lets others do.  A file the
//    board reads is not replaced by a rename while it is open even when the
//    board lets others delete it (FILE_SHARE_DELETE), and the host answers
//    "access denied" for it then, as for a file the run may not touch.  An
//    open that shares nothing fails for it, and only for it, with a sharing
//    violation.
bool HeldOpen(const std::wstring& path, DWORD share) {
  HANDLE h = CreateFileW(path.c_str(), DELETE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether a directory has the name `path`: the host refuses to open or to
// replace one as it refuses a file the run may not touch, and the sysop is
// told of the directory instead, as the POSIX hosts tell it.
bool DirectoryAt(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DriveOnly(const std::string& path) { return !path.empty() && DriveLength(path) == path.size(); }

}  // namespace

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

int ErrnoFor(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_SHARING_VIOLATION: return ETXTBSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_READY: return kEDriveNotReady;
    case ERROR_DEV_NOT_EXIST: return ENXIO;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE: return EIO;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return EIO;
  }
}

WinFiles::~WinFiles() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].handle != nullptr) Close(static_cast<int>(i));
  }
}

WinFiles::Slot* WinFiles::Find(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= slots_.size() || slots_[handle].handle == nullptr) return nullptr;
  return &slots_[handle];
}

int WinFiles::Keep(void* handle, bool directory, std::wstring path) {
  size_t i = 0;
  while (i < slots_.size() && slots_[i].handle != nullptr) ++i;
  if (i == slots_.size()) slots_.emplace_back();
  slots_[i] = Slot{handle, directory, std::move(path), nullptr};
  return static_cast<int>(i);
}

int WinFiles::Open(const std::string& path, OpenMode mode) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // Others may read the file and rename or delete it (a later run putting
  // its outputs in place); a control file read only may also be written
  // by the editor that has it open.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead:
      access = GENERIC_READ;
      share |= FILE_SHARE_WRITE;
      break;
    case OpenMode::kReadWrite: break;
    case OpenMode::kCreate: disposition = CREATE_ALWAYS; break;
    case OpenMode::kCreateNew: disposition = CREATE_NEW; break;
  }
  const std::wstring name = Wide(path);
  HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && DirectoryAt(name)) return -EISDIR;
    return -ErrnoFor(error);
  }
  return Keep(h, false, {});
}

long WinFiles::Read(int handle, void* buf, size_t n) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  for (;;) {
    if (Stopped()) return -EINTR;
    DWORD got = 0;
    if (ReadFile(s->handle, buf, static_cast<DWORD>(std::min(n, kMostAtOnce)), &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // The writer of a pipe is gone: the end of what it wrote.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    // A user break cancels a read that waits; any other cancel is tried again.
    if (error != ERROR_OPERATION_ABORTED) return -ErrnoFor(error);
  }
}

long WinFiles::Write(int handle, const void* buf, size_t n) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  for (;;) {
    DWORD put = 0;
    if (WriteFile(s->handle, buf, static_cast<DWORD>(std::min(n, kMostAtOnce)), &put, nullptr)) return put;
    // A user break cancels what the program waits in; a write goes on, as
    // one a signal cuts short goes on on a POSIX host.
    if (GetLastError() != ERROR_OPERATION_ABORTED) return LastError();
  }
}

int64_t WinFiles::Seek(int handle, int64_t pos) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  LARGE_INTEGER to, at;
  to.QuadPart = pos;
  if (!SetFilePointerEx(s->handle, to, &at, FILE_BEGIN)) return LastError();
  return at.QuadPart;
}

int64_t WinFiles::Size(int handle) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(s->handle, &size)) return LastError();
  return size.QuadPart;
}

int WinFiles::Truncate(int handle, int64_t size) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  // The end of the file is where its position stands: the position goes
  // there for the cut and comes back after it.
  LARGE_INTEGER zero, at, to;
  zero.QuadPart = 0;
  to.QuadPart = size;
  if (!SetFilePointerEx(s->handle, zero, &at, FILE_CURRENT)) return LastError();
  if (!SetFilePointerEx(s->handle, to, nullptr, FILE_BEGIN)) return LastError();
  const int r = SetEndOfFile(s->handle) ? 0 : LastError();
  if (!SetFilePointerEx(s->handle, at, nullptr, FILE_BEGIN) && r == 0) return LastError();
  return r;
}

int WinFiles::Close(int handle) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  // The lock file goes with the last run that holds it open (it was opened
  // to be deleted on close), so a waiting run never locks a file of a name
  // that a new run could create again beside it.
  if (s->lock != nullptr) CloseHandle(s->lock);
  const bool closed = CloseHandle(s->handle);
  const int r = closed ? 0 : LastError();
  *s = Slot{};
  return r;
}

int WinFiles::Remove(const std::string& path) {
  const std::wstring name = Wide(path);
  const int r = PastReadOnly(name, [&] { return DeleteFileW(name.c_str()) != 0; });
  return r == -EACCES && HeldOpen(name, 0) ? -ETXTBSY : r;
}

int WinFiles::Rename(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from), target = Wide(to);
  // Write-through: the new name is on the disk when the call returns, as
  // a POSIX host's sync of the directory puts it there.
  const int r = PastReadOnly(target, [&] {
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
  if (r != -EACCES) return r;
  if (DirectoryAt(target)) return -EISDIR;
  return HeldOpen(target, 0) ? -ETXTBSY : r;
}

int WinFiles::Link(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from);
  // A second name of a file the board holds open could not be removed
  // again while it does: the file can be replaced by no name then.
  if (HeldOpen(source, kShareAll)) return -ETXTBSY;
  return CreateHardLinkW(Wide(to).c_str(), source.c_str(), nullptr) ? 0 : LastError();
}

int WinFiles::OpenDir(const std::string& dir) {
  // "C:" alone is the current directory of that drive.
  const std::wstring name = Wide(DriveOnly(dir) ? dir + "." : dir);
  HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(h, &bh) || !(bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return -ENOTDIR;
  }
  return Keep(h, true, name);
}

int WinFiles::LockDir(int handle, const std::function<void()>& waiting) {
  Slot* s = Find(handle);
  if (s == nullptr || !s->directory) return -EBADF;
  if (s->lock != nullptr) return 0;
  std::wstring lock_name = s->path;
  if (!lock_name.empty() && lock_name.back() != L'\\' && lock_name.back() != L'/') lock_name += L'\\';
  lock_name += Wide(kLockFileName);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool told = false;
  for (;;) {
    // The host has no lock on a directory: every run locks one file there
    // instead.  A file that its last holder has just let go of cannot be
    // opened until it is gone; that, too, is waited for.
    HANDLE lock = CreateFileW(lock_name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
      OVERLAPPED at{};
      if (LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        s->lock = lock;
        return 0;
      }
      const DWORD error = GetLastError();
      CloseHandle(lock);
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return -ErrnoFor(error);
    } else {
      const DWORD error = GetLastError();
      // Refused while the file is there (or is going): its holder's; refused
      // with no such file there: a directory this run may not write in.
      const bool there =
          GetFileAttributesW(lock_name.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_ACCESS_DENIED;
      if (error != ERROR_ACCESS_DENIED || !there) return -ErrnoFor(error);
    }
    if (Stopped()) return -EINTR;
    if (!told && Clock::now() - start >= std::chrono::seconds(2)) {
      told = true;
      if (waiting) waiting();
    }
    Sleep(20);
  }
}

int WinFiles::Sync(int handle) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  // A directory's names are on the disk when MoveFileEx returns (write-through).
  if (s->directory) return 0;
  return FlushFileBuffers(s->handle) ? 0 : LastError();
}

// What a POSIX host must sync a whole file system for is already on the
// disk here: each new file was flushed through its own writable handle
// before it was renamed, and MoveFileEx wrote the new names through.  The
// handle the writer offers is one opened to read only, which the host
// would refuse to flush.
int WinFiles::SyncFileSystem(int handle) { return Find(handle) != nullptr ? 0 : -EBADF; }

int WinFiles::Stat(const std::string& path, bool follow, FileInfo& info) {
  HANDLE h = OpenToLook(path, follow);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION bh;
  const int r = GetFileInformationByHandle(h, &bh) ? 0 : LastError();
  CloseHandle(h);
  if (r == 0) info = Info(bh);
  return r;
}

int WinFiles::StatHandle(int handle, FileInfo& info) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(s->handle, &bh)) return LastError();
  info = Info(bh);
  return 0;
}

int WinFiles::ChangeMode(int handle, unsigned mode) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  BY_HANDLE_FILE_INFORMATION bh;
  if (!GetFileInformationByHandle(s->handle, &bh)) return LastError();
  DWORD attributes = bh.dwFileAttributes & kCarried;
  if (mode & 0222) attributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
  else attributes |= FILE_ATTRIBUTE_READONLY;
  return SetAttributes(s->handle, attributes);
}

int WinFiles::ChangeAttributes(int handle, uint32_t attributes) {
  Slot* s = Find(handle);
  if (s == nullptr) return -EBADF;
  return SetAttributes(s->handle, attributes & kCarried);
}

int WinFiles::List(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = DriveOnly(dir) ? dir : dir + "\\";
  if (!dir.empty() && IsPathSeparator(dir.back())) pattern = dir;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(Wide(pattern + "*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  do {
    names.push_back(Utf8(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return 0;
}

bool WinFiles::Running(int pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process this one may not look at still runs.
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

int64_t WinFiles::RegularSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return LastError();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -EINVAL;
  return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

bool WinFiles::SameFile(const std::string& a, const std::string& b) {
  FileInfo fa, fb;
  if (Stat(a, true, fa) < 0 || Stat(b, true, fb) < 0) return false;
  return fa.device == fb.device && fa.inode == fb.inode;
}

std::string WinFiles::CurrentDir() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring dir(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, dir.data());
  if (got == 0 || got >= n) return {};
  dir.resize(got);
  return Utf8(dir);
}

std::string WinFiles::ErrorText(int err) {
  switch (err) {
    case ETXTBSY: return "File in use by another program (the board may hold it open)";
    case ENOTDIR: return "Path not found";
    case kEDriveNotReady: return "Drive not ready";
    default: return HostFiles::ErrorText(err);
  }
}

}  // namespace kelvo
