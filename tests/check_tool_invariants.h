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
// limit.  Gives "" when all holds, else what broke.
std::string CheckKelvoCheck(const std::string& input);

}  // namespace kelvo::test
