// A HostFiles that passes every call to the host's own functions but can
// be told to make every read or write fail from some point on, or to write
// fewer bytes than asked (FaultyFiles, in faulty_files.h, fails one chosen
// operation of a run instead).
#pragma once

#include <cerrno>

#include "runtime/hostfiles.h"

namespace kelvo::test {

class FlakyPosixFiles : public PosixFiles {
 public:
  // Reads: this many succeed, then every read fails with `read_errno`
  // (-1: reads never fail).
  int reads_before_failure = -1;
  int read_errno = EIO;
  // Writes: this many succeed, then every write fails with `write_errno`;
  // when `write_errno` is 0 the failing writes report 0 bytes written.
  int writes_before_failure = -1;
  int write_errno = 0;
  // Calls counted while a failure is set up.
  int reads = 0;
  int writes = 0;

  long Read(int handle, void* buf, size_t n) override {
    if (reads_before_failure >= 0 && reads++ >= reads_before_failure) return -read_errno;
    return PosixFiles::Read(handle, buf, n);
  }
  long Write(int handle, const void* buf, size_t n) override {
    if (writes_before_failure >= 0 && writes++ >= writes_before_failure) return write_errno != 0 ? -write_errno : 0;
    return PosixFiles::Write(handle, buf, n);
  }
  long WriteGather(int handle, const iovec* pieces, int count) override {
    if (writes_before_failure >= 0 && writes++ >= writes_before_failure) return write_errno != 0 ? -write_errno : 0;
    return PosixFiles::WriteGather(handle, pieces, count);
  }
};

}  // namespace kelvo::test
