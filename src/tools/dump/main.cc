// kelvo-dump: shows, checks and decompiles the board's area files.
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/dump/dump.h"

// Hands the process's arguments, native files and descriptors 1 and 2 to RunKelvoDump and returns
// its exit status.
int kelvo::ProgramMain(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::NativeFiles files;
  kelvo::FdSink out(1);
  kelvo::FdSink err(2);
  // Leaves out argv[0]: with argc 3, args holds argv[1] and argv[2].
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::dump::RunKelvoDump(args, files, out, err);
}
