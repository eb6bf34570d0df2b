// libFuzzer target: the whole compile in memory on one to four control
// files cut from the input, with every invariant checked, clean and with a
// failing file operation (see tests/compile_invariants.h).  A broken invariant
// aborts with its description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compile_invariants.h"

namespace {

// FNV-1a: a fixed choice of fault for each input, so a finding replays.
uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input is compiled cleanly; every other one also with one of its
  // file operations failing.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const uint64_t h = Hash(input);
  const std::string broken =
      (h & 1) != 0 ? kelvo::test::CheckCompileWithFault(input, h >> 1) : kelvo::test::CheckCompile(input);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
