// kelvo-check and kelvo-dump as the host starts them: with standard
// descriptors closed, and on inputs that never end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kelvo::test {
namespace {

class ToolsOnTheHost : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "clean.ctl", Ctl({"Area x", "End Area"}));
    WriteFile(dir / "dirty.ctl", Ctl({"Area x", "End Area", "End Area"}));
    ASSERT_EQ(CompileInProcess({"clean.ctl", "good"}, dir.path()).status, 0);
    std::string bad = ReadFile(dir / "good.dat");
    bad[0] = 'B';
    WriteFile(dir / "bad.dat", bad);
    WriteFile(dir / "bad.ndx", ReadFile(dir / "good.ndx"));
  }
  // Runs `command` through the shell in the scratch directory.
  RunResult Shell(const std::string& command) { return RunProgram("/bin/sh", {"-c", command}, dir.path()); }

  ScratchDir dir;
  const std::string check = KELVO_CHECK_BINARY;
  const std::string dump = KELVO_DUMP_BINARY;
};

// Started with descriptors 0, 1 and 2 closed, as schedulers do, each tool
// finishes with the status its findings give: its output goes nowhere, and
// no file it opens takes a standard number.
TEST_F(ToolsOnTheHost, ClosedStandardStreams) {
  struct Case {
    std::string command;
    int status;
  };
  const std::vector<Case> cases = {
      {check + " clean.ctl", 0},
      {check + " --json dirty.ctl", 1},
      {check + " clean.ctl missing.ctl", 2},
      {dump + " --check good", 0},
      {dump + " --ctl good", 0},
      {dump + " --json bad", 1},
      {dump + " missing", 2},
  };
  for (const Case& c : cases) {
    for (const char* closing : {" <&- >&- 2>&-", " >&-", " <&- 2>&-"}) {
      const RunResult r = Shell("exec " + c.command + closing);
      EXPECT_EQ(r.status, c.status) << c.command << closing;
    }
  }
}

}  // namespace
}  // namespace kelvo::test
