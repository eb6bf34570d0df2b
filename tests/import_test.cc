// kelvo-import: each reader on the lines it takes and the lines it names;
// names that cannot merge, checked with the compiler and kelvo-check; the
// values cut to their fields; the options, exit statuses and the output
// file that is never written over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compile_invariants.h"
#include "compiler/records.h"
#include "import_invariants.h"
#include "runtime/memfiles.h"
#include "test_util.h"
#include "tools/import/import.h"
#include "tools/import/lines.h"
#include "tools/import/printable.h"

namespace kelvo::test {
namespace {

using import::Form;
using import::InputRead;
using import::ReadInput;

// An input read, one line per echo and per named line.
std::vector<std::string> Render(const InputRead& in) {
  std::vector<std::string> lines;
  for (const import::EchoLine& e : in.echoes) {
    // The line number is followed by a blank for an echo and by a colon for a problem or note, so
    // an expected string tells by its third or so character which of the three lists it came from.
    std::string s = std::to_string(e.where.line) + " " + e.tag;
    // An unset description prints nothing, while one that is set but empty would print a pair of
    // quotes. The hub reply line with "" as its description is expected as "9 EMPTY linked", which
    // pins that the reader leaves the field unset there.
    if (e.description) s += " \"" + *e.description + "\"";
    if (e.path) s += " @" + *e.path;
    if (e.passthrough) s += " passthrough";
    // No type at all also prints nothing, as for passthrough echoes and plain lists, so a reader
    // that starts to fill in a default type fails the cases. Where a type is set, anything but
    // kSquish is shown as msg.
    if (e.type) s += e.type == import::MsgType::kSquish ? " squish" : " msg";
    if (e.other_base) s += " base " + *e.other_base;
    if (e.linked) s += " linked";
    lines.push_back(s);
  }
  for (const import::Problem& p : in.problems) lines.push_back(std::to_string(p.where.line) + ": " + p.reason);
  // Changes carry the word "note:" to keep them apart from problems. A change belongs to a line
  // whose echo was still taken, such as a description with a character replaced by '?', so that
  // line number shows up twice in the expected list.
  for (const import::Problem& p : in.changes) lines.push_back(std::to_string(p.where.line) + ": note: " + p.reason);
  return lines;
}

// One input file's bytes, the form the reader must recognise them as, and the exact text Render
// must give for the result. Aggregate initialisation goes by position, so a new field has to come
// after the existing ones or carry a default as charset does.
struct ReaderCase {
  const char* name;
  // These strings are made from literals without a length, so a NUL byte in one would end the
  // input there. Inputs that need a NUL are built elsewhere in these tests with an explicit
  // length.
  std::string bytes;
  Form form;
  std::vector<std::string> expected;
  // Without a charset the reader judges the bytes itself: valid UTF-8 is converted to code page
  // 437, and other bytes are kept as they are. A case that sets one overrides that judgement, as
  // cp437 does on bytes that would pass for UTF-8.
  std::optional<import::Charset> charset = std::nullopt;
};

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, TakeTheirLinesAndNameTheRest) {
  const ReaderCase& c = GetParam();
  // The file name "in" is a filler: Render prints the line of each place but not its file, so the
  // name need not appear in the expected strings.
  const InputRead in = ReadInput("in", c.bytes, c.charset);
  // The forms are compared by their names so that a failure prints readable words. A wrong form is
  // worth reading first, since the echoes below it then come from another reader's rules.
  EXPECT_EQ(import::FormName(in.form), import::FormName(c.form));
  EXPECT_EQ(Render(in), c.expected);
}

// The pair stands on both sides of the limit: an output line holds 255 characters and "AREA "
// takes 5 of them, which leaves 250 for the name. The tag of 250 is taken and the one of 251 is
// named as a problem.
const std::string kTag250(250, 'T');
const std::string kTag251(251, 'U');

// Columns in the expected problems count from 1 within the tag or description, not within the
// line: in "GOOD but" followed by 0x1A the byte is the ninth of the line but is reported as column
// 4. Literals are split after a hex escape where the next letter is a hex digit, since "\x1Ac"
// would otherwise be read as one longer escape.
INSTANTIATE_TEST_SUITE_P(
    Import, Readers,
    ::testing::Values(
        ReaderCase{"echo list",
                   "; the backbone's list\r\nFIDONEWS  FidoNews weekly\r\nHNET_MODELS\tModels and\tmodelling \r\n"
                   "TAGONLY\r\n\r\n   ; an indented comment\r\n\x1A",
                   Form::kEchoList,
                   {"2 FIDONEWS \"FidoNews weekly\"", "3 HNET_MODELS \"Models and\tmodelling\"", "4 TAGONLY"}},
        ReaderCase{"echo list lines a control file cannot hold",
                   "BAD\x01TAG x\r\nGOOD but\x1A"
                   "ctrl-z\r\n" +
                       kTag250 + " ok\r\n" + kTag251 + " long\r\n",
                   Form::kEchoList,
                   {"3 " + kTag250 + " \"ok\"",
                    "1: the tag holds the control character 0x01 (column 4): a control file cannot hold it",
                    "2: the description holds the control character 0x1A (column 4): a control file cannot hold it",
                    "4: the tag is 251 characters long: a line holds 255, an AREA line's name at most 250"}},
        ReaderCase{"every line end, and a byte-order mark",
                   "\xEF\xBB\xBF"
                   "A one\nB two\rC three\r\nD four",
                   Form::kEchoList,
                   {"1 A \"one\"", "2 B \"two\"", "3 C \"three\"", "4 D \"four\""}},
        ReaderCase{
            "hub reply",
            "Hello Sysop,\n(your areas follow)\n\n+GENERAL   (2:5020/1) \"General chat\"\n"
            " SYSOP_TALK (2:5020/1.0@fidonet) \"Talk among sysops,\n    wrapped onto\n  a third line\"\n"
            "+NODESC (1:2/3)\n+EMPTY (1:2/3) \"\"\n+QUOTED (1:2/3) \"The \"best\" echo\"\n\n"
            "--- areafix 1.0\n+ - you are linked\n",
            Form::kHubReply,
            {"4 GENERAL \"General chat\" linked", "5 SYSOP_TALK \"Talk among sysops, wrapped onto a third line\"",
             "8 NODESC linked", "9 EMPTY linked", "10 QUOTED \"The \"best\" echo\" linked"}},
        ReaderCase{
            "hub reply lines that were meant as area lines",
            "+GOOD (1:2/3) \"fine\"\n+ADDR (1:2) \"x\"\n"
            "+OPEN (1:2/3 \"x\"\nstray text\n+UNCLOSED (1:2/3) \"never\n  closed\n+AFTER (1:2/3) \"a\" b\n"
            "+NOQUOTE (1:2/3) plain\n+LAST (1:2/3) \"last\"\n-ADDR (1:2) \"a minus line is free text\"\n",
            Form::kHubReply,
            {"1 GOOD \"fine\" linked", "9 LAST \"last\" linked", "2: '1:2' is not a network address (zone:net/node)",
             "3: the address after 'OPEN' has no ')'", "4: not an area line, inside the list of areas",
             "5: UNCLOSED: the description is never closed: no line ends in '\"' before the next area line",
             "7: AFTER: the description is never closed: no line ends in '\"' before the next area line",
             "8: NOQUOTE: the address is followed by no description in double quotes"}},
        // Marks: '+' linked, '-' or a blank not; blanks and tabs before the
        // mark and between it and the tag are layout.
        ReaderCase{
            "hub reply marks and indents",
            "Your areas:\n  +INDENTED (1:2/3) \"two blanks\"\n\t+TABBED (1:2/3) \"a tab\"\n"
            "+ SPACED (1:2/3) \"after the mark\"\n-MINUS (1:2/3) \"not linked\"\n"
            "  - MINUS2 (1:2/3) \"not linked\"\n   BLANK (1:2/3) \"not linked\"\n"
            "FLUSH (1:2/3) \"no mark, no indent: the message's text\"\n",
            Form::kHubReply,
            {"2 INDENTED \"two blanks\" linked", "3 TABBED \"a tab\" linked", "4 SPACED \"after the mark\" linked",
             "5 MINUS \"not linked\"", "6 MINUS2 \"not linked\"", "7 BLANK \"not linked\""}},
        ReaderCase{"AREAS.BBS",
                   "Harbour Light BBS, Portsmouth!Jo Sysop\r\n; the echoes\r\nD:\\MSG\\FIDONEWS FIDONEWS 1:234/5\r\n"
                   "$D:\\SQ\\MODELS HNET_MODELS 1:234/5 1:234/6\r\nP PASSED 1:2/3\r\n#D:\\PASS\\X PASSED2\r\n"
                   "-NOPACK\r\n/var/fido/x X\r\n  \t$D:\\SQ\\IND INDENTED 1:2/3\r\n$ DOLLAR\r\n",
                   Form::kAreasBbs,
                   {"3 FIDONEWS @D:\\MSG\\FIDONEWS msg", "4 HNET_MODELS @D:\\SQ\\MODELS squish", "5 PASSED passthrough",
                    "6 PASSED2 passthrough", "8 X @/var/fido/x msg", "9 INDENTED @D:\\SQ\\IND squish",
                    "7: not a \"path TAG [links...]\" line", "10: the path is only a '$'"}},
        ReaderCase{"AREAS.BBS whose first line is no origin",
                   "D:\\MSG\\A A\r\nD:\\MSG\\B B\r\nD:\\MSG\\C C\r\n",
                   Form::kAreasBbs,
                   {"2 B @D:\\MSG\\B msg", "3 C @D:\\MSG\\C msg",
                    "1: the first line of an AREAS.BBS file is its origin line, but this one reads as an area line: "
                    "it is not taken as one"}},
        ReaderCase{"EchoArea lines",
                   "# fidoconfig areas\nEchoArea FIDONEWS /var/fido/fidonews -b Squish 2:5020/1\n"
                   "echoarea PASSED passthrough 2:5020/1\nEchoArea SQ C:\\SQ\\SQ -$ 1:2/3\nEchoArea NOPATH\n"
                   "EchoArea\nAddress 2:5020/9999\n; old style comment\nEchoArea PLAIN C:\\MSG\\PLAIN 1:2/3\n"
                   "\t  EchoArea INDENT C:\\MSG\\IND -b msg\nEchoArea JAMMED C:\\JAM\\J -b Jam 1:2/3\n",
                   Form::kEchoArea,
                   {"2 FIDONEWS @/var/fido/fidonews squish", "3 PASSED passthrough", "4 SQ @C:\\SQ\\SQ squish",
                    "9 PLAIN @C:\\MSG\\PLAIN msg", "10 INDENT @C:\\MSG\\IND msg", "11 JAMMED @C:\\JAM\\J msg base Jam",
                    "5: an EchoArea line with no path", "6: an EchoArea line with no tag"}},
        // A tosser's whole configuration: its other keywords are settings,
        // passed over without a word; -d gives the description, quoted.
        ReaderCase{"EchoArea configuration with -d",
                   "Address 2:5020/9999\nSysop Jo Sysop\nInclude /etc/fido/links\nLinkName Hub\n"
                   "NetmailArea NetmailArea /var/fido/netmail -b Squish\nBadArea BadArea /var/fido/bad\n"
                   "DupeArea DupeArea /var/fido/dupes -b Squish\n"
                   "EchoArea CHAT /var/fido/chat -b Squish -d \"Chat, with  blanks\" 2:5020/1\n"
                   "EchoArea NODESC /var/fido/nodesc -$ -d \"\"\n"
                   "EchoArea OPEN /var/fido/open -d \"never closed\n"
                   "EchoArea DANGLING /var/fido/d -d\n"
                   "EchoArea JAM2 /var/fido/jam -b JAM -d \"Jammed\" 2:5020/1\n"
                   "EchoArea THRU passthrough -d \"through\"\n"
                   "EchoArea BPASS /var/fido/x -b passthrough\n"
                   "EchoArea EMPTY \"\" -b Squish\n"
                   "EchoArea \"\" /var/fido/notag\n",
                   Form::kEchoArea,
                   {"8 CHAT \"Chat, with  blanks\" @/var/fido/chat squish", "9 NODESC @/var/fido/nodesc squish",
                    "12 JAM2 \"Jammed\" @/var/fido/jam msg base JAM", "13 THRU \"through\" passthrough",
                    "14 BPASS passthrough", "10: an EchoArea line whose double quote is never closed",
                    "11: DANGLING: -d is followed by no description", "15: an EchoArea line with no path",
                    "16: an EchoArea line with no tag"}},
        ReaderCase{"an indented echo list",
                   "  ; comment\r\n  FIDONEWS  FidoNews weekly\r\n\tTABBED x\r\n \t MIXED y\r\n",
                   Form::kEchoList,
                   {"2 FIDONEWS \"FidoNews weekly\"", "3 TABBED \"x\"", "4 MIXED \"y\""}},
        // Descriptions in UTF-8 become code page 437; a file that is not
        // valid UTF-8 is the board's own code page already.
        ReaderCase{"an echo list in UTF-8",
                   "CAFE Caf\xC3\xA9 \xE2\x94\x82 \xC2\xBD\r\nGREEK \xCE\xB1\xCF\x89\r\nMIXED e\xCC\x81\r\n",
                   Form::kEchoList,
                   {"1 CAFE \"Caf\x82 \xB3 \xAB\"", "2 GREEK \"\xE0?\"", "3 MIXED \"e?\"",
                    "2: note: GREEK: the description's '\xCF\x89' (U+03C9) has no place in code page 437, the board's: "
                    "written as '?'",
                    "3: note: MIXED: the description's '\xCC\x81' (U+0301) has no place in code page 437, the board's: "
                    "written as '?'"}},
        ReaderCase{
            "an echo list in code page 437", "CAFE Caf\x82 \xB3\r\n", Form::kEchoList, {"1 CAFE \"Caf\x82 \xB3\""}},
        ReaderCase{"a hub reply in UTF-8",
                   "+CAFE (1:2/3) \"Caf\xC3\xA9\n  cr\xC3\xA8me\"\n",
                   Form::kHubReply,
                   {"1 CAFE \"Caf\x82 cr\x8Ame\" linked"}},
        ReaderCase{
            "--charset latin1",
            "CAFE Caf\xE9 \xA4\r\n",
            Form::kEchoList,
            {"1 CAFE \"Caf\x82 ?\"",
             "1: note: CAFE: the description's U+00A4 has no place in code page 437, the board's: written as '?'"},
            import::Charset::kLatin1},
        ReaderCase{"--charset utf-8 on bytes that are not",
                   "CAFE Caf\xE9!\r\n",
                   Form::kEchoList,
                   {"1 CAFE \"Caf?!\"",
                    "1: note: CAFE: the description's byte 0xE9 is no part of a UTF-8 character: written as '?'"},
                   import::Charset::kUtf8},
        ReaderCase{"--charset cp437 on UTF-8",
                   "CAFE Caf\xC3\xA9\r\n",
                   Form::kEchoList,
                   {"1 CAFE \"Caf\xC3\xA9\""},
                   import::Charset::kCp437}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, so every
      // other character becomes '_': "hub reply" turns into "hub_reply". Two cases whose names
      // differ only in punctuation would get the same name and clash.
      std::string n;
      // The cast matters because std::isalnum is undefined for a negative value other than EOF,
      // which a plain char above 127 can be.
      for (const char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// kelvo-import in memory on named files.
struct ImportRun {
  // The start value is none of the statuses 0, 1 and 2 that the tests expect, so a result that was
  // never filled in cannot pass for a real one.
  int status = -1;
  std::string out;
  std::string err;
};

// The caller owns the disk and it outlives the run. Tests that feed one run's output file to the
// next, or look at what was left on the disk, need this overload.
ImportRun Import(MemFiles& disk, const std::vector<std::string>& args) {
  StringSink out, err;
  ImportRun r;
  r.status = import::RunKelvoImport(args, disk, out, err);
  r.out = out.text;
  r.err = err.text;
  return r;
}

// Each call gets a new disk that is gone on return, so runs cannot see each other's files, and a
// file written with -o cannot be looked at afterwards. A braced list of files picks this overload,
// because it cannot bind to the non-const MemFiles& of the other.
ImportRun Import(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& args) {
  MemFiles disk;
  for (const auto& [name, bytes] : files) disk.Put(name, bytes);
  return Import(disk, args);
}

// A plain substring search, so "AREA FIDONEWS" is also found in the line of a longer name. Tests
// that mean the whole name add the "\r\n" that ends the line.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The block of area `name` in the written text, from its AREA line to its
// END AREA line, with the comment lines just above it.
std::string Block(const std::string& text, const std::string& name) {
  // The line ends on both sides make the name match whole: looking for UTILS does not stop at
  // "AREA UTILS1". An area that was not written gives "", which some tests use to ask whether a
  // block is there at all.
  const size_t area = text.find("\r\nAREA " + name + "\r\n");
  if (area == std::string::npos) return "";
  // Blocks are parted by an empty line, and `area` is the place of the line end just before the
  // AREA line. With no comments above, the blank line's match starts two bytes before `area`, and
  // adding 4 lands right on the 'A' of AREA. With comments, the search goes further back and lands
  // on the first of them.
  size_t start = text.rfind("\r\n\r\n", area);
  start = start == std::string::npos ? 0 : start + 4;
  // The search starts at the AREA line so that an earlier block's end is not taken, and the 10
  // added below is the length of "END AREA\r\n".
  const size_t end = text.find("END AREA\r\n", area);
  return text.substr(start, end + 10 - start);
}

// The same files as one fuzzer input: options byte, inputs, existing file.
std::string FuzzInput(unsigned char options, const std::vector<std::string>& inputs, const std::string& board) {
  // This must keep to the layout that ImportArgs and CheckImport take apart: first the options
  // byte, then the files parted by kControlFileCut, with the board last. There is room for three
  // inputs beside a board, and none of the texts may hold the cut character itself, or they would
  // be split at another place.
  std::string s(1, static_cast<char>(options));
  // The cut goes before each input but the first, and the one before the board is added on return.
  // For inputs a and b that gives options, a, cut, b, cut, board.
  for (size_t i = 0; i < inputs.size(); ++i) s += (i ? std::string(1, kControlFileCut) : "") + inputs[i];
  return s + kControlFileCut + board;
}

TEST(Import, TagsThatShareTheirKeyGetNamesOfTheirOwn) {
  // Three of these tags begin with the same ten characters, HNET_MODEL, and so does the board's
  // area. A new name swaps the tenth character for a digit, and HNET_MODE1 stands last in the list
  // on purpose: its name must be held back before the earlier tags are given theirs.
  const std::string list = Ctl({"HNET_MODELS Models and modelling", "HNET_MODEL_HORSE Horses, modelled",
                                "FIDONEWS FidoNews weekly", "HNET_MODELLING Modelling", "HNET_MODE1 Taken already"});
  const std::string board = Ctl({"Area HNET_MODEL_X", "End Area", "Area general", "End Area"});
  const ImportRun r = Import({{"fido.na", list}, {"msgarea.ctl", board}}, {"fido.na", "--existing", "msgarea.ctl"});
  // Status 0 with nothing on the error output: a new area name loses nothing, since the tag stands
  // whole in MSGNAME, so it is told in the comment above the block and does not count as a cut.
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
  // Names are handed out in the order of the list, so the second tag gets 3 and the fourth gets 4.
  // MSGNAME keeps the tag itself, which is how a later run finds the echo again under its changed
  // area name.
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
  // The tag is not the name or MsgName of the board's area, so it is a different echo and is
  // written. Only the key is shared, and that alone forces the new name HNET_MODE1.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODE1"), "MSGNAME HNET_MODEL\r\n")) << r.out;
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"HNET_MODEL short"})}, Ctl({"Area HNET_MODELS", "End Area"}))), "");
}

TEST(Import, EchoesTheBoardHasAreListedAndNotWritten) {
  // Three ways to be on the board already: by an area name in other letter case, by a MsgName with
  // blanks after it, and by an area name with a blank after it. Each area has a Local or EchoMail
  // path, because an area without a message side would not count as having the echo.
  const std::string board =
      Ctl({"Area FidoNews", "    MsgName FIDONEWS", "Local x", "End Area", "Area gen", "    MsgName sysop_talk  ",
           "EchoMail y", "End Area", "Area OLD ", "Local z", "End Area"});
  const ImportRun r =
      Import({{"a.na", Ctl({"FIDONEWS news", "SYSOP_TALK talk", "old old", "NEW new"})}, {"m.ctl", board}},
             {"a.na", "--existing", "m.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The places are those of the Area lines (1, 5 and 9), not of the MsgName lines that may have
  // matched. The tag is shown as the list spells it, here "old", while the area's name is shown in
  // capitals.
  EXPECT_EQ(r.err,
            "a.na:1: FIDONEWS is already on the board as area FIDONEWS (m.ctl:1, the same name): not written\n"
            "a.na:2: SYSOP_TALK is already on the board as area GEN (m.ctl:5, the same MsgName): not written\n"
            "a.na:3: old is already on the board as area OLD (m.ctl:9, the same name): not written\n");
  EXPECT_TRUE(Has(r.out, "AREA NEW\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "AREA FIDONEWS")) << r.out;
  EXPECT_FALSE(Has(r.out, "SYSOP_TALK")) << r.out;
  // The heading counts the blocks that are written, so of the four echoes in the list it names
  // one.
  EXPECT_TRUE(Has(r.out, "Area blocks for 1 echo,")) << r.out;
}

TEST(Import, ASecondRunOverTheFirstsOutputAddsOnlyWhatIsNew) {
  // The list grows; the blocks written last time are now the board's.
  const std::vector<std::string> first = {"HNET_MODELS m", "HNET_MODEL_HORSE h",
                                          "A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MSGNAME x"};
  // Both runs share this disk: what the first writes to echoes.ctl with -o is read back by the
  // second as the board's file.
  MemFiles disk;
  disk.Put("list.na", Ctl(first));
  // 1: the long tag is cut.
  ASSERT_EQ(Import(disk, {"list.na", "-o", "echoes.ctl"}).status, 1);
  std::vector<std::string> grown = first;
  grown.push_back("HNET_MODELLING new");
  disk.Put("list.na", Ctl(grown));
  const ImportRun r = Import(disk, {"list.na", "--existing", "echoes.ctl"});
  // Status 0 this time, although the overlong tag is still in the list: it is found on the board
  // in its cut form, so no block is made for it and nothing is cut.
  EXPECT_EQ(r.status, 0) << r.err;
  // The first run named HNET_MODELS and HNET_MODEL_HORSE as HNET_MODE1 and HNET_MODE2, so no area
  // holds the key HNET_MODEL any longer. The match here goes by MSGNAME, where the whole tag was
  // kept.
  EXPECT_TRUE(Has(r.err, "list.na:1: HNET_MODELS is already on the board as area HNET_MODE1 (echoes.ctl:")) << r.err;
  EXPECT_TRUE(Has(r.err,
                  "list.na:3: A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MSGNAME is already on the board as area "
                  "A.TAG.LONGER.THAN.THE.THIRTY.NINE.OF.MS (echoes.ctl:"))
      << r.err;
  // Its key is its own now; the directories HNET_MOD and HNET_MO1 are the
  // first run's.
  EXPECT_TRUE(Has(Block(r.out, "HNET_MODELLING"), "ECHOMAIL MSG\\HNET_MO2\r\n    MSGNAME HNET_MODELLING\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Area blocks for 1 echo,")) << r.out;
}

TEST(Import, DescriptionsFromTheListPathsFromTheTosser) {
  // LOCALONLY is in the list alone, so with a tosser configuration present it is written just
  // because of --all-listed. PASSED is there to show that an echo the tosser only passes on is
  // left out even though the list describes it.
  const std::string list = Ctl({"FIDONEWS FidoNews weekly", "LOCALONLY Not in the tosser", "PASSED Passes through"});
  const std::string bbs =
      Ctl({"My BBS!Sysop", "D:\\MSG\\FIDO FIDONEWS 1:2/3", "$D:\\SQ\\EXTRA EXTRA 1:2/3", "P PASSED 1:2/3"});
  // FIDONEWS gets a second, different description here, while EXTRA gets its first. Sources are
  // taken in the order of the arguments, so a.na wins for the one and the hub supplies the other.
  const std::string hub = "+FIDONEWS (1:2/3) \"News of the net\"\n+EXTRA (1:2/3) \"Extra echo\"\n";
  const ImportRun r = Import({{"a.na", list}, {"areas.bbs", bbs}, {"hub", hub}},
                             {"a.na", "areas.bbs", "hub", "--type", "msg", "--all-listed"});
  // Notes about an echo that passes through, or about a description that lost to an earlier one,
  // leave the status at 0: nothing was cut, replaced or refused.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "areas.bbs:4: note: PASSED passes through the tosser and is stored nowhere here: not written\n"
            "hub:1: note: FIDONEWS: this description differs from the one at a.na:1, which is kept\n"
            "kelvo-import: the hub replies list 2 echoes linked and 0 echoes not linked.\n"
            "kelvo-import: the tosser configuration carries 3 echoes; the lists name 1 echo more that it does not "
            "carry: written (--all-listed).\n");
  EXPECT_EQ(Block(r.out, "FIDONEWS"),
            "AREA FIDONEWS\r\n    ECHOMAIL D:\\MSG\\FIDO\r\n    MSGNAME FIDONEWS\r\n    MSGINFO FidoNews weekly\r\n"
            "    TYPE *.MSG\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  // The tosser's Squish mark wins over --type; the list's path is the template's.
  EXPECT_TRUE(Has(Block(r.out, "EXTRA"),
                  "ECHOMAIL D:\\SQ\\EXTRA\r\n    MSGNAME EXTRA\r\n    MSGINFO Extra echo\r\n"
                  "    TYPE Squish\r\n"))
      << r.out;
  // The directory in the default template is the tag's first eight characters, so LOCALONLY
  // becomes LOCALONL.
  EXPECT_TRUE(Has(Block(r.out, "LOCALONLY"), "ECHOMAIL MSG\\LOCALONL\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "PASSED")) << r.out;
  // In the order first met; --sort by tag.
  EXPECT_LT(r.out.find("AREA FIDONEWS"), r.out.find("AREA LOCALONLY"));
  EXPECT_LT(r.out.find("AREA LOCALONLY"), r.out.find("AREA EXTRA"));
  // The hub is left out here, so EXTRA has no description, which does not matter to the order.
  // Sorting puts EXTRA ahead of FIDONEWS, the reverse of their order above.
  const ImportRun sorted =
      Import({{"a.na", list}, {"areas.bbs", bbs}}, {"a.na", "areas.bbs", "--sort", "--all-listed"});
  EXPECT_LT(sorted.out.find("AREA EXTRA"), sorted.out.find("AREA FIDONEWS"));
  EXPECT_LT(sorted.out.find("AREA FIDONEWS"), sorted.out.find("AREA LOCALONLY"));
}

TEST(Import, LongValuesAreCutAtAWordWithTheWholeInAComment) {
  // The whole is 94 characters. Up to "donkeys in" it is 73, and "scale," would bring it to 80,
  // one more than MsgInfo holds, so the cut falls before that word.
  const std::string desc =
      "Discussion of the finer points of modelling horses, ponies and donkeys in scale, "
      "for beginners";
  // With no blank to cut at, the first 79 characters are kept as they are. The note uses the same
  // words for this as for a cut between words.
  const std::string word(90, 'W');
  const std::string tag45 = "VERY.LONG.ECHO.TAG.THAT.GOES.ON.AND.ON.FOREVE";
  const ImportRun r = Import({{"a.na", Ctl({"HORSES " + desc, "WORDY " + word, tag45 + " long tag"})}}, {"a.na"});
  // Each cut is said, and the exit status tells that something was.
  EXPECT_EQ(r.status, 1) << r.err;
  // The notes give both the real length and the limit. The tag's limit of 39 applies to the area
  // name and MsgName alike, so one note covers both.
  EXPECT_EQ(r.err,
            "a.na:1: note: HORSES: the description is 94 characters long, MsgInfo holds 79: cut at a word (in full "
            "in a comment)\n"
            "a.na:2: note: WORDY: the description is 90 characters long, MsgInfo holds 79: cut at a word (in full in "
            "a comment)\n"
            "a.na:3: note: " +
                tag45 + ": the tag is 45 characters long, an area name and MsgName hold 39: cut to " +
                tag45.substr(0, 39) + " (in full in a comment)\n");
  // The full description stands in one comment line and is not wrapped as the reasons for a name
  // are. At 94 characters and its introduction it stays well within the 255 a line may hold.
  EXPECT_EQ(Block(r.out, "HORSES"),
            "; The description in full (MsgInfo holds 79 characters): " + desc + "\r\n" +
                "AREA HORSES\r\n    ECHOMAIL MSG\\HORSES\r\n    MSGNAME HORSES\r\n"
                "    MSGINFO Discussion of the finer points of modelling horses, ponies and donkeys in\r\n"
                "    TYPE Squish\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  EXPECT_TRUE(Has(Block(r.out, "WORDY"), "    MSGINFO " + word.substr(0, 79) + "\r\n")) << r.out;
  // The block has to be looked up by the cut tag, because the AREA line holds 39 characters as
  // MSGNAME does.
  const std::string cut39 = tag45.substr(0, 39);
  const std::string block = Block(r.out, cut39);
  EXPECT_TRUE(Has(block, "; The tag in full (MsgName holds 39 characters): " + tag45 + "\r\n")) << r.out;
  EXPECT_TRUE(Has(block, "    MSGNAME " + cut39 + "\r\n")) << r.out;
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"HORSES " + desc, "WORDY " + word, tag45 + " x"})}, "")), "");
}

TEST(Import, PathsTheRecordCannotHoldOrAnotherAreaHasAreRefused) {
  // "D:\" is three characters and the rest 77, which makes 80: the shortest path that the record's
  // 79 cannot take.
  const std::string longpath = "D:\\" + std::string(77, 'P');  // 80 characters
  // SAME gives the path of OK with small letters, forward slashes and a slash at the end, and must
  // still be seen as the same message base. TAKEN meets the board's path in the same way, this
  // time through the template.
  const ImportRun r =
      Import({{"a.bbs", Ctl({"origin", "D:\\MSG\\OK OK", longpath + " TOOLONG", "d:/msg/ok/ SAME"})},
              {"b.na", Ctl({"COMP/OS bad for a path", "FINE ok", "TAKEN x"})},
              {"c.ctl", Ctl({"Area OTHER", "Local D:\\msg\\taken", "End Area"})}},
             {"a.bbs", "b.na", "--path-template", "D:\\MSG\\{tag}", "--existing", "c.ctl", "--all-listed"});
  EXPECT_EQ(r.status, 1);
  // All three echoes of the tosser are counted as carried, though two of them are refused. Of the
  // three tags in b.na only FINE is left to be written, hence "1 echo more".
  EXPECT_EQ(r.err, "a.bbs:3: TOOLONG: the path '" + longpath +
                       "' is 80 characters long: the area record holds 79\n"
                       "a.bbs:4: SAME: the tosser's path 'd:/msg/ok/' is the message base of OK (a.bbs:2)\n"
                       "b.na:1: COMP/OS: the tag cannot stand in a path ({tag} of the path template): it holds a "
                       "path separator or is a dot name\n"
                       "b.na:3: TAKEN: the path 'D:\\MSG\\TAKEN' of the path template is the message base of "
                       "area OTHER (c.ctl:1)\n"
                       "kelvo-import: the tosser configuration carries 3 echoes; the lists name 1 echo more that it "
                       "does not carry: written (--all-listed).\n");
  EXPECT_TRUE(Has(r.out, "AREA OK\r\n")) << r.out;
  // A refused echo leaves no trace in the output text, not even in a comment: it is named on the
  // error output alone.
  EXPECT_FALSE(Has(r.out, "SAME")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "FINE"), "ECHOMAIL D:\\MSG\\FINE\r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "TOOLONG")) << r.out;
  EXPECT_FALSE(Has(r.out, "COMP/OS")) << r.out;
}

// MsgName holds 39 characters: tags alike in those (letters in either case)
// are one echo to the tosser, whatever follows.
TEST(Import, TagsAlikeInTheirMsgNameAreRefused) {
  // The stem fills the 39 characters exactly, so "_ONE" and "_TWO" lie wholly in the part that is
  // cut off and both tags end up with the same MsgName.
  const std::string stem(39, 'T');
  const ImportRun r = Import({{"a.na", Ctl({stem + "_ONE x", stem + "_TWO y", "Fresh z", "Quiet w"})},
                              {"c.ctl", Ctl({"Area OTHER", "Local D:\\msg\\other", "MsgName fresh", "End Area",
                                             "Area NOBASE", "MsgName QUIET", "End Area"})}},
                             {"a.na", "--existing", "c.ctl"});
  // The status is 1 for two reasons at once: one of the long tags is cut to be written, and the
  // other is refused.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "a.na:2: " + stem + "_TWO: the tag as MsgName holds it, '" + stem + "', is the echo tag of " +
                             stem + "_ONE (a.na:1)\n"))
      << r.err;
  EXPECT_TRUE(
      Has(r.err, "a.na:3: Fresh is already on the board as area OTHER (c.ctl:1, the same MsgName): not written\n"))
      << r.err;
  // The blocks are counted by their MSGNAME line, since the first tag is written and only its
  // double must be absent. A refused tag that still got a block would bring the count to 2.
  size_t written = 0;
  for (size_t at = r.out.find("MSGNAME " + stem); at != std::string::npos; at = r.out.find("MSGNAME " + stem, at + 1)) {
    ++written;
  }
  EXPECT_EQ(written, 1u) << r.out;
  EXPECT_FALSE(Has(r.out, "MSGNAME Fresh")) << r.out;
  // An area with no message base writes into no echo: its tag takes none.
  EXPECT_TRUE(Has(r.out, "MSGNAME Quiet\r\n")) << r.out;
  // The invariants hold with a refused echo too: CheckImport compares the blocks that were written
  // with what the compiler makes of them, and does not ask that each tag has one.
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({stem + "_ONE x", stem + "_TWO y"})}, "")), "");
}

TEST(Import, DirectoryNamesAreDosNamesOfTheirOwn) {
  // The directory is taken from the tag apart from the area name: dots are dropped, letters are
  // made capital and eight characters are kept. The template ends in a separator, which must reach
  // the ECHOMAIL line as it is.
  const ImportRun r = Import(
      {{"a.na", Ctl({"comp.os.msdos x", "COMP.OS.MSDOS.PROGRAMMER x", "CON x", "!!! x", "LPT1 x", "COMP-OS-MS x"})}},
      {"a.na", "--path-template={dir}\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both comp.os tags come to COMPOSMS, so the second gets a digit in place of its last character.
  // CON and LPT1 are device names in DOS and get a digit added, and "!!!" has nothing usable in it
  // and falls back to ECHO. The area names CON and LPT1 stay, since only a directory has this
  // trouble.
  for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{{"COMP.OS.M1", "COMPOSMS\\"},
                                                                                   {"COMP.OS.M2", "COMPOSM1\\"},
                                                                                   {"CON", "CON1\\"},
                                                                                   {"!!!", "ECHO\\"},
                                                                                   {"LPT1", "LPT11\\"},
                                                                                   {"COMP-OS-MS", "COMP-OS-\\"}}) {
    EXPECT_TRUE(Has(Block(r.out, name), "    ECHOMAIL " + path + "\r\n")) << name << "\n" << r.out;
  }
}

TEST(Import, JsonTellsTheNamesAndWhy) {
  // The third line's tag is B, the byte 0x01 and D. The literal is split there because D is a hex
  // digit and would join the escape.
  const ImportRun r = Import({{"a.na", Ctl({"HNET_MODELS m", "HNET_MODEL_HORSE h",
                                            "B\x01"
                                            "D x"})},
                              {"b.ctl", Ctl({"Area OLD", "End Area"})}},
                             {"--json", "a.na", "--existing", "b.ctl"});
  // The line that could not be taken makes the status 1, and the JSON repeats that number in its
  // last field, so a caller who reads only the JSON learns of it too.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Has(r.out, "END AREA")) << "the blocks go only to -o with --json";
  // Each part is one stretch of the JSON that must appear word for word, so a field moved or
  // renamed shows up here. A backslash in a path is doubled by JSON and again by the C++ literal,
  // which is why MSG\HNET_MOD is written with four.
  for (const char* part :
       {"{\"file\": \"a.na\", \"form\": \"echo list\", \"charset\": \"cp437\", \"lines\": 3, \"echoes\": 2, "
        "\"skipped\": 1}",
        "\"existing\": {\"files\": [\"b.ctl\"], \"areas\": 1}",
        "{\"tag\": \"HNET_MODELS\", \"status\": \"written\", \"description\": \"m\", \"linked\": false, "
        "\"from\": [{\"file\": \"a.na\", \"line\": 1, \"form\": \"echo list\"}], \"name\": \"HNET_MODE1\", "
        "\"name_reason\": \"key-shared\", \"why\": \"its first ten characters 'HNET_MODEL' are also those of "
        "HNET_MODEL_HORSE (a.na:2)\", \"dir\": \"HNET_MOD\", \"echomail\": \"MSG\\\\HNET_MOD\", "
        "\"path_from\": \"template\", \"type\": \"Squish\", \"type_from\": \"default\", \"msgname\": \"HNET_MODELS\", "
        "\"msginfo\": \"m\", "
        "\"cut\": []}",
        "{\"file\": \"a.na\", \"line\": 3, \"reason\": \"the tag holds the control character 0x01 (column 2): a "
        "control "
        "file cannot hold it\"}",
        "\"written\": 2, \"present\": 0, \"refused\": 0, \"passthrough\": 0, \"unlinked\": 0, \"hub_linked\": 0, "
        "\"hub_not_linked\": 0, \"status\": 1\n}\n"}) {
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  }
}

// One command line with its exit status and the beginning of its error text. An empty err_start
// matches any text, so the cases with status 0 say nothing about the error output.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::string err_start;
};

class ImportOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ImportOptions, AreCheckedBeforeAnythingIsRead) {
  const OptionCase& c = GetParam();
  // The only file on the disk is a.na. A case that names another one therefore tests how a file
  // that cannot be opened is reported.
  const ImportRun r = Import({{"a.na", Ctl({"FIDONEWS news"})}}, c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // Only the first part of the text is compared, which leaves the wording after it, such as lists
  // of allowed values, free to change.
  EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  if (c.status == 0) {
    EXPECT_TRUE(Has(r.out, "AREA FIDONEWS\r\n")) << r.out;
  } else {
    // With status 2 no block may have gone out, even though a.na by itself is a good input.
    EXPECT_FALSE(Has(r.out, "AREA")) << r.out;
  }
}

// The tests are named by their index, since a command line makes no valid name; a case put in the
// middle renames those after it. The last case shows that after "--" even a word that looks like
// an option is taken as a file name.
INSTANTIATE_TEST_SUITE_P(
    Import, ImportOptions,
    ::testing::Values(
        OptionCase{{"a.na", "--access", "Normal/A"}, 0, ""}, OptionCase{{"a.na", "--access=sysop/AB1"}, 0, ""},
        OptionCase{{"a.na", "--access", "Hidden"}, 0, ""}, OptionCase{{"a.na", "--access", "Worthy AB"}, 0, ""},
        OptionCase{{"a.na", "--access", "Guest/A"},
                   2,
                   "kelvo-import: --access 'Guest/A' does not begin with a privilege name"},
        OptionCase{{"a.na", "--access", "NormalA"},
                   2,
                   "kelvo-import: --access 'NormalA' has letters joined to the privilege name NORMAL"},
        OptionCase{{"a.na", "--access", "Normal/A0"},
                   2,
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
        OptionCase{
            {"a.na", "--charst", "cp437"}, 2, "kelvo-import: unknown option '--charst'; did you mean '--charset'?"},
        OptionCase{
            {"a.na", "--all-listd"}, 2, "kelvo-import: unknown option '--all-listd'; did you mean '--all-listed'?"},
        OptionCase{{"a.na", "--sort=yes"}, 2, "kelvo-import: --sort takes no value"},
        OptionCase{{"a.na", "--existing"}, 2, "kelvo-import: --existing needs a value"},
        OptionCase{{"a.na", "--json", "-o", "-"}, 2, "kelvo-import: --json and -o - both want standard output"},
        OptionCase{{"a.na", "missing.na"}, 2, "kelvo-import: cannot open 'missing.na': No such file or directory"},
        OptionCase{{"a.na", "--existing", "missing.ctl"},
                   2,
                   "kelvo-import: --existing: cannot open 'missing.ctl': No such file or directory"},
        OptionCase{{"--", "--json"}, 2, "kelvo-import: cannot open '--json'"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return "case" + std::to_string(info.index); });

TEST(Import, TheIndexLimitHoldsForTheBoardAndTheEchoesTogether) {
  std::string board;
  // The names A0 to A9998 are shorter than ten characters and all differ, so each has a key of its
  // own and the 9999 areas fail on nothing but their number.
  for (int i = 0; i < 9999; ++i) board += "Area A" + std::to_string(i) + "\r\nEnd Area\r\n";
  const ImportRun r = Import({{"a.na", Ctl({"ONE x", "TWO x"})}, {"b.ctl", board}}, {"a.na", "--existing", "b.ctl"});
  // 9999 and 2 make 10001, one over the limit. The run stops as a whole and does not write the one
  // block that would still fit.
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err,
                  "kelvo-import: 2 echoes and the 9999 existing areas make more than the 10000 areas the "
                  "index holds: nothing written\n"))
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Import, TheOutputFileIsNeverWrittenOver) {
  MemFiles disk;
  disk.Put("a.na", Ctl({"FIDONEWS news"}));
  // The text is no control file at all: -o must refuse by the mere presence of the file, whatever
  // it holds.
  disk.Put("old.ctl", "the sysop's own text");
  ImportRun r = Import(disk, {"a.na", "-o", "new.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(disk.Get("new.ctl"), "AREA FIDONEWS\r\n"));
  r = Import(disk, {"a.na", "--output=old.ctl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: 'old.ctl' exists: give --force to replace it\n");
  EXPECT_EQ(disk.Get("old.ctl"), "the sysop's own text");
  // With both -o and --json the blocks go to the file and the JSON to standard output, so the two
  // do not mix.
  r = Import(disk, {"a.na", "-o", "old.ctl", "--force", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"status\": 0")) << r.out;
  // The same input gives the same bytes, so the file replaced under --force equals the one written
  // new, and the heading cannot depend on the output's name or on --json.
  EXPECT_EQ(disk.Get("old.ctl"), disk.Get("new.ctl"));
  // The list of names is complete, so a temporary file left over from any of the three runs would
  // fail here.
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"a.na", "new.ctl", "old.ctl"}));
}

TEST(Import, AwkwardInputsHold) {
  // Made a string so that it can be joined to the pieces below with +.
  const std::string cut(1, kControlFileCut);
  // The first byte of each case is the options byte that ImportArgs reads: 1 for --sort, 0x0F for
  // all four options, and 0 for none. The last is built with a length of 1, because a literal
  // starting with a NUL would otherwise be empty and the '+' of the hub line would be taken as the
  // options.
  const std::string cases[] = {
      // Keys alike in every way the compiler knows: case, ten characters,
      // digits first, a tag the board has in a MsgName, bytes above 127.
      std::string("\x01") +
          Ctl({"abcdefghijK x", "ABCDEFGHIJL y", "0123456789X d", "0123456789Y e", "\xE9t\xE9 f", "ABCDEFGHIJ z",
               "ABCDEFGHI1 taken"}) +
          cut + Ctl({"Area ABCDEFGHI2", "MsgName 0123456789X", "End Area", "Area open at the end"}),
      // Every form at once, with the options all set.
      std::string("\x0F") + Ctl({"FIDONEWS news", "A/B slash"}) + cut +
          "+FIDONEWS (1:2/3) \"news\"\n+SPLIT (1:2/3) \"wrapped\n  on\"\n" + cut +
          Ctl({"origin", "D:\\M\\X X", "P PASS"}) + cut + Ctl({"Area X", "End Area"}),
      // A description as long as a hub can wrap it.
      std::string("\x00", 1) + "+LONG (1:2/3) \"" + std::string(300, 'w') + " " + std::string(10, 'x') + "\"\n",
  };
  // An empty string means that all held; anything else is the text of the rule that broke, printed
  // beside the input that broke it. Without `fuzzing` each case gets both the compiles and the
  // check by kelvo-check.
  for (const std::string& input : cases) EXPECT_EQ(CheckImport(input), "") << CaseLabel(input);
}

// Inputs that are no list of echoes are refused whole, before a line of
// them is read.
TEST(Import, InputsThatAreNoTextAreNamedWhatTheyLookLike) {
  // The length of 10 is given because the header holds NUL bytes, at which the literal would
  // otherwise end.
  const std::string zip = std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + "ECHOES.NA" + std::string(40, 'z');
  // An unset `what` means that the bytes pass as text. Such cases stand beside ones that begin
  // alike: "BZhESKI" is a tag while "BZh91AY&SY" is an archive, so the first letters of a
  // signature must not be enough.
  const struct {
    std::string bytes;
    std::optional<std::string> what;
  } cases[] = {
      {zip, "a ZIP archive"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), "a ZIP archive"},
      {"\x60\xEA"
       "arj header",
       "an ARJ archive"},
      {"Rar!\x1A\x07"
       "more",
       "a RAR archive"},
      {"\x1F\x8B\x08more", "a gzip file"},
      {"BZh91AY&SY", "a bzip2 file"},
      {"xx-lh5-rest of an LHA header", "an LHA archive"},
      {"\x1A\x08"
       "ECHOES.NA" +
           std::string(30, 'a'),
       "an ARC archive"},
      {"ECHO one\r\n" + std::string(1, '\0') + "two\r\n", "binary data (it holds NUL bytes)"},
      {"\x01\x02\x03\x04 x\r\n", "binary data (4 of its first 8 bytes are control characters)"},
      // Text: a Ctrl-Z at the end, tabs, form feeds, an escape now and then,
      // bytes of other code pages, and words that begin like signatures.
      {"FIDONEWS news\r\n\tTAB x\r\n\f\r\n\x1A", std::nullopt},
      {"BZhESKI bzh echo\r\n", std::nullopt},
      {"PKNEWS pk echo\r\n", std::nullopt},
      {"CAFE \x1B[1mCaf\x82\x1B[0m " + std::string(60, 'x') + "\r\n", std::nullopt},
      {"\x1A", std::nullopt},
      {"", std::nullopt},
  };
  // In the case with four control characters the first eight bytes are those four, a blank, an x,
  // CR and LF. The answer of 4 shows that a line end is not counted among the control characters.
  for (const auto& c : cases) EXPECT_EQ(import::NotText(c.bytes), c.what) << CaseLabel(c.bytes);

  // The good input comes first and is still not written out: one archive among the inputs refuses
  // the whole run.
  const ImportRun r = Import({{"echoes.zip", zip}, {"a.na", Ctl({"FIDONEWS news"})}}, {"a.na", "echoes.zip"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: 'echoes.zip' is not text: it looks like a ZIP archive\n");
  EXPECT_EQ(r.out, "");
}

TEST(Import, AControlFileGivenAsAnInputIsRefused) {
  const std::string ctl = Ctl({"; the board's", "Area Utils", "  FileInfo x", "End Area"});
  EXPECT_EQ(import::ControlFileBlock(ctl), 2);
  EXPECT_EQ(import::ControlFileBlock(Ctl({"  area X", "  end area"})), 1);
  // An echo list whose tags begin with "AREA" holds no block.
  EXPECT_EQ(import::ControlFileBlock(Ctl({"AREAFIX requests", "AREA_51 aliens", "END_OF_LIST x"})), 0);
  // An END AREA before the AREA line closes nothing, so this pair is no block.
  EXPECT_EQ(import::ControlFileBlock(Ctl({"END AREA", "AREA X"})), 0);

  // The same text is given twice, once through --existing and once as an input, and only the input
  // is named. What counts is the part a file plays in the run, not what it holds.
  const ImportRun r = Import({{"small.na", Ctl({"FIDONEWS news"})}, {"msgarea.ctl", ctl}, {"filearea.ctl", ctl}},
                             {"small.na", "--existing=msgarea.ctl", "filearea.ctl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "kelvo-import: 'filearea.ctl' is a control file (an area block at line 2), not a list of echoes: "
            "give the board's control files with --existing\n");
  EXPECT_EQ(r.out, "");
}

// "--existing a b c" takes the files up to the next option; repeated, each
// gives one more; "--existing=a" gives just the one.
TEST(Import, ExistingTakesEveryFileUpToTheNextOption) {
  // GENERAL and NEWS are message areas on the board, while the board's one file area has none of
  // the list's tags. That leaves UTILS and FRESH to be written, whichever way the arguments are
  // ordered.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"small.na", Ctl({"GENERAL general", "UTILS utilities", "NEWS news", "FRESH new"})},
      {"msgarea.ctl", Ctl({"Area General", "  Local D:\\MSG\\GEN", "End Area"})},
      {"filearea.ctl", Ctl({"Area Files", "  Download D:\\FILES", "End Area"})},
      {"newsgrps.ctl", Ctl({"Area News", "  EchoMail D:\\MSG\\NEWS", "End Area"})}};
  // The five orders must give the same result. In the second an option without a value ends the
  // list of files, and in the third "--" does; without one of these, small.na would be taken as
  // one more file of the board.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"small.na", "--existing", "msgarea.ctl", "filearea.ctl", "newsgrps.ctl"},
           {"--existing", "msgarea.ctl", "filearea.ctl", "newsgrps.ctl", "--sort", "small.na"},
           {"--existing", "msgarea.ctl", "filearea.ctl", "newsgrps.ctl", "--", "small.na"},
           {"--existing", "msgarea.ctl", "--existing", "filearea.ctl", "--existing=newsgrps.ctl", "small.na"},
           {"small.na", "--existing=msgarea.ctl", "--existing", "filearea.ctl", "newsgrps.ctl"}}) {
    const ImportRun r = Import(files, args);
    // The trace puts the arguments into each failure message, since the same checks run for all
    // five orders.
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "small.na:1: GENERAL is already on the board")) << r.err;
    EXPECT_TRUE(Has(r.err, "small.na:3: NEWS is already on the board")) << r.err;
    EXPECT_TRUE(Has(r.out, "AREA UTILS\r\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "AREA FRESH\r\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Area blocks for 2 echoes,")) << r.out;
  }
  // With the inputs after the list, there are none: said so.
  const ImportRun r = Import(files, {"--existing", "msgarea.ctl", "small.na"});
  // The one input was taken up by --existing, so the run has none. It ends with status 2 and
  // explains the order rather than saying only that no input was given.
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err,
                  "kelvo-import: no input given: the files after --existing, up to the next option, are the "
                  "board's control files; give the inputs before --existing or after --\n"))
      << r.err;
}

// An echo is on the board only where an area of its name has a message
// side; a file area of that name takes the key all the same.
TEST(Import, AnEchoOverAFileAreaGetsANameOfItsOwn) {
  // CHAT is found in both files: here as a message area, and in the other as a file area. The
  // message side decides, so the echo counts as being on the board and gets no new name.
  const std::string msgs = Ctl({"Area Chat", "  EchoMail D:\\MSG\\CHAT", "End Area"});
  const std::string files = Ctl({"Area Utils", "  Download D:\\FILES\\UTILS", "End Area", "Area Chat",
                                 "  Download D:\\FILES\\CHAT", "End Area", "Area Bare", "End Area"});
  const ImportRun r = Import({{"utils.na", Ctl({"UTILS Utilities", "CHAT Chat", "BARE bare"})},
                              {"msgarea.ctl", msgs},
                              {"filearea.ctl", files}},
                             {"utils.na", "--existing", "msgarea.ctl", "--existing", "filearea.ctl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "utils.na:2: CHAT is already on the board as area CHAT (msgarea.ctl:1, the same name): not "
            "written\n");
  // UTILS is shorter than ten characters, so the digit is added at its end and nothing is
  // replaced. The directory stays UTILS and MSGNAME keeps the tag, as only the area's name
  // clashes.
  EXPECT_EQ(Block(r.out, "UTILS1"),
            "; UTILS is named UTILS1: its first ten characters 'UTILS' are also those of\r\n"
            "; area UTILS (filearea.ctl:1), a file area with no message side, and names\r\n"
            "; that agree in their first ten characters are one area.\r\n"
            "AREA UTILS1\r\n    ECHOMAIL MSG\\UTILS\r\n    MSGNAME UTILS\r\n    MSGINFO Utilities\r\n"
            "    TYPE Squish\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  EXPECT_TRUE(Has(Block(r.out, "BARE1"), "; BARE (filearea.ctl:7), which has no message side, and")) << r.out;
  // Only the file areas are given this time, and the JSON must give the same reason as the comment
  // does, without its closing words on names that agree.
  const ImportRun j = Import({{"utils.na", Ctl({"UTILS Utilities"})}, {"filearea.ctl", files}},
                             {"--json", "utils.na", "--existing", "filearea.ctl"});
  EXPECT_TRUE(Has(j.out, "\"tag\": \"UTILS\", \"status\": \"written\"")) << j.out;
  EXPECT_TRUE(Has(j.out,
                  "\"name\": \"UTILS1\", \"name_reason\": \"key-shared\", \"why\": \"its first ten "
                  "characters 'UTILS' are also those of area UTILS (filearea.ctl:1), a file area with no "
                  "message side\""))
      << j.out;
  // CheckImport takes a single existing file, so the two are joined into one board. The written
  // blocks are then compiled after both.
  EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"UTILS Utilities", "CHAT Chat", "BARE bare"})}, msgs + files)), "");
}

// The board reads an area's name up to its first NUL; the compiler keys it
// by its first ten bytes, NULs and what follows them included.  An echo of
// the name before the NUL is that area to the board.
TEST(Import, ExistingNamesAreReadAsTheCompilerKeepsThem) {
  // The length of 17 takes in the NULs: "Area HN" is 7 bytes, then come seven NULs, the byte 0x04,
  // "_" and "X". The first ten bytes of the name are HN, the NULs and 0x04, so its key is not that
  // of a plain HN, though the board reads both as HN.
  const std::string nul_name = std::string("Area HN\0\0\0\0\0\0\0\x04_X", 17);
  // The cases come down to two questions: does the name, read up to its NUL and without the blanks
  // after it, equal HN, and does the area have a message side. With both the echo is on the board;
  // without a message side it is written as HN1.
  const struct {
    std::string board;
    int status;
    std::string name;  // the echo's area, "" when it is on the board
  } cases[] = {
      {Ctl({nul_name, "EchoMail D:\\MSG\\HN", "End Area"}), 0, ""},
      {Ctl({nul_name, "End Area"}), 0, "HN1"},
      {Ctl({std::string("Area HN\0ZZ", 10), "End Area", std::string("Area HN\0YY", 10), "End Area"}), 0, "HN1"},
      {Ctl({"Area HN ", "End Area"}), 0, "HN1"},
      {Ctl({"Area HN  ", "Local x", "End Area"}), 0, ""},
      {Ctl({std::string("Area X\0", 7), "MsgName HN\0junk", "Local x", "End Area"}), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CaseLabel(c.board));
    const ImportRun r = Import({{"a.na", Ctl({"HN news"})}, {"b.ctl", c.board}}, {"a.na", "--existing", "b.ctl"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty name stands for an echo that must not be written, so the error output has to say so
    // and no AREA line may appear.
    if (c.name.empty()) {
      EXPECT_TRUE(Has(r.err, "a.na:1: HN is already on the board as area ")) << r.err;
      EXPECT_FALSE(Has(r.out, "AREA")) << r.out;
    } else {
      EXPECT_TRUE(Has(Block(r.out, c.name), "MSGNAME HN\r\n")) << r.out;
    }
    // FIDONEWS is added to the list so that at least one block is written even where HN is on the
    // board. CheckImport then has something to compile beside these odd names.
    EXPECT_EQ(CheckImport(FuzzInput(0, {Ctl({"HN news", "FIDONEWS x"})}, c.board)), "");
  }
}

// The tosser's marks give the base; --type only where nothing does.
TEST(Import, TheMessageBaseComesFromTheTossersMarks) {
  // One echo for each way a base is told: '$' before the path or none in AREAS.BBS, -$ or none on
  // an EchoArea line, and a plain list that says nothing. Only the last may follow --type.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"areas.bbs", Ctl({"origin", "$D:\\SQ\\SQUISHED SQUISHED", "D:\\MSG\\DOTMSG DOTMSG"})},
      {"echoarea.cfg", Ctl({"EchoArea EA_SQ /fido/sq -$", "EchoArea EA_MSG /fido/msg"})},
      {"list.na", Ctl({"LISTED from the list only"})}};
  // Each round gives the extra arguments, the type LISTED must get, and where the JSON must say it
  // came from. Giving --type squish changes nothing in the block, but its origin must still read
  // "--type" and not "default".
  for (const auto& [extra, listed, from] : std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
           {{}, "Squish", "default"},
           {{"--type", "msg"}, "*.MSG", "--type"},
           {{"--type=squish"}, "Squish", "--type"}}) {
    std::vector<std::string> args = {"areas.bbs", "echoarea.cfg", "list.na", "--all-listed"};
    // The extra arguments come last, after all the inputs, so the order of the files is the same
    // in each round.
    args.insert(args.end(), extra.begin(), extra.end());
    const ImportRun r = Import(files, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(Block(r.out, "SQUISHED"), "TYPE Squish\r\n")) << r.out;
    EXPECT_TRUE(Has(Block(r.out, "DOTMSG"), "TYPE *.MSG\r\n")) << r.out;
    EXPECT_TRUE(Has(Block(r.out, "EA_SQ"), "TYPE Squish\r\n")) << r.out;
    EXPECT_TRUE(Has(Block(r.out, "EA_MSG"), "TYPE *.MSG\r\n")) << r.out;
    // This is the one line of the five that changes with the round. The four above must read the
    // same under --type msg as without it.
    EXPECT_TRUE(Has(Block(r.out, "LISTED"), "TYPE " + listed + "\r\n")) << r.out;
    args.push_back("--json");
    const ImportRun j = Import(files, args);
    EXPECT_TRUE(Has(j.out, "\"type\": \"*.MSG\", \"type_from\": \"tosser (areas.bbs:3)\"")) << j.out;
    EXPECT_TRUE(Has(j.out, "\"type\": \"Squish\", \"type_from\": \"tosser (echoarea.cfg:1)\"")) << j.out;
    EXPECT_TRUE(Has(j.out, "\"type\": \"" + listed + "\", \"type_from\": \"" + from + "\"")) << j.out;
  }
}

// Only the echoes a hub reply marks as linked are written, unless
// --all-listed; an echo the tosser carries is written whatever the hub says.
TEST(Import, AHubReplysUnlinkedEchoesAreLeftOut) {
  // Two echoes are linked with '+' and three are not: BLANK and CARRIED have a blank before the
  // tag, and MINUS has a '-'. CARRIED is the odd one, since the tosser's file below names it too.
  const std::string hub =
      "Linked areas:\n+LINKED (1:2/3) \"linked\"\n+ALSO (1:2/3) \"also\"\n"
      " BLANK (1:2/3) \"not linked\"\n-MINUS (1:2/3) \"not linked\"\n"
      " CARRIED (1:2/3) \"not linked, but the tosser has it\"\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"hub.txt", hub}, {"areas.bbs", Ctl({"origin", "$D:\\SQ\\CARRIED CARRIED"})}};
  ImportRun r = Import(files, {"hub.txt", "areas.bbs"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Three are not linked but only two are unwritten, because CARRIED is written for the tosser's
  // sake. Leaving them out is the normal course and keeps the status at 0.
  EXPECT_EQ(r.err,
            "kelvo-import: the hub replies list 2 echoes linked and 3 echoes not linked, of which 2 not "
            "written (--all-listed writes them).\n"
            "kelvo-import: the tosser configuration carries 1 echo.\n");
  for (const char* name : {"LINKED", "ALSO", "CARRIED"}) EXPECT_NE(Block(r.out, name), "") << name << r.out;
  EXPECT_FALSE(Has(r.out, "AREA BLANK")) << r.out;
  EXPECT_FALSE(Has(r.out, "AREA MINUS")) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "; Area blocks for 3 echoes, written by kelvo-import from hub.txt (hub reply),\r\n"
                  "; areas.bbs (AREAS.BBS). The hub replies list 2 echoes linked and 3 echoes not\r\n"
                  "; linked, of which 2 not written (--all-listed writes them). The tosser\r\n"
                  "; configuration carries 1 echo.\r\n"))
      << r.out;
  // With --all-listed all five are written, yet hub_not_linked stays 3: the hub counts tell what
  // the reply said, while written and unlinked tell what became of the echoes.
  r = Import(files, {"hub.txt", "areas.bbs", "--all-listed", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out,
                  "\"written\": 5, \"present\": 0, \"refused\": 0, \"passthrough\": 0, \"unlinked\": 0, "
                  "\"hub_linked\": 2, \"hub_not_linked\": 3"))
      << r.out;
  // Without the tosser's file nothing speaks for CARRIED any more, so it joins BLANK and MINUS and
  // unlinked goes from 0 to 3.
  r = Import(files, {"hub.txt", "--json"});
  EXPECT_TRUE(Has(r.out, "{\"tag\": \"BLANK\", \"status\": \"unlinked\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"written\": 2, \"present\": 0, \"refused\": 0, \"passthrough\": 0, \"unlinked\": 3"))
      << r.out;
}

// A list that is not UTF-8 is taken as code page 437; the note that it may
// be Latin-1 comes only where a byte reads as a letter there but as a sign
// or box line in code page 437, and never for code page 437's own text,
// whose advice to give --charset latin1 would spoil it.
TEST(Import, OnlyTextThatReadsAsLatin1GetsTheLatin1Note) {
  // note_line is the line of the first byte that reads as Latin-1, or 0 where no note is due. The
  // first case puts an ASCII line ahead so that its answer is 2 and cannot be mistaken for a plain
  // yes.
  struct Case {
    const char* text;
    int note_line;
  };
  // The literals are broken after escapes such as \xDF because the next letter, here an e, is a
  // hex digit and would be drawn into the escape.
  for (const Case& c : std::vector<Case>{
           {"A x\r\nGRUSS Gr\xFC\xDF"
            "e aus M\xFC"
            "nchen\r\n",
            2},  // Latin-1: superscript n, a block
           {"NINO Ni\xF1o\r\nB Pi\xF1"
            "a\r\n",
            1},  // one note for the file
           {"GRUSS Gr\x81\xE1"
            "e aus M\x81"
            "nchen\r\n",
            0},  // code page 437's umlaut and sharp s
           {"STR Stra\xE1"
            "e\r\n",
            0},                                     // sharp s alone: a letter in both
           {"CAFE Caf\xE9\r\n", 0},                 // Greek Theta or e acute: letters both
           {"NEWS \xC4\xC4 News \xC4\xC4\r\n", 0},  // box lines among blanks
           {"BOX \x84\xC4"
            "Box\r\n",
            0},  // 0x84 is a control code in Latin-1
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadInput("in", c.text).latin1_line, c.note_line);
    // A charset given by the user settles the matter, so even the inputs that get a note above
    // must give 0 here.
    EXPECT_EQ(ReadInput("in", c.text, import::Charset::kCp437).latin1_line, 0) << "the charset given";
  }
}

// Descriptions reach the board in its code page; a character it has no
// place for is '?', named, and exit status 1.
TEST(Import, DescriptionsAreWrittenInTheBoardsCodePage) {
  ImportRun r = Import({{"u.na", "CAFE Caf\xC3\xA9 cr\xC3\xA8me \xE2\x94\x82\r\n"}}, {"u.na"});
  // Characters that do have a place in the board's code page are converted without loss, so
  // neither a note nor status 1 is due. Both come only once a '?' has to be written.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "    MSGINFO Caf\x82 cr\x8Ame \xB3\r\n")) << r.out;
  // The snowman, U+2603, is three bytes in UTF-8 but one character, so it becomes a single '?' and
  // not three.
  r = Import({{"u.na", "SNOW \xE2\x98\x83 snow\r\n"}}, {"u.na", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "\"charset\": \"utf-8\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"msginfo\": \"? snow\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"changed\": [\n    {\"file\": \"u.na\", \"line\": 1, \"note\": \"SNOW: the description's"))
      << r.out;
  // The byte 0xE9 is e acute in Latin-1 and becomes 0x82, its place in code page 437. Had the
  // charset been left to the reader, the byte would have been kept as it is.
  r = Import({{"l.na", "CAFE Caf\xE9\r\n"}}, {"l.na", "--charset", "latin1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "    MSGINFO Caf\x82\r\n")) << r.out;
  r = Import({{"l.na", "CAFE Caf\xE9\r\n"}}, {"l.na", "--charset=koi8"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: --charset is utf-8, cp437 or latin1, not 'koi8'")) << r.err;
}

// EchoAreaDefaults gives the base of the EchoArea lines after it that name
// none; a line's own base wins, and OFF ends the defaults.
TEST(Import, EchoAreaDefaultsGiveTheBaseOfTheLinesAfterThem) {
  // BEFORE stands ahead of the defaults and AFTER behind their end, so both must be untouched by
  // them. JAMMED names no base and takes Jam from the defaults, and OWN lies in the same stretch
  // but names Squish itself.
  const std::string config = Ctl({"EchoArea BEFORE /f/before", "EchoAreaDefaults -b Jam -dupeCheck del",
                                  "EchoArea JAMMED /f/jammed -d \"In Jam by default\"", "EchoArea OWN /f/own -b Squish",
                                  "EchoAreaDefaults OFF", "EchoArea AFTER /f/after"});
  ImportRun r = Import({{"fido.cfg", config}}, {"fido.cfg"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Four echoes are carried and one, JAMMED, is held back. The "2 lines of other keywords" are the
  // two EchoAreaDefaults lines: they do change how EchoArea lines are read, but are counted as
  // settings all the same.
  EXPECT_EQ(r.err,
            "kelvo-import: the tosser configuration carries 4 echoes, of which 1 in message bases the board cannot "
            "hold: not written; 2 lines of other keywords are its settings.\n");
  EXPECT_FALSE(Has(r.out, "JAMMED")) << r.out;
  EXPECT_TRUE(Has(Block(r.out, "OWN"), "    TYPE Squish\r\n")) << r.out;
  for (const char* msg : {"BEFORE", "AFTER"}) EXPECT_TRUE(Has(Block(r.out, msg), "    TYPE *.MSG\r\n")) << r.out;
}

// A tosser's whole configuration, as a sysop keeps it: hundreds of lines of
// its own settings around the EchoArea lines.  The settings pass without a
// word; the configuration says which echoes the board carries, the list
// gives their descriptions, and echoes in a base the board cannot read are
// not written.
TEST(Import, ATossersWholeConfigurationIsReadAsOne) {
  // These seven lines are one comment and six settings, which matters for the count of settings
  // and the line numbers expected below.
  std::vector<std::string> config = {"# made-up tosser configuration",
                                     "Address 2:5020/9999",
                                     "Sysop Jo Sysop",
                                     "Include /etc/fido/links.cfg",
                                     "NetmailArea NetmailArea /var/fido/netmail -b Squish",
                                     "BadArea BadArea /var/fido/bad",
                                     "DupeArea DupeArea /var/fido/dupes -b Squish"};
  // Sixty rounds of six lines make 360, of which the ';' line is a comment and the other five are
  // settings. With the six above that is 300 + 6 = 306 settings, and the first EchoArea line is 7
  // + 360 + 1 = 368.
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& line : {"Link Node " + n, "Aka 2:5020/" + n, "LinkName Hub" + n, "Password secret" + n,
                                    "PktPwd p" + n, "; link " + n}) {
      config.push_back(line);
    }
  }
  // The two blanks inside the description are there to be kept: a reader that splits the line at
  // blanks and joins it again would lose one.
  config.push_back("EchoArea CHAT /var/fido/chat -b Squish -d \"Chat, with  blanks\" 2:5020/1");
  config.push_back("EchoArea MODELS /var/fido/models -$ 2:5020/1");
  // This echo and the next lie in bases other than Squish and *.MSG. JAMMED is in the list as
  // well, to show that being listed does not get it written.
  config.push_back("EchoArea JAMMED /var/fido/jammed -b Jam -d \"Kept in Jam\" 2:5020/1");
  config.push_back("EchoArea OTHER /var/fido/other -b Sdm 2:5020/1");
  // CHAT and JAMMED have a description both here and in the configuration, MODELS only here, and
  // LISTONLY is unknown to the tosser.
  const std::string list = Ctl({"CHAT The list's chat", "MODELS Models and modelling", "JAMMED In the list too",
                                "LISTONLY Not carried by the tosser"});
  const std::vector<std::pair<std::string, std::string>> files = {{"fido.cfg", Ctl(config)}, {"net.na", list}};
  ImportRun r = Import(files, {"net.na", "fido.cfg"});
  EXPECT_EQ(r.status, 0) << r.err;
  // JAMMED gets its note on the description although no block follows, as descriptions are
  // compared for echoes that will be held back too. LISTONLY is the "1 echo more", and OTHER,
  // which is not in the list, gets no note.
  EXPECT_EQ(r.err,
            "fido.cfg:368: note: CHAT: this description differs from the one at net.na:1, which is kept\n"
            "fido.cfg:370: note: JAMMED: this description differs from the one at net.na:3, which is kept\n"
            "kelvo-import: the tosser configuration carries 4 echoes, of which 2 in message bases the board cannot "
            "hold: not written; the lists name 1 echo more that it does not carry: not written (--all-listed "
            "writes them); 306 lines of other keywords are its settings.\n");
  // The block joins the two sources: path and base come from the configuration, and the
  // description from the list, which was given first.
  EXPECT_EQ(Block(r.out, "CHAT"),
            "AREA CHAT\r\n    ECHOMAIL /var/fido/chat\r\n    MSGNAME CHAT\r\n    MSGINFO The list's chat\r\n"
            "    TYPE Squish\r\n    MSGACCESS Normal\r\nEND AREA\r\n");
  EXPECT_NE(Block(r.out, "MODELS"), "");
  for (const char* absent : {"AREA JAMMED", "AREA OTHER", "AREA LISTONLY", "/var/fido/jammed"}) {
    EXPECT_FALSE(Has(r.out, absent)) << absent << "\n" << r.out;
  }
  // The config alone: its -d is the description.
  r = Import(files, {"fido.cfg"});
  EXPECT_TRUE(Has(Block(r.out, "CHAT"), "    MSGINFO Chat, with  blanks\r\n")) << r.out;
  // --all-listed writes the list's other echoes, never those in Jam.
  r = Import(files, {"net.na", "fido.cfg", "--all-listed"});
  EXPECT_TRUE(Has(r.err, "; the lists name 1 echo more that it does not carry: written (--all-listed); 306 lines"))
      << r.err;
  r = Import(files, {"net.na", "fido.cfg", "--all-listed", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --all-listed the three written are CHAT, MODELS and LISTONLY. The last is counted in
  // listed_written, so not_carried is 0; the two in other bases stay in other_base.
  for (const char* part : {"{\"tag\": \"JAMMED\", \"status\": \"other-base\"", "\"base\": \"Jam\"",
                           "\"settings\": 306}", "{\"tag\": \"LISTONLY\", \"status\": \"written\"",
                           "\"carried\": 4, \"other_base\": 2, \"not_carried\": 0, \"listed_written\": 1, "
                           "\"retire\": 0,\n  \"written\": 3,"}) {
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  }
  r = Import(files, {"net.na", "fido.cfg", "--json"});
  // Without --all-listed the same echo has a status of its own, "not-carried", so that it is not
  // confused with one that a hub lists as unlinked.
  EXPECT_TRUE(Has(r.out, "{\"tag\": \"LISTONLY\", \"status\": \"not-carried\"")) << r.out;
}

// The board's areas that a hub reply lists as not linked are named in one
// block, so that the sysop can retire them; linked ones are not.
TEST(Import, BoardAreasAHubListsAsNotLinkedAreNamedForRetiring) {
  const std::string hub =
      "Your areas:\n+KEPT (1:2/3) \"linked\"\n-OLDONE (1:2/3) \"dropped\"\n OLDTWO (1:2/3) \"dropped\"\n"
      "-NEVER (1:2/3) \"not on the board\"\n";
  // OLD2 carries its echo under another name, so OLDTWO can be matched only through the MsgName.
  // All three areas have an EchoMail path, which makes them message areas.
  const std::string board = Ctl({"Area KEPT", "EchoMail /m/kept", "End Area", "Area OLDONE", "EchoMail /m/old1",
                                 "End Area", "Area OLD2", "EchoMail /m/old2", "MsgName OLDTWO", "End Area"});
  const ImportRun r = Import({{"hub.txt", hub}, {"board.ctl", board}}, {"hub.txt", "--existing", "board.ctl"});
  // To retire an area is advice to the sysop and not a fault of the run, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err,
                  "kelvo-import: 2 areas of the board are echoes the hub replies list as not linked: retire them, "
                  "or link them again:\n"
                  "kelvo-import:   OLDONE: area OLDONE (board.ctl:4), not linked at hub.txt:3\n"
                  "kelvo-import:   OLDTWO: area OLD2 (board.ctl:7), not linked at hub.txt:4\n"))
      << r.err;
  EXPECT_FALSE(Has(r.err, "KEPT: area")) << r.err;
  EXPECT_FALSE(Has(r.err, "NEVER: area")) << r.err;
}

// Thousands of tags that share their first ten characters: every one gets
// a name of its own, and the reason above each block names a few of the
// others and counts the rest, so the text grows with the echoes, not with
// their square.
// The word-at-a-time Printable against the rule a character at a time:
// every byte at every place of strings up to five words long (so at every
// place of a word, and in the tail after the last whole word), then strings
// thick with control characters and bytes above 127.
TEST(Import, PrintableIsTheRuleAtEveryPlace) {
  // For each length every place is tried with all 256 byte values: 1 + 2 + ... + 40 = 820 places,
  // times 256, makes 209920 comparisons.
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int b = 0; b < 256; ++b) {
        // The filler is 'a', or 'b' when the byte under test is itself 'a', so that byte always
        // differs from its neighbours.
        std::string s(length, b == 'a' ? 'b' : 'a');
        s[at] = static_cast<char>(b);
        // ASSERT ends the test at the first difference. With EXPECT, one wrong rule could print
        // many thousands of failures.
        ASSERT_EQ(import::Printable(s), import::PrintablePlain(s)) << "byte " << b << " at " << at << " of " << length;
      }
    }
  }
  // The seed is fixed, so every run tests the same strings and a failing round can be repeated
  // from its number alone.
  uint32_t seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string s(static_cast<size_t>(round % 97), ' ');
    for (char& c : s) {
      // The arithmetic is on uint32_t, where overflow wraps by definition. The draws below use the
      // upper bits, because the lowest bits of such a generator repeat after a short period.
      seed = seed * 1103515245u + 12345u;
      // A third of them control characters, 127 and the bytes next to it
      // and next to 32 among them.
      const char kAwkward[] = {
          0, 1, 9, 10, 13, 26, 31, 32, 33, 126, 127, static_cast<char>(128), static_cast<char>(255)};
      c = (seed >> 16) % 3 == 0 ? kAwkward[(seed >> 8) % sizeof kAwkward] : static_cast<char>(seed >> 24);
    }
    ASSERT_EQ(import::Printable(s), import::PrintablePlain(s)) << "round " << round;
  }
  // The loops show only that the two functions agree with each other; this line fixes what they
  // must give for an empty string.
  EXPECT_EQ(import::Printable(""), "");
}

// Lines split with memchr against the rule a byte at a time: every input
// of up to six bytes from CR, LF, a letter and the byte-order mark's first
// byte, then long inputs of random line ends.
TEST(Import, LinesSplitAsTheRuleSplitsThem) {
  // The texts are compared by address and length rather than by their characters. An empty line
  // found at the wrong place would look equal as text, but its pointer gives it away. The views
  // point into `bytes`, so the lambda returns only a bool and keeps none of them.
  const auto same = [](std::string_view bytes) {
    const std::vector<import::Line> fast = import::SplitLines(bytes), plain = import::SplitLinesPlain(bytes);
    if (fast.size() != plain.size()) return false;
    for (size_t i = 0; i < fast.size(); ++i) {
      if (fast[i].number != plain[i].number || fast[i].text.data() != plain[i].text.data() ||
          fast[i].text.size() != plain[i].text.size()) {
        return false;
      }
    }
    return true;
  };
  const char kBytes[] = {'\r', '\n', 'a', '\xEF'};
  // With four bytes to choose from there are 4 to the power of `length` strings, 4096 for the
  // longest and 5461 in all, and each is tried once more after a byte-order mark.
  for (size_t length = 0; length <= 6; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= sizeof kBytes;
    for (size_t k = 0; k < count; ++k) {
      std::string s;
      // k is read as a number in base 4, lowest digit first, so that counting k up gives every
      // string once. For length 2, k = 6 gives the digits 2 and 1, which is "a\n".
      for (size_t i = 0, v = k; i < length; ++i, v /= sizeof kBytes) s += kBytes[v % sizeof kBytes];
      ASSERT_TRUE(same(s)) << CaseLabel(s);
      ASSERT_TRUE(same("\xEF\xBB\xBF" + s)) << "after a byte-order mark: " << CaseLabel(s);
    }
  }
  uint32_t seed = 3;
  for (int round = 0; round < 300; ++round) {
    std::string s;
    for (int i = 0; i < 2000; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Two of the sixteen values are line ends, so a line has about seven letters on average and
      // CR LF pairs turn up by chance. The other values give the letters c to p.
      const unsigned r = (seed >> 16) % 16;
      s += r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r);
    }
    ASSERT_TRUE(same(s)) << "round " << round;
  }
  // Line ends of one kind alone, and of every kind in turn.
  for (const std::string_view end : {"\r", "\n", "\r\n", "\n\r"}) {
    std::string s;
    // The lengths run from 0 to 6, so every seventh line is empty and two line ends meet.
    for (int i = 0; i < 500; ++i) s += std::string(static_cast<size_t>(i % 7), 'x') + std::string(end);
    ASSERT_TRUE(same(s)) << CaseLabel(std::string(end));
  }
}

// UTF-8 found eight ASCII bytes at a time against the plain decoding a
// character at a time: a UTF-8 character, a broken one and a byte above 127
// at every place of short ASCII texts, then random mixes.
TEST(Import, Utf8IsFoundAsThePlainDecodingFindsIt) {
  // The first three are whole characters of two, three and four bytes. Then come a lead byte with
  // nothing after it, a character cut short, a continuation byte alone, a byte that UTF-8 never
  // uses, and an encoded surrogate, which UTF-8 forbids. The plain letter at the end keeps some of
  // the mixes pure ASCII.
  const std::string kPieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                                 "\x80",     "\xFF",         "\xED\xA0\x80",     "a"};
  // Twenty bytes cover two whole words of eight and a tail. `at` runs up to `length` itself, so
  // the piece is also put after the last byte, where a character may be cut off by the end of the
  // input.
  for (size_t length = 0; length <= 20; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& piece : kPieces) {
        std::string s(length, 'x');
        s.insert(at, piece);
        ASSERT_EQ(import::LooksLikeUtf8(s), import::LooksLikeUtf8Plain(s)) << CaseLabel(s);
      }
    }
  }
  uint32_t seed = 11;
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    for (int i = 0; i < round % 60; ++i) {
      seed = seed * 1103515245u + 12345u;
      // One draw in five is a piece and the rest are letters, which leaves stretches of ASCII long
      // enough for the word-at-a-time path to be used between them.
      s += (seed >> 16) % 5 == 0 ? kPieces[(seed >> 8) % std::size(kPieces)] : std::string(1, 'a' + (seed >> 24) % 26);
    }
    ASSERT_EQ(import::LooksLikeUtf8(s), import::LooksLikeUtf8Plain(s)) << CaseLabel(s);
  }
}

// A control file is found among an input's lines as when every line is
// matched: inputs of random lines that begin, nearly begin or follow
// blocks.
TEST(Import, AControlFileIsFoundAsEveryLineMatchedFindsIt) {
  // Some lines open or close a block in other letter case or behind blanks, while others come
  // close without being sure to count: a longer word, a keyword with no blank or with several, or
  // the first letter alone. No verdict is written down here; the plain matcher gives it.
  const std::string kLines[] = {
      "AREA x",  "  area y", "END AREA",   "   End Area", "AREAFIX requests", "xAREA z",  "\tAREA t",
      "EndArea", "",         "E",          "a",           "Echo list",        "; AREA c", "ENDAREA",
      "  ",      "area",     "END   AREA", "Aloha"};
  uint32_t seed = 5;
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    // The rounds hold 0 to 11 lines, so the empty input is tried as well as blocks far down in the
    // text.
    for (int i = 0; i < round % 12; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The line ends vary from line to line within one input, so a search that steps from line to
      // line must cope with CR LF and a bare LF side by side.
      s += kLines[(seed >> 16) % std::size(kLines)] + ((seed >> 8) % 2 == 0 ? "\r\n" : "\n");
    }
    ASSERT_EQ(import::ControlFileBlock(s), import::ControlFileBlockPlain(s)) << CaseLabel(s);
  }
}

// This guards the size of the output: if each of n echoes named all the others that share its key,
// the comments would grow with n squared. The reason therefore names three and counts the rest.
TEST(Import, ManyTagsThatShareAKeyStayLinear) {
  constexpr int kTags = 3000;
  std::vector<std::string> lines;
  for (int i = 1; i <= kTags; ++i) {
    char tag[32];
    // With five digits and at most 3000 tags the first digit is always 0, so all of them begin
    // with the same ten characters, "ECHO_NNN_0". A tag is 14 characters long, which the buffer
    // holds with room to spare.
    std::snprintf(tag, sizeof tag, "ECHO_NNN_%05d", i);
    lines.push_back(std::string(tag) + " Echo number " + std::to_string(i));
  }
  const ImportRun r = Import({{"m.na", Ctl(lines)}}, {"m.na"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "; Area blocks for 3000 echoes,")) << r.err;
  // The allowance is 600 bytes for each echo, its reason and block included. With 2999 other tags
  // named in each reason the text would be far beyond it.
  EXPECT_LT(r.out.size(), static_cast<size_t>(kTags) * 600) << "the comments grow faster than the echoes";
  // The first echo shares its key with 2999 others: three are named, which leaves the 2996 of the
  // comment.
  EXPECT_TRUE(Has(r.out,
                  "; ECHO_NNN_00001 is named ECHO_NNN_1: its first ten characters 'ECHO_NNN_0'\r\n"
                  "; are also those of ECHO_NNN_00002 (m.na:2), ECHO_NNN_00003 (m.na:3),\r\n"
                  "; ECHO_NNN_00004 (m.na:4) and 2996 more, and names that agree in their first\r\n"
                  "; ten characters are one area.\r\n"
                  "AREA ECHO_NNN_1\r\n"))
      << r.out.substr(0, 2000);
  std::set<std::string> names;
  // The 7 skips the line end and "AREA ", and the name runs to the next CR. As a set keeps each
  // name once, its size falls short of kTags if two echoes were given the same name.
  for (size_t at = r.out.find("\r\nAREA "); at != std::string::npos; at = r.out.find("\r\nAREA ", at + 1)) {
    names.insert(r.out.substr(at + 7, r.out.find('\r', at + 7) - at - 7));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kTags));
}

// The built program on the disk.
RunResult ImportBinary(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& o = {}) {
  // The command runs with `cwd` as its directory, so the tests can give bare file names and find
  // the same bare names in its messages.
  return RunProgram(KELVO_IMPORT_BINARY, args, cwd, o);
}

TEST(ImportProgram, ItsBlocksCompileBesideTheExamples) {
  ScratchDir dir;
  // Of the five echoes GENERAL is already on the examples' board, so four are left to be written;
  // the size of area.dat below counts on this.
  WriteFile(dir / "fido.na", Ctl({"FIDONEWS FidoNews weekly", "FIDONET.SYSOPS Sysops' chat", "GENERAL general",
                                  "HNET_MODELS m", "HNET_MODEL_HORSE h"}));
  std::vector<std::string> examples;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    examples.push_back(std::string(KELVO_SOURCE_DIR) + "/examples/" + name);
  }
  std::vector<std::string> args = {"fido.na", "-o", "new.ctl"};
  // The option is repeated for each file. The files are named by their full paths here, which is
  // why the message below is matched only up to its opening bracket.
  for (const std::string& e : examples) args.insert(args.end(), {"--existing", e});
  const RunResult r = ImportBinary(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // GENERAL is the board's; FIDONET.SYSOPS shares FIDONET.SY with the
  // board's FIDONET.SYSOP.
  EXPECT_TRUE(Has(r.err, "fido.na:3: GENERAL is already on the board as area GENERAL (")) << r.err;
  const std::string text = ReadFile(dir / "new.ctl");
  EXPECT_TRUE(Has(text, "\r\nAREA FIDONET.S1\r\n    ECHOMAIL MSG\\FIDONETS\r\n    MSGNAME FIDONET.SYSOPS\r\n")) << text;
  // The new file comes last, as the blocks were made to stand after the board's own areas, and
  // both programs read the files in this order.
  std::vector<std::string> all = examples;
  all.push_back("new.ctl");
  // kelvo-check is asked first, with the control files alone. The "area" added afterwards is the
  // compiler's output name, from which area.dat gets its name.
  RunResult check = RunProgram(KELVO_CHECK_BINARY, all, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  all.push_back("area");
  EXPECT_EQ(RunKelvoBinary(all, dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "area.dat").size(), (9u + 4u) * 1120u);
}

// Every form at once on the built program, over the examples' board: the
// blocks compile to one new area per written echo, kelvo-check finds
// nothing, and every echo said to be on the board is a message area there.
TEST(ImportProgram, RealFilesOverTheExamplesBoard) {
  ScratchDir dir;
  const std::string ex = std::string(KELVO_SOURCE_DIR) + "/examples/";
  // The files are copied into the scratch directory so that the messages hold short names and the
  // checks do not depend on where the sources lie.
  for (const char* name :
       {"backbone.na", "areas.bbs", "hub-reply.txt", "echoarea.cfg", "msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    WriteFile(dir / name, ReadFile(ex + name));
  }
  WriteFile(dir / "indented.na",
            "  ; indented\r\n  SYSOP    Sysops\r\n\tCHAT     Chat\r\n  HNET_KNOTS  Kn\xC3\xB6ts \xE2\x9A\x93\r\n");
  WriteFile(dir / "echoes.zip", std::string("PK\x03\x04\x14\x00", 6) + std::string(60, 'z'));
  const std::vector<std::string> board = {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"};

  // Refused whole: an archive, a control file as an input.
  RunResult r = ImportBinary({"backbone.na", "echoes.zip", "--existing", "msgarea.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: 'echoes.zip' is not text: it looks like a ZIP archive\n");
  r = ImportBinary({"backbone.na", "--existing=msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err,
                  "kelvo-import: 'filearea.ctl' is a control file (an area block at line 4), not a list of "
                  "echoes: give the board's control files with --existing\n"))
      << r.err;

  // --existing stands last on purpose: the board's files added next are then its values, and the
  // five inputs must come before it.
  std::vector<std::string> args = {"backbone.na",  "areas.bbs", "hub-reply.txt", "echoarea.cfg", "indented.na",
                                   "--all-listed", "-o",        "new.ctl",       "--json",       "--existing"};
  args.insert(args.end(), board.begin(), board.end());
  r = ImportBinary(args, dir.path());
  // 1: a description is cut, the anchor has no place in code page 437.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Has(r.err,
                  "indented.na:4: note: HNET_KNOTS: the description's '\xE2\x9A\x93' (U+2693) has no place "
                  "in code page 437, the board's: written as '?'\n"))
      << r.err;
  const std::string text = ReadFile(dir / "new.ctl");
  EXPECT_TRUE(Has(text, "    MSGINFO Kn\x94ts ?\r\n")) << text;
  // CHAT is the board's message area; UTILS only a file area there.
  EXPECT_TRUE(Has(r.err, "indented.na:3: CHAT is already on the board as area CHAT (msgarea.ctl:56")) << r.err;
  EXPECT_TRUE(Has(text, "\r\nAREA UTILS1\r\n")) << text;
  // SYSOP is the MsgName of the board's Fidonet.Sysop.
  EXPECT_TRUE(Has(r.err,
                  "indented.na:2: SYSOP is already on the board as area FIDONET.SYSOP (msgarea.ctl:35, the "
                  "same MsgName)"))
      << r.err;
  // The blocks are counted in the file itself, and the count is then held against the JSON's
  // "written" and the number of records in area.dat, so the three must agree.
  size_t written = 0;
  for (size_t at = text.find("\r\nAREA "); at != std::string::npos; at = text.find("\r\nAREA ", at + 1)) ++written;
  EXPECT_TRUE(Has(r.out, "\"written\": " + std::to_string(written) + ",")) << r.out;

  std::vector<std::string> all = board;
  all.push_back("new.ctl");
  const RunResult check = RunProgram(KELVO_CHECK_BINARY, all, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  all.push_back("area");
  // An ASSERT, because everything below reads area.dat, which is there only if the compiler
  // succeeded.
  ASSERT_EQ(RunKelvoBinary(all, dir.path()).status, 0);
  const std::string dat = ReadFile(dir / "area.dat");
  // The examples make 9 areas.
  EXPECT_EQ(dat.size(), (9u + written) * sizeof(_area_r));
  std::map<std::string, std::string> msgpath;  // name -> message path
  // The file is walked one whole record at a time. Each is copied into a real _area_r with memcpy,
  // since the bytes of a string need not be aligned for the struct.
  for (size_t at = 0; at + sizeof(_area_r) <= dat.size(); at += sizeof(_area_r)) {
    _area_r rec;
    std::memcpy(&rec, dat.data() + at, sizeof rec);
    // strnlen stops at the field's size, so a name or path that fills its field without a closing
    // NUL is still read correctly.
    msgpath[std::string(rec.name, strnlen(rec.name, sizeof rec.name))] =
        std::string(rec.msgpath, strnlen(rec.msgpath, sizeof rec.msgpath));
  }
  int present = 0;
  const std::string mark = "\"present_as\": \"";
  for (size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at + 1)) {
    const size_t from = at + mark.size();
    // The name is what stands between the quotes of "present_as", and it is looked up among the
    // names the compiler stored.
    const std::string name = r.out.substr(from, r.out.find('"', from) - from);
    // A name that is not in the map gives an empty path through operator[], so an area that does
    // not exist fails here just as one without a message side does.
    EXPECT_NE(msgpath[name], "") << name << " is said to be on the board, but has no message side";
    ++present;
  }
  // Without this the loop would also pass if the JSON held no "present_as" at all.
  EXPECT_GE(present, 3);
}

// The README's kelvo-import section: each "$ kelvo-import ..." line is run by
// the shell in a copy of examples/ and must print what follows it there;
// each block of AREA lines shown must stand in a file those runs wrote.
TEST(ImportProgram, TheReadmesExamplesRunAsShown) {
  KELVO_SKIP_ON_WINDOWS("the commands run by /bin/sh");
  const std::string readme = ReadFile(std::string(KELVO_SOURCE_DIR) + "/README.md");
  // The line ends around the heading make it match as a whole line and not where the text merely
  // mentions it.
  const size_t from = readme.find("\n## kelvo-import\n");
  ASSERT_NE(from, std::string::npos);
  // The search for the next heading starts one byte further on so that it does not find this one.
  // A "###" heading does not end the section, since its third character is '#' and not a blank.
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  std::vector<std::vector<std::string>> blocks;
  bool in_block = false;
  for (size_t at = 0; at < section.size();) {
    // A last line without a line end gives npos, which min turns into the end of the text; `at`
    // then passes the end and the loop stops.
    const size_t end = std::min(section.find('\n', at), section.size());
    const std::string line = section.substr(at, end - at);
    at = end + 1;
    // A fence toggles the state whatever follows the three backquotes, and only an opening one
    // starts a new block.
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      if (in_block) blocks.emplace_back();
    } else if (in_block) {
      blocks.back().push_back(line);
    }
  }
  ScratchDir dir;
  const std::filesystem::path examples = std::filesystem::path(KELVO_SOURCE_DIR) / "examples";
  for (const auto& e : std::filesystem::directory_iterator(examples)) {
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  }
  // This list of names is taken before any command runs. Whatever is in the directory later and
  // not in it was written by the README's commands.
  const std::vector<std::string> shipped = dir.List();
  // The program's directory is put at the front of PATH, so that the commands can say
  // "kelvo-import" just as the README shows them.
  const std::string bin = std::filesystem::path(KELVO_IMPORT_BINARY).parent_path().string();
  int commands = 0, excerpts = 0;
  // The blocks are worked through in the README's order in one directory, so a command may use
  // what an earlier one wrote, and an excerpt has to come after the command that writes it. Blocks
  // with neither a "$ " at the start nor an AREA line are passed over.
  for (const std::vector<std::string>& block : blocks) {
    if (!block.empty() && block[0].rfind("$ ", 0) == 0) {
      for (size_t i = 0; i < block.size();) {
        const std::string command = block[i].substr(2);
        std::string expected;
        // What a command must print is everything up to the next line that begins with "$ " or the
        // end of the block. The loop also moves i on to that next command.
        for (++i; i < block.size() && block[i].rfind("$ ", 0) != 0; ++i) expected += block[i] + "\n";
        const RunResult r = RunProgram("/bin/sh", {"-c", "PATH='" + bin + "':\"$PATH\"; " + command}, dir.path());
        EXPECT_TRUE(r.status == 0 || r.status == 1) << command << "\n" << r.err;
        // The two outputs are caught apart and joined with the error output first, so the README
        // has to show the messages before the standard output.
        EXPECT_EQ(r.err + r.out, expected) << command;
        ++commands;
      }
    } else if (std::find_if(block.begin(), block.end(),
                            [](const std::string& l) { return l.rfind("AREA ", 0) == 0; }) != block.end()) {
      std::string written;
      for (const std::string& name : dir.List()) {
        if (std::find(shipped.begin(), shipped.end(), name) == shipped.end()) written += ReadFile(dir / name);
      }
      // Each block shown (they are parted by empty lines) as written.
      std::string shown;
      // The loop goes one step past the last line: at i == block.size() the test below fails as it
      // does for an empty line, and the last area shown is checked too.
      for (size_t i = 0; i <= block.size(); ++i) {
        if (i < block.size() && !block[i].empty()) {
          // The README has plain LF line ends while the written files have CR LF, so each line
          // gets its CR here before the comparison.
          shown += block[i] + "\r\n";
          continue;
        }
        if (shown.empty()) continue;
        EXPECT_TRUE(Has(written, "\r\n" + shown)) << shown;
        shown.clear();
        ++excerpts;
      }
    }
  }
  // Without these two, a README whose blocks had changed their look would pass with nothing run.
  EXPECT_GE(commands, 2);
  EXPECT_GE(excerpts, 2);
}

// The weekly job: --append adds the blocks of new echoes to the end of the
// sysop's own file, which keeps its mode; run again, nothing is new and the
// file is left as it was.
TEST(ImportProgram, AppendAddsOnlyWhatTheFileDoesNotHold) {
  KELVO_SKIP_ON_WINDOWS("file modes");
  ScratchDir dir;
  const std::string kept = Ctl({"; the sysop's echoes", "Area HNET_CHAT", "    EchoMail D:\\SQ\\CHAT", "End Area"});
  // The file ends in a Ctrl-Z, where the compiler stops reading. The blocks can go after the old
  // text only if this byte is taken away first.
  WriteFile(dir / "echoes.ctl", kept + "\x1A");
  ::chmod((dir / "echoes.ctl").c_str(), 0640);
  WriteFile(dir / "week1.na", Ctl({"HNET_CHAT chat", "HNET_MODELS Models", "HNET_MODEL_HORSE Horses"}));
  RunResult r = ImportBinary({"week1.na", "--append", "echoes.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The file given to --append is also read as the board's, without --existing: HNET_CHAT is found
  // in it and only two blocks are added.
  EXPECT_EQ(r.err,
            "week1.na:1: HNET_CHAT is already on the board as area HNET_CHAT (echoes.ctl:2, the same name): not "
            "written\nkelvo-import: 2 blocks added to the end of 'echoes.ctl'\n");
  const std::string after = ReadFile(dir / "echoes.ctl");
  // The two bytes beyond the old text are an empty line that parts the new blocks from it.
  ASSERT_EQ(after.substr(0, kept.size() + 2), kept + "\r\n") << "the old text first, its Ctrl-Z gone";
  EXPECT_TRUE(Has(after, "AREA HNET_MODE1\r\n")) << after;
  EXPECT_TRUE(Has(after, "AREA HNET_MODE2\r\n")) << after;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "echoes.ctl").c_str(), &st), 0);
  // The mask keeps the permission bits and leaves out the file type. 0640 differs from the usual
  // mode of a new file, so a replacement that did not carry the mode over would show.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The next week: one more echo, the others on the board already (named
  // by their MSGNAME), and never a second block for one area.
  WriteFile(dir / "week2.na", Ctl({"HNET_MODELS Models", "HNET_MODEL_HORSE Horses", "HNET_SAILING Sailing"}));
  r = ImportBinary({"week2.na", "--append", "echoes.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string third = ReadFile(dir / "echoes.ctl");
  // The second run may only add: all that stood in the file after the first must still be there,
  // byte for byte, at its start.
  EXPECT_EQ(third.substr(0, after.size()), after);
  EXPECT_TRUE(Has(third.substr(after.size()), "AREA HNET_SAILING\r\n")) << third;
  EXPECT_FALSE(Has(third.substr(after.size()), "HNET_MODE")) << third;
  r = ImportBinary({"week2.na", "--append", "echoes.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "kelvo-import: nothing new for 'echoes.ctl': it is left as it was\n")) << r.err;
  // The same command a second time finds HNET_SAILING on the board as well, so the file must not
  // change by a single byte, not even by another empty line.
  EXPECT_EQ(ReadFile(dir / "echoes.ctl"), third);
  // The whole compiles, each echo once.
  r = RunProgram(KELVO_BINARY, {"echoes.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The four are HNET_CHAT, the two from the first week and HNET_SAILING: the week that was run
  // twice added its area once.
  EXPECT_EQ(std::filesystem::file_size(dir / "area.dat"), 4 * sizeof(_area_r));
  // A Ctrl-Z before the end would hide what is added; -o and --append clash.
  WriteFile(dir / "hidden.ctl", Ctl({"Area A", "End Area"}) + "\x1A" + Ctl({"Area B", "End Area"}));
  r = ImportBinary({"week1.na", "--append", "hidden.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  // The two lines before the Ctrl-Z take 8 and 10 bytes with their line ends, so it is byte 19,
  // counted from 1. Unlike the one at the very end above, it has text behind it, and dropping it
  // would bring that text to life.
  EXPECT_EQ(r.err,
            "kelvo-import: --append: 'hidden.ctl': it holds a Ctrl-Z at byte 19, where the compiler stops reading: "
            "blocks added after it would never be seen: nothing written\n");
  r = ImportBinary({"week1.na", "--append", "echoes.ctl", "-o", "x.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "--append and -o both say where the blocks go")) << r.err;
  // A file that is not there is no file of the sysop's to add to.
  r = ImportBinary({"week1.na", "--append", "echos.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: --append: cannot open 'echos.ctl': ")) << r.err;
  EXPECT_TRUE(Has(r.err, " (-o writes a new file)\n")) << r.err;
  // A mistyped name must not create a new file, which would hold only the new blocks while the
  // sysop's own file stays as it was.
  EXPECT_FALSE(std::filesystem::exists(dir / "echos.ctl"));
}

TEST(ImportProgram, FailedWritesLeaveNothingBehind) {
  ScratchDir dir;
  // The long second description makes the output larger, so that it is well over the limit of 100
  // bytes set further down.
  WriteFile(dir / "a.na", Ctl({"FIDONEWS news", "OTHER " + std::string(70, 'o')}));
  ASSERT_TRUE(std::filesystem::create_directory(dir / "taken"));
  // --force allows the replacement, and it then fails because 'taken' is a directory. The message
  // names the temporary file, as the blocks are written there first and put in place in one step
  // at the end.
  RunResult r = ImportBinary({"a.na", "-o", "taken", "--force"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot put 'taken.tmp")) << r.err;
  // The temporary file has to be gone after the failure, so the directory lists just what was
  // there before.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.na", "taken"}));
#ifndef _WIN32  // a file-size limit and /dev/full
  RunOptions small;
  small.file_size_limit = 100;
  r = ImportBinary({"a.na", "-o", "out.ctl"}, dir.path(), small);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot write 'out.ctl': File too large")) << r.err;
  // With --force the run fails in the same way, and the listing after it covers both attempts:
  // neither a partial out.ctl nor a temporary file may remain.
  r = ImportBinary({"a.na", "-o", "out.ctl", "--force"}, dir.path(), small);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.na", "taken"}));
  // The shell opens /dev/full, where every write fails for want of space. The failure has to reach
  // the exit status, or a script would take an empty output for a good one.
  r = RunProgram("/bin/sh", {"-c", std::string(KELVO_IMPORT_BINARY) + " a.na >/dev/full"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "kelvo-import: cannot write to standard output")) << r.err;
#endif
  r = ImportBinary({"taken"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kelvo-import: cannot open 'taken': Is a directory\n");
}

// An output that is one of the files the run reads is refused before
// anything is read or written, --force or not: the board's control file
// would be replaced by the new blocks alone.
TEST(ImportProgram, AnOutputThatIsReadIsRefused) {
  const std::string ctl = Ctl({"Area old", "End Area"});
  const std::string na = Ctl({"FIDONEWS news"});
  // This builds the expected message from two names: the output as it was given and the board's
  // file as --existing named it. They differ where the same file is spelled in two ways.
  const auto existing = [](const std::string& output, const std::string& file) {
    return "kelvo-import: -o '" + output +
           "' is a --existing file of this run, which would be replaced by the new "
           "blocks alone: nothing written; --append '" +
           file + "' adds them to its end\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases;
  // Each case runs with and without --force, and the expected text is the same: --force allows an
  // old file to be replaced, but not one that this run reads.
  for (const bool force : {false, true}) {
    // The arguments are taken by value, so the flag is added to a copy of its own for each case.
    const auto with = [&](std::vector<std::string> args) {
      if (force) args.push_back("--force");
      return args;
    };
    cases.push_back(
        {with({"a.na", "--existing", "msgarea.ctl", "-o", "msgarea.ctl"}), existing("msgarea.ctl", "msgarea.ctl")});
    // Another name for the same file.
    cases.push_back(
        {with({"a.na", "--existing", "msgarea.ctl", "-o", "./msgarea.ctl"}), existing("./msgarea.ctl", "msgarea.ctl")});
    // The output is the second file after --existing, so each file of the list has to be compared,
    // not only the first.
    cases.push_back({with({"a.na", "--existing", "b.ctl", "msgarea.ctl", "--output", "msgarea.ctl"}),
                     existing("msgarea.ctl", "msgarea.ctl")});
    cases.push_back({with({"a.na", "-o", "a.na"}),
                     "kelvo-import: -o 'a.na' is an input of this run, which would be replaced by the new blocks "
                     "alone: nothing written; give -o a new file\n"});
  }
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    // Each case gets a directory of its own, so a file damaged by one cannot affect the next.
    ScratchDir dir;
    WriteFile(dir / "a.na", na);
    WriteFile(dir / "msgarea.ctl", ctl);
    WriteFile(dir / "b.ctl", Ctl({"Area other", "End Area"}));
    const RunResult r = ImportBinary(c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The listing shows that no temporary file was left, and the two reads below that the board's
    // file and the input kept their bytes, which the exit status alone would not tell.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.na", "b.ctl", "msgarea.ctl"}));
    EXPECT_EQ(ReadFile(dir / "msgarea.ctl"), ctl);
    EXPECT_EQ(ReadFile(dir / "a.na"), na);
  }
  // A new file beside them is written as ever.
  ScratchDir dir;
  WriteFile(dir / "a.na", na);
  WriteFile(dir / "msgarea.ctl", ctl);
  const RunResult r = ImportBinary({"a.na", "--existing", "msgarea.ctl", "-o", "new.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(ReadFile(dir / "new.ctl"), "FIDONEWS")) << ReadFile(dir / "new.ctl");
  EXPECT_EQ(ReadFile(dir / "msgarea.ctl"), ctl);
}

TEST(ImportProgram, HelpAndVersion) {
  ScratchDir dir;
  RunResult r = ImportBinary({"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start of the text, so this asks that the help
  // begins with the usage line and leaves the rest open.
  EXPECT_EQ(r.out.rfind("usage: kelvo-import [options] INPUT...\n", 0), 0u) << r.out;
  r = ImportBinary({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The version line is compared whole, so nothing else may be printed beside it.
  EXPECT_EQ(r.out, std::string("kelvo-import ") + KELVO_VERSION + "\n");
}

}  // namespace
}  // namespace kelvo::test
