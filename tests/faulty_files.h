// A wrapper for in-process runs that makes one chosen operation of a run
// fail the way a host can (files in memory: runtime/memfiles.h).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/memfiles.h"
#include "runtime/wrapped_files.h"

namespace kelvo::test {

using kelvo::MemFiles;

// What kind of failure the wrapper injects.
enum class Fault {
  kEnoent,      // the operation fails with ENOENT
  kEacces,      // ... with EACCES
  kEnospc,      // ... with ENOSPC
  kEio,         // ... with EIO
  kShortRead,   // a read gets part of what it asked for, and the file then ends
  kShortWrite,  // a write puts part of its bytes, and the disk is then full
  kPartial,     // a read or write moves part of its bytes; the next call goes on
};

enum class OpKind {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kClose,
  kRemove,
  kRename,
  kLink,
  kLockDir,
  kSync,
  kOpenDir,
  kSyncFs
};

// One operation as the wrapper saw it.
struct OpRecord {
  OpKind kind;
  std::string path;                 // the file's name (for Rename and Link: the source;
                                    // OpenDir and a handle it gave: the directory)
  std::string target;               // Rename and Link: the new name
  OpenMode mode = OpenMode::kRead;  // Open: how; else how the handle was opened
  bool directory = false;           // the handle is a directory's (OpenDir opened it)
  size_t count = 0;                 // Read and Write: bytes asked
  std::string bytes;                // Write: the bytes asked to be written
  int64_t seek_to = 0;              // Seek: the position asked
  int64_t pos = 0;                  // the handle's position before the operation
  int64_t size = 0;                 // the file's size before the operation (-1 unknown)
};

// Passes every operation to `inner`, counting those that change the disk or
// carry bytes; operation number `fail_at` (1-based; 0 for none) fails with
// `fault`.  A fault that does not fit the operation (a short read on a
// write) leaves it alone.  The calls that only look (Stat, List, Held ...),
// those about a file's rights and its holds, and Truncate, which only a
// pair written in place uses (that promises nothing for a crash), are no
// part of the crash model: they are passed on as they are, uncounted.
class FaultyFiles : public WrappedFiles {
 public:
  explicit FaultyFiles(HostFiles& inner, int fail_at = 0, Fault fault = Fault::kEio)
      : WrappedFiles(inner), fail_at_(fail_at), fault_(fault) {}

  int Open(const std::string& path, OpenMode mode) override;
  long Read(int handle, void* buf, size_t n) override;
  long Write(int handle, const void* buf, size_t n) override;
  // Gathered into one Write, which is counted and may fail as one.
  long WriteGather(int handle, const iovec* pieces, int count) override {
    return HostFiles::WriteGather(handle, pieces, count);
  }
  int64_t Seek(int handle, int64_t pos) override;
  int64_t Size(int handle) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int OpenDir(const std::string& dir) override;
  int LockDir(int handle, const std::function<void()>& waiting) override;
  int Sync(int handle) override;
  int SyncFileSystem(int handle) override;
  // A host without holds, whatever `inner` keeps: a leftover is then told
  // by its process number and removed by a Remove, which is counted and
  // may fail, where a hold's RemoveLeftover would remove it unseen.
  int HoldFile(const std::string& /*path*/) override { return -ENOSYS; }
  int RemoveLeftover(const std::string& /*path*/) override { return -ENOSYS; }
  int RemoveHeld(int /*dir_handle*/, const std::string& /*name*/, int /*hold*/) override { return -ENOSYS; }

  const std::vector<OpRecord>& ops() const { return ops_; }
  // Syncs for which this answers true do nothing and are not recorded: the
  // run then goes as one without them would.
  std::function<bool(const OpRecord&)> skip_sync;
  // True once the chosen operation has been made to fail.
  bool injected() const { return injected_; }
  // Called with each operation's number (1-based) just before it runs.
  std::function<void(int, const OpRecord&)> on_op;

 private:
  struct Handle {
    std::string path;
    OpenMode mode;
    int64_t pos = 0;
    bool ended = false;  // a short read made the file end here
    bool directory = false;
  };
  // The record of an operation on `handle`, with its file's state.
  OpRecord On(OpKind kind, int handle);
  // Records the operation; true when it is the one to fail.
  bool Next(OpRecord rec);
  // The error number of an errno fault, 0 for the others.
  int ErrorFor() const;
  // ErrorFor, noting that the fault was injected when there is one.
  int InjectedError();

  int fail_at_;
  Fault fault_;
  bool injected_ = false;
  bool disk_full_ = false;  // after a short write, every write fails
  std::vector<OpRecord> ops_;
  std::map<int, Handle> handles_;
};

}  // namespace kelvo::test
