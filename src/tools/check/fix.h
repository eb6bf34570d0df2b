// kelvo-check --fix and --diff: the fixes the findings carry, made on the
// control files' bytes, and the check run again on what they give until it
// finds nothing more to fix; each file's change as a unified diff; and the
// compile before and after, compared area by area.
//
// A fix touches only the lines its finding names (and puts in an END AREA
// line where a block was meant to end); every other byte, line ends and
// code-page bytes included, stays as it was.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hostfiles.h"
#include "tools/check/check.h"

namespace kelvo::check {

// One fix made: the line as it stood and as this finding's fix alone
// leaves it, each with its line end (`before` empty for a line put in).
struct FixMade {
  size_t file_index = 0;
  std::string file;
  int line = 0;  // in the file as it stood when the fix was made
  std::string code;
  std::string before, after;
};

struct FixOutcome {
  // Each file's bytes as read and as fixed, by command-line position.
  std::vector<std::string> before, after;
  std::vector<FixMade> fixes;
  size_t findings_fixed = 0;
  // What a check finds in the fixed files, the codes of `disabled` left
  // out; when a file could not be read, what the check of the files as
  // they are found, and nothing is fixed.
  CheckResult remaining;
  // For each line of each fixed file (as the compiler cuts lines), its
  // number in the file as read; 0 for a line a fix put in.
  std::vector<std::vector<int>> origins;
  // The files whose bytes the fixes change, by command-line position (a
  // file named twice, once).
  std::vector<size_t> changed;
  // What the compiles of the first check (the files as read) and of the
  // last (the files as fixed, where anything was fixed) left.
  CompiledAreas compiled_before, compiled_after;
};

// The most rounds of fixing for files of `lines` lines in all: a fix that
// uncovers another finding is fixed in the next round, and each round fixes
// at least one line, so a file whose fixes uncover one another block by
// block (a blank cut from an AREA line, then the END AREA put in before it)
// needs a round for each.  Only a fix that undid another would reach it.
inline size_t MostFixRounds(size_t lines) { return 16 + 2 * lines; }

// Checks the files and fixes what the findings (other than those with the
// codes of `disabled`) say how to fix, in memory: nothing is written.
FixOutcome FixFiles(const std::vector<std::string>& files, HostFiles& disk, const std::set<std::string>& disabled);

// The change from `before` to `after` of the file `name` as a unified diff
// ("--- a/NAME", "+++ b/NAME", three lines of context), its lines cut at
// LF as diff and patch cut them; empty when the two are the same.
std::string UnifiedDiff(const std::string& name, std::string_view before, std::string_view after);

// What the fixes change in the compile of the files, the two compiled in
// memory: "the compile is unchanged" or "the compile now differs in 2
// areas: GENERAL (msginfo), LOCAL (added)".
std::string CompileChange(const std::vector<std::string>& files, const std::vector<std::string>& before,
                          const std::vector<std::string>& after);
// The same for what FixFiles made of `files`, from the compiles its checks
// ran where they tell it.
std::string CompileChange(const std::vector<std::string>& files, const FixOutcome& fixed);

// The fast routines of --fix beside the plain ones they stand for, their
// oracles, for the tests to compare on many inputs.
//
// The diff of UnifiedDiff made the plain way: each line compared with its
// counterpart, the lines found a byte at a time.
std::string PlainUnifiedDiff(const std::string& name, std::string_view before, std::string_view after);
// The file cut into lines as FixFiles cuts it: each line's text and end,
// in turn, then what follows a Ctrl-Z.  Plain: a byte at a time.
std::vector<std::string_view> CutLines(std::string_view bytes);
std::vector<std::string_view> PlainCutLines(std::string_view bytes);
// What CompileChange says of two checks' work-file records: compared in
// place, or (plain) through a map of each area's record by its name.
// False where either has no record or two records of one share a name.
bool RecordsChange(std::string_view was, std::string_view now, std::string& text);
bool PlainRecordsChange(const std::string& was, const std::string& now, std::string& text);

}  // namespace kelvo::check
