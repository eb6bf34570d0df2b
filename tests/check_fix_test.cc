// kelvo-check --fix and --diff: each fixable finding with the file before
// and after, the findings left alone, the fixed point, the unified diff,
// and the program's output, exit status and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "compiler/records.h"
#include "faulty_files.h"
#include "json_syntax.h"
#include "runtime/host.h"
#include "runtime/memfiles.h"
#include "test_util.h"
#include "tools/check/check.h"
#include "tools/check/fix.h"

namespace kelvo::test {
namespace {

using check::FixFiles;
using check::FixOutcome;

struct FixCase {
  const char* name;
  std::string before;
  std::string after;
  std::vector<std::string> codes;  // the codes of the fixes made, in order
};

void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

std::vector<FixCase> FixCases() {
  return {
      {"tab indent becomes blanks to the same column",
       "Area a\n\tMsgInfo x\n  \t MsgName y\nEnd Area\n",
       "Area a\n        MsgInfo x\n         MsgName y\nEnd Area\n",
       {"tab-indent", "tab-indent"}},
      {"keyword spacing: one blank between the words, the value kept",
       "Area a\r\nRenum  Days 30\r\nRenum\tMax   40\r\nEnd Area\r\n",
       "Area a\r\nRenum Days 30\r\nRenum Max   40\r\nEnd Area\r\n",
       {"keyword-spacing", "keyword-spacing"}},
      {"tab after a keyword: one blank",
       "Area a\nMsgInfo\t\t Hello\tthere\nEnd Area\n",
       "Area a\nMsgInfo Hello\tthere\nEnd Area\n",
       {"tab-after-keyword"}},
      {"lone CR in a CR LF file",
       "Area a\r\nMsgInfo x\rEnd Area\r\n",
       "Area a\r\nMsgInfo x\r\nEnd Area\r\n",
       {"lone-cr"}},
      {"lone CR in an LF file",
       "Area a\nMsgInfo x\rMsgName y\rEnd Area\n",
       "Area a\nMsgInfo x\nMsgName y\nEnd Area\n",
       {"lone-cr", "lone-cr"}},
      {"lone CR alone: the board's CR LF", "Area a\rEnd Area\r", "Area a\r\nEnd Area\r\n", {"lone-cr", "lone-cr"}},
      {"a byte-order mark before a keyword inside the file, as a pasted file leaves it",
       "Area a\nMsgInfo x\n\xEF\xBB\xBFMsgName y\nEnd Area\n",
       "Area a\nMsgInfo x\nMsgName y\nEnd Area\n",
       {"unknown-keyword"}},
      {"trailing blanks on the later name",
       "Area x\nEnd Area\nArea x  \nEnd Area\n",
       "Area x\nEnd Area\nArea x\nEnd Area\n",
       {"trailing-blank-name"}},
      {"trailing blanks on the earlier name",
       "Area x \nEnd Area\nArea x\nEnd Area\n",
       "Area x\nEnd Area\nArea x\nEnd Area\n",
       {"trailing-blank-name"}},
      {"byte-order mark at the start",
       "\xEF\xBB\xBF"
       "Area a\r\nEnd Area\r\n",
       "Area a\r\nEnd Area\r\n",
       {"byte-order-mark"}},
      {"byte-order mark before a line with a fix of its own",
       "\xEF\xBB\xBF"
       "Area\ta\r\nEnd Area\r\n",
       "Area a\r\nEnd Area\r\n",
       {"byte-order-mark", "tab-after-keyword"}},
      {"unknown keyword with one suggestion, in the word's own case",
       "Area a\n  MsgAcess Normal\n  msginf x\n  MSGNAEM y\nEnd Area\n",
       "Area a\n  MsgAccess Normal\n  msginfo x\n  MSGNAME y\nEnd Area\n",
       {"unknown-keyword", "unknown-keyword", "unknown-keyword"}},
      {"keywords run together get their blanks",
       "Area a\nNoRealnameKludge\nRenumDays 5\nENDAREA\n",
       "Area a\nNo Realname Kludge\nRenum Days 5\nEND AREA\n",
       {"unknown-keyword", "unknown-keyword", "unknown-keyword"}},
      {"privilege name with one suggestion",
       "Area a\nMsgAccess Nromal/A\nFileAccess Sysp\nEnd Area\n",
       "Area a\nMsgAccess Normal/A\nFileAccess Sysop\nEnd Area\n",
       {"no-privilege", "no-privilege"}},
      {"a keyword or a privilege name typed only in part is suggested, not put in",
       "Area a\nEcho D:\\x\nMsgAccess Nor/A\nEnd Area\n",
       "Area a\nEcho D:\\x\nMsgAccess Nor/A\nEnd Area\n",
       {}},
      {"dead and repeated lock characters go",
       "Area a\nMsgAccess Normal/A!B-C\nFileAccess Extra/ABa\nEnd Area\n",
       "Area a\nMsgAccess Normal/ABC\nFileAccess Extra/AB\nEnd Area\n",
       {"dead-lock-char", "repeated-lock-letter"}},
      {"a dead character behind the name leaves a blank, not glued locks",
       "Area a\nMsgAccess Normal!!X\nEnd Area\n",
       "Area a\nMsgAccess Normal X\nEnd Area\n",
       {"dead-lock-char"}},
      {"area in a block: END AREA after the block's last line, spelt as the file does",
       "Area a\n  MsgInfo x\n\n; the next one\nArea b\nEnd Area\n",
       "Area a\n  MsgInfo x\nEnd Area\n\n; the next one\nArea b\nEnd Area\n",
       {"area-in-block"}},
      {"open at the end of the last file, which has no line end",
       "AREA A\r\nMSGINFO x",
       "AREA A\r\nMSGINFO x\r\nEND AREA",
       {"open-at-eof"}},
      {"open at the end, comments after the block stay after it",
       "  area a\n  msginfo x\n; end\n",
       "  area a\n  msginfo x\n  end area\n; end\n",
       {"open-at-eof"}},
      {"a fix that uncovers another is made in the next round",
       "Area a\n\tMsgInf\tx\nEnd Area\n",
       "Area a\n        MsgInfo x\nEnd Area\n",
       {"tab-indent", "unknown-keyword", "tab-after-keyword"}},
      {"a fixed END AREA closes the block: no second one is put in",
       "Area a\nMsgInfo x\nEndArea\nArea b\nEnd Area\n",
       "Area a\nMsgInfo x\nEnd Area\nArea b\nEnd Area\n",
       {"unknown-keyword"}},
      {"code-page bytes and other lines stay byte for byte",
       "Area a\r\nMsgInfo Caf\xE9 \x81\r\n\tMsgName \xE9t\xE9\r\nEnd Area\r\n\x1A\x1A",
       "Area a\r\nMsgInfo Caf\xE9 \x81\r\n        MsgName \xE9t\xE9\r\nEnd Area\r\n\x1A\x1A",
       {"tab-indent"}},
  };
}

// The files in memory, fixed; "a.ctl" unless named.
FixOutcome FixInMemory(MemFiles& disk, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    disk.Put(name, bytes);
    names.push_back(name);
  }
  return FixFiles(names, disk, {});
}

std::vector<std::string> Codes(const FixOutcome& out) {
  std::vector<std::string> codes;
  for (const auto& f : out.fixes) codes.push_back(f.code);
  return codes;
}

class CheckFix : public testing::TestWithParam<FixCase> {};

TEST_P(CheckFix, FixesWhatWasMeantAndNothingElse) {
  const FixCase& c = GetParam();
  MemFiles disk;
  const FixOutcome out = FixInMemory(disk, {{"a.ctl", c.before}});
  EXPECT_EQ(out.after[0], c.after);
  EXPECT_EQ(Codes(out), c.codes);
  // The fixed point: a second run finds nothing more to fix.
  MemFiles again;
  const FixOutcome second = FixInMemory(again, {{"a.ctl", out.after[0]}});
  EXPECT_TRUE(second.fixes.empty()) << second.fixes.front().code;
  EXPECT_EQ(second.after[0], out.after[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckFix, testing::ValuesIn(FixCases()),
                         [](const testing::TestParamInfo<FixCase>& info) {
                           std::string n;
                           for (const char ch : std::string(info.param.name)) {
                             n += (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')
                                      ? ch
                                      : '_';
                           }
                           return n;
                         });

// What a person must choose stays as it is, and so does a line past 255
// bytes, whose end a fix would bring into sight.
TEST(CheckFixLeaves, FindingsThatDoNotSayWhatWasMeant) {
  const std::string long_value(260, 'x');
  const std::vector<std::string> files = {
      "Area a\nFrobnicate x\nEnd Area\n",                          // no suggestion
      "Area abcdefghijk\nEnd Area\nArea abcdefghijz\nEnd Area\n",  // key-merge
      "Area a\nRenum Days ten\nEnd Area\nEnd Area\n",              // bad-number, end-without-area
      "MsgInfo x\nArea a\nEnd Area\n",                             // outside-block
      "Area a\n\tMsgInfo " + long_value + "\nEnd Area\n",          // long-line with tab-indent
      "Area a\nMsgInfox\nEnd Area\n",                              // glued-keyword
      "Area a\nEnd Area\n\x1A"
      "Area b\n",                                // ctrl-z
      "Area a\nPRIVATE AND PUPLIC\nEnd Area\n",  // suggestion of a cut keyword
      "Area a\nEnd Area\n\xEF\xBB\xBF",          // a mark alone on the last line: no keyword behind it
      std::string("Area chat\0old\nEnd Area\nArea chat\nEnd Area\n", 42),  // same-before-nul
  };
  for (const std::string& text : files) {
    MemFiles disk;
    const FixOutcome out = FixInMemory(disk, {{"a.ctl", text}});
    EXPECT_EQ(out.after[0], text);
    EXPECT_TRUE(out.fixes.empty()) << CaseLabel(text);
    EXPECT_FALSE(out.remaining.findings.empty()) << CaseLabel(text);
  }
}

// A block left open at the end of a file that is not the last goes on in
// the next one, as the sysop may have meant: no END AREA is put in.
TEST(CheckFixLeaves, BlockGoingOnIntoTheNextFile) {
  MemFiles disk;
  const FixOutcome out = FixInMemory(disk, {{"a.ctl", "Area a\nMsgInfo x\n"}, {"b.ctl", "MsgName y\nEnd Area\n"}});
  EXPECT_TRUE(out.fixes.empty());
  EXPECT_TRUE(out.changed.empty());
}

// A file that is no control file is left as it is, even where fixing an
// earlier file opens a block that runs on into it, so that its lines look
// like a block's to the later rounds; whether its finding is shown or not.
TEST(CheckFixLeaves, AFileThatIsNoControlFile) {
  const std::string binary("\0\1\2 junk\n  MsgName q\n  MsgInf z\n", 30);
  for (const std::set<std::string>& disabled : {std::set<std::string>{}, std::set<std::string>{"binary-file"}}) {
    MemFiles disk;
    disk.Put("a.ctl", "Aree X\n");
    disk.Put("b.ctl", binary);
    const FixOutcome out = FixFiles({"a.ctl", "b.ctl"}, disk, disabled);
    for (const check::FixMade& f : out.fixes) EXPECT_EQ(f.file, "a.ctl") << f.code << ": " << f.before;
    ASSERT_EQ(out.after.size(), 2u);
    EXPECT_EQ(out.after[1], binary);
  }
}

// One file under two names is fixed once, and both names read the fix.
TEST(CheckFixLeaves, NothingTwiceInAFileUnderTwoNames) {
  ScratchDir dir;
  WriteFile(dir / "s1.ctl", "Area a\n\tMsgInfo x\nLocal a\nMsgAccess Normal\nEnd Area\n");
  const auto r = RunProgram(KELVO_CHECK_BINARY, {"--fix", "s1.ctl", "./s1.ctl"}, dir.path());
  EXPECT_EQ(ReadFile(dir / "s1.ctl"), "Area a\n        MsgInfo x\nLocal a\nMsgAccess Normal\nEnd Area\n");
  EXPECT_NE(r.out.find("fixed 1 finding in 1 file"), std::string::npos) << r.out;
  const auto again = RunProgram(KELVO_CHECK_BINARY, {"s1.ctl", "./s1.ctl"}, dir.path());
  EXPECT_EQ(again.status, r.status) << "what --fix said is left is what a check finds:\n" << r.out << again.out;
}

TEST(CheckFixLeaves, DisabledCodes) {
  MemFiles disk;
  disk.Put("a.ctl", "Area a\n\tMsgInfo x\nMsgInfo\ty\nEnd Area\n");
  const FixOutcome out = FixFiles({"a.ctl"}, disk, {"tab-indent"});
  EXPECT_EQ(out.after[0], "Area a\n\tMsgInfo x\nMsgInfo y\nEnd Area\n");
}

TEST(CheckFixDiff, UnifiedWithThreeLinesOfContext) {
  const std::string before = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
  std::string after = before;
  after.replace(after.find("2\n"), 2, "two\n");
  after.replace(after.find("\n14\n") + 1, 3, "14\n14b\n");
  EXPECT_EQ(check::UnifiedDiff("f.ctl", before, after),
            "--- a/f.ctl\n+++ b/f.ctl\n"
            "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
            "@@ -12,5 +12,6 @@\n 12\n 13\n 14\n+14b\n 15\n 16\n");
  EXPECT_EQ(check::UnifiedDiff("f.ctl", before, before), "");
  // Lines are cut at LF, as diff and patch cut them: a CR stays in its line.
  EXPECT_EQ(check::UnifiedDiff("f.ctl", "a\rb\r\n", "a\r\nb\r\n"),
            "--- a/f.ctl\n+++ b/f.ctl\n@@ -1 +1,2 @@\n-a\rb\r\n+a\r\n+b\r\n");
  EXPECT_EQ(check::UnifiedDiff("f.ctl", "x\ny", "x\ny\nz"),
            "--- a/f.ctl\n+++ b/f.ctl\n@@ -1,2 +1,3 @@\n x\n-y\n\\ No newline at end of file\n+y\n+z\n"
            "\\ No newline at end of file\n");
}

TEST(CheckFixCompile, TellsTheAreasTheFixesChange) {
  EXPECT_EQ(check::CompileChange({"a.ctl"}, {"Area a\n\tMsgInfo x\nEnd Area\n"}, {"Area a\nMsgInfo x\nEnd Area\n"}),
            "the compile now differs in 1 area: A (msginfo)");
  EXPECT_EQ(check::CompileChange({"a.ctl"}, {"Area x \nEnd Area\nArea x\nEnd Area\n"},
                                 {"Area x\nEnd Area\nArea x\nEnd Area\n"}),
            "the compile now differs in 1 area: 'X ' (removed)");
  EXPECT_EQ(check::CompileChange({"a.ctl"}, {"Area a\nMsgAccess Normal/A!\nEnd Area\n"},
                                 {"Area a\nMsgAccess Normal/A\nEnd Area\n"}),
            "the compile is unchanged");
}

// --fix tells the change from the compiles its checks ran: it says what
// compiling the files before and after the fixes says, whether the check's
// records can tell it (areas fixed, added, removed) or not (no area, a
// name the record cuts short of another's, the index's limit).
TEST(CheckFixCompile, FromTheChecksAsFromCompilesOfTheirOwn) {
  std::string full;
  for (int i = 0; i <= 10000; ++i) full += "Area a" + std::to_string(i) + "\nEnd Area\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a field fixed", "Area a\n\tMsgInfo x\nEnd Area\n"},
      {"an area merged into another", "Area x \nEnd Area\nArea x\nEnd Area\n"},
      {"a block closed", "Area a\nMsgInfo x\nArea b\n\tMsgName y\n"},
      {"no area", "\tMsgInfo x\n"},
      {"two names alike up to a NUL byte", std::string("Area a\0b\nEnd Area\nArea a\0c\n\tMsgInfo x\nEnd Area\n", 47)},
      {"more areas than the index holds", "Area b\n\tMsgInfo x\nEnd Area\n" + full},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    MemFiles disk;
    const FixOutcome out = FixInMemory(disk, {{"a.ctl", bytes}});
    EXPECT_TRUE(out.before != out.after);  // something was fixed
    EXPECT_EQ(check::CompileChange({"a.ctl"}, out), check::CompileChange({"a.ctl"}, out.before, out.after));
  }
  // Where the checks' compiles ran whole, they hand over their records, one
  // an area, and the change is told from those.
  MemFiles disk;
  const FixOutcome out = FixInMemory(disk, {{"a.ctl", "Area a\n\tMsgInfo x\nEnd Area\nArea b\nEnd Area\n"}});
  for (const check::CompiledAreas* c : {&out.compiled_before, &out.compiled_after}) {
    ASSERT_TRUE(c->known && !c->failed);
    ASSERT_EQ(c->Records().size(), static_cast<size_t>(2 * kRecordSize));
    _area_r first;
    std::memcpy(&first, c->Records().data(), sizeof first);
    EXPECT_EQ(std::string(first.name), "A");
  }
}

// The program: --diff changes nothing; --fix replaces the file, prints the
// same diff, the findings left and one line; a second --fix has nothing to do.
TEST(CheckFixTool, DiffThenFixThenNothingLeft) {
  ScratchDir dir;
  const std::string before =
      "Area general\r\n\tMsgInfo Hello\r\nMsgNaem x\r\nLocal g\r\nMsgAccess Normal\r\nEnd Area\r\nEnd Area\r\n";
  WriteFile(dir / "a.ctl", before);
  const std::string bin = KELVO_CHECK_BINARY;
  const std::string diff =
      "--- a/a.ctl\n+++ b/a.ctl\n@@ -1,6 +1,6 @@\n Area general\r\n-\tMsgInfo Hello\r\n-MsgNaem x\r\n"
      "+        MsgInfo Hello\r\n+MsgName x\r\n Local g\r\n MsgAccess Normal\r\n End Area\r\n";

  auto r = RunProgram(bin, {"--diff", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, diff);
  EXPECT_EQ(ReadFile(dir / "a.ctl"), before);

  r = RunProgram(bin, {"--fix", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, diff +
                       "a.ctl:7:1: warning: END AREA with no open area block is ignored [end-without-area]\n"
                       "1 file checked: 1 warning, 0 errors\n"
                       "fixed 2 findings in 1 file: the compile now differs in 1 area: GENERAL (msgname, msginfo)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "a.ctl"),
            "Area general\r\n        MsgInfo Hello\r\nMsgName x\r\nLocal g\r\nMsgAccess Normal\r\nEnd Area\r\nEnd "
            "Area\r\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ctl"}));

  r = RunProgram(bin, {"--fix", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "a.ctl:7:1: warning: END AREA with no open area block is ignored [end-without-area]\n"
            "1 file checked: 1 warning, 0 errors\n"
            "fixed 0 findings in 0 files: the compile is unchanged\n");
  r = RunProgram(bin, {"--diff", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// A note of the replacement (here: another name that keeps the old file)
// is told under kelvo-check's own name.
TEST(CheckFixTool, AReplacementsNoteIsTheToolsOwnLine) {
  KELVO_SKIP_ON_WINDOWS("hard links made by the test");
  ScratchDir dir;
  WriteFile(dir / "a.ctl", "Area a\n\tMsgInfo x\nLocal a\nMsgAccess Normal\nEnd Area\n");
  std::filesystem::create_hard_link(dir / "a.ctl", dir / "b.ctl");
  const auto r = RunProgram(KELVO_CHECK_BINARY, {"--fix", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "kelvo-check: 'a.ctl' was replaced under this name only; its 1 other name keeps the old file (a hard "
            "link)\n");
}

TEST(CheckFixTool, JsonListsEachFix) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", "Area a\nMsgInfo\tx\nLocal a\nMsgAccess Normal\nEnd Area\n");
  const auto r = RunProgram(KELVO_CHECK_BINARY, {"--fix", "--json", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(JsonSyntaxError(r.out), "");
  EXPECT_EQ(r.out,
            "{\"fixes\": [\n  {\"file\": \"a.ctl\", \"line\": 2, \"code\": \"tab-after-keyword\", \"before\": "
            "\"MsgInfo\\u0009x\\u000a\", \"after\": \"MsgInfo x\\u000a\"}\n],\n\"fixed\": 1, \"files\": 1, "
            "\"compile\": \"the "
            "compile now differs in 1 area: A (msginfo)\",\n\"findings\": []\n}\n");
}

// A file that cannot be replaced is left whole; the files fixed before it
// are named, and the status is 2.
TEST(CheckFixTool, FileThatCannotBeReplaced) {
  MemFiles memory;
  memory.Put("a.ctl", "Area a\n\tMsgInfo x\nLocal a\nMsgAccess Normal\nEnd Area\n");
  memory.Put("b.ctl", "Area b\n\tMsgInfo y\nLocal b\nMsgAccess Normal\nEnd Area\n");
  const auto run = [&](FaultyFiles& disk, std::string& out_text, std::string& err_text) {
    StringSink out, err;
    const int status = check::RunKelvoCheck({"--fix", "a.ctl", "b.ctl"}, disk, out, err);
    out_text = out.text;
    err_text = err.text;
    return status;
  };
  // The second rename of the run is b.ctl's.
  MemFiles probe_files;
  probe_files.Put("a.ctl", memory.Get("a.ctl"));
  probe_files.Put("b.ctl", memory.Get("b.ctl"));
  FaultyFiles probe(probe_files);
  std::string out, err;
  ASSERT_EQ(run(probe, out, err), 0);
  std::vector<int> renames;
  for (size_t i = 0; i < probe.ops().size(); ++i) {
    if (probe.ops()[i].kind == OpKind::kRename) renames.push_back(static_cast<int>(i) + 1);
  }
  ASSERT_EQ(renames.size(), 2u);
  FaultyFiles disk(memory, renames[1], Fault::kEacces);
  EXPECT_EQ(run(disk, out, err), 2);
  EXPECT_EQ(memory.Get("a.ctl"), "Area a\n        MsgInfo x\nLocal a\nMsgAccess Normal\nEnd Area\n");
  EXPECT_EQ(memory.Get("b.ctl"), "Area b\n\tMsgInfo y\nLocal b\nMsgAccess Normal\nEnd Area\n");
  EXPECT_EQ(memory.Names(), (std::vector<std::string>{"a.ctl", "b.ctl"}));
  EXPECT_NE(err.find("kelvo-check: cannot replace 'b.ctl'"), std::string::npos) << err;
  EXPECT_NE(err.find("fixed already: a.ctl\n"), std::string::npos) << err;
}

TEST(CheckFixTool, DisableSuggestsTheCode) {
  ScratchDir dir;
  const auto r = RunProgram(KELVO_CHECK_BINARY, {"--disable", "keymerge", "a.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "kelvo-check: unknown finding code 'keymerge' for --disable; did you mean 'key-merge'?\n"
            "Try 'kelvo-check --help'.\n");
}

// The fast routines of --fix against the plain ones they stand for, on
// many texts made of the bytes that matter to them (line ends, Ctrl-Z)
// and on record lists whose names and fields are drawn from small pools,
// so that the same names, orders and fields come up often.
TEST(CheckFixFastAndPlain, CutLinesDiffAndRecordsAgree) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("ab \r\n\n\r") + '\x1a';
  const auto text = [&](size_t most) {
    std::string t(rng() % (most + 1), ' ');
    for (char& c : t) c = alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string before = text(i < 2000 ? 40 : 9000);
    EXPECT_EQ(check::CutLines(before), check::PlainCutLines(before)) << testing::PrintToString(before);
    // A few edits, some far apart, some next to each other.
    std::string after = before;
    for (int e = static_cast<int>(rng() % 4); e > 0; --e) {
      const size_t at = after.empty() ? 0 : rng() % (after.size() + 1);
      const size_t erase = std::min<size_t>(rng() % 6, after.size() - at);
      after.replace(at, erase, text(5));
    }
    if (i % 7 == 0) after += "z";
    EXPECT_EQ(check::UnifiedDiff("f.ctl", before, after), check::PlainUnifiedDiff("f.ctl", before, after))
        << testing::PrintToString(before) << " -> " << testing::PrintToString(after);
  }
  const char* const names[] = {"a", "b", "GENERAL", "b ", "LOCAL", "x\x01"};
  const auto records = [&](size_t count) {
    std::string bytes;
    for (size_t k = 0; k < count; ++k) {
      _area_r rec;
      std::memset(&rec, 0, sizeof rec);
      std::memcpy(rec.name, names[rng() % 6], 1 + rng() % 2);
      if (rng() % 3 == 0) rec.msgtype = static_cast<uint16_t>(rng() % 2);
      if (rng() % 4 == 0) reinterpret_cast<char*>(&rec)[rng() % sizeof rec] = 'q';
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return bytes;
  };
  size_t compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string was = records(rng() % 5);
    // Half the time the same areas in the same order, a field or two changed.
    std::string now = was;
    if (i % 2 == 0 || now.empty()) {
      now = records(rng() % 5);
    } else {
      now[rng() % now.size()] ^= 1;
    }
    std::string fast = "-", plain = "-";
    const bool fast_ok = check::RecordsChange(was, now, fast);
    const bool plain_ok = check::PlainRecordsChange(was, now, plain);
    EXPECT_EQ(fast_ok, plain_ok);
    if (fast_ok && plain_ok) {
      EXPECT_EQ(fast, plain);
      ++compared;
    }
  }
  EXPECT_GT(compared, 500u);  // the pools give lists of distinct names often enough
}

}  // namespace
}  // namespace kelvo::test
