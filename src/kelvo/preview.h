// kelvo's preview and guard: --dry-run compiles in memory and shows what
// the compile would change in the board's pair, as kelvo-dump --diff shows
// it; --strict runs kelvo-check's checks on the control files first.  The
// compiler library knows neither tool: the kelvo program, which links all
// three, puts them together here.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/cli.h"
#include "runtime/hostfiles.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"

namespace kelvo::preview {

// --strict found something: nothing is compiled.
inline constexpr int kExitFindings = 1;

// The disk as it stands, for reading; whatever a run creates, writes,
// renames or removes stays in memory, with no lock and no sync.  What the
// driver asks before it writes (does the output word name a file, does the
// board's pair hold areas, is a work file there) is answered by the disk,
// so that the run says and decides what a real one would.
class DryRunFiles : public MemFiles {
 public:
  explicit DryRunFiles(HostFiles& disk) : MemFiles(&disk), disk_(disk) {}
  int64_t RegularSize(const std::string& path) override { return disk_.RegularSize(path); }

 private:
  HostFiles& disk_;
};

// kelvo-check's checks on the control files of the compile's words `args`
// (the output word left out), read from `disk`.  The findings and the
// summary go to `console` as kelvo-check prints them; true when there are
// none.
bool CheckedClean(const std::vector<std::string>& args, HostFiles& disk, ByteSink& console);

// What a compile into `outname` that wrote its pair to `memory` would change
// in the pair on `disk`: kelvo-dump --diff's text, or a line that the pair
// would be created.  A pair on the disk that cannot be read or is not sound
// is not compared: its faults go to `console`.
std::string DryRunReport(const std::string& outname, HostFiles& disk, HostFiles& memory, ByteSink& console);

// The kelvo program once its command line is read: the checks, the compile
// and the preview as `options` ask.  The console is standard error, the
// report (the run-time error report, and the preview) standard output.
int RunKelvoProgram(const KelvoOptions& options, HostFiles& disk, ByteSink& console, ByteSink& report, bool terminal,
                    const volatile std::sig_atomic_t* user_break);

// kelvo's exit status once it is done with `status`: where a write to the
// report (the help, the version, the preview, the run-time error report)
// was lost, the console says so in the line every program gives for it,
// and a run that had not failed already fails as a lost write does, with
// the disk write error's code.
int StatusAfterReport(int status, const ByteSink& report, ByteSink& console);

}  // namespace kelvo::preview
