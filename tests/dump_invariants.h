// kelvo-dump in memory on a pair cut from one byte string, and the check
// of what must hold for every pair: the fuzzer drives it with random bytes,
// the tests replay the inputs it was seeded with and those it broke on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvo::test {

// The input: a byte of options, three bytes giving the index file's length
// (little-endian; cut to what is there), the index file's bytes, then the
// data file's bytes.  Options: bit 0, show the index alone; bit 1, the data
// file alone (both or neither: the pair); bits 2 and 3, the view: the
// table, the JSON, the detailed view of the first areas with a lookup by
// name, or a diff with itself and with one area taken out.
std::string DumpInput(const std::string& dat, const std::string& ndx, uint8_t options = 0);

// Checks, reusing its files in memory and its buffers from one input to the
// next: the validator, the view and the decompiler finish on any pair; a
// diff of the pair with itself finds nothing, and with one area taken out
// (when no two records share a key) only that one; when `kelvo-dump --ctl`
// on the pair exits 0 (the pair is sound and the text says all of it), the
// compiler turns that text into the same two files, byte for byte, and the
// diff of the two pairs finds nothing.
//
// A checker made for the fuzzer (`fuzzing`) runs the decompiler on a pair
// that is not sound only for an input whose length has bit 3 set: that
// run checks no more than that it finishes, and on every input it cost as
// much as the rest of the check.  The length picks rather than an options
// bit: about half of the kept corpus has that bit of its length set, while
// its seeds use only the four options bits above.  The suite's replays take
// every step on every input.
class DumpChecker {
 public:
  explicit DumpChecker(bool fuzzing = false);
  ~DumpChecker();
  DumpChecker(const DumpChecker&) = delete;
  DumpChecker& operator=(const DumpChecker&) = delete;

  // "" when all holds, else what broke.
  std::string Check(const uint8_t* data, size_t size);
  std::string Check(const std::string& input) {
    return Check(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  // Inputs whose --ctl text was compiled back, so far.
  int64_t recompiled() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

}  // namespace kelvo::test
