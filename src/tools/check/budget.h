// The host's files, read only as far as a check's budget allows.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/hostfiles.h"
#include "runtime/wrapped_files.h"

namespace kelvo::check {

// Each byte of control text read and each finding kept is spent from the
// budget.  A read once all is spent fails, which ends the compile as any
// failed read does; a file that ends just there still ends normally.
class BudgetFiles : public WrappedFiles {
 public:
  BudgetFiles(HostFiles& host, int64_t limit) : WrappedFiles(host), left_(limit) {}
  void Spend(int64_t n) { left_ -= n; }
  bool exhausted() const { return exhausted_; }

  long Read(int handle, void* buf, size_t n) override {
    if (left_ <= 0 || exhausted_) {
      char probe;
      const long got = target().Read(handle, &probe, 1);
      if (got <= 0) return got;
      exhausted_ = true;
      return -EFBIG;
    }
    const long got = target().Read(handle, buf, std::min(n, static_cast<size_t>(left_)));
    if (got > 0) left_ -= got;
    return got;
  }

 private:
  int64_t left_;
  bool exhausted_ = false;
};

}  // namespace kelvo::check
