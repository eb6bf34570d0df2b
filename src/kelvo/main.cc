// kelvo: compiles the sysop's control files into the board's area data and
// index files.
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "compiler/cli.h"
#include "kelvo/preview.h"
#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"

namespace {

volatile std::sig_atomic_t user_break = 0;

}  // namespace

int kelvo::ProgramMain(int argc, char** argv) {
  // Before any file is opened: no file of the run may take the number of
  // a closed standard stream.
  kelvo::OpenStandardStreams();
  kelvo::FdSink console(2);
  kelvo::FdSink report(1);
  kelvo::KelvoOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> ended = kelvo::ParseKelvoArgs(args, options, report, console)) {
    return kelvo::preview::StatusAfterReport(*ended, report, console);
  }
  kelvo::WatchForBreak(user_break);
  kelvo::NativeFiles files(&user_break);
  const int status =
      kelvo::preview::RunKelvoProgram(options, files, console, report, kelvo::IsTerminal(2), &user_break);
  return kelvo::preview::StatusAfterReport(status, report, console);
}
