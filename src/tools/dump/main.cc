// kelvo-dump: shows, checks and decompiles the board's area files.
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/dump/dump.h"

int main(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::PosixFiles files;
  kelvo::FdSink out(STDOUT_FILENO);
  kelvo::FdSink err(STDERR_FILENO);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::dump::RunDump(args, files, out, err);
}
