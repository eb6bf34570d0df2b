// kelvo-check: reports what the compiler would silently skip, cut or merge
// in the control files named on the command line.
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/check/check.h"

int kelvo::ProgramMain(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::NativeFiles files;
  kelvo::FdSink out(1);
  kelvo::FdSink err(2);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::check::RunKelvoCheck(args, files, out, err);
}
