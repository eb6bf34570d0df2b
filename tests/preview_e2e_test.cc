// The built kelvo's preview and guard: the line about areas a replacing
// compile leaves out, --dry-run (the same compile, nothing written, what
// would change on standard output) and --strict (kelvo-check's checks
// first, no compile when they find something).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

const std::string kBanner = std::string(kBanner1) + "\r\n" + kBanner2 + "\r\n";

// Every file of the directory with its bytes: a run that writes nothing
// leaves it as it found it.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List()) files[name] = ReadFile(dir / name);
  return files;
}

// A block for each name, with a message path so that kelvo-check has
// nothing to say about it.
std::string Blocks(const std::vector<std::string>& names, const std::string& info = "chat") {
  std::vector<std::string> lines;
  for (const std::string& n : names) {
    lines.insert(lines.end(),
                 {"Area " + n, "    MsgInfo " + info, "    Local /bbs/msg/" + n, "    MsgAccess Normal", "End Area"});
  }
  return Ctl(lines);
}

// The board's pair as compiled from msgarea.ctl and echoes.ctl; then the
// sysop compiles again.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "msgarea.ctl", Blocks({"GENERAL", "SYSOP"}));
    WriteFile(dir / "echoes.ctl", Blocks({"FIDONET.SYSOP", "UTILS"}));
    const RunResult r = RunKelvoBinary({"msgarea.ctl", "echoes.ctl", "area"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ScratchDir dir;
};

// The one intended change on a replacing compile: after the count, the
// areas of the old pair that the new one lacks, matched by their keys.
TEST_F(Board, AReplacingCompileNamesTheAreasItLeavesOut) {
  struct Case {
    const char* what;
    std::string echoes;              // echoes.ctl for the second compile; empty: left off
    std::vector<std::string> extra;  // more areas, in extra.ctl
    std::string notice;              // the line after "Processed N areas", or none
  };
  const std::vector<Case> cases = {
      {"a control file left off",
       "",
       {},
       "kelvo: 2 areas of the old pair are not in the new one: FIDONET.SYSOP, UTILS\r\n"},
      {"one area gone",
       Blocks({"FIDONET.SYSOP"}),
       {},
       "kelvo: 1 area of the old pair is not in the new one: UTILS\r\n"},
      // The key is the first ten characters, case aside: the same area.
      {"names alike in their key", Blocks({"fidonet.sysops", "Utils"}), {}, ""},
      {"areas only added", Blocks({"FIDONET.SYSOP", "UTILS"}), {"NEW"}, ""},
  };
  for (const Case& c : cases) {
    // The pair holds the four areas again before each case.
    ASSERT_EQ(RunKelvoBinary({"msgarea.ctl", "echoes.ctl", "area"}, dir.path()).status, 0);
    std::vector<std::string> args = {"msgarea.ctl"};
    if (!c.echoes.empty()) {
      WriteFile(dir / "now.ctl", c.echoes);
      args.push_back("now.ctl");
    }
    if (!c.extra.empty()) {
      WriteFile(dir / "extra.ctl", Blocks(c.extra));
      args.push_back("extra.ctl");
    }
    args.push_back("area");
    const RunResult r = RunKelvoBinary(args, dir.path());
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    const size_t count = r.err.find("Processed ");
    ASSERT_NE(count, std::string::npos) << c.what << r.err;
    const std::string tail = r.err.substr(r.err.find("\r\n", count) + 2);
    EXPECT_EQ(tail, c.notice) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST_F(Board, PastTenNamesTheRestAreCounted) {
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) names.push_back("LOCAL" + std::to_string(10 + i));
  WriteFile(dir / "local.ctl", Blocks(names));
  ASSERT_EQ(RunKelvoBinary({"msgarea.ctl", "local.ctl", "area"}, dir.path()).status, 0);
  const RunResult r = RunKelvoBinary({"msgarea.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.err.find("Processed 2 areas\r\nkelvo: 13 areas of the old pair are not in the new one: LOCAL10, "
                 "LOCAL11, LOCAL12, LOCAL13, LOCAL14, LOCAL15, LOCAL16, LOCAL17, LOCAL18, LOCAL19 and 3 more\r\n"),
      std::string::npos)
      << r.err;
}

// A first compile, and a compile that keeps every area, print what they
// always printed.
TEST(DroppedAreas, NoOldPairOrNoAreaLeftOutChangesNoLine) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Blocks({"ONE", "TWO"}));
  const std::string expected =
      kBanner + "reading a.ctl\r\nsorting index file\r\nWriting output files\r\nProcessed 2 areas\r\n";
  for (int run = 0; run < 2; ++run) {
    const RunResult r = RunKelvoBinary({"a.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected) << "run " << run;
  }
  // What no kelvo wrote is no pair to speak for.
  WriteFile(dir / "area.ndx", "not an index");
  const RunResult r = RunKelvoBinary({"a.ctl", "area"}, dir.path());
  EXPECT_EQ(r.err, expected);
}

// A dry run prints what the compile prints, and what the real compile then
// does matches what it said, byte for byte on the console; nothing is
// written meanwhile.
TEST_F(Board, DryRunSaysWhatTheCompileWouldChangeAndWritesNothing) {
  WriteFile(dir / "msgarea.ctl", Blocks({"GENERAL", "SYSOP", "NEWS"}, "talk"));
  const std::vector<std::string> args = {"msgarea.ctl", "area"};
  const auto before = Snapshot(dir);
  std::vector<std::string> dry_args = {"--dry-run"};
  dry_args.insert(dry_args.end(), args.begin(), args.end());
  const RunResult dry = RunKelvoBinary(dry_args, dir.path());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_EQ(dry.out,
            "- area \"FIDONET.SYSOP\" (area.dat record 0)\n"
            "~ area \"GENERAL\" (area.dat record 1, area.dat record 0)\n"
            "    msginfo       \"chat\" -> \"talk\"\n"
            "+ area \"NEWS\" (area.dat record 1)\n"
            "~ area \"SYSOP\" (area.dat record 2, area.dat record 2)\n"
            "    msginfo       \"chat\" -> \"talk\"\n"
            "- area \"UTILS\" (area.dat record 3)\n"
            "area -> area: 1 added, 2 removed, 2 changed, 0 the same\n");

  const RunResult real = RunKelvoBinary(args, dir.path());
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(dry.err, real.err);
  EXPECT_NE(real.err.find("Processed 3 areas\r\nkelvo: 2 areas of the old pair are not in the new one: "
                          "FIDONET.SYSOP, UTILS\r\n"),
            std::string::npos)
      << real.err;
  // Compiled again, nothing would change.
  const RunResult again = RunKelvoBinary(dry_args, dir.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "area -> area: the same 3 areas\n");
}

TEST(DryRun, WithNoPairYetItSaysThePairWouldBeCreated) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Blocks({"ONE", "TWO", "THREE"}));
  WriteFile(dir / "b.ctl", Ctl({"% nothing yet"}));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--dry-run", "a.ctl", "area"}, "area: no pair yet: it would be created with 3 areas\n"},
      {{"b.ctl", "area", "--dry-run"}, "area: no pair yet: it would be created with 0 areas\n"},
  };
  for (const auto& c : cases) {
    const auto before = Snapshot(dir);
    const RunResult r = RunKelvoBinary(c.args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// A dry run that fails ends as the compile does, with its status and
// report, but leaves no work file: there is nothing of it to look at.
TEST_F(Board, AFailingDryRunEndsAsTheCompileAndLeavesNoWorkFile) {
  const std::vector<std::string> args = {"msgarea.ctl", "missing.ctl", "area"};
  const auto before = Snapshot(dir);
  std::vector<std::string> dry_args = {"--dry-run"};
  dry_args.insert(dry_args.end(), args.begin(), args.end());
  const RunResult dry = RunKelvoBinary(dry_args, dir.path());
  EXPECT_EQ(Snapshot(dir), before);
  const RunResult real = RunKelvoBinary(args, dir.path());
  ASSERT_EQ(real.status, 103) << real.err;
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(dry.out, real.out);  // the run-time error report alone
  // The real run names the work file it leaves; the dry run left none.
  const std::string work_line = "kelvo: the work file is left as ";
  ASSERT_NE(real.err.find(work_line), std::string::npos) << real.err;
  EXPECT_EQ(dry.err, real.err.substr(0, real.err.find(work_line)));
}

// No area found where the pair holds areas: the compile keeps the pair,
// and so there is nothing to show.
TEST_F(Board, ADryRunThatWouldKeepThePairSaysOnlyThat) {
  WriteFile(dir / "empty.ctl", "");
  const auto before = Snapshot(dir);
  const RunResult r = RunKelvoBinary({"--dry-run", "empty.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kelvo: no area found, so 'area.dat' and 'area.ndx' are kept"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(DryRun, APairThatIsNotSoundIsNotCompared) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Blocks({"ONE"}));
  WriteFile(dir / "area.dat", std::string(100, 'x'));
  WriteFile(dir / "area.ndx", "");
  const RunResult r = RunKelvoBinary({"--dry-run", "a.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kelvo: area.dat: size 100 is not a whole number of 1120-byte records"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "area: the pair is not sound (1 fault), so it is not compared; the new pair would hold 1 area\n");
  EXPECT_EQ(ReadFile(dir / "area.dat"), std::string(100, 'x'));
}

#ifndef _WIN32
// A compile waits for the lock on the output's directory; a dry run takes
// none, so it never waits.
TEST_F(Board, ADryRunTakesNoLock) {
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunOptions options;
  options.on_stderr = [](pid_t pid, const std::string& err) {
    if (err.find("waiting for the lock") != std::string::npos) ::kill(pid, SIGKILL);
  };
  const RunResult dry = RunKelvoBinary({"--dry-run", "msgarea.ctl", "area"}, dir.path(), options);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.err.find("lock"), std::string::npos) << dry.err;
  // The test holds the lock indeed: a real compile waits for it.
  const RunResult real = RunKelvoBinary({"msgarea.ctl", "area"}, dir.path(), options);
  EXPECT_EQ(real.status, 128 + SIGKILL);
  ::close(held);
}
#else
KELVO_POSIX_ONLY_F(Board, ADryRunTakesNoLock, "flock(2) on the directory");
#endif

// --strict: kelvo-check's findings, as it prints them, on the console, and
// no compile while there is one.
TEST_F(Board, StrictCompilesOnlyWhatTheChecksPass) {
  WriteFile(dir / "tabbed.ctl", Ctl({"Area TABBED", "\tMsgInfo tabbed", "    Local /bbs/msg/TABBED", "End Area"}));
  const RunResult checked = RunProgram(KELVO_CHECK_BINARY, {"msgarea.ctl", "tabbed.ctl"}, dir.path());
  ASSERT_EQ(checked.status, 1) << checked.out;
  std::string findings;  // kelvo-check's lines with the console's line ends
  size_t found = 0;      // its lines less the summary
  for (const char c : checked.out) {
    findings += c == '\n' ? std::string("\r\n") : std::string(1, c);
    found += c == '\n';
  }
  --found;
  ASSERT_NE(findings.find("[tab-indent]"), std::string::npos) << findings;
  const std::string refused = "kelvo: --strict: the checks found " + std::to_string(found) +
                              (found == 1 ? " problem" : " problems") + ", so nothing is compiled\r\n";

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--strict", "msgarea.ctl", "tabbed.ctl", "area"},
           {"msgarea.ctl", "--dry-run", "tabbed.ctl", "--strict", "area"},
       }) {
    const auto before = Snapshot(dir);
    const RunResult r = RunKelvoBinary(args, dir.path());
    const std::string label = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.err, findings + refused) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(Snapshot(dir), before) << label;
  }

  // Nothing found: the summary, then the compile as without the option.
  const RunResult plain = RunKelvoBinary({"msgarea.ctl", "echoes.ctl", "area"}, dir.path());
  const auto pair = Snapshot(dir);
  const RunResult strict = RunKelvoBinary({"--strict", "msgarea.ctl", "echoes.ctl", "area"}, dir.path());
  EXPECT_EQ(strict.status, 0);
  EXPECT_EQ(strict.err, "2 files checked: 0 warnings, 0 errors\r\n" + plain.err);
  EXPECT_EQ(Snapshot(dir), pair);
  const RunResult both = RunKelvoBinary({"--strict", "--dry-run", "msgarea.ctl", "area"}, dir.path());
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out,
            "- area \"FIDONET.SYSOP\" (area.dat record 0)\n"
            "- area \"UTILS\" (area.dat record 3)\n"
            "area -> area: 0 added, 2 removed, 0 changed, 2 the same\n");
  EXPECT_EQ(Snapshot(dir), pair);
}

// A control file the checks cannot read is a finding like any other.
TEST(Strict, AMissingControlFileIsNotCompiled) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Blocks({"ONE"}));
  const RunResult r = RunKelvoBinary({"--strict", "a.ctl", "gone.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("gone.ctl: error: cannot open: ", 0), 0u) << r.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ctl"});
}

TEST(Usage, TheNewOptionsAreKnownByName) {
  ScratchDir dir;
  const RunResult help = RunKelvoBinary({"--help"}, dir.path());
  EXPECT_EQ(help.out.rfind("usage: kelvo [--dry-run] [--strict] [--] infile [infile..infile] outfile\n", 0), 0u);
  const RunResult slip = RunKelvoBinary({"--dry-rn", "a.ctl", "area"}, dir.path());
  EXPECT_EQ(slip.status, 1);
  EXPECT_EQ(slip.err.rfind("kelvo: unknown option '--dry-rn'; did you mean '--dry-run'?", 0), 0u) << slip.err;
}

}  // namespace
}  // namespace kelvo::test
