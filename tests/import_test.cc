// kelvo-import: each reader on the lines it takes and the lines it names;
// names that cannot merge, checked with the compiler and kelvo-check; the
// values cut to their fields; the options, exit statuses and the output
// file that is never written over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "compile_invariants.h"
#include "import_invariants.h"
#include "runtime/memfiles.h"
#include "test_util.h"
#include "tools/import/import.h"

namespace kelvo::test {
namespace {

using import::Form;
using import::InputRead;
using import::ReadInput;

// An input read, one line per echo and per named line.
std::vector<std::string> Render(const InputRead& in) {
  std::vector<std::string> lines;
  for (const import::EchoLine& e : in.echoes) {
    std::string s = std::to_string(e.where.line) + " " + e.tag;
    if (e.description) s += " \"" + *e.description + "\"";
    if (e.path) s += " @" + *e.path;
    if (e.passthrough) s += " passthrough";
    if (e.type) s += e.type == import::MsgType::kSquish ? " squish" : " msg";
    if (e.linked) s += " linked";
    lines.push_back(s);
  }
  for (const import::Problem& p : in.problems) lines.push_back(std::to_string(p.where.line) + ": " + p.reason);
  return lines;
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  Form form;
  std::vector<std::string> expected;
};

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, TakeTheirLinesAndNameTheRest) {
  const ReaderCase& c = GetParam();
  const InputRead in = ReadInput("in", c.bytes);
  EXPECT_EQ(import::FormName(in.form), import::FormName(c.form));
  EXPECT_EQ(Render(in), c.expected);
}

const std::string kTag250(250, 'T');
const std::string kTag251(251, 'U');

INSTANTIATE_TEST_SUITE_P(
    Import, Readers,
    ::testing::Values(
        ReaderCase{"echo list",
                   "; the backbone's list\r\nFIDONEWS  FidoNews weekly\r\nHNET_MODELS\tModels and\tmodelling \r\n"
                   "TAGONLY\r\n\r\n   ; an indented comment\r\n\x1A",
                   Form::kEchoList,
                   {"2 FIDONEWS \"FidoNews weekly\"", "3 HNET_MODELS \"Models and\tmodelling\"", "4 TAGONLY"}},
        ReaderCase{"echo list lines a control file cannot hold",
                   " INDENTED x\r\n\tTABBED x\r\nBAD\x01TAG x\r\nGOOD but\x1A" "ctrl-z\r\n" + kTag250 + " ok\r\n" +
                       kTag251 + " long\r\n",
                   Form::kEchoList,
                   {"5 " + kTag250 + " \"ok\"", "1: the tag begins with a blank: an AREA line cannot hold it",
                    "2: the tag begins with a blank: an AREA line cannot hold it",
                    "3: the tag holds the control character 0x01 (column 4): a control file cannot hold it",
                    "4: the description holds the control character 0x1A (column 4): a control file cannot hold it",
                    "6: the tag is 251 characters long: a line holds 255, an AREA line's name at most 250"}},
        ReaderCase{"every line end, and a byte-order mark",
                   "\xEF\xBB\xBF" "A one\nB two\rC three\r\nD four", Form::kEchoList,
                   {"1 A \"one\"", "2 B \"two\"", "3 C \"three\"", "4 D \"four\""}},
        ReaderCase{"hub reply",
                   "Hello Sysop,\n(your areas follow)\n\n+GENERAL   (2:5020/1) \"General chat\"\n"
                   " SYSOP_TALK (2:5020/1.0@fidonet) \"Talk among sysops,\n    wrapped onto\n  a third line\"\n"
                   "+NODESC (1:2/3)\n+EMPTY (1:2/3) \"\"\n+QUOTED (1:2/3) \"The \"best\" echo\"\n\n"
                   "--- areafix 1.0\n+ - you are linked\n",
                   Form::kHubReply,
                   {"4 GENERAL \"General chat\" linked", "5 SYSOP_TALK \"Talk among sysops, wrapped onto a third line\"",
                    "8 NODESC linked", "9 EMPTY linked", "10 QUOTED \"The \"best\" echo\" linked"}},
        ReaderCase{"hub reply lines that were meant as area lines",
                   "+GOOD (1:2/3) \"fine\"\n+ LEAD (1:2/3) \"x\"\n  LEAD2 (1:2/3) \"x\"\n+ADDR (1:2) \"x\"\n"
                   "+OPEN (1:2/3 \"x\"\nstray text\n+UNCLOSED (1:2/3) \"never\n  closed\n+AFTER (1:2/3) \"a\" b\n"
                   "+NOQUOTE (1:2/3) plain\n+LAST (1:2/3) \"last\"\n",
                   Form::kHubReply,
                   {"1 GOOD \"fine\" linked", "11 LAST \"last\" linked",
                    "2: the tag begins with a blank: an AREA line cannot hold it",
                    "3: the tag begins with a blank: an AREA line cannot hold it",
                    "4: '1:2' is not a network address (zone:net/node)", "5: the address after 'OPEN' has no ')'",
                    "6: not an area line, inside the list of areas",
                    "7: UNCLOSED: the description is never closed: no line ends in '\"' before the next area line",
                    "9: AFTER: the description is never closed: no line ends in '\"' before the next area line",
                    "10: NOQUOTE: the address is followed by no description in double quotes"}},
        ReaderCase{"AREAS.BBS",
                   "Harbour Light BBS, Portsmouth!Jo Sysop\r\n; the echoes\r\nD:\\MSG\\FIDONEWS FIDONEWS 1:234/5\r\n"
                   "$D:\\SQ\\MODELS HNET_MODELS 1:234/5 1:234/6\r\nP PASSED 1:2/3\r\n#D:\\PASS\\X PASSED2\r\n"
                   "-NOPACK\r\n/var/fido/x X\r\n",
                   Form::kAreasBbs,
                   {"3 FIDONEWS @D:\\MSG\\FIDONEWS", "4 HNET_MODELS @D:\\SQ\\MODELS squish", "5 PASSED passthrough",
                    "6 PASSED2 passthrough", "8 X @/var/fido/x", "7: not a \"path TAG [links...]\" line"}},
        ReaderCase{"AREAS.BBS whose first line is no origin",
                   "D:\\MSG\\A A\r\nD:\\MSG\\B B\r\nD:\\MSG\\C C\r\n", Form::kAreasBbs,
                   {"2 B @D:\\MSG\\B", "3 C @D:\\MSG\\C",
                    "1: the first line of an AREAS.BBS file is its origin line, but this one reads as an area line: "
                    "it is not taken as one"}},
        ReaderCase{"EchoArea lines",
                   "# fidoconfig areas\nEchoArea FIDONEWS /var/fido/fidonews -b Squish 2:5020/1\n"
                   "echoarea PASSED passthrough 2:5020/1\nEchoArea SQ C:\\SQ\\SQ -$ 1:2/3\nEchoArea NOPATH\n"
                   "EchoArea\nAddress 2:5020/9999\n; old style comment\n",
                   Form::kEchoArea,
                   {"2 FIDONEWS @/var/fido/fidonews", "3 PASSED passthrough", "4 SQ @C:\\SQ\\SQ squish",
                    "5: an EchoArea line with no path", "6: an EchoArea line with no tag",
                    "7: not an EchoArea line"}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      std::string n;
      for (const char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// kelvo-import in memory on named files.
struct ImportRun {
  int status = -1;
  std::string out;
  std::string err;
};

ImportRun Import(MemFiles& disk, const std::vector<std::string>& args) {
  StringSink out, err;
  ImportRun r;
  r.status = import::RunImportTool(args, disk, out, err);
  r.out = out.text;
  r.err = err.text;
  return r;
}

ImportRun Import(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& args) {
  MemFiles disk;
  for (const auto& [name, bytes] : files) disk.Put(name, bytes);
  return Import(disk, args);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The block of area `name` in the written text, from its AREA line to its
// END AREA line, with the comment lines just above it.
std::string Block(const std::string& text, const std::string& name) {
  const size_t area = text.find("\r\nAREA " + name + "\r\n");
  if (area == std::string::npos) return "";
  size_t start = text.rfind("\r\n\r\n", area);
  start = start == std::string::npos ? 0 : start + 4;
  const size_t end = text.find("END AREA\r\n", area);
  return text.substr(start, end + 10 - start);
}

// The same files as one fuzzer input: options byte, inputs, existing file.
std::string FuzzInput(unsigned char options, const std::vector<std::string>& inputs, const std::string& board) {
  std::string s(1, static_cast<char>(options));
  for (size_t i = 0; i < inputs.size(); ++i) s += (i ? std::string(1, kControlFileCut) : "") + inputs[i];
  return s + kControlFileCut + board;
}

TEST(Import, TagsThatShareTheirKeyGetNamesOfTheirOwn) {
  const std::string list = Ctl({"HNET_MODELS Models and modelling", "HNET_MODEL_HORSE Horses, modelled",
                                "FIDONEWS FidoNews weekly", "HNET_MODELLING Modelling", "HNET_MODE1 Taken already"});
  const std::string board = Ctl({"Area HNET_MODEL_X", "End Area", "Area general", "End Area"});
  const ImportRun r = Import({{"fido.na", list}, {"msgarea.ctl", board}}, {"--existing", "msgarea.ctl", "fido.na"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // HNET_MODE1 keeps its own name; the four that share HNET_MODEL with
  // each other and with the board's HNET_MODEL_X get the next free ones.
  EXPECT_EQ(Block(r.out, "HNET_MODE2"),
            "; HNET_MODELS is named HNET_MODE2: its first ten characters 'HNET_MODEL' are\r\n"
            "; also those of HNET_MODEL_HORSE (fido.na:2), HNET_MODELLING (fido.na:4), area\r\n"
            "; HNET_MODEL_X (msgarea.ctl:1), and names that agree in their first ten\r\n"
            "; characters are one area.\r\n"
            "AREA HNET_MODE2\r\n    ECHOMAIL MSG\\HNET_MOD\r\n    MSGNAME HNET_MODELS\r\n"
            "    MSGINFO Models and modelling\r\n    TYPE Squish\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODE3"), "MSGNAME HNET_MODEL_HORSE\r\n")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODE4"), "MSGNAME HNET_MODELLING\r\n")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODE1"), "MSGNAME HNET_MODE1\r\n")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "FIDONEWS"), "MSGNAME FIDONEWS\r\n")) << r.out;
  // Compiled after the board's file: one new area each, and kelvo-check
  // has nothing to say.
  EXPECT_EQ(CheckImport(FuzzInput(0, {list}, board)), "");
}

TEST(Import, ATagWhoseKeyIsABoardAreasGetsANameOfItsOwn) {
  // Ten characters: its key is the whole of a longer name's.
  const ImportRun r = Import({{"a.na", Ctl({"HNET_MODEL short"})}, {"b.ctl", Ctl({"Area HNET_MODELS", "End Area"})}},
                       {"a.na", "--existing=b.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODE1"), "MSGNAME HNET_MODEL\r\n")) << r.out;
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"HNET_MODEL short"})}, Ctl({"Area HNET_MODELS", "End Area"}))), "");
}

TEST(Import, EchoesTheBoardHasAreListedAndNotWritten) {
  const std::string board = Ctl({"Area FidoNews", "    MsgName FIDONEWS", "End Area", "Area gen",
                                 "    MsgName sysop_talk  ", "End Area", "Area OLD ", "End Area"});
  const ImportRun r = Import({{"a.na", Ctl({"FIDONEWS news", "SYSOP_TALK talk", "old old", "NEW new"})}, {"m.ctl", board}},
                       {"--existing", "m.ctl", "a.na"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "a.na:1: FIDONEWS is already on the board as area FIDONEWS (m.ctl:1, the same name): not written\n"
            "a.na:2: SYSOP_TALK is already on the board as area GEN (m.ctl:4, the same MsgName): not written\n"
            "a.na:3: old is already on the board as area OLD (m.ctl:7, the same name): not written\n");
  EXPECT_TRUE(Has(r.out, "AREA NEW\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "AREA FIDONEWS")) << r.out;
  EXPECT_FALSE(Has(r.out, "SYSOP_TALK")) << r.out;
  EXPECT_TRUE(Has(r.out, "Area blocks for 1 echo,")) << r.out;
}

TEST(Import, ASecondRunOverTheFirstsOutputAddsOnlyWhatIsNew) {
  // The list grows; the blocks written last time are now the board's.
  const std::vector<std::string> first = {"HNET_MODELS m", "HNET_MODEL_HORSE h",
                                          "A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MSGNAME x"};
  MemFiles disk;
  disk.Put("list.na", Ctl(first));
  ASSERT_EQ(Import(disk, {"list.na", "-o", "echoes.ctl"}).status, 0);
  std::vector<std::string> grown = first;
  grown.push_back("HNET_MODELLING new");
  disk.Put("list.na", Ctl(grown));
  const ImportRun r = Import(disk, {"list.na", "--existing", "echoes.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "list.na:1: HNET_MODELS is already on the board as area HNET_MODE1 (echoes.ctl:")) << r.err;
  EXPECT_TRUE(Has(r.err, "list.na:3: A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MSGNAME is already on the board as area "
                         "A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MS (echoes.ctl:")) << r.err;
  // Its key is its own now; the directories HNET_MOD and HNET_MO1 are the
  // first run's.
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODELLING"), "ECHOMAIL MSG\\HNET_MO2\r\n    MSGNAME HNET_MODELLING\r\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "Area blocks for 1 echo,")) << r.out;
}

TEST(Import, DescriptionsFromTheListPathsFromTheTosser) {
  const std::string list = Ctl({"FIDONEWS FidoNews weekly", "LOCALONLY Not in the tosser", "PASSED Passes through"});
  const std::string bbs = Ctl({"My BBS!Sysop", "D:\\MSG\\FIDO FIDONEWS 1:2/3", "$D:\\SQ\\EXTRA EXTRA 1:2/3",
                               "P PASSED 1:2/3"});
  const std::string hub = "+FIDONEWS (1:2/3) \"News of the net\"\n+EXTRA (1:2/3) \"Extra echo\"\n";
  const ImportRun r = Import({{"a.na", list}, {"areas.bbs", bbs}, {"hub", hub}},
                       {"a.na", "areas.bbs", "hub", "--type", "msg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "areas.bbs:4: note: PASSED passes through the tosser and is stored nowhere here: not written\n"
            "hub:1: note: FIDONEWS: this description differs from the one at a.na:1, which is kept\n");
  EXPECT_EQ(Block(r.out, "FIDONEWS"),
            "AREA FIDONEWS\r\n    ECHOMAIL D:\\MSG\\FIDO\r\n    MSGNAME FIDONEWS\r\n    MSGINFO FidoNews weekly\r\n"
            "    TYPE *.MSG\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  // The tosser's Squish mark wins over --type; the list's path is the template's.
  EXPECT_TRUE(Has(Block(r.out, "EXTRA"), "ECHOMAIL D:\\SQ\\EXTRA\r\n    MSGNAME EXTRA\r\n    MSGINFO Extra echo\r\n"
                                         "    TYPE Squish\r\n")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "LOCALONLY"), "ECHOMAIL MSG\\LOCALONL\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "PASSED")) << r.out;
  // In the order first met; --sort by tag.
  EXPECT_LT(r.out.find("AREA FIDONEWS"), r.out.find("AREA LOCALONLY"));
  EXPECT_LT(r.out.find("AREA LOCALONLY"), r.out.find("AREA EXTRA"));
  const ImportRun sorted = Import({{"a.na", list}, {"areas.bbs", bbs}}, {"a.na", "areas.bbs", "--sort"});
  EXPECT_LT(sorted.out.find("AREA EXTRA"), sorted.out.find("AREA FIDONEWS"));
  EXPECT_LT(sorted.out.find("AREA FIDONEWS"), sorted.out.find("AREA LOCALONLY"));
}

TEST(Import, LongValuesAreCutAtAWordWithTheWholeInAComment) {
  const std::string desc = "Discussion of the finer points of modelling horses, ponies and donkeys in scale, "
                           "for beginners";
  const std::string word(90, 'W');
  const std::string tag45 = "VERY.LONG.ECHO.TAG.THAT.GOES.ON.AND.ON.FOREVE";
  const ImportRun r = Import({{"a.na", Ctl({"HORSES " + desc, "WORDY " + word, tag45 + " long tag"})}}, {"a.na"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Block(r.out, "HORSES"),
            "; The description in full (MsgInfo holds 79 characters): " + desc + "\r\n" +
                "AREA HORSES\r\n    ECHOMAIL MSG\\HORSES\r\n    MSGNAME HORSES\r\n"
                "    MSGINFO Discussion of the finer points of modelling horses, ponies and donkeys in\r\n"
                "    TYPE Squish\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  EXPECT_TRUE(Has(Block(r.out, "WORDY"), "    MSGINFO " + word.substr(0, 79) + "\r\n")) << r.out;
  const std::string cut39 = tag45.substr(0, 39);
  const std::string block = Block(r.out, cut39);
  EXPECT_TRUE(Has(block, "; The tag in full (MsgName holds 39 characters): " + tag45 + "\r\n")) << r.out;
  EXPECT_TRUE(Has(block, "    MSGNAME " + cut39 + "\r\n")) << r.out;
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"HORSES " + desc, "WORDY " + word, tag45 + " x"})}, "")), "");
}

TEST(Import, PathsTheRecordCannotHoldOrAnotherAreaHasAreRefused) {
  const std::string longpath = "D:\\" + std::string(77, 'P');  // 80 characters
  const ImportRun r = Import({{"a.bbs", Ctl({"origin", "D:\\MSG\\OK OK", longpath + " TOOLONG"})},
                        {"b.na", Ctl({"COMP/OS bad for a path", "FINE ok", "TAKEN x"})},
                        {"c.ctl", Ctl({"Area OTHER", "Local D:\\msg\\taken", "End Area"})}},
                       {"a.bbs", "b.na", "--path-template", "D:\\MSG\\{tag}", "--existing", "c.ctl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "a.bbs:3: TOOLONG: the path '" + longpath +
                       "' is 80 characters long: the area record holds 79\n"
                       "b.na:1: COMP/OS: the tag cannot stand in a path ({tag} of the path template): it holds a "
                       "path separator or is a dot name\n"
                       "b.na:3: TAKEN: the path 'D:\\MSG\\TAKEN' of the path template is the message base of "
                       "area OTHER (c.ctl:1)\n");
  EXPECT_TRUE(Has(r.out, "AREA OK\r\n")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "FINE"), "ECHOMAIL D:\\MSG\\FINE\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "TOOLONG")) << r.out;
  EXPECT_FALSE(Has(r.out, "COMP/OS")) << r.out;
}

TEST(Import, DirectoryNamesAreDosNamesOfTheirOwn) {
  const ImportRun r = Import({{"a.na", Ctl({"comp.os.msdos x", "COMP.OS.MSDOS.PROGRAMMER x", "CON x", "!!! x", "LPT1 x",
                                       "COMP-OS-MS x"})}},
                       {"a.na", "--path-template={dir}\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
           {"COMP.OS.M1", "COMPOSMS\\"}, {"COMP.OS.M2", "COMPOSM1\\"}, {"CON", "CON1\\"}, {"!!!", "ECHO\\"},
           {"LPT1", "LPT11\\"}, {"COMP-OS-MS", "COMP-OS-\\"}}) {
    EXPECT_TRUE(Has(Block(r.out, name), "    ECHOMAIL " + path + "\r\n")) << name << "\n" << r.out;
  }
}

TEST(Import, JsonTellsTheNamesAndWhy) {
  const ImportRun r = Import({{"a.na", Ctl({"HNET_MODELS m", "HNET_MODEL_HORSE h", " BAD x"})},
                        {"b.ctl", Ctl({"Area OLD", "End Area"})}},
                       {"--json", "a.na", "--existing", "b.ctl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Has(r.out, "END AREA")) << "the blocks go only to -o with --json";
  for (const char* part :
       {"{\"file\": \"a.na\", \"form\": \"echo list\", \"lines\": 3, \"echoes\": 2, \"skipped\": 1}",
        "\"existing\": {\"files\": [\"b.ctl\"], \"areas\": 1}",
        "{\"tag\": \"HNET_MODELS\", \"status\": \"written\", \"description\": \"m\", \"linked\": false, "
        "\"from\": [{\"file\": \"a.na\", \"line\": 1, \"form\": \"echo list\"}], \"name\": \"HNET_MODE1\", "
        "\"name_reason\": \"key-shared\", \"why\": \"its first ten characters 'HNET_MODEL' are also those of "
        "HNET_MODEL_HORSE (a.na:2)\", \"dir\": \"HNET_MOD\", \"echomail\": \"MSG\\\\HNET_MOD\", "
        "\"path_from\": \"template\", \"type\": \"Squish\", \"msgname\": \"HNET_MODELS\", \"msginfo\": \"m\", "
        "\"cut\": []}",
        "{\"file\": \"a.na\", \"line\": 3, \"reason\": \"the tag begins with a blank: an AREA line cannot hold it\"}",
        "\"written\": 2, \"present\": 0, \"refused\": 0, \"passthrough\": 0, \"status\": 1\n}\n"}) {
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  }
}

struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string err_start;
};

class ImportOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ImportOptions, AreCheckedBeforeAnythingIsRead) {
  const OptionCase& c = GetParam();
  const ImportRun r = Import({{"a.na", Ctl({"FIDONEWS news"})}}, c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  if (c.status == 0) {
    EXPECT_TRUE(Has(r.out, "AREA FIDONEWS\r\n")) << r.out;
  } else {
    EXPECT_FALSE(Has(r.out, "AREA")) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Import, ImportOptions,
    ::testing::Values(
        OptionCase{{"a.na", "--access", "Normal/A"}, 0, ""}, OptionCase{{"a.na", "--access=sysop/AB1"}, 0, ""},
        OptionCase{{"a.na", "--access", "Hidden"}, 0, ""}, OptionCase{{"a.na", "--access", "Worthy AB"}, 0, ""},
        OptionCase{{"a.na", "--access", "Guest/A"}, 2,
                   "kelvo-import: --access 'Guest/A' does not begin with a privilege name"},
        OptionCase{{"a.na", "--access", "NormalA"}, 2,
                   "kelvo-import: --access 'NormalA' has letters joined to the privilege name NORMAL"},
        OptionCase{{"a.na", "--access", "Normal/A0"}, 2,
                   "kelvo-import: --access 'Normal/A0' has the lock character '0', which counts nothing"},
        OptionCase{{"a.na", "--access", "Normal/AA"}, 2, "kelvo-import: --access 'Normal/AA' gives the lock 'A' twice"},
        OptionCase{{"a.na", "--access", "Normal/IY"}, 2, "kelvo-import: --access 'Normal/IY' gives the lock 'Y' twice"},
        OptionCase{{"a.na", "--access", "Area"}, 2, "kelvo-import: --access 'Area' does not begin with a privilege"},
        OptionCase{{"a.na", "--access", " Normal"}, 2, "kelvo-import: --access ' Normal' must be"},
        OptionCase{{"a.na", "--path-template", "MSG"}, 2, "kelvo-import: --path-template 'MSG' needs {tag} or {dir}"},
        OptionCase{{"a.na", "--path-template", "M\\{name}"}, 2, "kelvo-import: --path-template 'M\\{name}' knows only"},
        OptionCase{{"a.na", "--path-template", "M}\\{dir}"}, 2, "kelvo-import: --path-template 'M}\\{dir}' has a '}'"},
        OptionCase{{"a.na", "--path-template", "{dir} "}, 2, "kelvo-import: --path-template '{dir} ' must be"},
        OptionCase{{"a.na", "--type", "jam"}, 2, "kelvo-import: --type is squish or msg, not 'jam'"},
        OptionCase{{"a.na", "--type", "*.MSG"}, 0, ""}, OptionCase{{}, 2, "kelvo-import: no input given"},
        OptionCase{{"a.na", "--frob"}, 2, "kelvo-import: unknown option '--frob'\nTry 'kelvo-import --help'.\n"},
        OptionCase{{"a.na", "--sotr"}, 2, "kelvo-import: unknown option '--sotr'; did you mean '--sort'?"},
        OptionCase{{"a.na", "--sort=yes"}, 2, "kelvo-import: --sort takes no value"},
        OptionCase{{"a.na", "--existing"}, 2, "kelvo-import: --existing needs a value"},
        OptionCase{{"a.na", "--json", "-o", "-"}, 2, "kelvo-import: --json and -o - both want standard output"},
        OptionCase{{"a.na", "missing.na"}, 2, "kelvo-import: cannot open 'missing.na': No such file or directory"},
        OptionCase{{"a.na", "--existing", "missing.ctl"}, 2,
                   "kelvo-import: --existing: cannot open 'missing.ctl': No such file or directory"},
        OptionCase{{"--", "--json"}, 2, "kelvo-import: cannot open '--json'"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return "case" + std::to_string(info.index); });

TEST(Import, TheIndexLimitHoldsForTheBoardAndTheEchoesTogether) {
  std::string board;
  for (int i = 0; i < 9999; ++i) board += "Area A" + std::to_string(i) + "\r\nEnd Area\r\n";
  const ImportRun r = Import({{"a.na", Ctl({"ONE x", "TWO x"})}, {"b.ctl", board}}, {"a.na", "--existing", "b.ctl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: 2 echoes and the 9999 existing areas make more than the 10000 areas the "
                         "index holds: nothing written\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Import, TheOutputFileIsNeverWrittenOver) {
  MemFiles disk;
  disk.Put("a.na", Ctl({"FIDONEWS news"}));
  disk.Put("old.ctl", "the sysop's own text");
  ImportRun r = Import(disk, {"a.na", "-o", "new.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(disk.Get("new.ctl"), "AREA FIDONEWS\r\n"));
  r = Import(disk, {"a.na", "--output=old.ctl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: 'old.ctl' exists: give --force to replace it\n");
  EXPECT_EQ(disk.Get("old.ctl"), "the sysop's own text");
  r = Import(disk, {"a.na", "-o", "old.ctl", "--force", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"status\": 0")) << r.out;
  EXPECT_EQ(disk.Get("old.ctl"), disk.Get("new.ctl"));
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"a.na", "new.ctl", "old.ctl"}));
}

TEST(Import, AwkwardInputsHold) {
  const std::string cut(1, kControlFileCut);
  const std::string cases[] = {
      // Keys alike in every way the compiler knows: case, ten characters,
      // digits first, a tag the board has in a MsgName, bytes above 127.
      std::string("\x01") + Ctl({"abcdefghijK x", "ABCDEFGHIJL y", "0123456789X d", "0123456789Y e", "\xE9t\xE9 f",
                                 "ABCDEFGHIJ z", "ABCDEFGHI1 taken"}) +
          cut + Ctl({"Area ABCDEFGHI2", "MsgName 0123456789X", "End Area", "Area open at the end"}),
      // Every form at once, with the options all set.
      std::string("\x0F") + Ctl({"FIDONEWS news", "A/B slash"}) + cut +
          "+FIDONEWS (1:2/3) \"news\"\n+SPLIT (1:2/3) \"wrapped\n  on\"\n" + cut +
          Ctl({"origin", "D:\\M\\X X", "P PASS"}) + cut + Ctl({"Area X", "End Area"}),
      // A description as long as a hub can wrap it.
      std::string("\x00", 1) + "+LONG (1:2/3) \"" + std::string(300, 'w') + " " + std::string(10, 'x') + "\"\n",
  };
  for (const std::string& input : cases) EXPECT_EQ(CheckImport(input), "") << CaseLabel(input);
}

// The built program on the disk.
RunResult ImportBinary(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& o = {}) {
  return RunProgram(KELVO_IMPORT_BINARY, args, cwd, o);
}

TEST(ImportProgram, ItsBlocksCompileBesideTheExamples) {
  ScratchDir dir;
  WriteFile(dir / "fido.na", Ctl({"FIDONEWS FidoNews weekly", "FIDONET.SYSOPS Sysops' chat", "GENERAL general",
                                  "HNET_MODELS m", "HNET_MODEL_HORSE h"}));
  std::vector<std::string> examples;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    examples.push_back(std::string(KELVO_SOURCE_DIR) + "/examples/" + name);
  }
  std::vector<std::string> args = {"fido.na", "-o", "new.ctl"};
  for (const std::string& e : examples) args.insert(args.end(), {"--existing", e});
  const RunResult r = ImportBinary(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // GENERAL is the board's; FIDONET.SYSOPS shares FIDONET.SY with the
  // board's FIDONET.SYSOP.
  EXPECT_TRUE(Has(r.err, "fido.na:3: GENERAL is already on the board as area GENERAL (")) << r.err;
  const std::string text = ReadFile(dir / "new.ctl");
  EXPECT_TRUE(Has(text, "\r\nAREA FIDONET.S1\r\n    ECHOMAIL MSG\\FIDONETS\r\n    MSGNAME FIDONET.SYSOPS\r\n"))
      << text;
  std::vector<std::string> all = examples;
  all.push_back("new.ctl");
  RunResult check = RunProgram(KELVO_CHECK_BINARY, all, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  all.push_back("area");
  EXPECT_EQ(RunKelvoBinary(all, dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "area.dat").size(), (9u + 4u) * 1120u);
}

TEST(ImportProgram, FailedWritesLeaveNothingBehind) {
  ScratchDir dir;
  WriteFile(dir / "a.na", Ctl({"FIDONEWS news", "OTHER " + std::string(70, 'o')}));
  ASSERT_EQ(::mkdir((dir / "taken").c_str(), 0755), 0);
  RunResult r = ImportBinary({"a.na", "-o", "taken", "--force"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot put 'taken.tmp")) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.na", "taken"}));
  RunOptions small;
  small.file_size_limit = 100;
  r = ImportBinary({"a.na", "-o", "out.ctl"}, dir.path(), small);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot write 'out.ctl': File too large")) << r.err;
  r = ImportBinary({"a.na", "-o", "out.ctl", "--force"}, dir.path(), small);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.na", "taken"}));
  r = RunProgram("/bin/sh", {"-c", std::string(KELVO_IMPORT_BINARY) + " a.na >/dev/full"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot write to standard output")) << r.err;
  r = ImportBinary({"taken"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: cannot open 'taken': Is a directory\n");
}

TEST(ImportProgram, HelpAndVersion) {
  ScratchDir dir;
  RunResult r = ImportBinary({"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: kelvo-import [options] INPUT...\n", 0), 0u) << r.out;
  r = ImportBinary({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kelvo-import ") + KELVO_VERSION + "\n");
}

}  // namespace
}  // namespace kelvo::test
