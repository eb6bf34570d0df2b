// libFuzzer target: kelvo-import in memory on inputs, options and an
// existing control file cut from the input, with what must hold for every
// input checked (see tests/import_invariants.h): no crash, every block written
// compiles, no two written blocks share a key, none merges with an existing
// area, and kelvo-check has nothing to say about them (the compiles and
// kelvo-check on alternate inputs).  A broken invariant aborts with its
// description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "import_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string broken = kelvo::test::CheckImport(input, true);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
