// kelvo-check: shows what the compiler silently skips, cuts or merges.
//
// The control files are compiled by the compiler's own driver, reader and
// parser, with the work file and the outputs kept in memory; a listener on
// the parser's hook turns what the parser does into findings, each with a
// stable short code, placed at the file, line and column it concerns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"
#include "runtime/storage.h"
#include "tools/check/findings.h"

namespace kelvo::check {

// A change to one line of a control file that makes it say what its
// finding says was meant.  Edits of kind kText take `erase` bytes at byte
// `at` of the line's text and put `insert` there; kLineEnd gives the line
// the end `insert` in place of its own; kLineAfter puts `insert` after the
// line as a line of its own, ended as the file ends its lines.
struct LineEdit {
  enum class Kind { kText, kLineEnd, kLineAfter };
  Kind kind = Kind::kText;
  size_t file_index = 0;  // position of the file on the command line
  int line = 0;           // 1-based
  size_t at = 0;
  size_t erase = 0;
  std::string insert;
  bool operator==(const LineEdit&) const = default;
};

struct Finding {
  size_t file_index = 0;  // position of the file on the command line
  std::string file;
  int line = 0;    // 1-based; 0 when the finding concerns the whole file
  int column = 0;  // 1-based byte column; 0 with line 0
  Severity severity = Severity::kWarning;
  std::string code;  // the name of its `Code` in the finding table
  std::string message;
  // What --fix does for it; empty where a person must choose.
  std::vector<LineEdit> edits;
};

struct CheckResult {
  std::vector<Finding> findings;  // sorted by file, line and column
  size_t files = 0;               // control files named
  size_t areas = 0;               // distinct areas the compile made
  bool io_error = false;          // a control file could not be opened or read
};

// The most a check holds, in all: the bytes of control text it reads and
// the findings it keeps.  Input that would take more (an endless device, a
// runaway file) stops the check there, as a file that cannot be read does.
inline constexpr int64_t kHoldLimit = int64_t{1} << 30;

// What the compile a check runs left: the records it compiled, one for
// each area, in the order the areas were first named, shared with the
// compile rather than copied.  A check writes no area file, but --fix
// compares the compiles before and after from these rather than compile
// the files twice more.
struct CompiledAreas {
  bool known = false;   // the compile ran as a compile of its own would run
  bool failed = true;   // it stopped at the index's limit
  SharedImage records;  // none where the compile stopped
  std::string_view Records() const {
    return records == nullptr ? std::string_view() : std::string_view(records->data(), records->size());
  }
};

// Checks the control files, read from `disk` in the order given, as one
// compile would read them, holding at most `hold_limit` bytes.  Nothing is
// written to `disk`.  Where `compiled` is given, it gets what the compile
// left.
CheckResult CheckFiles(const std::vector<std::string>& files, HostFiles& disk, int64_t hold_limit = kHoldLimit,
                       CompiledAreas* compiled = nullptr);

// `r` without the findings of the codes `disabled` (--disable).
CheckResult WithoutDisabled(CheckResult r, const std::set<std::string>& disabled);

// The forms the findings are reported in are in tools/check/formats.h.

// The program: `args` without the program's name.  Normal output goes to
// `out`, usage errors to `err`.  Returns one of the exit statuses below.
int RunKelvoCheck(const std::vector<std::string>& args, HostFiles& disk, ByteSink& out, ByteSink& err);

// kelvo-check's exit statuses.
inline constexpr int kExitClean = 0;     // nothing found
inline constexpr int kExitFindings = 1;  // findings reported
inline constexpr int kExitUsage = 2;     // a command line kelvo-check does not take
// A control file that could not be read, more than a check holds, or
// output that could not be written.
inline constexpr int kExitFailed = 2;

}  // namespace kelvo::check
