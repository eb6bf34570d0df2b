// A HostFiles that passes every call to the host's own functions but can
// be told to make every read or write fail from some point on, or to write
// fewer bytes than asked (FaultyFiles, in faulty_files.h, fails one chosen
// operation of a run instead).
#pragma once

#include <cerrno>
#include <functional>
#include <string>

#include "runtime/host.h"
#include "runtime/hostfiles.h"

namespace kelvo::test {

class FlakyPosixFiles : public NativeFiles {
 public:
  // Reads: this many succeed, then every read fails with `read_errno`
  // (-1: reads never fail).
  int reads_before_failure = -1;
  int read_errno = EIO;
  // Writes: this many succeed, then every write fails with `write_errno`;
  // when `write_errno` is 0 the failing writes report 0 bytes written.
  int writes_before_failure = -1;
  int write_errno = 0;
  // The directory's lock, a second name, and a rename to a name that ends
  // in `rename_to_suffix`: each fails with its error number when that is
  // not 0 (a file system without locks gives ENOLCK, one without links,
  // such as FAT, EPERM).
  int lock_errno = 0;
  int link_errno = 0;
  int rename_errno = 0;
  std::string rename_to_suffix;
  // Calls counted while a failure is set up.
  int reads = 0;
  int writes = 0;

  long Read(int handle, void* buf, size_t n) override {
    if (reads_before_failure >= 0 && reads++ >= reads_before_failure) return -read_errno;
    return NativeFiles::Read(handle, buf, n);
  }
  long Write(int handle, const void* buf, size_t n) override {
    if (writes_before_failure >= 0 && writes++ >= writes_before_failure) return write_errno != 0 ? -write_errno : 0;
    return NativeFiles::Write(handle, buf, n);
  }
  int LockDir(int handle, const std::function<void()>& waiting) override {
    return lock_errno != 0 ? -lock_errno : NativeFiles::LockDir(handle, waiting);
  }
  int Link(const std::string& from, const std::string& to) override {
    return link_errno != 0 ? -link_errno : NativeFiles::Link(from, to);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (rename_errno != 0 && to.ends_with(rename_to_suffix)) return -rename_errno;
    return NativeFiles::Rename(from, to);
  }
  long WriteGather(int handle, const iovec* pieces, int count) override {
    if (writes_before_failure >= 0 && writes++ >= writes_before_failure) return write_errno != 0 ? -write_errno : 0;
    return NativeFiles::WriteGather(handle, pieces, count);
  }
};

}  // namespace kelvo::test
