// kelvo-dump: shows, checks and decompiles the board's area files.
#include <iostream>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/stdfds.h"
#include "tools/dump/dump.h"

// Hands the arguments after the program's name to RunDump, then flushes standard output before
// testing it, so that a failed write replaces RunDump's status with 2.
int kelvo::ProgramMain(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::NativeFiles files;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = kelvo::dump::RunDump(args, files, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? status : kelvo::dump::kExitUsage;
}
