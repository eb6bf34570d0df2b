// The Windows host's file functions behind HostFiles.
//
// Names are UTF-8 inside the programs and UTF-16 at the host's calls.
// The host's errors come back as the POSIX error numbers the run-time
// services already tell apart (ErrnoFor), so that a failure gives the
// board the same code on either host.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/hostfiles.h"

namespace kelvo {

// UTF-8 to UTF-16 and back, for the host's calls.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The POSIX error number for the Windows error `error` (GetLastError's).
// A file another program holds open without sharing it (the board) is
// ETXTBSY: refused as access is, told apart in the message; a drive not
// ready is kEDriveNotReady.
int ErrnoFor(unsigned long error);

// The name of the lock file a run holds while it puts its outputs in place
// in a directory; removed when the last run lets go of it.
inline constexpr const char* kLockFileName = "kelvo.lck";

class WinFiles : public HostFiles {
 public:
  // A read that waits on a pipe or device and is cancelled by a user break
  // fails with -EINTR once `stop` is set.
  explicit WinFiles(const volatile std::sig_atomic_t* stop = nullptr) : stop_(stop) {}
  ~WinFiles() override;
  int Open(const std::string& path, OpenMode mode) override;
  long Read(int handle, void* buf, size_t n) override;
  long Write(int handle, const void* buf, size_t n) override;
  int64_t Seek(int handle, int64_t pos) override;
  int64_t Size(int handle) override;
  int Truncate(int handle, int64_t size) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int OpenDir(const std::string& dir) override;
  int LockDir(int handle, const std::function<void()>& waiting) override;
  int Sync(int handle) override;
  int SyncFileSystem(int handle) override;
  int Stat(const std::string& path, bool follow, FileInfo& info) override;
  int StatHandle(int handle, FileInfo& info) override;
  int ChangeMode(int handle, unsigned mode) override;
  int ChangeAttributes(int handle, uint32_t attributes) override;
  int List(const std::string& dir, std::vector<std::string>& names) override;
  bool Running(int pid) override;
  int64_t RegularSize(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::string CurrentDir() override;
  std::string ErrorText(int err) override;

 private:
  struct Slot {
    void* handle = nullptr;  // the host's handle; null for a free slot
    bool directory = false;
    std::wstring path;     // a directory's name, for its lock file
    void* lock = nullptr;  // the directory's lock file, while held
  };
  Slot* Find(int handle);
  int Keep(void* handle, bool directory, std::wstring path);
  bool Stopped() const { return stop_ != nullptr && *stop_ != 0; }

  std::vector<Slot> slots_;
  const volatile std::sig_atomic_t* stop_;
};

}  // namespace kelvo
