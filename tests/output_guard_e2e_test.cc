// The built programs guarding the board's pair against slips: a compile
// that finds no area, an output word that is not what the sysop meant, the
// work file a stopped run leaves, and kelvo-dump asked to compare a pair
// with itself.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "compile_invariants.h"
#include "compiler/driver.h"
#include "runtime/host.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

const std::string kBanner = std::string(kBanner1) + "\r\n" + kBanner2 + "\r\n";
constexpr const char* kWork = "temp$$$.$$$";
const std::string kOldDat = "yesterday's area data";
const std::string kOldNdx = "yesterday's area index";
const std::string kKept =
    "kelvo: no area found, so 'area.dat' and 'area.ndx' are kept as they were (to write an empty pair, "
    "remove them first)\r\n";

// Bytes no control file holds: every byte value in turn, NULs, CRs and a
// Ctrl-Z among them, but never an AREA line.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

// What a sysop gives by mistake: files that hold no area block.
struct NoAreaInput {
  const char* name;
  std::string bytes;
};
const std::vector<NoAreaInput> kNoAreaInputs = {
    {"fidonet.na", "FIDONET.SYSOP  Sysops' chat\nFIDONET.GENERAL  General talk\n"},
    {"binary.bin", BinaryBytes()},
    {"comments.ctl", Ctl({"% nothing here yet", "MsgInfo without an area", "End Area"})},
    {"empty.ctl", ""},
};

// The pair as it stands before the run.
struct PairBefore {
  const char* name;
  bool kept;  // the run keeps it: exit 1, nothing written
  void (*make)(const ScratchDir&);
};
const std::vector<PairBefore> kPairs = {
    {"a pair with areas", true,
     [](const ScratchDir& d) {
       WriteFile(d / "area.dat", kOldDat);
       WriteFile(d / "area.ndx", kOldNdx);
     }},
    // The data file alone decides; the board cannot run without it.
    {"a data file without its index", true, [](const ScratchDir& d) { WriteFile(d / "area.dat", kOldDat); }},
#ifndef _WIN32  // symbolic links
    {"links to a pair with areas", true,
     [](const ScratchDir& d) {
       std::filesystem::create_directory(d / "real");
       WriteFile(d / "real/area.dat", kOldDat);
       WriteFile(d / "real/area.ndx", kOldNdx);
       ASSERT_EQ(::symlink("real/area.dat", (d / "area.dat").c_str()), 0);
       ASSERT_EQ(::symlink("real/area.ndx", (d / "area.ndx").c_str()), 0);
     }},
#endif
    {"an empty pair", false,
     [](const ScratchDir& d) {
       WriteFile(d / "area.dat", "");
       WriteFile(d / "area.ndx", "");
     }},
    {"an index without its data file", false, [](const ScratchDir& d) { WriteFile(d / "area.ndx", kOldNdx); }},
    {"no pair", false, [](const ScratchDir&) {}},
};

TEST(NoArea, ANonEmptyPairIsKeptAndAnyOtherGetsTheEmptyPair) {
  for (const PairBefore& pair : kPairs) {
    for (const NoAreaInput& input : kNoAreaInputs) {
      SCOPED_TRACE(std::string(pair.name) + ", " + input.name);
      ScratchDir dir;
      WriteFile(dir / input.name, input.bytes);
      pair.make(dir);
      const std::vector<std::string> before = dir.List();
      const RunResult r = RunKelvoBinary({input.name, "area"}, dir.path());
      EXPECT_EQ(r.out, "");  // no run-time error report
      const std::string reading = kBanner + "reading " + input.name + "\r\nsorting index file\r\n";
      if (pair.kept) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, reading + kKept);
        // Nothing created, nothing replaced: no work file, no temporaries,
        // and what was there holds what it held.
        EXPECT_EQ(dir.List(), before);
        EXPECT_EQ(ReadFile(dir / "area.dat"), kOldDat);
        if (Exists(dir / "area.ndx")) {
          EXPECT_EQ(ReadFile(dir / "area.ndx"), kOldNdx);
        }
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, reading + "Writing output files\r\nProcessed 0 areas\r\n");
        EXPECT_EQ(ReadFile(dir / "area.dat"), "");
        EXPECT_EQ(ReadFile(dir / "area.ndx"), "");
        EXPECT_FALSE(Exists(dir / kWork));
      }
    }
  }
}

// Areas found in any control file put the new pair in place as ever; and
// a sysop who removes the old pair gets the empty one.
TEST(NoArea, AreasReplaceThePairAndRemovingItAllowsTheEmptyOne) {
  ScratchDir dir;
  WriteFile(dir / "fidonet.na", kNoAreaInputs[0].bytes);
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "area.dat", kOldDat);
  WriteFile(dir / "area.ndx", kOldNdx);
  RunResult r = RunKelvoBinary({"fidonet.na", "a.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "area.dat").size(), 1120u);
  ASSERT_EQ(std::remove((dir / "area.dat").c_str()), 0);
  ASSERT_EQ(std::remove((dir / "area.ndx").c_str()), 0);
  r = RunKelvoBinary({"fidonet.na", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "area.dat"), "");
  EXPECT_EQ(ReadFile(dir / "area.ndx"), "");
}

// A run that fails and found no area keeps its failure's status and report.
TEST(NoArea, AFailedRunKeepsItsOwnStatusAndReport) {
  ScratchDir dir;
  WriteFile(dir / "area.dat", kOldDat);
  WriteFile(dir / "area.ndx", kOldNdx);
  const RunResult r = RunKelvoBinary({"missing.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 103);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)"))) << r.out;
  EXPECT_EQ(r.err, kBanner + "kelvo: cannot open 'missing.ctl': No such file or directory\r\n");
  EXPECT_EQ(ReadFile(dir / "area.dat"), kOldDat);
}

// The fuzzer's check of a compile over a board with areas, given inputs
// with none: the run keeps the pair, whatever operation it is asked to fail.
TEST(NoArea, TheFuzzersCheckHoldsWithNoArea) {
  for (const std::string& input : {std::string(), std::string("% no area here\r\n"), BinaryBytes()}) {
    EXPECT_EQ(CheckCompile(input), "");
    for (uint64_t choice : {0, 1, 2, 3, 5, 8}) EXPECT_EQ(CheckCompileWithFault(input, choice), "") << choice;
  }
}

// The board as a trial compile or a slip meets it: control files, a file
// of the sysop's, directories and the live pair.
void MakeBoard(const ScratchDir& dir) {
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "sub.v2");
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "b.ctl", Ctl({"Area two", "End Area"}));
  WriteFile(dir / "notes", "not an output");
  WriteFile(dir / "area.dat", kOldDat);
  WriteFile(dir / "area.ndx", kOldNdx);
}

TEST(OutputWord, ACutThatMeansThePairIsTold) {
  const std::string cut = "kelvo: the output name '";
  struct Case {
    std::string word;
    std::string notice;  // the line after the banner, or empty
    std::string dat;     // the data file written
  };
  const std::vector<Case> cases = {
      {"area", "", "area.dat"},
      {"sub.v2/area", "", "sub.v2/area.dat"},
      {"sub/new", "", "sub/new.dat"},
      // The live pair's own names, in any case, still mean the pair.
      {"area.dat", cut + "area.dat' is cut at its first \".\": the run writes 'area.dat' and 'area.ndx'", "area.dat"},
      {"area.NDX", cut + "area.NDX' is cut at its first \".\": the run writes 'area.dat' and 'area.ndx'", "area.dat"},
      {"sub.v2/new.Dat",
       cut + "sub.v2/new.Dat' is cut at its first \".\": the run writes 'sub.v2/new.dat' and "
             "'sub.v2/new.ndx'",
       "sub.v2/new.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ScratchDir dir;
    MakeBoard(dir);
    const RunResult r = RunKelvoBinary({"a.ctl", c.word}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kBanner + (c.notice.empty() ? "" : c.notice + "\r\n") +
                         "reading a.ctl\r\nsorting index file\r\nWriting output files\r\nProcessed 1 areas\r\n");
    EXPECT_EQ(ReadFile(dir / c.dat).size(), 1120u);
  }
}

// A word that would write files the sysop did not name is refused before
// anything is read or written: the banner, one line, status 1, and the
// directory as it was, the live pair and the control files untouched.
TEST(OutputWord, AWordForTheWrongFilesIsRefused) {
  const std::string name = "kelvo: the output name '";
  const std::string sep(1, kPathSeparator);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      // A trial compile that would replace the live pair.
      {{"a.ctl", "area.new"},
       name + "area.new' is cut at its first \".\": it would write 'area.dat' and 'area.ndx'; to write those, give "
              "'area', and for a pair of its own a name without \".\", such as 'area-new'"},
      {{"a.ctl", "sub.v2/my.area.x"},
       name + "sub.v2/my.area.x' is cut at its first \".\": it would write 'sub.v2/my.dat' and 'sub.v2/my.ndx'; to "
              "write those, give 'sub.v2/my', and for a pair of its own a name without \".\", such as "
              "'sub.v2/my-area-x'"},
      // A suffix before the pair's own is dropped with it.
      {{"a.ctl", "area.old.dat"},
       name + "area.old.dat' is cut at its first \".\": it would write 'area.dat' and 'area.ndx'; to write those, "
              "give 'area', and for a pair of its own a name without \".\", such as 'area-old-dat'"},
      // The output name forgotten: the last control file is no output.
      {{"a.ctl", "b.ctl"},
       name + "b.ctl' is an existing file, which kelvo does not read: it would write 'b.dat' and 'b.ndx'; give the "
              "output name as the last word (to write 'b.dat' and 'b.ndx', give 'b')"},
      {{"a.ctl", "b.ctl", "a.ctl"},
       name + "a.ctl' is an existing file, which kelvo does not read: it would write 'a.dat' and 'a.ndx'; give the "
              "output name as the last word (to write 'a.dat' and 'a.ndx', give 'a')"},
      // Without a cut too; its ".dat" form still names the pair.
      {{"a.ctl", "notes"},
       name + "notes' is an existing file, which kelvo does not read: it would write 'notes.dat' and 'notes.ndx'; "
              "give the output name as the last word (to write 'notes.dat' and 'notes.ndx', give 'notes.dat')"},
      // Directories, and words that leave no name: hidden ".dat" and ".ndx".
      {{"a.ctl", "sub/"},
       name + "sub/' is a directory: it would write 'sub/.dat' and 'sub/.ndx'; to write the pair in it, give "
              "'sub/area'"},
      {{"a.ctl", "sub"},
       name + "sub' is a directory: it would write 'sub.dat' and 'sub.ndx'; to write the pair in it, give 'sub" + sep +
           "area'"},
      {{"a.ctl", "sub.v2"},
       name + "sub.v2' is a directory: it would write 'sub.dat' and 'sub.ndx'; to write the pair in it, give 'sub.v2" +
           sep + "area'"},
      {{"a.ctl", ".."},
       name + "..' is a directory: it would write '.dat' and '.ndx'; to write the pair in it, give '.." + sep +
           "area'"},
      {{"a.ctl", ".x"},
       name + ".x' leaves the pair no name: it would write '.dat' and '.ndx'; give a name, such as 'area'"},
      {{"a.ctl", "sub/.dat"},
       name + "sub/.dat' leaves the pair no name: it would write 'sub/.dat' and 'sub/.ndx'; give a name, such as "
              "'sub/area'"},
      {{"a.ctl", ""},
       name + "' leaves the pair no name: it would write '.dat' and '.ndx'; give a name, such as 'area'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScratchDir dir;
    MakeBoard(dir);
    const std::vector<std::string> before = dir.List();
    const RunResult r = RunKelvoBinary(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kBanner + c.line + "\r\n");
    EXPECT_EQ(dir.List(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub.v2"));
    EXPECT_EQ(ReadFile(dir / "area.dat"), kOldDat);
    EXPECT_EQ(ReadFile(dir / "area.ndx"), kOldNdx);
    EXPECT_EQ(ReadFile(dir / "b.ctl"), Ctl({"Area two", "End Area"}));
    EXPECT_EQ(ReadFile(dir / "notes"), "not an output");
  }
}

#ifndef _WIN32  // names that differ in case only
// Where the board's pair is AREA.DAT and AREA.NDX, "AREA.NDX" would write
// AREA.dat and AREA.ndx beside them: refused, as any other file is.
TEST(OutputWord, AnUpperCasePairIsNoOutput) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "AREA.DAT", kOldDat);
  WriteFile(dir / "AREA.NDX", kOldNdx);
  const RunResult r = RunKelvoBinary({"a.ctl", "AREA.NDX"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "kelvo: the output name 'AREA.NDX' is an existing file, which kelvo does not read: it would "
                       "write 'AREA.dat' and 'AREA.ndx'; give the output name as the last word (to write 'AREA.dat' "
                       "and 'AREA.ndx', give 'AREA')\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"AREA.DAT", "AREA.NDX", "a.ctl"}));
}
#else
KELVO_POSIX_ONLY(OutputWord, AnUpperCasePairIsNoOutput, "names that differ in case only");
#endif

#ifndef _WIN32  // a POSIX shell's command, run by /bin/sh

// The rm command of a work-file notice, as the notice gives it.
std::string RmCommand(const std::string& err) {
  std::smatch m;
  if (!std::regex_search(err, m,
                         std::regex("to remove it from a shell[:,] (rm [^\r\n]*) \\(quoted: unquoted, \\$\\$ "
                                    "is the shell's process id\\)"))) {
    return "";
  }
  return m[1].str();
}

// Runs `command` with the shell in `cwd`; its exit status.
int Shell(const std::string& command, const std::string& cwd) {
  return RunProgram("/bin/sh", {"-c", command}, cwd).status;
}

TEST(WorkFileLeft, TheNoticeSaysWhereAndItsCommandRemovesJustThatFile) {
  // A directory name with a quote in it must survive the shell's quoting too.
  for (const std::string sub : {"plain", "sysop's board"}) {
    SCOPED_TRACE(sub);
    ScratchDir top;
    const std::string dir = top / sub;
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    WriteFile(dir + "/a.ctl", Ctl({"Area one", "End Area"}));
    const RunResult r = RunKelvoBinary({"a.ctl", "missing.ctl", "area"}, dir);
    EXPECT_EQ(r.status, 103);
    char real[4096];
    ASSERT_NE(::realpath(dir.c_str(), real), nullptr);
    const std::string path = std::string(real) + "/" + kWork;
    const std::string quoted = "'" + std::regex_replace(path, std::regex("'"), "'\\''") + "'";
    EXPECT_EQ(r.err, kBanner + "reading a.ctl\r\nkelvo: cannot open 'missing.ctl': No such file or directory\r\n" +
                         "kelvo: the work file is left as '" + path + "'; to remove it from a shell: rm " + quoted +
                         " (quoted: unquoted, $$ is the shell's process id)\r\n");
    ASSERT_TRUE(Exists(dir + "/" + kWork));
    // Run from elsewhere, the command removes the work file and nothing else.
    EXPECT_EQ(Shell(RmCommand(r.err), top.path()), 0);
    EXPECT_FALSE(Exists(dir + "/" + kWork));
    EXPECT_TRUE(Exists(dir + "/a.ctl"));
  }
}
#else
KELVO_POSIX_ONLY(WorkFileLeft, TheNoticeSaysWhereAndItsCommandRemovesJustThatFile, "/bin/sh and its quoting");
#endif

// kelvo-dump over a compiled pair.
class DumpGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area", "Area two", "End Area"}));
    ASSERT_EQ(RunKelvoBinary({"a.ctl", "area"}, dir.path()).status, 0);
  }
  RunResult Dump(const std::vector<std::string>& args) { return RunProgram(KELVO_DUMP_BINARY, args, dir.path()); }
  ScratchDir dir;
};

#ifndef _WIN32
TEST_F(DumpGuard, DiffOfOnePairUnderTwoWordsSaysSo) {
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "copy.dat", ReadFile(dir / "area.dat"));
  WriteFile(dir / "copy.ndx", ReadFile(dir / "area.ndx"));
  ASSERT_EQ(::symlink("area.dat", (dir / "link.dat").c_str()), 0);
  ASSERT_EQ(::symlink("area.ndx", (dir / "link.ndx").c_str()), 0);
  ASSERT_EQ(::symlink("../area.dat", (dir / "sub/area.dat").c_str()), 0);
  ASSERT_EQ(::symlink("../copy.ndx", (dir / "sub/area.ndx").c_str()), 0);
  struct Case {
    std::string old_word, new_word;
    bool same;
  };
  const std::vector<Case> cases = {
      {"area", "area", true},
      {"area", "area.new", true},
      {"area.dat", "./area", true},
      {"link", "area", true},
      {"area", "copy", false},
      // One file alike is not the same pair.
      {"area", "sub/area", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_word + " " + c.new_word);
    const RunResult r = Dump({"--diff", c.old_word, c.new_word});
    if (c.same) {
      const std::string base = OutputBaseName(c.new_word);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kelvo-dump: '" + c.old_word + "' and '" + c.new_word + "' give the same pair, '" + base +
                           ".dat' and '" + base + ".ndx': there is nothing to compare\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("the same 2 areas"), std::string::npos) << r.out;
    }
  }
  // Two words for one pair that is not there: the missing file is told.
  const RunResult r = Dump({"--diff", "none", "none.new"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-dump: cannot open 'none.dat': No such file or directory\n");
}
#else
KELVO_POSIX_ONLY_F(DumpGuard, DiffOfOnePairUnderTwoWordsSaysSo, "symbolic links");
#endif

// A word that ends in ".dat" or ".ndx" and names a file is that file and
// its partner; any other word is cut as kelvo cuts its output name.
TEST_F(DumpGuard, AWordThatNamesAPairFileIsThatPair) {
  WriteFile(dir / "b.ctl", Ctl({"Area one", "End Area"}));
  ASSERT_EQ(RunKelvoBinary({"b.ctl", "old"}, dir.path()).status, 0);
  std::filesystem::rename(dir / "old.dat", dir / "area.old.dat");
  std::filesystem::rename(dir / "old.ndx", dir / "area.old.ndx");
  std::filesystem::copy_file(dir / "area.dat", dir / "BACKUP.DAT");
  std::filesystem::copy_file(dir / "area.ndx", dir / "BACKUP.NDX");
  std::filesystem::copy_file(dir / "area.old.dat", dir / "lone.v1.dat");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string same = "' give the same pair, 'area.dat' and 'area.ndx': there is nothing to compare\n";
  const std::vector<Case> cases = {
      {{"--check", "area.old.dat"}, 0, "area.old: sound, 1 areas\n", ""},
      {{"--check", "area.old.ndx"}, 0, "area.old: sound, 1 areas\n", ""},
      {{"--check", "BACKUP.NDX"}, 0, "BACKUP: sound, 2 areas\n", ""},
      // Without the suffix, or naming no file, the word is cut.
      {{"--check", "area.old"}, 0, "area: sound, 2 areas\n", ""},
      {{"--check", "none.v1.dat"}, 2, "", "kelvo-dump: cannot open 'none.dat': No such file or directory\n"},
      // The partner is read, or its absence told.
      {{"--check", "lone.v1.dat"}, 2, "", "kelvo-dump: cannot open 'lone.v1.ndx': No such file or directory\n"},
      {{"--diff", "area.old.dat", "area"}, 1, "", ""},
      {{"--diff", "area.old", "area"}, 2, "", "kelvo-dump: 'area.old' and 'area" + same},
      {{"--diff", "area.dat", "area.ndx"}, 2, "", "kelvo-dump: 'area.dat' and 'area.ndx" + same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = Dump(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.args[0] == "--diff" && c.status == 1) {
      EXPECT_NE(r.out.find("area.old -> area: "), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

TEST_F(DumpGuard, CheckNotesAWorkFileBesideThePair) {
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / kWork, "x");
  WriteFile(dir / "sub/area.dat", ReadFile(dir / "area.dat"));
  WriteFile(dir / "sub/area.ndx", ReadFile(dir / "area.ndx"));
  WriteFile(dir / (std::string("sub/") + kWork), "x");
  const std::string tail =
      "' is the work file a kelvo run left when it stopped part-way; the board does not read "
      "it, and no kelvo run removes it: to remove it from a shell, ";
  // The command in the host's shell: cmd.exe has no rm and no single quotes.
  const auto removal = [](const std::string& path) {
#ifdef _WIN32
    return "del \"" + path + "\"\n";
#else
    return "rm '" + path + "' (quoted: unquoted, $$ is the shell's process id)\n";
#endif
  };
  RunResult r = Dump({"--check", "area"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "area: sound, 2 areas\n");
  EXPECT_EQ(r.err, std::string("kelvo-dump: note: '") + kWork + tail + removal(kWork));
  // Only --check looks.
  EXPECT_EQ(Dump({"area"}).err, "");
  // Beside a pair elsewhere, by the path given (joined as the host joins a
  // directory and a name); its command removes it.
  r = Dump({"--check", "sub/area"});
  EXPECT_EQ(r.status, 0);
  const std::string sub = std::string("sub") + kPathSeparator;
  EXPECT_EQ(r.err, "kelvo-dump: note: '" + sub + kWork + tail + removal(sub + kWork));
#ifndef _WIN32  // the command is for a POSIX shell
  EXPECT_EQ(Shell(RmCommand(r.err), dir.path()), 0);
  EXPECT_FALSE(Exists(dir / (std::string("sub/") + kWork)));
  EXPECT_TRUE(Exists(dir / kWork));
#endif
}

}  // namespace
}  // namespace kelvo::test
