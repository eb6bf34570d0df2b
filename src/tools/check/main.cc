// kelvo-check: reports what the compiler would silently skip, cut or merge
// in the control files named on the command line.
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/check/check.h"

int main(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::PosixFiles files;
  kelvo::FdSink out(STDOUT_FILENO);
  kelvo::FdSink err(STDERR_FILENO);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::check::RunCheckTool(args, files, out, err);
}
