// kelvo: compiles the sysop's control files into the board's area data and
// index files.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/usage.h"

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

constexpr const char* kHelp =
    "usage: kelvo [--] infile [infile..infile] outfile\n"
    "Compiles the control files, in the order given, into outfile.dat and outfile.ndx.\n"
    "After \"--\" every word is a file name, also one that begins with \"-\".\n"
    "See kelvo(1), kelvo-ctl(5) and kelvo-area(5).\n";

// Reads the command line into `files`.  Options come before "--"; after
// it, and for a word that is no option ("-" alone included), every word is
// a file name.  Where the program ends at once (help, version, a usage
// error) it says so and gives the exit status.
std::optional<int> ParseArgs(int argc, char** argv, std::vector<std::string>& files) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options && word == "--") {
      options = false;
    } else if (options && (word == "--help" || word == "-h")) {
      std::fputs(kHelp, stdout);
      return kelvo::kExitDone;
    } else if (options && word == "--version") {
      std::printf("kelvo %s\n", KELVO_VERSION);
      return kelvo::kExitDone;
    } else if (options && word.size() > 1 && word[0] == '-') {
      const std::string problem =
          kelvo::UnknownOption(word, {"--help", "--version"}) + " (a file of that name goes after \"--\")";
      std::fputs(kelvo::UsageError("kelvo", problem).c_str(), stderr);
      return kelvo::kExitUsage;
    } else {
      files.push_back(word);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of the run may take the number of
  // a closed standard stream.
  kelvo::OpenStandardStreams();
  std::vector<std::string> args;
  if (const std::optional<int> ended = ParseArgs(argc, argv, args)) return *ended;
  WatchForBreak();
  kelvo::PosixFiles files(&user_break);
  kelvo::FdSink console(STDERR_FILENO);
  kelvo::FdSink report(STDOUT_FILENO);
  kelvo::Runtime rt(files, console, report, ::isatty(STDERR_FILENO) == 1, &user_break);
  return kelvo::RunKelvo(args, rt);
}
