// kelvo: compiles the sysop's control files into the board's area data and
// index files.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "runtime/host.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/stdfds.h"
#include "tools/usage.h"

namespace {

volatile std::sig_atomic_t user_break = 0;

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

int kelvo::ProgramMain(int argc, char** argv) {
  // Before any file is opened: no file of the run may take the number of
  // a closed standard stream.
  kelvo::OpenStandardStreams();
  std::vector<std::string> args;
  if (const std::optional<int> ended = ParseArgs(argc, argv, args)) return *ended;
  kelvo::WatchForBreak(user_break);
  kelvo::NativeFiles files(&user_break);
  kelvo::FdSink console(2);
  kelvo::FdSink report(1);
  kelvo::Runtime rt(files, console, report, kelvo::IsTerminal(2), &user_break);
  return kelvo::RunKelvo(args, rt);
}
