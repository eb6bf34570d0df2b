/*
 * Compiles a control file with a single area in-process and checks that the run succeeds and both
 * output files have the expected sizes.
 */
#include <gtest/gtest.h>

#include "test_util.h"

namespace kelvo::test {
namespace {

TEST(Smoke, CompilesOneArea) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area echo", "End Area"}));
  const auto r = CompileInProcess({"a.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.console << r.report;
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 1120u);
  EXPECT_EQ(ReadFile(dir / "out.ndx").size(), 14u);
}

}  // namespace
}  // namespace kelvo::test
