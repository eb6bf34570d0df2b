// The run driver: the banner, the command line, the work file, each
// control file in turn through the parser, then the sort and the writer.
#pragma once

#include <string>
#include <vector>

#include "compiler/events.h"
#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"

namespace kelvo {

inline constexpr const char* kBanner1 = "Kelvaron program. v.03 Generates a HUGE Maximus V2.x Area.Dat/Ndx file";
inline constexpr const char* kBanner2 = "Kelvo area compiler, by the Kelvo developers; free to use and to share.";

// The output base name for the last command-line word: the word cut
// before the first "." of its last path component.
std::string OutputBaseName(const std::string& word);

// Why the output word `word` cannot be taken, as the line that refuses it
// says after "kelvo: ":
// a word that names a directory or leaves no name, an existing file other
// than the pair, or one whose cut drops more than one final ".dat" or
// ".ndx" would write files the sysop did not name.  Empty when it can.
std::string OutputWordProblem(HostFiles& files, const std::string& word);

// kelvo's exit statuses: these, or the code of the run-time error that
// ended the run (its report says which).
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;   // a command line kelvo does not take
inline constexpr int kExitNoArea = 1;  // no area found: the board's pair is kept

// How a compile ended: its exit status, and for a run that failed why, as
// the console line that said so tells it without "kelvo: " ("a.ctl:3: too
// many areas: ..."); empty where no line says (a command line kelvo does
// not take, a break).  A tool that runs the compile reads it here.
struct CompileOutcome {
  int status = kExitDone;
  std::string failure;
};

// Runs a whole compile for the command-line words `args` (without the
// program's name).  The run-time error report goes to the runtime's report
// sink, the console lines to its console.
CompileOutcome RunCompile(const std::vector<std::string>& args, Runtime& rt, ParseEvents* events = nullptr);
// The same, for its exit status alone.
inline int RunKelvo(const std::vector<std::string>& args, Runtime& rt, ParseEvents* events = nullptr) {
  return RunCompile(args, rt, events).status;
}

}  // namespace kelvo
