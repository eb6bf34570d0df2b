// libFuzzer target: kelvo-check in memory on one to four control files cut
// from the input, with what must hold for every input checked (see
// tests/check_tool_invariants.h): no crash, findings sorted by file, line and
// column, --json output that is JSON, and as many areas as the compiler
// makes of the same files, the last two on alternate inputs.  Built with
// KELVO_CHECK_PART=kFix, it is the target of --fix instead: --fix that does not
// fail, changes only lines with findings, leaves no lone CR and reaches a
// fixed point, on every input.  A broken invariant aborts with its
// description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check_tool_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One buffer for every input's bytes.
  static std::string input;
  input.assign(reinterpret_cast<const char*>(data), size);
  // kFindings or kFix, as the target's build names it.
  constexpr auto kPart = kelvo::test::CheckPart::KELVO_CHECK_PART;
  const std::string broken = kelvo::test::CheckKelvoCheck(input, true, kPart);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
