// kelvo: compiles the sysop's control files into the board's area data and
// index files.
#include <unistd.h>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "compiler/cli.h"
#include "compiler/driver.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"

namespace {

volatile std::sig_atomic_t user_break = 0;

extern "C" void NoteBreak(int) { user_break = 1; }

// The handling of breaks and device errors, put in place before anything
// else runs.
void WatchForBreak() {
  struct sigaction sa {};
  sa.sa_handler = NoteBreak;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read waiting on a slow pipe or device returns, and the
  // break is acted on at once rather than when the next byte comes.
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A file grown past the size limit and a console nobody reads any more
  // must come back as failed writes, not kill the run half-way: the former
  // latches its code like a full disk, the latter is a console write, which
  // never fails the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of the run may take the number of
  // a closed standard stream.
  kelvo::OpenStandardStreams();
  kelvo::FdSink console(STDERR_FILENO);
  kelvo::FdSink report(STDOUT_FILENO);
  kelvo::KelvoOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> ended = kelvo::ParseKelvoArgs(args, options, report, console)) return *ended;
  WatchForBreak();
  kelvo::PosixFiles files(&user_break);
  kelvo::Runtime rt(files, console, report, ::isatty(STDERR_FILENO) == 1, &user_break);
  return kelvo::RunKelvo(options.files, rt);
}
