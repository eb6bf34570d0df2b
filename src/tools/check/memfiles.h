// A file seam that reads existing files from another seam (the disk) but
// keeps every file it is asked to create in memory, so that a whole compile
// can run without writing a byte outside the process.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/hostfiles.h"

namespace kelvo::check {

class MemoryFiles : public HostFiles {
 public:
  explicit MemoryFiles(HostFiles& disk) : disk_(disk) {}
  ~MemoryFiles() override;

  int Open(const std::string& path, OpenMode mode) override;
  long Read(int handle, void* buf, size_t n) override;
  long Write(int handle, const void* buf, size_t n) override;
  int64_t Seek(int handle, int64_t pos) override;
  int64_t Size(int handle) override;
  int Close(int handle) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;

  // The bytes of an in-memory file, or nullptr.
  const std::string* Contents(const std::string& path) const;

 private:
  struct Handle {
    int disk = -1;                       // a disk handle, for files read from the disk
    std::shared_ptr<std::string> data;   // else the in-memory file
    int64_t pos = 0;
  };
  Handle* Find(int handle);

  HostFiles& disk_;
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::map<int, Handle> handles_;
  int next_ = 3;
};

}  // namespace kelvo::check
