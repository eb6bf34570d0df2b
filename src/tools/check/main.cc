// kelvo-check: reports what the compiler would silently skip, cut or merge
// in the control files named on the command line.
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/check/check.h"

namespace {

// Standard output or error, remembering whether a write failed: findings
// that never reach their reader must not pass for a clean check.
class CheckedSink : public kelvo::ByteSink {
 public:
  explicit CheckedSink(int fd) : fd_(fd) {}
  void Put(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::PosixFiles files;
  CheckedSink out(STDOUT_FILENO);
  CheckedSink err(STDERR_FILENO);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelvo::check::RunCheckTool(args, files, out, err);
  return out.failed() ? 2 : status;
}
