// libFuzzer target: kelvo-dump in memory on a pair cut from the input, with
// what must hold for every pair checked (see tests/dump_invariants.h): no crash
// in the validator, the views, the diff or the decompiler, and a --ctl text
// that claims success compiles back to the same two files.  A broken
// invariant aborts with its description.  The files in memory and the
// buffers are kept from one input to the next, and the decompiler runs on a
// pair that is not sound for about half of the inputs, as their lengths
// pick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dump_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kelvo::test::DumpChecker checker(true);
  const std::string broken = checker.Check(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
