// kelvo-import: writes control-file blocks for the echoes of an echo list,
// a hub's reply and the tosser's configuration.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "tools/import/import.h"

namespace {

// Standard output or error, remembering whether a write failed: blocks that
// never reach their reader must not pass for a good run.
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
  kelvo::PosixFiles files;
  CheckedSink out(STDOUT_FILENO);
  CheckedSink err(STDERR_FILENO);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelvo::import::RunImportTool(args, files, out, err);
  if (out.failed()) {
    err.Put("kelvo-import: cannot write to standard output\n");
    return kelvo::import::kExitUsage;
  }
  return status;
}
