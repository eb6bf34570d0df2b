// kelvo's command line: the words read into what the compile is asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kelvo {

// What the command line asks for.
struct KelvoOptions {
  std::vector<std::string> files;  // the control files in reading order, then the output name
  bool dry_run = false;            // compile in memory and show what would change in the pair
  bool strict = false;             // compile only when kelvo-check's checks find nothing
};

// Reads `args` (without the program's name) into `options`.  Where the
// program ends at once (help, version, a usage error) it says so, the help
// and version on `out`, the usage error on `err`, and gives the exit status.
std::optional<int> ParseKelvoArgs(const std::vector<std::string>& args, KelvoOptions& options, ByteSink& out,
                                  ByteSink& err);

}  // namespace kelvo
