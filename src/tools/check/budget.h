// The host's files, read only as far as a check's budget allows.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/hostfiles.h"

namespace kelvo::check {

// Each byte of control text read and each finding kept is spent from the
// budget.  A read once all is spent fails, which ends the compile as any
// failed read does; a file that ends just there still ends normally.
class BudgetFiles : public HostFiles {
 public:
  BudgetFiles(HostFiles& host, int64_t limit) : host_(host), left_(limit) {}
  void Spend(int64_t n) { left_ -= n; }
  bool exhausted() const { return exhausted_; }

  int Open(const std::string& path, OpenMode mode) override { return host_.Open(path, mode); }
  long Read(int handle, void* buf, size_t n) override {
    if (left_ <= 0 || exhausted_) {
      char probe;
      const long got = host_.Read(handle, &probe, 1);
      if (got <= 0) return got;
      exhausted_ = true;
      return -EFBIG;
    }
    const long got = host_.Read(handle, buf, std::min(n, static_cast<size_t>(left_)));
    if (got > 0) left_ -= got;
    return got;
  }
  long Write(int handle, const void* buf, size_t n) override { return host_.Write(handle, buf, n); }
  int64_t Seek(int handle, int64_t pos) override { return host_.Seek(handle, pos); }
  int64_t Size(int handle) override { return host_.Size(handle); }
  int Close(int handle) override { return host_.Close(handle); }
  int Remove(const std::string& path) override { return host_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return host_.Rename(from, to); }
  std::string ErrorText(int err) override { return host_.ErrorText(err); }

 private:
  HostFiles& host_;
  int64_t left_;
  bool exhausted_ = false;
};

}  // namespace kelvo::check
