// A file system held in memory, for in-process runs of the compiler that
// must not touch the disk: the checker's compile, tests and the fuzzer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/hostfiles.h"

namespace kelvo {

// Files held in memory, by name.  No directories: every name is a file,
// and a name's directory is what comes before its last '/' ("." for none).
// With a `backing` host, a file that is not in memory and is opened for
// reading only is read from there (the control files, say), while every
// file created is kept in memory: a whole compile then writes nothing
// outside the process.
class MemFiles : public HostFiles {
 public:
  explicit MemFiles(HostFiles* backing = nullptr) : backing_(backing) {}
  ~MemFiles() override;
  MemFiles(const MemFiles&) = delete;
  MemFiles& operator=(const MemFiles&) = delete;

  int Open(const std::string& path, OpenMode mode) override;
  long Read(int handle, void* buf, size_t n) override;
  long Write(int handle, const void* buf, size_t n) override;
  // The pieces go straight into the file's bytes, not through a buffer of
  // their own first (the host's plain gathered write): a fuzzer's compiles
  // in memory write every output this way.
  long WriteGather(int handle, const iovec* pieces, int count) override;
  int64_t Seek(int handle, int64_t pos) override;
  int64_t Size(int handle) override;
  int Truncate(int handle, int64_t size) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  // A handle of the directory, and its lock at once: the process is alone
  // with its files, so there is nothing to keep apart.
  int OpenDir(const std::string& dir) override;
  int LockDir(int handle, const std::function<void()>& waiting) override;
  // Memory has no disk cache: 0 for any open handle.
  int Sync(int handle) override;
  int SyncFileSystem(int handle) override { return Sync(handle); }
  int List(const std::string& dir, std::vector<std::string>& names) override;
  // Files in memory only: a compile in memory never replaces a file of the
  // backing host, so what stands there is none of its business.
  int64_t RegularSize(const std::string& path) override;
  // Names in memory that share their bytes (a second name).
  bool SameFile(const std::string& a, const std::string& b) override;

  // Empties the file system for the next run: every file goes, and every
  // handle is released; what it has learnt to hold stays allocated.
  void Clear();
  void Put(const std::string& path, const std::string& bytes);
  // Put without a copy: the bytes are moved in, and Take moves them out
  // again, the file gone (empty when there was none).  kelvo-import lends
  // the text it writes to its check's compile so, not a second copy of
  // megabytes.
  void Put(const std::string& path, std::string&& bytes);
  std::string Take(const std::string& path);
  bool Has(const std::string& path) const { return files_.count(path) != 0; }
  // The bytes of `path`; empty when there is no such file.
  std::string Get(const std::string& path) const;
  // The bytes of `path`, or nullptr when there is no such file in memory.
  const std::string* Contents(const std::string& path) const;
  std::vector<std::string> Names() const;
  int open_handles() const { return static_cast<int>(handles_.size()); }

 private:
  using Bytes = std::shared_ptr<std::string>;
  struct Handle {
    Bytes data;        // the file in memory, or
    int backing = -1;  // a handle of the backing host
    int64_t pos = 0;
    bool writable = false;
    bool directory = false;  // OpenDir's: neither read nor written
  };
  Handle* Find(int handle);

  HostFiles* backing_;
  std::map<std::string, Bytes> files_;
  std::map<int, Handle> handles_;
  int next_handle_ = 3;
};

}  // namespace kelvo
