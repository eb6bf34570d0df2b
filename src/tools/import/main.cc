// kelvo-import: writes control-file blocks for the echoes of an echo list,
// a hub's reply and the tosser's configuration.
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/import/import.h"

int kelvo::ProgramMain(int argc, char** argv) {
  kelvo::OpenStandardStreams();
  kelvo::NativeFiles files;
  kelvo::FdSink out(1);
  kelvo::FdSink err(2);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::import::RunKelvoImport(args, files, out, err);
}
