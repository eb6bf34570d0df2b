// kelvo-dump as a program: its views, exit statuses and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "runtime/host.h"
#include "test_util.h"
#include "tools/dump/dump.h"

namespace kelvo::test {
namespace {

// Checks that kelvo-dump shows a compiled pair of files (.dat and .ndx) correctly in each of its
// views and answers bad input with the right message and exit status. A test first builds a pair,
// from the example control files or from text of its own, then runs the tool in the scratch
// directory and compares its output, often to the byte. Some tests damage the pair first, relying
// on 1120-byte records and 14-byte index entries. Status 1 stands for a finding about the data (a
// fault, an unknown area, a description left out), status 2 for a wrong command line or a file
// that cannot be opened or read.
RunResult Dump(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(KELVO_DUMP_BINARY, args, cwd);
}

// Gives each test a fresh pair named "area" with nine areas compiled from the example control
// files. The expected rows, offsets and faults in the tests depend on those examples, so a change
// to an example's areas, privileges or paths has to be carried over here.
class DumpCli : public ::testing::Test {
 protected:
  // The three control files are given by absolute path because the compile works in the scratch
  // directory, where they do not exist. A failed compile is a fatal failure here, and googletest
  // then skips the test body, so no test runs against a half-made pair.
  void SetUp() override {
    std::vector<std::string> args;
    for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
      args.push_back(std::string(KELVO_SOURCE_DIR) + "/examples/" + name);
    }
    // The last word is the output name, so the pair becomes area.dat and area.ndx.
    args.push_back("area");
    ASSERT_EQ(CompileInProcess(args, dir.path()).status, 0);
  }
  bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Built anew with the fixture for each test, so a test may overwrite or remove the pair without
  // disturbing the others.
  ScratchDir dir;
};

TEST_F(DumpCli, TableFitsEightyColumns) {
  const RunResult r = Dump({"area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    // The output here is plain ASCII, so bytes and columns are the same count.
    EXPECT_LE(line.size(), 80u) << line;
    ++rows;
  }
  // Privileges by name, as wide as the longest needs; a side without a
  // path that keeps a new area's privilege, and a file area's message
  // type, as "-".
  EXPECT_EQ(r.out.rfind("POS KEY        NAME          TYPE   PRIV          OVR   ATTR  MSGPATH | FILEPATH\n", 0), 0u)
      << r.out;
  // Each part starts with a newline, which ties the match to the start of a line. The columns
  // before the path take 62 characters, leaving 18: "D:\MAX\MSG\FSYSOP\" is exactly 18 and stands
  // whole, while the path of area 0 is longer and ends in "~" at column 80.
  for (const char* row : {
           "\n  0 1          1             *.MSG  NORMAL/NORMAL 1/1   R     D:\\MAX\\MSG\\ANNOUN~\n",
           "\n  4 FIDONET.SY FIDONET.SYSOP Squish FAVORED/-     0/0   EKH   D:\\MAX\\MSG\\FSYSOP\\\n",
           "\n  5 GENERAL    GENERAL       Squish NORMAL/WORTHY 2/1   PU    D:\\MAX\\MSG\\GENERA~\n",
           "\n  7 SYSOP      SYSOP         -      -/ASSTSYSOP   0/1   -     - | D:\\FILES\\SYSO~\n",
           "\n9 areas.  PRIV: privileges, OVR: overrides; message side/file side, - for none.\n",
           // The privileges leave no room for the echo tags at 80 columns.
           "\nSome echo tags (MSGNAME) differ from the names: --wide shows them.\n",
       }) {
    EXPECT_TRUE(Has(r.out, row)) << row << r.out;
  }
  // Without the cut, the paths stand whole.
  const RunResult wide = Dump({"--wide", "area"}, dir.path());
  // The same area 5 that ends in "GENERA~" in the table above, now with its message path and file
  // path both complete.
  EXPECT_TRUE(Has(wide.out, "D:\\MAX\\MSG\\GENERAL\\ | D:\\FILES\\GENERAL\\\n")) << wide.out;
  // The wide table has a TAG column, so the echo tag SYSOP appears between the name and the type;
  // at 80 columns it was only hinted at in the legend.
  EXPECT_TRUE(Has(wide.out, "\n  4 FIDONET.SY FIDONET.SYSOP SYSOP    Squish FAVORED/-")) << wide.out;
}

// Past 999 areas the positions take a fourth column and the rest of each
// row stays aligned under its heading; the legend keeps to 80 columns,
// names the attributes whole and explains the mark for a byte the table
// cannot show; the echo tag gets a column, as the width leaves room for it
// here ("=" where it is the name, "-" where there is none).
TEST(DumpTable, ThousandAreasTabsAndEchoTags) {
  ScratchDir dir;
  std::vector<std::string> lines;
  // Zero padding keeps the names in the same order when sorted as in the loop, so area i is
  // expected at position i, which is line i + 1 of the output, below the heading. "A0999" with its
  // NUL takes 6 of the 8 bytes.
  for (int i = 0; i < 1000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "A%04d", i);
    // Area 1 gets a tag equal to its own name, the case shown as "="; the others get an empty line
    // in its place and so have no tag, shown as "-".
    lines.insert(lines.end(), {std::string("AREA ") + name, "  Local D:\\M\\" + std::string(name),
                               i == 1 ? "  MsgName A0001" : "", "END AREA"});
  }
  // The one area whose tag differs from its name, which is what calls for the TAG column. The TAB
  // in its name has to come out as "?" in both KEY and NAME, or it would push the rest of the row
  // out of line.
  lines.insert(lines.end(), {"AREA Z\tTAB", "  Local D:\\Z", "  MsgName ZTAG", "  High Bit Allowed",
                             "  No RealName Kludge", "END AREA"});
  WriteFile(dir / "big.ctl", Ctl(lines));
  ASSERT_EQ(CompileInProcess({dir / "big.ctl", "area"}, dir.path()).status, 0);

  const RunResult r = RunProgram(KELVO_DUMP_BINARY, {"area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  // One heading, 1001 rows and at least one legend line; the check is fatal because the lines
  // below index into the vector.
  ASSERT_GE(out.size(), 1003u) << r.out;
  for (const std::string& line : out) EXPECT_LE(line.size(), 80u) << line;
  // The heading is cut like a row. The four-digit positions and the TAG column bring the fixed
  // part to 63 characters, so 17 are left for the 18 of "MSGPATH | FILEPATH".
  EXPECT_EQ(out[0], " POS KEY        NAME          TAG  TYPE   PRIV     OVR   ATTR  MSGPATH | FILEPA~");
  EXPECT_EQ(out[1], "   0 A0000      A0000         -    *.MSG  HIDDEN/- 0/0   -     D:\\M\\A0000");
  EXPECT_EQ(out[2], "   1 A0001      A0001         =    *.MSG  HIDDEN/- 0/0   -     D:\\M\\A0001");
  EXPECT_EQ(out[1000], " 999 A0999      A0999         -    *.MSG  HIDDEN/- 0/0   -     D:\\M\\A0999");
  EXPECT_EQ(out[1001], "1000 Z?TAB      Z?TAB         ZTAG *.MSG  HIDDEN/- 0/0   KH    D:\\Z");
  // If the count line is missing, find gives npos and adding 1 wraps to 0, so the whole output is
  // compared and printed instead of substr throwing. With "1001" the first legend line would be 82
  // characters long, so it has to wrap; with "9" in the example pair it is 79 and stays on one
  // line.
  const std::string legend = r.out.substr(r.out.find("\n1001 areas.") + 1);
  EXPECT_EQ(legend,
            "1001 areas.  PRIV: privileges, OVR: overrides; message side/file side,\n"
            "- for none.\n"
            "TAG: the echo tag (MSGNAME) where it differs from NAME; = the same.\n"
            "ATTR: K NO REALNAME KLUDGE, H HIGH BIT ALLOWED\n"
            "?: a byte the table cannot show (a TAB, another control byte, one above 126).\n");
}

// The table on a terminal that shows UTF-8: the board's bytes above 127 as
// the characters code page 437 gives them, columns counted in characters
// (a path of box lines is cut at the 80th column, not the 80th byte);
// elsewhere each is '?'.  --wide (no limit) leaves names and tags whole,
// however long, in either form.
TEST(DumpTable, CodePage437OnAUtf8TerminalAndWholeNamesWhenWide) {
  ScratchDir dir;
  // The literals are split after a hex escape wherever the next letter is itself a hex digit:
  // "\xE1" followed directly by "e" would be read as one longer escape. The path holds 70 box-line
  // bytes, more than 80 columns can show, and the second area has a TAB in its path so that the
  // "?" legend line appears in both forms.
  WriteFile(dir / "board.ctl",
            Ctl({"Area Gr\x81\xE1"
                 "e",
                 "  EchoMail /m/" + std::string(70, '\xB3'), "  MsgName GR\x9ASSE_UND_EINE_SEHR_LANGE_ECHOTAG",
                 "End Area", "Area A_VERY_LONG_AREA_NAME_INDEED", "  Local /m/long\tx", "End Area"}));
  ASSERT_EQ(CompileInProcess({dir / "board.ctl", "board"}, dir.path()).status, 0);
  NativeFiles disk;
  dump::Pair pair;
  // A value returned here is an error, so an empty result means that the pair was loaded.
  ASSERT_FALSE(dump::LoadPair(disk, dir / "board", true, true, pair).has_value());
  // The box line is one byte in the control file but three bytes in UTF-8, so the full path is 210
  // bytes long and still 70 columns wide.
  const std::string bars = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "\xE2\x94\x82";  // │
    return s;
  }();
  const std::string head = "POS KEY        NAME          TYPE   PRIV     OVR   ATTR  MSGPATH | FILEPATH\n";
  const std::string legend =
      "2 areas.  PRIV: privileges, OVR: overrides; message side/file side, - for none.\n"
      "Some echo tags (MSGNAME) differ from the names: --wide shows them.\n"
      "ATTR: E ECHOMAIL\n";
  // The view is called in this process with the width and the UTF-8 choice as arguments, so the
  // result does not depend on a terminal. The columns before the path take 57 characters; "/m/"
  // takes 3 and "~" 1, which leaves 19 box lines, or 3 * 19 bytes. The area written first in the
  // control file comes second, since the pair is in key order, and its name is upper-cased in its
  // ASCII letters alone: the u-umlaut stays small.
  EXPECT_EQ(dump::TableView(pair, 80, true),
            head +
                "  0 A_VERY_LON A_VERY_LONG_~ *.MSG  HIDDEN/- 0/0   -     /m/long?x\n"
                "  1 GR\xC3\xBC\xC3\x9F"
                "E      GR\xC3\xBC\xC3\x9F"
                "E         *.MSG  HIDDEN/- 0/0   E     /m/" +
                bars.substr(0, 3 * 19) + "~\n" + legend +
                "?: a byte the table cannot show (a TAB, another control byte, DEL).\n");
  // Each high byte becomes a single "?", so the cut falls after the same 19 characters as in the
  // UTF-8 form. The last legend line changes too, because bytes above 126 now belong to those that
  // cannot be shown.
  EXPECT_EQ(dump::TableView(pair, 80, false),
            head +
                "  0 A_VERY_LON A_VERY_LONG_~ *.MSG  HIDDEN/- 0/0   -     /m/long?x\n"
                "  1 GR??E      GR??E         *.MSG  HIDDEN/- 0/0   E     /m/" +
                std::string(19, '?') + "~\n" + legend +
                "?: a byte the table cannot show (a TAB, another control byte, one above 126).\n");
  const std::string wide_head =
      "POS KEY        NAME                         TAG                                TYPE   PRIV     OVR   ATTR  "
      "MSGPATH | FILEPATH\n";
  const std::string wide_legend =
      "2 areas.  PRIV: privileges, OVR: overrides; message side/file side, - for none.\n"
      "TAG: the echo tag (MSGNAME) where it differs from NAME; = the same.\n"
      "ATTR: E ECHOMAIL\n";
  // A width of 0 means no limit. The NAME and TAG columns grow to their longest entry, 28 and 34
  // characters, and padding counts characters, so the two-byte letters do not shift the columns
  // after them.
  EXPECT_EQ(
      dump::TableView(pair, 0, true),
      wide_head +
          "  0 A_VERY_LON A_VERY_LONG_AREA_NAME_INDEED -                                  *.MSG  HIDDEN/- 0/0   -  "
          "   /m/long?x\n"
          "  1 GR\xC3\xBC\xC3\x9F"
          "E      GR\xC3\xBC\xC3\x9F"
          "E                        GR\xC3\x9CSSE_UND_EINE_SEHR_LANGE_ECHOTAG *.MSG  HIDDEN/- 0/0   E     /m/" +
          bars + "\n" + wide_legend + "?: a byte the table cannot show (a TAB, another control byte, DEL).\n");
  EXPECT_EQ(
      dump::TableView(pair, 0, false),
      wide_head +
          "  0 A_VERY_LON A_VERY_LONG_AREA_NAME_INDEED -                                  *.MSG  HIDDEN/- 0/0   -  "
          "   /m/long?x\n"
          "  1 GR??E      GR??E                        GR?SSE_UND_EINE_SEHR_LANGE_ECHOTAG *.MSG  HIDDEN/- 0/0   E  "
          "   /m/" +
          std::string(70, '?') + "\n" + wide_legend +
          "?: a byte the table cannot show (a TAB, another control byte, one above 126).\n");
}

// The name is given in lower case with leading blanks and still finds the key GENERAL. Records
// count from 0, so record 5 starts at byte 5 * 1120 = 5600, the same offset that the index entry
// must hold.
TEST_F(DumpCli, AreaByNameAsTheCompilerMatchesIt) {
  const RunResult r = Dump({"--area", "  general", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // output begins.
  EXPECT_EQ(r.out.rfind("area \"GENERAL\", record 5 of 9 in area.dat (byte 5600)\n", 0), 0u) << r.out;
  for (const char* line : {"  index entry   offset 5600, key \"GENERAL\"\n", "  msgpriv       NORMAL (2)\n",
                           "  msglock       A (0x00000100)\n", "  attrib        PUBLIC ONLY, USE REALNAME (0x0408)\n",
                           "  movr 2        ch \"K\", priv CLERK (7), lock AB\n", "  killbynum     500\n"}) {
    EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
  }
  // Only the first ten characters of a name take part, as in an AREA line.
  EXPECT_EQ(Dump({"--area=fidonet.syXXX", "area"}, dir.path()).status, 0);
}

// A name that matches no key gets the nearest keys: a slip of the keyboard
// away, or a part of the key.
TEST_F(DumpCli, AreaNotFoundSuggestsTheNearestKeys) {
  // The slips covered are a missing letter ("genral"), two letters swapped ("chta"), one too many
  // ("sysops") and a wrong one ("comp.os.mx"); "fido" is far from its key in length but is part of
  // it. "nosuch" is near nothing and gets no suggestion.
  const struct {
    const char* name;
    const char* err;
  } cases[] = {
      {"genral", "kelvo-dump: area.dat: no area \"genral\"; did you mean \"GENERAL\"?\n"},
      {"chta", "kelvo-dump: area.dat: no area \"chta\"; did you mean \"CHAT\"?\n"},
      {"fido", "kelvo-dump: area.dat: no area \"fido\"; did you mean \"FIDONET.SY\"?\n"},
      {"sysops", "kelvo-dump: area.dat: no area \"sysops\"; did you mean \"SYSOP\"?\n"},
      {"comp.os.mx", "kelvo-dump: area.dat: no area \"comp.os.mx\"; did you mean \"COMP.OS.MS\"?\n"},
      {"util", "kelvo-dump: area.dat: no area \"util\"; did you mean \"UTILS\"?\n"},
      {"nosuch", "kelvo-dump: area.dat: no area \"nosuch\"\n"},
      {"", "kelvo-dump: area.dat: no area \"\"\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Dump({"--area", c.name, "area"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Several near keys, nearest first.
  WriteFile(dir / "n.ctl", Ctl({"Area Files", "End Area", "Area Filex", "End Area", "Area Fil", "End Area",
                                "Area Other", "End Area"}));
  ASSERT_EQ(CompileInProcess({"n.ctl", "n"}, dir.path()).status, 0);
  // FILES and FILEX are one letter away from "filez" and FIL is two. In key order FIL would come
  // first, so its last place shows that the list is ordered by nearness. OTHER is too far away to
  // be named.
  EXPECT_EQ(Dump({"--area", "filez", "n"}, dir.path()).err,
            "kelvo-dump: n.dat: no area \"filez\"; did you mean \"FILES\", \"FILEX\" or \"FIL\"?\n");
}

TEST_F(DumpCli, JsonCarriesEveryFieldAndTheBytesBehindNuls) {
  // The second MSGINFO is written over the first in the same field: "ab" and its NUL replace "lon"
  // of "longer text" and leave "ger text" behind the NUL, which are the bytes 67 65 72 20 74 65 78
  // 74 expected below. Lock letters are bits counted from bit 8, so A and B give 0x100 + 0x200 =
  // 768.
  WriteFile(dir / "t.ctl", Ctl({"AREA tails", "MSGINFO longer text", "MSGINFO ab", "MSGACCESS Clerk/AB", "END AREA"}));
  ASSERT_EQ(CompileInProcess({"t.ctl", "t"}, dir.path()).status, 0);
  const RunResult r = Dump({"--json", "t"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n  \"base\": \"t\",\n", 0), 0u) << r.out;
  for (const char* part : {"\"sound\": true", "\"key\": \"TAILS\"",
                           "\"msginfo\": {\"text\": \"ab\", \"behind_nul\": \"67 65 72 20 74 65 78 74\"}",
                           "\"msgpriv\": {\"value\": 7, \"name\": \"CLERK\"}",
                           "\"msglock\": {\"value\": 768, \"hex\": \"0x00000300\", \"letters\": \"AB\"}",
                           "\"filepriv\": {\"value\": 11, \"name\": \"HIDDEN\"}", "\"killbynum\": 0", "\"fill2\": 0",
                           "\"areano\": \"AT\""}) {
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  }
}

// The control text must compile back to the same bytes in both files, not just to the same
// listing. A field that the view leaves out or writes differently therefore shows up as a
// difference in the data file.
TEST_F(DumpCli, CtlRebuildsThePair) {
  const RunResult r = Dump({"--ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\r\nAREA GENERAL\r\n    LOCAL D:\\MAX\\MSG\\GENERAL\\\r\n")) << r.out;
  WriteFile(dir / "back.ctl", r.out);
  ASSERT_EQ(RunKelvoBinary({"back.ctl", "back"}, dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "back.dat"), ReadFile(dir / "area.dat"));
  EXPECT_EQ(ReadFile(dir / "back.ndx"), ReadFile(dir / "area.ndx"));
}

TEST_F(DumpCli, CheckAndExitStatuses) {
  RunResult r = Dump({"--check", "area.dat"}, dir.path());  // cut before the "." as kelvo cuts it
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "area: sound, 9 areas\n");

  std::string dat = ReadFile(dir / "area.dat");
  // Changes the first byte of record 2, turning its id "ADAT" into "BDAT" while the file keeps its
  // size, so this is the single fault that the count below expects.
  dat[2 * 1120] = 'B';
  WriteFile(dir / "area.dat", dat);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--check", "area"}, {"area"}, {"--json", "area"}, {"--ctl", "area"}}) {
    // The fault goes to standard error with status 1 whichever view is asked for; --json still
    // writes its document, with "sound" set to false.
    r = Dump(args, dir.path());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(Has(r.err, "area.dat: record 2: id is \"BDAT\" (42 44 41 54), not \"ADAT\"\n")) << r.err;
  }
  EXPECT_EQ(Dump({"--check", "area"}, dir.path()).out, "area: 1 fault\n");
  EXPECT_TRUE(Has(Dump({"--json", "area"}, dir.path()).out, "\"sound\": false")) << r.out;
}

// In JSON a fault is an object: the file, the record or entry, the field
// (null for the file as a whole) and the message.
TEST_F(DumpCli, JsonFaultsAreObjects) {
  std::string dat = ReadFile(dir / "area.dat");
  // Three faults are planted in all: a wrong id in record 2, a data file one record short (8
  // against 9 index entries), and a wrong offset in entry 3. They are expected in that order, the
  // data file's before the index's.
  dat[2 * 1120] = 'B';
  dat.resize(dat.size() - 1120);
  WriteFile(dir / "area.dat", dat);
  std::string ndx = ReadFile(dir / "area.ndx");
  // The first byte of an entry is the low byte of its offset, so adding 1 turns 3 * 1120 = 3360
  // into 3361.
  ndx[3 * 14] += 1;
  WriteFile(dir / "area.ndx", ndx);
  const RunResult r = Dump({"--json", "area"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out,
                  "  \"faults\": [\n"
                  "    {\"file\": \"area.dat\", \"record\": 2, \"field\": \"id\", \"message\": \"id is \\\"BDAT\\\" "
                  "(42 44 41 54), not \\\"ADAT\\\"\"},\n"
                  "    {\"file\": \"area.ndx\", \"field\": null, \"message\": \"holds 9 entries, the data file 8 "
                  "records\"},\n"
                  "    {\"file\": \"area.ndx\", \"entry\": 3, \"field\": \"offset\", \"message\": \"offset 3361, "
                  "expected 3360\"}\n"
                  "  ],\n"))
      << r.out;
}

// What a kelvo run cut short leaves beside the pair is named by --check;
// the pair's own status stands.
TEST_F(DumpCli, CheckNamesWhatRunsCutShortLeft) {
  const std::string gone = "999999999";  // no process has this number
  const std::string live = std::to_string(::getpid());
  std::filesystem::create_directory(dir / "sub");
  // The names that must be noted are mixed with near misses that must not be: a suffix that is no
  // number ("tmpx", "tmp12x"), another extension, another base name, and a leftover in a
  // subdirectory, which belongs to the base "sub/area".
  for (const std::string& name : std::vector<std::string>{
           "area.dat.tmp" + gone, "area.ndx.tmp" + gone + "-2", "area.dat.tmp" + gone + "-old", "area.ndx.tmp" + live,
           "area.dat.tmpx", "area.dat.tmp12x", "area.dat.bak", "other.dat.tmp" + gone, "sub/area.dat.tmp" + gone}) {
    WriteFile(dir / name, "x");
  }
  const std::string cut =
      " that was cut short; the board does not read it, and the next kelvo run into 'area' "
      "that succeeds removes it\n";
  // By name, in the order of their bytes.
  std::map<std::string, std::string> by_name = {
      {"area.dat.tmp" + gone, "is a temporary data file of a kelvo run into 'area' (process " + gone + ")" + cut},
      {"area.dat.tmp" + gone + "-old",
       "is the second name of the old data file, kept for a rollback by a kelvo run into 'area' (process " + gone +
           ")" + cut},
      {"area.ndx.tmp" + gone + "-2",
       "is a temporary index file of a kelvo run into 'area' (process " + gone + ")" + cut},
      {"area.ndx.tmp" + live,
       "is a temporary index file of a kelvo run into 'area' (process " + live + "), which is still at work\n"},
  };
  // Iterating the map gives the names in byte order, which is the order the notes must come in; it
  // also puts the live process's file in its right place whatever number this run has.
  std::string notes;
  for (const auto& [name, note] : by_name) notes += "kelvo-dump: note: '" + name + "' " + note;
  // Held until the end of the test, so the later check of "area", after its data file is gone,
  // also expects this file to be reported as still at work.
  const HeldFile held(dir / ("area.ndx.tmp" + live));  // as its live run holds it
  RunResult r = Dump({"--check", "area"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "area: sound, 9 areas\n");
  EXPECT_EQ(r.err, notes);
  // Only --check looks for them.
  EXPECT_EQ(Dump({"area"}, dir.path()).err, "");

  // In another directory, by the path given (the directory joined to the
  // leftover's name as the host joins them); an unsound pair keeps its 1.
  WriteFile(dir / "sub/area.dat", ReadFile(dir / "area.dat").substr(1));
  // The index is copied unchanged, but the data file beside it lost its first byte, so every
  // record is shifted and the pair is unsound. The leftover note must still follow the fault
  // messages, hence the newline at the start of the text looked for.
  WriteFile(dir / "sub/area.ndx", ReadFile(dir / "area.ndx"));
  r = Dump({"--check", "sub/area"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "\nkelvo-dump: note: 'sub" + std::string(1, kPathSeparator) + "area.dat.tmp" + gone +
                             "' is a temporary data file of a kelvo run into 'sub/area' (process " + gone + ")"))
      << r.err;
  // A pair that is not there: the leftovers are still named, and the old
  // data file's second name is what is left of the board's data file.
  std::remove((dir / "area.dat").c_str());
  // With area.dat gone, the advice for the "-old" file turns round: it is no longer something for
  // the next run to remove but the remaining copy of the areas, to be renamed back. The other
  // three notes stay as they were.
  by_name["area.dat.tmp" + gone + "-old"] =
      "is the second name of the old data file, kept for a rollback by a kelvo run into 'area' (process " + gone +
      ") that was cut short; 'area.dat' is missing, so this holds the board's old areas: rename it to 'area.dat'\n";
  notes.clear();
  for (const auto& [name, note] : by_name) notes += "kelvo-dump: note: '" + name + "' " + note;
  r = Dump({"--check", "area"}, dir.path());
  EXPECT_EQ(r.status, 2);
  // The failure to open the pair comes first and the notes after it, so status 2 does not cut the
  // search for leftovers short.
  EXPECT_EQ(r.err, "kelvo-dump: cannot open 'area.dat': No such file or directory\n" + notes);
}

// The way back: the board's echomail areas as a tosser's lines, which
// kelvo-import reads into blocks that kelvo compiles to the same echoes
// (tag, path, base, description) under names of their own.
TEST(DumpEchoAreas, TheTossersLinesCompileAgainToTheSameEchoes) {
  ScratchDir dir;
  // Each area covers one case: CHAT has a description that cannot be quoted, HORSES a *.MSG base,
  // SAIL no MsgName, so its name serves as the tag. LOCAL and FILES are not echomail and must be
  // missing from both listings.
  WriteFile(dir / "board.ctl", Ctl({"Area CHAT",
                                    "EchoMail /fido/chat",
                                    "MsgName HNET_CHAT",
                                    "MsgInfo Chat, with \"quotes\"",
                                    "Type Squish",
                                    "End Area",
                                    "Area HORSES",
                                    "EchoMail D:\\MSG\\HORSE",
                                    "MsgName HNET_MODEL_HORSE",
                                    "MsgInfo Horses, ponies and donkeys",
                                    "Type *.MSG",
                                    "End Area",
                                    "Area SAIL",
                                    "EchoMail /fido/sail",
                                    "MsgInfo Sailing",
                                    "Type Squish",
                                    "End Area",
                                    "Area LOCAL",
                                    "Local /fido/local",
                                    "End Area",
                                    "Area FILES",
                                    "Download /files",
                                    "End Area"}));
  ASSERT_EQ(CompileInProcess({"board.ctl", "area"}, dir.path()).status, 0);
  RunResult r = Dump({"--echoareas", "area"}, dir.path());
  // CHAT's line is still written, without its -d part; the status of 1 reports the loss.
  EXPECT_EQ(r.status, 1) << "a description with a double quote cannot stand in -d";
  EXPECT_EQ(r.err,
            "area.dat: record 0: area \"CHAT\": its description holds a double quote or a control character: left "
            "out\n");
  EXPECT_EQ(r.out,
            "EchoArea HNET_CHAT /fido/chat -b Squish\r\n"
            "EchoArea HNET_MODEL_HORSE D:\\MSG\\HORSE -b Msg -d \"Horses, ponies and donkeys\"\r\n"
            "EchoArea SAIL /fido/sail -b Squish -d \"Sailing\"\r\n");
  // Kept aside because r is reused below, and the round trip is compared with this text.
  const std::string echoareas = r.out;
  WriteFile(dir / "echoarea.cfg", echoareas);
  // In this form a "$" before the path marks a Squish base. There is no place for a description,
  // so the quotes in CHAT's lose nothing here and the status is 0.
  r = Dump({"--areas-bbs", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "kelvo-dump of area.dat\r\n$/fido/chat HNET_CHAT\r\nD:\\MSG\\HORSE HNET_MODEL_HORSE\r\n"
            "$/fido/sail SAIL\r\n");
  WriteFile(dir / "areas.bbs", r.out);
  // Each listing goes through kelvo-import and the compiler into the same pair "again", the second
  // round replacing the first, and is then dumped once more.
  for (const char* config : {"echoarea.cfg", "areas.bbs"}) {
    r = RunProgram(KELVO_IMPORT_BINARY, {config, "-o", std::string(config) + ".ctl"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(CompileInProcess({std::string(config) + ".ctl", "again"}, dir.path()).status, 0);
    r = Dump({"--echoareas", "again"}, dir.path());
    // Status 0 even from echoarea.cfg: CHAT's description was dropped in the first dump, so
    // nothing is left that cannot be quoted.
    EXPECT_EQ(r.status, 0) << r.err;
    if (std::string(config) == "echoarea.cfg") {
      EXPECT_EQ(r.out, echoareas) << config;
    } else {
      // AREAS.BBS carries no descriptions.
      EXPECT_EQ(r.out,
                "EchoArea HNET_CHAT /fido/chat -b Squish\r\nEchoArea HNET_MODEL_HORSE D:\\MSG\\HORSE -b Msg\r\n"
                "EchoArea SAIL /fido/sail -b Squish\r\n");
    }
  }
}

// These cases are refused with nothing on standard output. The expected text is only the start of
// standard error, so a case may leave out what follows its first line.
TEST_F(DumpCli, UsageAndFileErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // start of standard error
  } cases[] = {
      {{}, 2, "kelvo-dump: no BASE given\nTry 'kelvo-dump --help'.\n"},
      {{"--wdie", "area"},
       2,
       "kelvo-dump: unknown option '--wdie'; did you mean '--wide'?\nTry 'kelvo-dump --help'.\n"},
      {{"a", "b"}, 2, "kelvo-dump: more than one BASE given\n"},
      {{"--bogus", "area"}, 2, "kelvo-dump: unknown option '--bogus'\n"},
      {{"--json", "--ctl", "area"},
       2,
       "kelvo-dump: --area, --json, --ctl, --check, --echoareas and --areas-bbs do not go together\n"},
      {{"--area"}, 2, "kelvo-dump: --area needs a name\n"},
      {{"--ndx", "--ctl", "area"}, 2, "kelvo-dump: --ctl needs the .dat file\n"},
      {{"nothere"}, 2, "kelvo-dump: cannot open 'nothere.dat': No such file or directory\n"},
      {{"dir"}, 2, "kelvo-dump: cannot read 'dir.dat': Is a directory\n"},
  };
  // A directory in the place of the data file exists but cannot be read, which gives "cannot read"
  // where a missing file gives "cannot open".
  std::filesystem::create_directory(dir / "dir.dat");
  for (const Case& c : cases) {
    const RunResult r = Dump(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The index alone.
  std::remove((dir / "area.dat").c_str());
  EXPECT_EQ(Dump({"area"}, dir.path()).status, 2);
  // With the data file removed, --ndx still lists the index by itself, and the offset 5600 of
  // GENERAL comes from there.
  const RunResult ndx = Dump({"--ndx", "area"}, dir.path());
  EXPECT_EQ(ndx.status, 0) << ndx.err;
  EXPECT_TRUE(Has(ndx.out, "  5 GENERAL    5600\n")) << ndx.out;
}

TEST_F(DumpCli, HelpAndVersion) {
  RunResult r = Dump({"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: kelvo-dump [options] BASE\n", 0), 0u);
  r = Dump({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kelvo-dump ") + KELVO_VERSION + "\n");
}

}  // namespace
}  // namespace kelvo::test
