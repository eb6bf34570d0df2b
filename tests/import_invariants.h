// kelvo-import run in memory on inputs cut from one byte string, and the
// check of what must hold for every input: the fuzzer drives it with random
// inputs, the tests with awkward ones.
#pragma once

#include <string>
#include <vector>

namespace kelvo::test {

// The input's first byte picks the options (bit 0 --sort, bit 1 --type msg,
// bit 2 a path template with {tag}, bit 3 --access Sysop/AB); the rest is
// cut at kControlFileCut into at most four files.  With two or more, the
// last is an existing control file (--existing), the others the inputs.
std::vector<std::string> ImportArgs(const std::string& input);

// Runs kelvo-import on the input in memory and checks: it exits 0 or 1
// and its standard output is the blocks (or it exits 2, writing nothing,
// for an input that is no text or is a control file); every line of them ends in CR LF,
// is at most 255 bytes long and holds no control character but a TAB; the
// compiler, given the existing file and then the blocks, makes exactly one
// new area for every AREA line written (no two written blocks share a key,
// none shares one with an existing area, nor its key in the index);
// kelvo-check finds nothing at all in the written blocks, a key-merge above
// all (but that an empty file gives no area; what the existing file does
// to itself is its own).  "" when all holds, else what broke.
//
// For the fuzzer (`fuzzing`), each input takes one of the two dearest
// checks of the written blocks, as its length's lowest bit picks (an
// options bit would be clear in all but one input of the kept corpus): the
// two compiles that count their areas and keys, or kelvo-check's; together
// they were half of the work of an input.  An input that writes nothing
// takes neither.  The suite takes both on every input.
std::string CheckImport(const std::string& input, bool fuzzing = false);

}  // namespace kelvo::test
