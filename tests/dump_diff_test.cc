// kelvo-dump --diff: what a recompile changes, area by area, in the views'
// terms; one change of each kind made to the shipped examples.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/records.h"
#include "runtime/host.h"
#include "test_util.h"
#include "tools/dump/dump.h"

namespace kelvo::test {
namespace {

// Compiles the shipped examples into an area.dat and area.ndx pair, makes a second pair beside it
// from edited sources or from patched bytes, and runs the dump tool on the two in process. SetUp
// has to succeed first, since the tests compare against the "area" base it leaves in the scratch
// directory. Compile then makes the other pair where a test needs one, and Dump captures exit
// status, standard output and standard error, which are held against literal expectations. The
// order of the names matters, because edits pick a file by its index here.
constexpr const char* kExamples[] = {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"};

struct DumpRun {
  // In these tests 0 means the pairs are the same, 1 that they differ, and 2 a usage error, a file
  // that cannot be opened or an unsound pair.
  int status;
  std::string out, err;
};

// The examples compiled into `dir`/area, and the sysop's edit of them
// compiled into `dir`/new.
class DumpDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edits search for text with \r\n in it, so the sources must be held with their line ends
    // untouched.
    for (const char* name : kExamples) texts_.push_back(ReadFile(std::string(KELVO_SOURCE_DIR) + "/examples/" + name));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a missing
    // base.
    ASSERT_EQ(Compile(texts_, "area"), 0);
  }

  int Compile(const std::vector<std::string>& texts, const std::string& out) {
    std::vector<std::string> args;
    for (size_t i = 0; i < texts.size(); ++i) {
      // The base name and index keep the sources of two compiles apart: "area" gives area0.ctl to
      // area2.ctl, "new" gives new0.ctl and so on. A leftover new3.ctl from an earlier case does
      // no harm, as only the names put in args are compiled.
      const std::string name = out + std::to_string(i) + ".ctl";
      WriteFile(dir / name, texts[i]);
      args.push_back(name);
    }
    // The output base goes last, after the sources.
    args.push_back(out);
    return CompileInProcess(args, dir.path()).status;
  }

  DumpRun Dump(const std::vector<std::string>& args) {
    NativeFiles disk;
    // The bases are passed as bare names such as "area", so the tool must run with the scratch
    // directory as its current one. This also keeps the directory's path out of the expected
    // messages.
    InDir in(dir.path());
    StringSink out, err;
    const int status = dump::RunKelvoDump(args, disk, out, err);
    return {status, out.text, err.text};
  }

  ScratchDir dir;
  // Kept unedited; tests change a copy, so "area" always matches these texts.
  std::vector<std::string> texts_;
};

// An edit of the examples: in file `file`, `from` becomes `to` (the whole
// text when `from` is empty: a file added).
struct Edit {
  // 0 is msgarea.ctl, 1 filearea.ctl, 2 newsgrps.ctl; an index past the last text, such as 3,
  // appends `to` as a further source.
  size_t file;
  // Only the first occurrence of `from` is replaced, so it must be long enough to hit the intended
  // area.
  std::string from, to;
};

struct DiffCase {
  const char* kind;
  std::vector<Edit> edits;
  int status;
  std::string out;
};

// Fits an edit that alters one area and leaves its record number alone: the same number stands on
// both sides, and 8 is the 9 example areas less the changed one. `area` is the name after the
// edit, and `rows` must bring its own newlines.
std::string Changed(const std::string& area, int record, const std::string& rows) {
  return "~ area \"" + area + "\" (area.dat record " + std::to_string(record) + ", new.dat record " +
         std::to_string(record) + ")\n" + rows + "area -> new: 0 added, 0 removed, 1 changed, 8 the same\n";
}

TEST_F(DumpDiff, OneChangeOfEachKind) {
  // Expected rows show compiled values, not the source's spelling: lock "BA" comes back as AB,
  // 0x100 | 0x200 = 0x300, and override letter "z" as "Z". In the attribute case 0x0408 becomes
  // 0x0018, because 0x0008 stays while 0x0400 gives way to 0x0010. ZETA and UTILS stand last in
  // their pairs, at records 9 and 8, so adding or removing them moves no other record.
  const DiffCase cases[] = {
      {"nothing", {}, 0, "area -> new: the same 9 areas\n"},
      {"privilege",
       {{0, "MsgAccess     Normal/A", "MsgAccess     Worthy/A"}},
       1,
       Changed("GENERAL", 5, "    msgpriv       NORMAL (2) -> WORTHY (3)\n")},
      {"lock",
       {{0, "MsgAccess     Normal/A", "MsgAccess     Normal/BA"}},
       1,
       Changed("GENERAL", 5, "    msglock       A (0x00000100) -> AB (0x00000300)\n")},
      {"attribute",
       {{0, "    Use Realname\r\n", "    Anonymous\r\n"}},
       1,
       Changed("GENERAL", 5,
               "    attrib        PUBLIC ONLY, USE REALNAME (0x0408) -> PUBLIC ONLY, ANONYMOUS (0x0018)\n")},
      {"override taken out",
       {{0, "    MsgOverride   K Clerk/AB\r\n", ""}},
       1,
       Changed("GENERAL", 5, "    movr 2        ch \"K\", priv CLERK (7), lock AB -> none\n")},
      {"override added",
       {{0, "    MsgOverride   K Clerk/AB\r\n", "    MsgOverride   K Clerk/AB\r\n    MsgOverride   z Sysop/1\r\n"}},
       1,
       Changed("GENERAL", 5, "    movr 3        none -> ch \"Z\", priv SYSOP (10), lock 1\n")},
      {"override changed",
       {{1, "FileOverride  D Twit", "FileOverride  D Normal/C"}},
       1,
       Changed("GENERAL", 5,
               "    fovr 1        ch \"D\", priv TWIT (-2), lock none -> ch \"D\", priv NORMAL (2), lock C\n")},
      {"path",
       {{0, "Local         D:\\MAX\\MSG\\GENERAL\\", "Local         E:\\MSG\\GENERAL\\"}},
       1,
       Changed("GENERAL", 5, "    msgpath       \"D:\\MAX\\MSG\\GENERAL\\\" -> \"E:\\MSG\\GENERAL\\\"\n")},
      {"message type",
       {{0, "    Type          Squish\r\n    MsgAccess     Normal/A", "    MsgAccess     Normal/A"}},
       1,
       Changed("GENERAL", 5, "    msgtype       2 (Squish) -> 1 (*.MSG)\n")},
      {"number",
       {{0, "Renum Days    60", "Renum Days    90"}},
       1,
       Changed("GENERAL", 5, "    killbyage     60 -> 90\n")},
      // A name that keeps its first ten characters is the same area: the
      // merge a sysop may not have meant shows as a changed name.
      {"name within the key",
       {{0, "Area Fidonet.Sysop\r\n", "Area Fidonet.Sysops\r\n"}},
       1,
       Changed("FIDONET.SYSOPS", 4, "    name          \"FIDONET.SYSOP\" -> \"FIDONET.SYSOPS\"\n")},
      {"area added",
       {{3, "", "Area Zeta\r\n    Local D:\\MAX\\MSG\\ZETA\\\r\nEnd Area\r\n"}},
       1,
       "+ area \"ZETA\" (new.dat record 9)\narea -> new: 1 added, 0 removed, 0 changed, 9 the same\n"},
      {"area removed",
       {{1,
         "Area Utils\r\n    FileInfo      DOS utilities\r\n    Download      D:\\FILES\\UTILS\\\r\n"
         "    FileList      D:\\FILES\\UTILS\\FILES.BBS\r\n    FileAccess    Extra/12\r\nEnd Area\r\n",
         ""}},
       1,
       "- area \"UTILS\" (area.dat record 8)\narea -> new: 0 added, 1 removed, 0 changed, 8 the same\n"},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // A fresh copy for each case, so that edits do not pile up and each diff shows one change.
    std::vector<std::string> texts = texts_;
    for (const Edit& e : c.edits) {
      if (e.file >= texts.size()) {
        texts.push_back(e.to);
        continue;
      }
      const size_t at = texts[e.file].find(e.from);
      // Stops the test when an example no longer holds the text; replace at npos would throw
      // instead.
      ASSERT_NE(at, std::string::npos) << e.from;
      texts[e.file].replace(at, e.from.size(), e.to);
    }
    // Each case overwrites the same "new" pair, so a failed compile must end the test before an
    // earlier case's pair is compared.
    ASSERT_EQ(Compile(texts, "new"), 0);
    const DumpRun r = Dump({"--diff", "area", "new"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Differences are a result, not an error: status 1 comes with an empty standard error.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(DumpDiff, TwoIdenticalPairs) {
  ASSERT_EQ(Compile(texts_, "again"), 0);
  // The base names are cut as kelvo cuts its output name.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--diff", "area", "again"}, {"--diff", "area.dat", "again.ndx"}, {"area", "--diff", "again"}}) {
    // The three forms must agree: plain bases, names with either file's extension, and the option
    // standing between the bases.
    const DumpRun r = Dump(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "area -> again: the same 9 areas\n");
  }
  const DumpRun j = Dump({"--json", "--diff", "area", "again"});
  EXPECT_EQ(j.status, 0);
  // Unchanged areas are only counted: all 9 are in the summary, while the areas list stays empty.
  EXPECT_NE(
      j.out.find("\"same\": true,\n  \"summary\": {\"added\": 0, \"removed\": 0, \"changed\": 0, \"unchanged\": 9},"
                 "\n  \"areas\": []\n}\n"),
      std::string::npos)
      << j.out;
}

TEST_F(DumpDiff, JsonGivesTheSameAsObjects) {
  std::vector<std::string> texts = texts_;
  texts[0].replace(texts[0].find("MsgAccess     Normal/A"), 23, "MsgAccess     Worthy/AB");
  // 30 is the length of the whole line with its \r\n, so no blank line is left behind.
  texts[0].replace(texts[0].find("    MsgOverride   K Clerk/AB\r\n"), 30, "");
  texts.push_back("Area Zeta\r\nEnd Area\r\n");
  ASSERT_EQ(Compile(texts, "new"), 0);
  // Three fields of GENERAL differ, yet it counts as one changed area; with ZETA added, 8 of the
  // old 9 are unchanged.
  const DumpRun r = Dump({"--diff", "--json", "area", "new"});
  EXPECT_EQ(r.status, 1) << r.err;
  // Fragments are looked for one by one, so their order in the output is not checked. A removed
  // override has null as its new side, and an added area carries no old_record.
  for (const char* part : {
           "\"old\": {\"base\": \"area\", \"dat\": \"area.dat\", \"ndx\": \"area.ndx\", \"areas\": 9, \"sound\": true, "
           "\"faults\": []},\n",
           "\"same\": false,\n  \"summary\": {\"added\": 1, \"removed\": 0, \"changed\": 1, \"unchanged\": 8},\n",
           "{\"change\": \"changed\", \"key\": \"GENERAL\", \"name\": \"GENERAL\", \"old_record\": 5, \"new_record\": "
           "5, "
           "\"fields\": [\n",
           "{\"field\": \"msgpriv\",\n       \"old\": {\"value\": 2, \"name\": \"NORMAL\"},\n"
           "       \"new\": {\"value\": 3, \"name\": \"WORTHY\"}}",
           "{\"field\": \"movr\", \"entry\": 2,\n       \"old\": {\"ch\": 75, \"ch_text\": \"K\", \"priv\": "
           "{\"value\": 7, "
           "\"name\": \"CLERK\"}, \"lock\": {\"value\": 768, \"hex\": \"0x00000300\", \"letters\": \"AB\"}, \"fill\": "
           "0},\n       \"new\": null}",
           "{\"field\": \"msglock\",\n       \"old\": {\"value\": 256, \"hex\": \"0x00000100\", \"letters\": \"A\"},\n"
           "       \"new\": {\"value\": 768, \"hex\": \"0x00000300\", \"letters\": \"AB\"}}",
           "{\"change\": \"added\", \"key\": \"ZETA\", \"name\": \"ZETA\", \"new_record\": 9}",
       }) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

// Areas whose keys sort alike ("Q" and "Q ") may stand in either order;
// the same records in another order are another pair.
TEST_F(DumpDiff, AreasThatTradePlaces) {
  ASSERT_EQ(Compile({Ctl({"Area Q", "MsgInfo one", "End Area", "Area Q ", "MsgInfo two", "End Area"})}, "q"), 0);
  std::string dat = ReadFile(dir / "q.dat");
  std::string ndx = ReadFile(dir / "q.ndx");
  // Guards the cuts below, which take the file to be exactly two records.
  ASSERT_EQ(dat.size(), 2u * kRecordSize);
  // Swaps the two records. An index entry is 14 bytes, a 4-byte offset and a 10-byte key, so the
  // second key starts at 18; only the keys trade places there.
  dat = dat.substr(kRecordSize) + dat.substr(0, kRecordSize);
  // The index keeps its offsets; its keys follow the records.
  ndx = ndx.substr(0, 4) + ndx.substr(18, 10) + ndx.substr(14, 4) + ndx.substr(4, 10);
  WriteFile(dir / "swapped.dat", dat);
  WriteFile(dir / "swapped.ndx", ndx);
  // The swapped pair must be sound, or --diff would refuse it with status 2 before comparing
  // positions.
  ASSERT_EQ(Dump({"--check", "swapped"}).status, 0) << Dump({"--check", "swapped"}).err;
  const DumpRun r = Dump({"--diff", "q", "swapped"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "~ area \"Q\" (q.dat record 1, swapped.dat record 0)\n"
            "    position      record 1 -> record 0\n"
            "~ area \"Q \" (q.dat record 0, swapped.dat record 1)\n"
            "    position      record 0 -> record 1\n"
            "q -> swapped: 0 added, 0 removed, 2 changed, 0 the same\n");
}

// A pair that is not sound is told as --check tells it, and not compared.
TEST_F(DumpDiff, AnUnsoundPairIsNotCompared) {
  std::string dat = ReadFile(dir / "area.dat");
  // The first byte of record 2 begins its id, so "ADAT" becomes "BDAT" and nothing else is
  // damaged; the index is copied as it is.
  dat[2 * kRecordSize] = 'B';
  WriteFile(dir / "bad.dat", dat);
  WriteFile(dir / "bad.ndx", ReadFile(dir / "area.ndx"));
  DumpRun r = Dump({"--diff", "area", "bad"});
  EXPECT_EQ(r.status, 2);
  // Only the unsound pair is reported; "area" gets no line.
  EXPECT_EQ(r.out, "bad: 1 fault\n");
  EXPECT_EQ(r.err,
            "bad.dat: record 2: id is \"BDAT\" (42 44 41 54), not \"ADAT\"\n"
            "kelvo-dump: bad is not sound; the pairs are not compared\n");
  // The damaged pair now stands on the old side, to show that either side stops the comparison.
  r = Dump({"--diff", "--json", "bad", "area"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.out.find("\"old\": {\"base\": \"bad\", \"dat\": \"bad.dat\", \"ndx\": \"bad.ndx\", \"areas\": 9, "
                 "\"sound\": false, \"faults\": [\n      {\"file\": \"bad.dat\", \"record\": 2, \"field\": \"id\", "
                 "\"message\": \"id is \\\"BDAT\\\" (42 44 41 54), not \\\"ADAT\\\"\"}\n    ]},\n"),
      std::string::npos)
      << r.out;
  // null, neither true nor false, says that no comparison was made.
  EXPECT_NE(r.out.find("\"same\": null\n}\n"), std::string::npos) << r.out;
}

TEST_F(DumpDiff, UsageAndFileErrors) {
  const struct {
    std::vector<std::string> args;
    const char* err;  // start of standard error
  } cases[] = {
      {{"--diff", "area"}, "kelvo-dump: --diff needs two bases, OLD and NEW\n"},
      {{"--diff", "area", "area", "area"}, "kelvo-dump: --diff needs two bases, OLD and NEW\n"},
      {{"--diff", "--ctl", "area", "area"}, "kelvo-dump: --diff goes only with --json\n"},
      {{"--diff", "--json", "--check", "area", "area"}, "kelvo-dump: --diff goes only with --json\n"},
      {{"--diff", "--dat", "area", "area"}, "kelvo-dump: --diff reads both files of each pair\n"},
      {{"--diff", "area", "nothere"}, "kelvo-dump: cannot open 'nothere.dat': No such file or directory\n"},
      {{"--diff", "nothere", "area"}, "kelvo-dump: cannot open 'nothere.dat': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const DumpRun r = Dump(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    // rfind with position 0 can match only at the start, so this is a prefix test and text after
    // the message is allowed.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kelvo::test
