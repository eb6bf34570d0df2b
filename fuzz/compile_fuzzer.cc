// libFuzzer target: the whole compile in memory on one to four control
// files cut from the input, with every invariant checked, clean and with a
// failing file operation (see tests/compile_invariants.h).  A broken invariant
// aborts with its description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compile_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = kelvo::test::CheckCompileAsFuzzed(std::string(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
