// A whole compile in memory on control files cut from one input, and the
// check of what must hold for every input.  The fuzzer drives it with
// random inputs; the tests replay the inputs it once broke on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

// The byte the input is cut at into control files (at most four: after the
// third cut the rest stays in the fourth file).
inline constexpr char kControlFileCut = 0x1E;

std::vector<std::string> CutControlFiles(const std::string& input);

// Compiles the control files cut from `input` into "out" in memory and
// checks the outcome: the data file and the index agree in size and count
// (at most 10000 areas), entry k points at record k, every record starts
// with "ADAT" and 1120 and has zero fill bytes, the keys are written in
// sort order and each agrees with its record's name, the count line tells
// the number, every file is closed, and nothing but the two outputs is
// left beside the control files.  Gives "" when all holds, else what broke.
std::string CheckCompile(const std::string& input);

// Compiles the same files twice over the board's old outputs: once cleanly,
// counting the file operations, then with one of them failing, the
// operation and the kind of failure picked by `choice`.  Checks that the
// failed run ends with its report and status, leaves the old outputs (the
// new ones when only the directory's sync after the renames failed) and
// no temporary file; and that a run that rightly passes over the fault
// writes what the clean run wrote.  A clean run that finds no area must
// keep the old outputs, write nothing and exit 1; no fault follows it.
std::string CheckCompileWithFault(const std::string& input, uint64_t choice);

// What the fuzzer checks for `input`: every input compiled cleanly, every
// other one (by a hash of its bytes, so that a finding replays) with one
// of its file operations failing, the hash picking which.
std::string CheckCompileAsFuzzed(const std::string& input);

}  // namespace kelvo::test
