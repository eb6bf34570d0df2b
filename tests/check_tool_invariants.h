// kelvo-check in memory on control files cut from one input, and what must
// hold for every input.  The fuzzer drives it with random inputs; the tests
// replay the inputs it once broke on.
#pragma once

#include <string>

namespace kelvo::test {

// Checks the control files cut from `input` (as CutControlFiles cuts them)
// in memory and tests the outcome: no file fails; the findings are sorted
// by file in command-line order, line and column, each names its own file,
// a whole-file finding has neither line nor column, and each code is one of
// the codes with its severity; the --json output is well-formed JSON; and
// the check counts as many areas as a compile of the same files makes, and
// reports too-many-areas exactly when the compile stops at the index's
// limit; and --fix does not fail on files it can read, changes only the
// lines a finding names (and puts in END AREA lines), leaves no lone CR
// (and a file taken for no control file at all as it is), and a second
// --fix has nothing left to fix.  Gives "" when all holds,
// else what broke.
//
// For the fuzzer (`fuzzing`), each input takes one of the two dearest
// checks, as bit 1 of its length picks: the --json output's syntax, or the
// compile the areas are counted against; each was a fifth of the work of an
// input.  The suite's replays take both on every input.
//
// `part` picks what is tested: the findings (with the --json output and
// the compile), --fix, or both.  The fuzzers take one part each, so that
// --fix, two checks or more for every input, does not slow the search of
// the findings; the suite's replays take both.
enum class CheckPart { kFindings, kFix, kBoth };
std::string CheckKelvoCheck(const std::string& input, bool fuzzing = false, CheckPart part = CheckPart::kBoth);

}  // namespace kelvo::test
