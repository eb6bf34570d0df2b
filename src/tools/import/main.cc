// kelvo-import: writes control-file blocks for the echoes of an echo list,
// a hub's reply and the tosser's configuration.
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/import/import.h"

int main(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::PosixFiles files;
  kelvo::FdSink out(STDOUT_FILENO);
  kelvo::FdSink err(STDERR_FILENO);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::import::RunImportTool(args, files, out, err);
}
