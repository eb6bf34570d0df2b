// The fuzzer's check, replayed on inputs that broke it once, on the
// examples and on hand-made awkward names, in every build (the sanitizer
// build included).
#include <gtest/gtest.h>

#include <filesystem>

#include "check_tool_invariants.h"
#include "compile_invariants.h"
#include "dump_invariants.h"
#include "import_invariants.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Calls `check` with each input kept in fuzz/`folder` and gives how many
// there were.  A folder that is missing or empty is a failure: the inputs
// it should replay would otherwise be skipped without a word.
template <class Check>
int ForEachKeptInput(const char* folder, Check check) {
  const fs::path dir = fs::path(KELVO_SOURCE_DIR) / "fuzz" / folder;
  if (!fs::is_directory(dir)) {
    ADD_FAILURE() << "no folder " << dir;
    return 0;
  }
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    SCOPED_TRACE(e.path().filename().string());
    check(ReadFile(e.path().string()));
    ++n;
  }
  EXPECT_GT(n, 0) << dir << " holds no input";
  return n;
}

TEST(FuzzInputs, FormerFindingsHold) {
  ForEachKeptInput("regressions", [](const std::string& input) {
    EXPECT_EQ(CheckCompileAsFuzzed(input), "");
    EXPECT_EQ(CheckCompile(input), "");
    for (uint64_t choice : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377}) {
      EXPECT_EQ(CheckCompileWithFault(input, choice), "") << choice;
    }
  });
}

// The import fuzzer's seeds too: one for each form of input it knows.
TEST(FuzzInputs, FormerImportFindingsHold) {
  for (const char* folder : {"import-regressions", "import-seeds"}) {
    ForEachKeptInput(folder, [](const std::string& input) { EXPECT_EQ(CheckImport(input), ""); });
  }
}

// kelvo-check's fuzzer cuts its inputs as the compile's does, and what
// breaks it is kept with the compile's findings: those inputs hold for
// kelvo-check too.
TEST(FuzzInputs, FormerCheckFindingsHold) {
  ForEachKeptInput("regressions", [](const std::string& input) { EXPECT_EQ(CheckKelvoCheck(input), ""); });
}

// kelvo-dump's fuzzer starts from pairs of the examples and of awkward
// control files, whole, damaged and one file alone; the pairs it breaks on
// are kept beside them.
TEST(FuzzInputs, DumpSeedsAndFormerFindingsHold) {
  DumpChecker checker;
  ForEachKeptInput("dump-seeds", [&checker](const std::string& input) { EXPECT_EQ(checker.Check(input), ""); });
  // The sound pairs among them take the way through a compile of their
  // text, the invariant that matters most.
  EXPECT_GT(checker.recompiled(), 3);
}

// The examples' pair, with each choice of files and view.
TEST(FuzzInputs, DumpOnTheExamplesHolds) {
  ScratchDir dir;
  std::vector<std::string> args;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    args.push_back((fs::path(KELVO_SOURCE_DIR) / "examples" / name).string());
  }
  args.push_back("area");
  ASSERT_EQ(CompileInProcess(args, dir.path()).status, 0);
  const std::string dat = ReadFile(dir / "area.dat");
  const std::string ndx = ReadFile(dir / "area.ndx");
  DumpChecker checker;
  for (uint8_t options = 0; options < 16; ++options) {
    EXPECT_EQ(checker.Check(DumpInput(dat, ndx, options)), "") << int{options};
  }
  EXPECT_EQ(checker.recompiled(), 16);
}

TEST(FuzzInputs, ExamplesTogetherHold) {
  std::string input;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    if (!input.empty()) input += kControlFileCut;
    input += ReadFile((fs::path(KELVO_SOURCE_DIR) / "examples" / name).string());
  }
  EXPECT_EQ(CheckCompile(input), "");
  EXPECT_EQ(CheckKelvoCheck(input), "");
}

TEST(FuzzInputs, AwkwardNamesHold) {
  const std::string cut(1, kControlFileCut);
  const std::string cases[] = {
      // Keys that pad and trim: digits, inner and trailing blanks, ten
      // characters, the empty name, a TAB, a NUL inside, bytes above 127.
      Ctl({"Area 7",
           "End Area",
           "Area 10",
           "End Area",
           "Area 0123456789X",
           "End Area",
           "Area A  B",
           "End Area",
           "Area A B",
           "End Area",
           "Area A ",
           "End Area",
           "Area",
           "End Area",
           "Area \tTAB",
           "End Area",
           std::string("Area N\0L", 8),
           "End Area",
           "Area \xE9t\xE9",
           "End Area"}),
      // Blocks left open, ended twice, spread over files, overrides past 16.
      Ctl({"Area open", "MsgOverride A Normal", "Area next"}) + cut + Ctl({"End Area", "End Area", "Area open"}) + cut +
          Ctl({"FileOverride B Sysop/1", "FileOverride C Sysop/2", "FileOverride D", "FileOverride E", "FileOverride F",
               "FileOverride G", "FileOverride H", "FileOverride I", "FileOverride J", "FileOverride K",
               "FileOverride L", "FileOverride M", "FileOverride N", "FileOverride O", "FileOverride P",
               "FileOverride Q", "FileOverride R", "End Area"}),
      // Lines cut only by LF, a Ctrl-Z in the middle, an empty file.
      "Area lf\nEnd Area\n" + cut +
          "Area z\r\n\x1A"
          "End Area\r\n" +
          cut + "",
  };
  for (const auto& input : cases) {
    EXPECT_EQ(CheckCompile(input), "");
    EXPECT_EQ(CheckKelvoCheck(input), "");
  }
}

TEST(FuzzInputs, FaultsOnTheExamplesHold) {
  // A spread of failing operations and kinds over the examples, as the
  // fuzzer picks them.
  std::string input;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    if (!input.empty()) input += kControlFileCut;
    input += ReadFile((fs::path(KELVO_SOURCE_DIR) / "examples" / name).string());
  }
  for (uint64_t choice = 0; choice < 2000; choice += 7) {
    SCOPED_TRACE(choice);
    EXPECT_EQ(CheckCompileWithFault(input, choice), "");
  }
}

TEST(FuzzInputs, TooManyAreasWritesNothing) {
  std::string input;
  for (int i = 0; i <= 10000; ++i) input += "Area " + std::to_string(i) + "\r\nEnd Area\r\n";
  EXPECT_EQ(CheckCompile(input), "");
  EXPECT_EQ(CheckKelvoCheck(input), "");
}

}  // namespace
}  // namespace kelvo::test
