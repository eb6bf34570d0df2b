// kelvo-check: one small control file per finding with the exact diagnostic
// it must give; the shipped examples give none; the parser's hook sees the
// lines the compiler acts on and changes nothing the compiler writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "check_tool_invariants.h"
#include "compile_invariants.h"
#include "compiler/driver.h"
#include "compiler/events.h"
#include "compiler/leftover.h"
#include "compiler/parser.h"
#include "compiler/records.h"
#include "compiler/state.h"
#include "routines/routines.h"
#include "runtime/host.h"
#include "runtime/memfiles.h"
#include "runtime/textfile.h"
#include "test_util.h"
#include "tools/check/check.h"
#include "tools/check/formats.h"
#include "tools/field_text.h"
#include "tools/text.h"
#include "usage/nearest.h"

namespace kelvo::test {
namespace {

using check::CheckFiles;
using check::CheckResult;
using check::FormatJson;
using check::FormatText;

using Files = std::vector<std::pair<std::string, std::string>>;

// The diagnostic lines (without the summary) for the files, checked in the
// order given from a scratch directory.
std::vector<std::string> Diagnostics(const Files& files, const std::vector<std::string>& extra_args = {}) {
  // Locals are destroyed in reverse order, so `in` ends before `dir` does. The scratch directory
  // has to outlive both the change into it and the check that reads from it.
  ScratchDir dir;
  std::vector<std::string> names;
  // The files come as a vector of pairs and not as a map because their order is part of the input.
  // A block left open in one file goes on in the next, and findings are sorted in the order given
  // here.
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    names.push_back(name);
  }
  for (const auto& a : extra_args) names.push_back(a);
  // The names handed to CheckFiles are bare, such as `a.ctl`, so this has to come before the
  // check. Bare names also keep the scratch path out of the expected lines, which can then be
  // compared as fixed text.
  InDir in(dir.path());
  NativeFiles disk;
  const CheckResult result = CheckFiles(names, disk);
  std::vector<std::string> lines;
  std::istringstream text(FormatText(result, false));
  // getline drops each newline and gives no extra empty line after the last one, so the vector
  // ends with the summary line.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // pop_back needs a line to remove. There is one even when nothing was found, since the summary
  // is printed for a clean run too, as in "1 file checked: 0 warnings, 0 errors".
  lines.pop_back();  // the summary
  return lines;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }
std::string Repeat(std::string_view text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// Written out by range because std::isalnum follows the locale and has undefined behaviour for a
// negative char. GoogleTest accepts only ASCII letters, digits and underscores in the name of a
// parameterized test, which is what this is used for.
bool IsalnumAscii(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `text` in UTF-16 after `mark`, big-endian or little-endian.
std::string Utf16(const std::string& mark, const std::string& text, bool big_endian) {
  // The mark is copied as raw bytes and is not widened, so the caller passes it in the byte order
  // that suits `big_endian`, or passes an empty string for a text without a mark.
  std::string out = mark;
  for (const char c : text) {
    // The braces choose the initializer-list constructor, which gives a string of exactly two
    // bytes with the NUL kept. 'A' becomes 00 41 in big-endian and 41 00 in little-endian. The
    // other byte is fixed at zero, so this is right for ASCII text only.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// An area data file of `n` records, as kelvo writes one.
std::string AreaDat(int n) {
  // Builds the records in memory as raw struct bytes, back to back with nothing between them, so
  // the result is `n` times `sizeof(_area_r)` bytes long. With `n` zero it is empty.
  std::string dat;
  for (int i = 0; i < n; ++i) {
    // The empty braces zero the record, so every field not set below holds zeros and the same `n`
    // gives the same bytes each time.
    _area_r rec{};
    // Copies as many bytes as the id field holds and adds no NUL, so kAreaId must be at least that
    // long. The id and the length are the two fields set here besides the name.
    std::memcpy(rec.id, kAreaId.data(), sizeof rec.id);
    rec.struct_len = sizeof rec;
    std::snprintf(rec.name, sizeof rec.name, "AREA%d", i);
    dat.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  return dat;
}

// `name` becomes both the test's name and its printed form, so two cases of one suite must still
// differ once their punctuation is turned into underscores. `expected` holds whole diagnostic
// lines in output order, and an empty list states that the files are clean.
struct Case {
  const char* name;
  Files files;
  std::vector<std::string> expected;
};

// The diagnostics of a case.  Most cases fill an area only as far as their
// finding needs, with no message base or MSGACCESS line: what such an area
// lacks (no-base, no-download, hidden-area) is left out unless the case
// expects one of those codes.
std::vector<std::string> CaseDiagnostics(const Case& c) {
  constexpr std::string_view kGaps[] = {"[no-base]", "[no-download]", "[hidden-area]"};
  // Looks at the end of the line because the finding's code stands there in brackets. The same
  // words inside a message or a file name do not count.
  const auto gap = [&](const std::string& line) {
    return std::any_of(std::begin(kGaps), std::end(kGaps), [&](std::string_view g) { return line.ends_with(g); });
  };
  std::vector<std::string> lines = Diagnostics(c.files);
  // The filter is all or nothing. If one expected line carries a gap code, no line is dropped, and
  // the case must then list every gap finding its files give. If none does, the gap lines are
  // removed from the result before it is compared.
  if (std::none_of(c.expected.begin(), c.expected.end(), gap)) std::erase_if(lines, gap);
  return lines;
}

// Lines and columns count from 1, and a tab is one column. In the 300-byte line, "MsgInfo " takes
// 8 bytes and 247 bytes of value lie within the first 255. The field keeps 79 of them, so 168 are
// lost, the first at column 8 + 79 + 1 = 88, while the line itself is cut at column 256. The
// 40-letter area name starts at column 6 and loses its last letter at column 45.
std::vector<Case> Cases() {
  std::vector<std::string> seventeen{"Area busy"};
  for (int i = 0; i < 17; ++i) seventeen.push_back("MsgOverride E Sysop");
  // Closes the block so that the override finding stands alone. Without this line an open-at-eof
  // finding would come with it.
  seventeen.push_back("End Area");

  return {
      {"unknown keyword with a suggestion",
       {{"a.ctl", Ctl({"Area general", "  MsgAcess Normal", "End Area"})}},
       {"a.ctl:2:3: warning: unknown keyword 'MsgAcess': the line is skipped; did you mean MSGACCESS? "
        "[unknown-keyword]"}},
      {"unknown keyword that is the beginning of one",
       {{"a.ctl", Ctl({"Area general", "  Echo D:\\MSG\\GEN", "End Area"})}},
       {"a.ctl:2:3: warning: unknown keyword 'Echo': the line is skipped; did you mean ECHOMAIL? "
        "[unknown-keyword]"}},
      {"unknown keyword with a transposition",
       {{"a.ctl", Ctl({"Area general", "Ned Area"})}},
       {"a.ctl:2:1: warning: unknown keyword 'Ned': the line is skipped; did you mean END AREA? [unknown-keyword]",
        "a.ctl:2:1: warning: the block of area 'GENERAL' (line 1) is still open at the end of the file: it is "
        "closed after the last file [open-at-eof]"}},
      {"keywords written run together",
       {{"a.ctl", Ctl({"Area general", "  RenumDays 30", "  HighBitAllowed", "EndArea"})}},
       {"a.ctl:2:3: warning: unknown keyword 'RenumDays': the line is skipped; did you mean RENUM DAYS, with a blank "
        "between its words? [unknown-keyword]",
        "a.ctl:3:3: warning: unknown keyword 'HighBitAllowed': the line is skipped; did you mean HIGH BIT ALLOWE, "
        "with a blank between its words? [unknown-keyword]",
        "a.ctl:4:1: warning: unknown keyword 'EndArea': the line is skipped; did you mean END AREA, with a blank "
        "between its words? [unknown-keyword]",
        "a.ctl:4:1: warning: the block of area 'GENERAL' (line 1) is still open at the end of the file: it is "
        "closed after the last file [open-at-eof]"}},
      {"unknown keyword with nothing near",
       {{"a.ctl", Ctl({"Area general", "Squish yes", "End Area"})}},
       {"a.ctl:2:1: warning: unknown keyword 'Squish': the line is skipped [unknown-keyword]"}},
      // kelvo skips the mark at the start of a file, and only there.
      {"a byte-order mark before the first keyword, and one later",
       {{"a.ctl",
         "\xEF\xBB\xBF"
         "Area x\r\nEnd Area\r\n\xEF\xBB\xBF"
         "Area y\r\nEnd Area\r\n"},
        {"b.ctl",
         "\xEF\xBB\xBF"
         "; a comment\r\nArea z\r\nEnd Area\r\n"}},
       {"a.ctl:1:1: warning: a UTF-8 byte-order mark begins the file: kelvo skips it, but the board-era compiler "
        "reads it as part of this line, which then matches no keyword and is skipped [byte-order-mark]",
        "a.ctl:3:1: warning: unknown keyword '\\xEF\\xBB\\xBFArea': the line is skipped; a UTF-8 byte-order mark "
        "stands before the keyword [unknown-keyword]",
        "a.ctl:4:1: warning: END AREA with no open area block is ignored [end-without-area]"}},
      {"comments and empty lines are no keyword lines",
       {{"a.ctl", Ctl({"; comment", "", "   ", "  % another", "Area x", "End Area"})}},
       {}},
      {"privilege name at the start of a line",
       {{"a.ctl", Ctl({"Area general", "Hidden", "End Area"})}},
       {"a.ctl:2:1: warning: line begins with the privilege name HIDDEN and does nothing [privilege-line]"}},
      {"tab-indented keyword line",
       {{"a.ctl", Ctl({"Area general", "\tMsgName GENERAL", "End Area"})}},
       {"a.ctl:2:1: warning: line indented with a tab is skipped: its MSGNAME is not applied [tab-indent]"}},
      {"tab after blanks, and a tab-indented comment",
       {{"a.ctl", Ctl({"Area general", "  \tLocal D:\\MSG\\", "\t; fine", "End Area"})}},
       {"a.ctl:2:3: warning: line indented with a tab is skipped: its LOCAL is not applied [tab-indent]"}},
      {"two blanks inside END AREA",
       {{"a.ctl", Ctl({"Area general", "End  Area"})}},
       {"a.ctl:2:1: warning: the block of area 'GENERAL' (line 1) is still open at the end of the file: it is "
        "closed after the last file [open-at-eof]",
        "a.ctl:2:5: warning: END AREA needs exactly one blank between its words: written with two blanks or a "
        "tab, the line matches no keyword and is skipped [keyword-spacing]"}},
      {"a tab inside RENUM MAX",
       {{"a.ctl", Ctl({"Area general", " Renum\tMax 200", "End Area"})}},
       {"a.ctl:2:7: warning: RENUM MAX needs exactly one blank between its words: written with two blanks or a "
        "tab, the line matches no keyword and is skipped [keyword-spacing]"}},
      {"AREAX opens area X",
       {{"a.ctl", Ctl({"AreaX", "End Area"})}},
       {"a.ctl:1:5: warning: 'AreaX' is read as AREA with the value 'X' [glued-keyword]"}},
      {"TYPE glued to further letters loses its star",
       {{"a.ctl", Ctl({"Area x", "Types *.MSG", "End Area"})}},
       {"a.ctl:2:5: warning: 'Types' is read as TYPE with the value 's *.MSG' [glued-keyword]"}},
      {"completing a cut keyword is not glue",
       {{"a.ctl", Ctl({"Area x", "High Bit Allowed", "No RealName Kludge", "Aliases", "End Area"})}},
       {}},
      {"privilege name glued to lock letters",
       {{"a.ctl", Ctl({"Area x", "FileAccess Sysops", "End Area"})}},
       {"a.ctl:2:17: warning: 'Sysops' is read as the privilege name SYSOP followed by locks 's' [glued-keyword]"}},
      {"tab between keyword and value",
       {{"a.ctl", Ctl({"Area x", "MsgName\tGEN", "End Area"})}},
       {"a.ctl:2:8: warning: a tab after MSGNAME stays at the start of its value '\\tGEN' [tab-after-keyword]"}},
      {"a last line ended by LF alone", {{"a.ctl", "Area x\r\nEnd Area\n"}}, {}},
      {"lone CR line ends",
       {{"a.ctl", "Area x\rMsgName y\r\nEnd Area\r"}},
       {"a.ctl:1:1: warning: 2 lines end in CR without LF: the compiler ends a line there, most editors do not "
        "[lone-cr]"}},
      {"Ctrl-Z inside a line",
       {{"a.ctl", "Area x\r\nEnd Area\r\nArea y\x1a\r\nEnd Area\r\n"}},
       {"a.ctl:3:1: warning: the block of area 'Y' (line 3) is still open at the end of the file: it is closed "
        "after the last file [open-at-eof]",
        "a.ctl:3:7: warning: Ctrl-Z ends the file here: the 12 bytes after it are ignored [ctrl-z]"}},
      {"Ctrl-Z after a line end",
       {{"a.ctl", "Area x\r\nEnd Area\r\n\x1a; the y area\r\n"}},
       {"a.ctl:3:1: warning: Ctrl-Z ends the file here: the 14 bytes after it are ignored [ctrl-z]"}},
      {"Ctrl-Z as the last byte, or padding, is the usual end",
       {{"a.ctl", "Area x\r\nEnd Area\r\n\x1a"}, {"b.ctl", "Area y\r\nEnd Area\x1a\x1a\x1a\r\n"}},
       {}},
      {"Ctrl-Z first in the file",
       {{"a.ctl",
         "\x1a"
         "Area x\r\n"}},
       {"a.ctl: warning: file gives no area: no line in it opens an area or adds to one [no-area]",
        "a.ctl:1:1: warning: Ctrl-Z ends the file here: the 8 bytes after it are ignored [ctrl-z]"}},
      {"an empty file",
       {{"a.ctl", Ctl({"Area x", "End Area"})}, {"b.ctl", ""}},
       {"b.ctl: warning: file is empty: it gives no area [no-area]"}},
      {"a binary file",
       {{"a.ctl", std::string("\x7F"
                              "ELF\x02\x01\x01\0\0\0\r\n\x03\0>\0",
                              17)}},
       {"a.ctl: warning: file is binary data (it holds NUL bytes), not a control file [binary-file]"}},
      {"NUL bytes past the part of a file weighed for what it is",
       {{"a.ctl", Repeat(";comment line\r\n", 5000) + std::string("x\0y\r\n", 5)}},
       {"a.ctl: warning: file holds NUL bytes, as binary files do, and gives no area [no-area]",
        "a.ctl:5001:1: warning: unknown keyword 'x\\x00y': the line is skipped [unknown-keyword]"}},
      {"a file of comments and unknown lines",
       {{"a.ctl", Ctl({"; nothing here yet", "", "Extra", "Squish"})}},
       {"a.ctl: warning: file gives no area: no line in it opens an area or adds to one [no-area]",
        "a.ctl:3:1: warning: line begins with the privilege name EXTRA and does nothing [privilege-line]",
        "a.ctl:4:1: warning: unknown keyword 'Squish': the line is skipped [unknown-keyword]"}},
      {"a UTF-16 file with its byte-order mark",
       {{"a.ctl", Utf16("\xFF\xFE", Ctl({"Area x", "Local x", "End Area"}), false)}},
       {"a.ctl: warning: file is UTF-16 text (little-endian), which kelvo reads byte by byte: a NUL stands between "
        "its letters, so no line matches a keyword; save it as plain text in the board's code page [utf-16]"}},
      {"a UTF-16 file without one",
       {{"a.ctl", Ctl({"Area x", "End Area"})}, {"b.ctl", Utf16("", Ctl({"Area y", "End Area"}), true)}},
       {"b.ctl: warning: file is UTF-16 text (big-endian), which kelvo reads byte by byte: a NUL stands between "
        "its letters, so no line matches a keyword; save it as plain text in the board's code page [utf-16]"}},
      {"an echo list given as a control file",
       {{"a.na", Ctl({"; the backbone", "FIDO_CHAT   Chat", "UTILS\tDOS utilities"})}},
       {"a.na: warning: file is an echo list (2 echoes), not a control file: kelvo-import makes control-file blocks "
        "of it [echo-list]"}},
      {"an AREAS.BBS given as a control file",
       {{"areas.bbs", Ctl({"My BBS!Jo Sysop", "D:\\MSG\\CHAT  FIDO_CHAT  1:2/3", "P  FIDO_SYSOP  1:2/3"})}},
       {"areas.bbs: warning: file is an AREAS.BBS (2 echoes), not a control file: kelvo-import makes control-file "
        "blocks of it [echo-list]"}},
      {"a text of words is no echo list",
       {{"a.txt", Ctl({"Notes on the areas", "TODO add the file areas"})}},
       {"a.txt: warning: file gives no area: no line in it opens an area or adds to one [no-area]",
        "a.txt:1:1: warning: unknown keyword 'Notes': the line is skipped [unknown-keyword]",
        "a.txt:2:1: warning: unknown keyword 'TODO': the line is skipped [unknown-keyword]"}},
      {"a list with a misspelt keyword is a control file gone wrong",
       {{"a.ctl", Ctl({"ARAE GENERAL", "MSGINFO General chat"})}},
       {"a.ctl: warning: file gives no area: no line in it opens an area or adds to one [no-area]",
        "a.ctl:1:1: warning: unknown keyword 'ARAE': the line is skipped; did you mean AREA? [unknown-keyword]",
        "a.ctl:2:1: warning: MSGINFO line outside any area block reaches no record [outside-block]"}},
      {"kelvo's own area data file",
       {{"area.dat", AreaDat(2)}},
       {"area.dat: warning: file is an area data file as kelvo writes them (2 areas), not a control file: "
        "kelvo-dump --ctl area.dat writes its areas as control-file blocks [binary-file]"}},
      {"a file that only closes the block the file before left open",
       {{"m.ctl", Ctl({"Area x"})}, {"f.ctl", Ctl({"; end of x", "End Area"})}},
       {"m.ctl:1:1: warning: the block of area 'X' (line 1) is still open at the end of the file: it goes on in "
        "f.ctl [open-at-eof]"}},
      {"line longer than 255 bytes",
       {{"a.ctl", Ctl({"Area x", "MsgInfo " + Repeat('i', 292), "End Area"})}},
       {"a.ctl:2:88: warning: MSGINFO value is cut to 79 characters in field msginfo: 168 characters lost "
        "[truncated]",
        "a.ctl:2:256: warning: line is 300 bytes long: the 45 bytes past 255 are ignored [long-line]"}},
      {"value cut to its field",
       {{"a.ctl", Ctl({"Area x", "MsgMenuName  MENU_GENERAL_1", "End Area"})}},
       {"a.ctl:2:26: warning: MSGMENUNAME value is cut to 12 characters in field msgmenuname: 2 characters lost "
        "[truncated]"}},
      {"area name cut to its field",
       {{"a.ctl", Ctl({"Area " + Repeat('n', 40), "End Area"})}},
       {"a.ctl:1:45: warning: area name is cut to 39 characters in field name: 1 character lost [truncated]"}},
      {"names that agree in their first ten characters merge",
       {{"m.ctl", Ctl({"Area Fidonet.Sysop", "End Area"})}, {"f.ctl", Ctl({"Area FIDONET.SYSOPS", "End Area"})}},
       {"f.ctl:1:6: warning: area 'FIDONET.SYSOPS' merges with area 'FIDONET.SYSOP' (m.ctl:1): only the first 10 "
        "characters of a name tell areas apart; this block replaces none of the first name's fields [key-merge]"}},
      {"a merged name lists the fields of the first it replaced",
       {{"a.ctl", Ctl({"Area HNET_MODELS", "MsgInfo Scale models", "MsgName MODELS", "EchoMail D:\\MSG\\MODELS\\",
                       "MsgAccess Normal", "End Area", "", "Area HNET_MODEL_HORSE", "MsgInfo Model horses",
                       "MsgName MODELS", "EchoMail D:\\MSG\\HORSE\\", "End Area"})}},
       {"a.ctl:8:6: warning: area 'HNET_MODEL_HORSE' merges with area 'HNET_MODELS' (line 1): only the first 10 "
        "characters of a name tell areas apart; this block replaces the first name's msgpath and msginfo [key-merge]",
        "a.ctl:9:9: warning: MSGINFO overwrites field msginfo of area 'HNET_MODELS': 'Scale models' (set at a.ctl:2) "
        "becomes 'Model horses' [overwritten]",
        "a.ctl:11:10: warning: ECHOMAIL overwrites field msgpath of area 'HNET_MODELS': 'D:\\MSG\\MODELS\\' (set at "
        "a.ctl:4) becomes 'D:\\MSG\\HORSE\\' [overwritten]"}},
      {"a copy of a block that changes the path",
       {{"a.ctl", Ctl({"Area General", "Local D:\\MSG\\GEN\\", "End Area", "Area General", "Local D:\\MSG\\GENERAL\\",
                       "End Area"})}},
       {"a.ctl:4:6: warning: area 'GENERAL' is opened again in this file (first at line 1): both blocks fill one "
        "record [repeated-area]",
        "a.ctl:5:7: warning: LOCAL overwrites field msgpath of area 'GENERAL': 'D:\\MSG\\GEN\\' (set at a.ctl:2) "
        "becomes 'D:\\MSG\\GENERAL\\' [overwritten]"}},
      {"an area opened a third time names its first block in the file",
       {{"a.ctl", Ctl({"", "Area x", "End Area", "Area x", "End Area", "Area x", "End Area"})}},
       {"a.ctl:4:6: warning: area 'X' is opened again in this file (first at line 2): both blocks fill one record "
        "[repeated-area]",
        "a.ctl:6:6: warning: area 'X' is opened again in this file (first at line 2): both blocks fill one record "
        "[repeated-area]"}},
      {"the message side and the file side in two files",
       {{"m.ctl", Ctl({"Area General", "MsgInfo Chat", "MsgAccess Normal/A", "MsgOverride E Worthy", "End Area"})},
        {"f.ctl", Ctl({"Area General", "FileInfo Files", "MsgInfo Chat", "FileAccess Normal/A", "FileOverride E Worthy",
                       "End Area"})}},
       {}},
      {"a later block that sets a field twice is told once, with what the earlier blocks left",
       {{"m.ctl", Ctl({"Area x", "Local D:\\MSG\\X\\", "MsgAccess Normal", "MsgInfo one", "End Area"})},
        {"f.ctl", Ctl({"Area x", "MsgName T", "MsgInfo two", "MsgInfo three", "End Area", "Area x", "MsgInfo four",
                       "End Area"})}},
       {"f.ctl:3:9: warning: MSGINFO overwrites field msginfo of area 'X': 'one' (set at m.ctl:4) becomes 'two' "
        "[overwritten]",
        "f.ctl:6:6: warning: area 'X' is opened again in this file (first at line 1): both blocks fill one record "
        "[repeated-area]",
        "f.ctl:7:9: warning: MSGINFO overwrites field msginfo of area 'X': 'three' (set at f.ctl:4) becomes 'four' "
        "[overwritten]"}},
      {"a value given twice in one block", {{"a.ctl", Ctl({"Area x", "MsgInfo one", "MsgInfo two", "End Area"})}}, {}},
      {"privilege, locks, type, numbers and origin overwritten",
       {{"m.ctl", Ctl({"Area x", "MsgAccess Normal/A", "Type *.MSG", "Renum Max 200", "Origin 1 Harbour", "End Area"})},
        {"f.ctl",
         Ctl({"Area x", "MsgAccess Sysop/B", "Type Squish", "Renum Max 500", "Origin 2 Harbour", "End Area"})}},
       {"f.ctl:2:11: warning: MSGACCESS overwrites field msgpriv of area 'X': NORMAL (2) (set at m.ctl:2) becomes "
        "SYSOP (10) [overwritten]",
        "f.ctl:2:11: warning: MSGACCESS overwrites field msglock of area 'X': A (set at m.ctl:2) becomes B "
        "[overwritten]",
        "f.ctl:3:6: warning: TYPE overwrites field msgtype of area 'X': 1 (*.MSG) (set at m.ctl:3) becomes "
        "2 (Squish) [overwritten]",
        "f.ctl:4:11: warning: RENUM MAX overwrites field killbynum of area 'X': 200 (set at m.ctl:4) becomes 500 "
        "[overwritten]",
        "f.ctl:5:8: warning: ORIGIN overwrites field origin_aka of area 'X': 1 (set at m.ctl:5) becomes 2 "
        "[overwritten]"}},
      {"an override entry of an earlier block overwritten",
       {{"m.ctl", Ctl({"Area x", "MsgOverride E Worthy", "End Area"})},
        {"f.ctl", Ctl({"Area x", "FileOverride D Twit", "MsgOverride K Clerk/AB", "End Area"})}},
       {"f.ctl:3:13: warning: MSGOVERRIDE overwrites field movr entry 1 of area 'X': ch 'E', priv WORTHY (3), lock "
        "none (set at m.ctl:2) becomes ch 'K', priv CLERK (7), lock AB [overwritten]"}},
      {"the same name in another case is the same area",
       {{"m.ctl", Ctl({"Area Fidonet.Sysop", "End Area"})}, {"f.ctl", Ctl({"Area FIDONET.sysop", "End Area"})}},
       {}},
      {"long names that differ only in a trailing blank are one area to everybody",
       {{"m.ctl", Ctl({"Area Fidonet.Sysop ", "End Area"})}, {"f.ctl", Ctl({"Area Fidonet.Sysop", "End Area"})}},
       {}},
      {"names that differ only in a trailing blank",
       {{"a.ctl", Ctl({"Area chat ", "End Area", "Area Chat", "End Area"})}},
       {"a.ctl:3:6: warning: area 'CHAT' and area 'CHAT ' (line 1) differ only in trailing blanks: they are two "
        "areas [trailing-blank-name]"}},
      {"of three names apart only in trailing blanks, each later one is told the one of least key",
       {{"a.ctl", Ctl({"Area chat  ", "End Area", "Area chat ", "End Area", "Area Chat", "End Area"})}},
       {"a.ctl:3:6: warning: area 'CHAT ' and area 'CHAT  ' (line 1) differ only in trailing blanks: they are two "
        "areas [trailing-blank-name]",
        "a.ctl:5:6: warning: area 'CHAT' and area 'CHAT ' (line 3) differ only in trailing blanks: they are two "
        "areas [trailing-blank-name]"}},
      {"names that differ only after a NUL are one area to the board, named at each later one",
       {{"a.ctl", Ctl({std::string("Area abc\0x", 10), "End Area", std::string("Area abc\0y", 10), "End Area",
                       "Area abc", "End Area"})}},
       {"a.ctl:3:6: warning: area 'ABC\\x00Y' and area 'ABC\\x00X' (line 1) differ only after a NUL byte: they are "
        "two areas, which the board, reading a name up to its NUL, takes for one area 'ABC' [same-before-nul]",
        "a.ctl:5:6: warning: area 'ABC' and area 'ABC\\x00X' (line 1) differ only after a NUL byte: they are two "
        "areas, which the board, reading a name up to its NUL, takes for one area 'ABC' [same-before-nul]"}},
      {"a name that ends at a NUL, and one with more behind it in another file",
       {{"a.ctl", Ctl({"Area chat", "End Area"})}, {"b.ctl", Ctl({std::string("  Area  chat\0old", 16), "End Area"})}},
       {"b.ctl:1:9: warning: area 'CHAT\\x00OLD' and area 'CHAT' (a.ctl:1) differ only after a NUL byte: they are "
        "two areas, which the board, reading a name up to its NUL, takes for one area 'CHAT' [same-before-nul]"}},
      {"a name with a NUL given again is the same area, and one with nothing behind its NUL is its name",
       {{"a.ctl", Ctl({std::string("Area x\0y", 8), "End Area"})},
        {"b.ctl", Ctl({std::string("Area X\0Y", 8), "End Area", std::string("Area other\0", 11), "End Area"})}},
       {}},
      {"access value with no privilege name",
       {{"a.ctl", Ctl({"Area x", "MsgAccess Guest/A", "End Area"})}},
       {"a.ctl:2:11: warning: MSGACCESS value 'Guest/A' begins with no privilege name: the privilege is TWIT (-2) "
        "and its letters and digits become the lock mask 0x1C005100 (locks AEGSTU) [no-privilege]"}},
      {"misspelt privilege names",
       {{"a.ctl", Ctl({"Area x", "MsgAccess Nromal/A", "MsgOverride E Sysp", "End Area"})}},
       {"a.ctl:2:11: warning: MSGACCESS value 'Nromal/A' begins with no privilege name: the privilege is TWIT (-2) "
        "and its letters and digits become the lock mask 0x02780200 (locks BLMNOR); did you mean NORMAL? "
        "[no-privilege]",
        "a.ctl:3:15: warning: MSGOVERRIDE value 'SYSP' begins with no privilege name: the privilege is TWIT (-2) "
        "and its letters and digits become the lock mask 0x08810000 (locks IPT); did you mean SYSOP? "
        "[no-privilege]"}},
      {"empty access value",
       {{"a.ctl", Ctl({"Area x", "FileAccess", "End Area"})}},
       {"a.ctl:2:11: warning: FILEACCESS gives no privilege name: the privilege is TWIT (-2) [no-privilege]"}},
      {"override with a keyword where the privilege belongs",
       {{"a.ctl", Ctl({"Area x", "FileOverride D Upload", "End Area"})}},
       {"a.ctl:2:16: warning: FILEOVERRIDE value begins with the keyword UPLOAD, not a privilege name: the "
        "privilege number is 45 [no-privilege]"}},
      {"lock characters that count nothing",
       {{"a.ctl", Ctl({"Area x", "MsgAccess Normal/A09.B", "End Area"})}},
       {"a.ctl:2:19: warning: lock characters '0', '9', '.' count nothing: only 1 to 8 and A to Z are locks "
        "[dead-lock-char]"}},
      {"a lock letter given twice",
       {{"a.ctl", Ctl({"Area x", "MsgAccess Normal/AA", "End Area"})}},
       {"a.ctl:2:19: warning: lock 'A' is given twice: lock values add, so the mask is 0x00000200 (locks B) "
        "[repeated-lock-letter]"}},
      {"Y counts as I",
       {{"a.ctl", Ctl({"Area x", "MsgOverride E Sysop/IY", "End Area"})}},
       {"a.ctl:2:22: warning: lock 'Y' counts as 'I', which is given already: lock values add, so the mask is "
        "0x00020000 (locks J) [repeated-lock-letter]"}},
      {"RENUM value with a word",
       {{"a.ctl", Ctl({"Area x", "Renum Days  30 days", "End Area"})}},
       {"a.ctl:2:13: warning: RENUM DAYS value '30 days' is not a number: 0 is stored [bad-number]"}},
      {"RENUM value that loses bits",
       {{"a.ctl", Ctl({"Area x", "Renum Max 70000", "Renum Days -1", "Renum Max", "End Area"})}},
       {"a.ctl:2:11: warning: RENUM MAX value 70000 does not fit in 16 bits: 4464 is stored [bad-number]",
        "a.ctl:3:12: warning: RENUM DAYS value -1 does not fit in 16 bits: 65535 is stored [bad-number]",
        "a.ctl:4:10: warning: RENUM MAX has no number: 0 is stored [bad-number]"}},
      {"ORIGIN whose first word is no number",
       {{"a.ctl", Ctl({"Area x", "Origin Harbour Light BBS", "End Area"})}},
       {"a.ctl:2:8: warning: ORIGIN's first word 'Harbour' is not a number: the address number is 0 and the word "
        "is dropped from the origin text [origin-not-number]"}},
      {"ORIGIN number out of range, and a number alone",
       {{"a.ctl", Ctl({"Area x", "Origin 40000 Harbour", "Origin 2", "End Area"})}},
       {"a.ctl:2:8: warning: ORIGIN number 40000 does not fit in 16 bits: -25536 is stored [bad-number]",
        "a.ctl:3:8: warning: ORIGIN value '2' has no blank: it is stored as the origin text and the address "
        "number is 0 [origin-no-text]"}},
      {"a 17th override",
       {{"a.ctl", Ctl(seventeen)}},
       {"a.ctl:18:1: warning: MSGOVERRIDE line beyond the 16th of this block is ignored: an area holds 16 on each "
        "side [override-overflow]"}},
      {"override without a blank",
       {{"a.ctl", Ctl({"Area x", "MsgOverride Sysop/B", "End Area"})}},
       {"a.ctl:2:13: warning: MSGOVERRIDE value 'Sysop/B' has no blank after a command letter: the override names "
        "no command [override-no-blank]"}},
      {"AREA inside an open block",
       {{"a.ctl", Ctl({"Area one", "MsgName ONE", "  Area two", "End Area"})}},
       {"a.ctl:3:3: warning: AREA line inside the open block of area 'ONE' (line 1): that block is closed here "
        "[area-in-block]"}},
      {"END AREA with no block",
       {{"a.ctl", Ctl({"Area one", "End Area", "End Area"})}},
       {"a.ctl:3:1: warning: END AREA with no open area block is ignored [end-without-area]"}},
      {"keyword lines outside any block",
       {{"a.ctl", Ctl({"MsgName NOWHERE", "Area one", "End Area", "Read-Only", "  Renum Max x"})}},
       {"a.ctl:1:1: warning: MSGNAME line outside any area block reaches no record [outside-block]",
        "a.ctl:4:1: warning: READ-ONLY line outside any area block reaches no record [outside-block]",
        "a.ctl:5:3: warning: RENUM MAX line outside any area block reaches no record [outside-block]"}},
      {"a block open at the end of a file goes on in the next",
       {{"m.ctl", Ctl({"Area one", "MsgName ONE", ""})}, {"f.ctl", Ctl({"Download D:\\FILES\\", "End Area"})}},
       {"m.ctl:3:1: warning: the block of area 'ONE' (line 1) is still open at the end of the file: it goes on in "
        "f.ctl [open-at-eof]"}},
      {"a block open at the end of the last file",
       {{"m.ctl", Ctl({"Area one", "End Area"})}, {"f.ctl", Ctl({"Area two"})}},
       {"f.ctl:1:1: warning: the block of area 'TWO' (line 1) is still open at the end of the file: it is closed "
        "after the last file [open-at-eof]"}},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then names the case and does not dump its files, some of which hold NUL bytes or
// thousands of lines.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own. Each Case is run as a separate test with its own scratch directory,
// so one failing case neither hides nor disturbs another.
class CheckFinding : public ::testing::TestWithParam<Case> {};

TEST_P(CheckFinding, GivesExactlyItsDiagnostic) {
  const Case& c = GetParam();
  // Compares the whole vectors, so an additional diagnostic, a missing one or a changed order
  // fails just as a wrong text does. The gap codes are the one exception, as CaseDiagnostics may
  // have dropped them.
  EXPECT_EQ(CaseDiagnostics(c), c.expected);
}

// ValuesIn copies the vector that Cases() returns, so the cases do not depend on that temporary.
// Building them writes no file; the scratch files are written when a test runs.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckFinding, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           // Replaces character by character, so "a tab inside RENUM MAX" becomes
                           // "a_tab_inside_RENUM_MAX". GoogleTest refuses two equal names in one
                           // suite, so a new case needs a name that differs in more than its
                           // punctuation.
                           for (const char ch : std::string(info.param.name)) n += IsalnumAscii(ch) ? ch : '_';
                           return n;
                         });

// Files with LF or mixed line ends, read as the compiler reads them: an LF
// ends a line as CR LF and a lone CR do, so only the lone CR is worth a
// word, and a Ctrl-Z is placed after an LF-ended line as after any other.
TEST(Check, LineEndsOfEveryKind) {
  const std::vector<Case> cases = {
      {"LF line ends", {{"a.ctl", "Area lf\nMsgName x\nEnd Area\n"}}, {}},
      {"an empty LF line after a CR LF", {{"a.ctl", "Area x\r\n\nMsgName y\r\nEnd Area\r\n"}}, {}},
      {"CR LF, LF and a lone CR in one file",
       {{"a.ctl", "Area x\r\nMsgName y\nEnd Area\r"}},
       {"a.ctl:3:1: warning: 1 line ends in CR without LF: the compiler ends a line there, most editors do not "
        "[lone-cr]"}},
      {"a CR right after an LF ends an empty line",
       {{"a.ctl", "Area x\n\rEnd Area\n"}},
       {"a.ctl:2:1: warning: 1 line ends in CR without LF: the compiler ends a line there, most editors do not "
        "[lone-cr]"}},
      {"Ctrl-Z after an LF-ended line",
       {{"a.ctl", "Area x\nEnd Area\n\x1a; the y area\n"}},
       {"a.ctl:3:1: warning: Ctrl-Z ends the file here: the 13 bytes after it are ignored [ctrl-z]"}},
  };
  // CaseDiagnostics makes a new scratch directory for each case, so all of them can use the name
  // a.ctl. EXPECT lets the loop go on after a failure, and the case name tells which one it was.
  for (const Case& c : cases) EXPECT_EQ(CaseDiagnostics(c), c.expected) << c.name;
}

TEST(Check, TooManyAreasStopsWhereTheCompileStops) {
  std::string text;
  for (int i = 1; i <= kMaxAreas + 1; ++i) text += "Area a" + std::to_string(i) + "\r\nEnd Area\r\n";
  // A keyword line outside any block, which would give an outside-block finding if it were read.
  // Its absence from the result shows that the check stopped inside this file, and next.ctl shows
  // that no later file is read.
  text += "MsgName LOST\r\n";
  // Uses Diagnostics and not CaseDiagnostics, so nothing is filtered out. The single error has to
  // be the whole output, without a word on the ten thousand areas before it that have no message
  // base.
  EXPECT_EQ(Diagnostics({{"big.ctl", text}, {"next.ctl", Ctl({"Area zz", "Read-Only", "End Area"})}}),
            std::vector<std::string>{
                "big.ctl:20001:6: error: area 'A10001' would be area 10001: the index holds 10000, so the compile "
                "stops here and nothing after this line is read [too-many-areas]"});
}

TEST(Check, ControlFileThatCannotBeOpened) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area x", "End Area"}));
  WriteFile(dir / "b.ctl", Ctl({"Area x", "End Area"}));
  // A directory exists under its name and still cannot be read as a control file. It has to give
  // the system's own reason, "Is a directory", and not the one for a missing name.
  std::filesystem::create_directory(dir / "sub.ctl");
  InDir in(dir.path());
  NativeFiles disk;
  // The two names that fail stand between two good files. Each gets its own finding, and the
  // summary counts all four names given, whether they could be opened or not.
  const CheckResult r = CheckFiles({"a.ctl", "missing.ctl", "sub.ctl", "b.ctl"}, disk);
  // The io_error flag is set apart from the findings. The tests of the program further down show
  // that a file that cannot be opened gives exit status 2, where findings alone give 1.
  EXPECT_TRUE(r.io_error);
  EXPECT_EQ(FormatText(r, false),
            "missing.ctl: error: cannot open: No such file or directory [cannot-open]\n"
            "sub.ctl: error: cannot open: Is a directory [cannot-open]\n"
            "4 files checked: 0 warnings, 2 errors\n");
}

// kelvo's own command line pasted: its last word is the output name, which
// names no file but has the pair beside it.  Only the whole pair counts.
TEST(Check, OutputNameGivenAsAControlFile) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area x", "End Area"}));
  WriteFile(dir / "area.dat", "");
  WriteFile(dir / "area.ndx", "");
  // Only half.dat is written, with no half.ndx beside it, so 'half' must get the plain message.
  // The hint about the output name needs both files.
  WriteFile(dir / "half.dat", "");
  InDir in(dir.path());
  NativeFiles disk;
  // The files of the pair are empty, so the hint depends on their being there and not on what they
  // hold. The name 'area' still counts as a file checked and as an error.
  EXPECT_EQ(FormatText(CheckFiles({"a.ctl", "area", "half"}, disk), false),
            "area: error: cannot open: No such file or directory; area.dat and area.ndx are there: 'area' is "
            "kelvo's output name, not a control file, and is left off kelvo-check's command line [cannot-open]\n"
            "half: error: cannot open: No such file or directory [cannot-open]\n"
            "3 files checked: 0 warnings, 2 errors\n");
}

TEST(Check, ControlFileThatFailsWhileRead) {
  // Reading this process's memory from address 0 is a real read fault.
  KELVO_SKIP_ON_WINDOWS("/proc/self/mem");
  // Skips where there is no /proc, as on some Unix systems. The open would fail there, which is a
  // different finding from the read error meant here.
  if (!Exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  ScratchDir dir;
  // If this file were read it would give a privilege-line finding and an open-at-eof one. Both are
  // missing from the expected text, which shows that the failure before it ended the check.
  WriteFile(dir / "a.ctl", Ctl({"Area x", "Hidden"}));
  InDir in(dir.path());
  NativeFiles disk;
  // The failing file comes first on purpose. A file that cannot be opened lets the check go on to
  // the next one, but one that fails while being read ends it, because the compile would fail at
  // the same place.
  const CheckResult r = CheckFiles({"/proc/self/mem", "a.ctl"}, disk);
  EXPECT_TRUE(r.io_error);
  // a.ctl is not read after the failure, and the place where its reading
  // stopped is no Ctrl-Z.
  EXPECT_EQ(FormatText(r, false),
            "/proc/self/mem: error: cannot read: Input/output error (the compile fails here: nothing after it is "
            "read) [cannot-read]\n"
            "2 files checked: 0 warnings, 1 error\n");
}

// What a check holds (control text read, findings kept) has a limit; past
// it the check stops as at a file that cannot be read.
TEST(Check, HoldsNoMoreThanItsLimit) {
  ScratchDir dir;
  // Comes to 18 bytes: "Area x" and "End Area" with a CR LF after each, 8 + 10. The limits below
  // are computed from this size, so the text can change, but the 35 in the expected message is 2 *
  // 18 - 1 and has to change with it.
  const std::string clean = Ctl({"Area x", "End Area"});
  WriteFile(dir / "clean.ctl", clean);
  std::string noisy;  // a privilege-line finding on each of 16384 lines
  // Each line is 8 bytes, so 16384 of them make 131072 bytes, or 128 KiB. That is an eighth of the
  // 1 MiB limit used below, so the text alone cannot reach it and the findings must make up the
  // rest.
  for (int i = 0; i < 16384; ++i) noisy += "Hidden\r\n";
  WriteFile(dir / "noisy.ctl", noisy);
  InDir in(dir.path());
  NativeFiles disk;

  // A file that ends right at the limit is read whole.
  CheckResult r = CheckFiles({"clean.ctl"}, disk, static_cast<int64_t>(clean.size()));
  // The limit equals the file's size here. This pins the edge: a file that fills the allowance
  // exactly is not an error.
  EXPECT_FALSE(r.io_error);
  EXPECT_EQ(FormatText(r, false), "1 file checked: 0 warnings, 0 errors\n");

  // One byte more is one byte too many.
  r = CheckFiles({"clean.ctl", "clean.ctl"}, disk, static_cast<int64_t>(2 * clean.size() - 1));
  // The limit covers the run and not each file. The first reading takes 18 of the 35 bytes and
  // leaves 17, one too few for the second reading of the same file.
  EXPECT_TRUE(r.io_error);
  EXPECT_EQ(FormatText(r, false),
            "clean.ctl: error: cannot read further: a check holds at most 35 bytes in all, of control text and "
            "findings, and stops here [cannot-read]\n"
            "2 files checked: 0 warnings, 1 error\n");

  // The findings count too: 128 KiB of lines, each worth a finding, stop a
  // check that may hold 1 MiB long before their end.
  r = CheckFiles({"noisy.ctl"}, disk, int64_t{1} << 20);
  EXPECT_TRUE(r.io_error);
  // ASSERT and not EXPECT, because calling front() on an empty vector in the next statement is
  // undefined behaviour.
  ASSERT_FALSE(r.findings.empty());
  // The error has no line number, and such findings sort before the numbered ones of the same
  // file. It is therefore the first finding although it was the last to be made.
  EXPECT_EQ(r.findings.front().message,
            "cannot read further: a check holds at most 1 MiB in all, of control text and findings, and stops here");
  // One finding for each line would make 16384. Fewer than that shows that reading stopped partway
  // through the file and did not merely end with an error.
  EXPECT_LT(r.findings.size(), 16384u);
}

// Each area weighed as all its blocks, in every file, made it: its message
// base and echo tag against the other areas', whether it has a base or a
// download path, and the privilege its message side ends with.
TEST(Check, AreasAreWeighedAsTheirBlocksMadeThem) {
  // A complete message area with a base, a tag and an access line, so it gives no finding by
  // itself. Whatever a case reports must come from the lines set beside it.
  const std::vector<std::string> general = {"Area General", "Local D:\\MSG\\GEN\\", "MsgName GENERAL",
                                            "MsgAccess Normal", "End Area"};
  const auto with = [&](std::vector<std::string> lines) {
    lines.insert(lines.begin(), general.begin(), general.end());
    return Ctl(lines);
  };
  // Paths are compared with case, slash direction and a trailing slash set aside, so `d:/msg/gen`
  // is the same base as `D:\MSG\GEN\`. What counts is the state after the last file. When GENERAL
  // moves to CHAT2, its old path is free for GOSSIP without a shared-base finding. An area without
  // a base gets a no-base finding and none for the tag it shares.
  const std::vector<Case> cases = {
      {"two areas on one message base, written another way",
       {{"a.ctl", with({"Area Chat", "EchoMail  d:/msg/gen", "MsgAccess Normal", "End Area"})}},
       {"a.ctl:7:11: warning: area 'CHAT' has the message base path of area 'GENERAL' (line 2, written "
        "'D:\\MSG\\GEN\\'): both areas write into one message base [shared-base]"}},
      {"two areas with one echo tag, in two files",
       {{"a.ctl", Ctl(general)},
        {"b.ctl", Ctl({"Area Chat", "EchoMail D:\\MSG\\CHAT", "MsgName general", "MsgAccess Normal", "End Area"})}},
       {"b.ctl:3:9: warning: area 'CHAT' has the echo tag (MSGNAME) of area 'GENERAL' (a.ctl:3, written "
        "'GENERAL'): the tosser takes both areas for one echo [shared-tag]"}},
      {"the message and file sides of one area are one area, whatever order the files come in",
       {{"f.ctl", Ctl({"Area General", "Download D:\\FILES\\GEN\\", "FileAccess Normal", "End Area"})},
        {"a.ctl", Ctl(general)}},
       {}},
      {"a later block that moves the base leaves the old one free",
       {{"a.ctl", with({"Area Chat", "Local D:\\MSG\\CHAT", "MsgAccess Normal", "End Area", "Area General",
                        "Local D:\\MSG\\CHAT2", "End Area", "Area Gossip", "Local D:\\MSG\\GEN", "MsgAccess Normal",
                        "End Area"})}},
       {"a.ctl:10:6: warning: area 'GENERAL' is opened again in this file (first at line 1): both blocks fill one "
        "record [repeated-area]",
        "a.ctl:11:7: warning: LOCAL overwrites field msgpath of area 'GENERAL': 'D:\\MSG\\GEN\\' (set at a.ctl:2) "
        "becomes 'D:\\MSG\\CHAT2' [overwritten]"}},
      {"an echo tag on an area with no base writes nowhere",
       {{"a.ctl", with({"Area Stub", "MsgName GENERAL", "MsgAccess Normal", "End Area"})}},
       {"a.ctl:6:1: warning: area 'STUB' is a message area with no message base path: no LOCAL, ECHOMAIL, "
        "CONFERENCE or MATRIX line gives it one [no-base]"}},
      {"a message area whose base line is empty, and a file area with no download path",
       {{"a.ctl", Ctl({"  Area Chat", "Local", "MsgAccess Normal", "End Area", "Area Files", "FileInfo New files",
                       "FileAccess Normal", "End Area"})}},
       {"a.ctl:1:3: warning: area 'CHAT' is a message area with no message base path: the line that gives it "
        "(line 2) is empty [no-base]",
        "a.ctl:5:1: warning: area 'FILES' is a file area with no download path: no DOWNLOAD line gives it one "
        "[no-download]"}},
      {"a message side with no MSGACCESS, in the second file of the area",
       {{"f.ctl", Ctl({"Area General", "Download D:\\FILES\\GEN\\", "FileAccess Normal", "End Area"})},
        {"m.ctl", Ctl({"Area General", "Local D:\\MSG\\GEN\\", "End Area"})}},
       {"m.ctl:1:1: warning: area 'GENERAL' has no MSGACCESS line: it keeps the privilege HIDDEN (11) a new area "
        "starts with, above SYSOP (10), so users will not see it [hidden-area]"}},
      {"HIDDEN given on purpose, or by an earlier block",
       {{"a.ctl",
         Ctl({"Area Staff", "MsgAccess Hidden", "End Area", "Area General", "MsgAccess Normal", "End Area",
              "Area General", "Local D:\\MSG\\GEN\\", "End Area", "Area Staff", "Local D:\\MSG\\STAFF", "End Area"})}},
       {"a.ctl:7:6: warning: area 'GENERAL' is opened again in this file (first at line 4): both blocks fill one "
        "record [repeated-area]",
        "a.ctl:10:6: warning: area 'STAFF' is opened again in this file (first at line 1): both blocks fill one "
        "record [repeated-area]"}},
  };
  // Calls Diagnostics directly. CaseDiagnostics would drop no-base, no-download and hidden-area
  // lines from the cases that expect none, and a false finding of that kind would go unseen.
  for (const Case& c : cases) EXPECT_EQ(Diagnostics(c.files), c.expected) << c.name;
}

// A file taken for no control file at all is left as it is by --fix, lone
// CRs and all, and the tool's other invariants hold beside it.
TEST(Check, FilesThatAreNoControlFileKeepTheToolsInvariants) {
  // One input string carries two control texts with this character between them, so the text taken
  // for no control file is tested together with an ordinary one that follows it.
  const std::string cut(1, kControlFileCut);
  // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
  // and the E of ELF is one. The explicit length 12 keeps the two NUL bytes, where building the
  // string from the bare pointer would end at the first. The cases near the top split their
  // byte-order marks before "Area" for the same reason.
  const std::string inputs[] = {
      Utf16("\xFF\xFE", "Area x\rEnd Area\r", false) + cut + "Area y\rEnd Area\r",
      std::string("\x7F"
                  "ELF\0\0\rArea\r",
                  12) +
          cut + "Area y\r\nEnd Area\r\n",
      "FIDO_CHAT Chat\rUTILS DOS utilities\r" + cut + "Area y\rEnd Area\r",
  };
  // An empty string means that every invariant held. Anything else is compared with "" and so
  // appears in the failure message, with the index of the input beside it.
  for (size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(CheckKelvoCheck(inputs[i]), "") << "input " << i;
}

TEST(Check, ShippedExamplesGiveNoFinding) {
  const std::string ex = std::string(KELVO_SOURCE_DIR) + "/examples/";
  NativeFiles disk;
  // The three files go into one check, so they are weighed as one set of areas and not each alone.
  // No gap finding is filtered here, so the examples must also give each area the base, path and
  // access it needs.
  const CheckResult r = CheckFiles({ex + "msgarea.ctl", ex + "filearea.ctl", ex + "newsgrps.ctl"}, disk);
  // Prints the findings themselves on a failure, which tells more than a bare false.
  EXPECT_TRUE(r.findings.empty()) << FormatText(r, false);
  EXPECT_EQ(FormatText(r, false), "3 files checked: 0 warnings, 0 errors\n");
}

TEST(Check, WritesNothingBesideTheControlFiles) {
  ScratchDir dir;
  // AREA X is complete and gives nothing, while AREA Y is left open at the end of the file and
  // accounts for the one finding. The run has something to report and must still leave the
  // directory as it was.
  WriteFile(dir / "a.ctl", Ctl({"Area x", "MsgName X", "Local x", "MsgAccess Normal", "End Area", "Area y"}));
  InDir in(dir.path());
  NativeFiles disk;
  const CheckResult r = CheckFiles({"a.ctl"}, disk);
  EXPECT_EQ(r.findings.size(), 1u);
  // Lists the whole directory and does not ask for particular names, so a work file or an output
  // pair of any name would fail the test.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ctl"});
}

TEST(Check, SortedByFileInCommandLineOrderThenLine) {
  // b.ctl comes first on the command line; the lone-CR finding is made at
  // the end of its file but belongs to its line 1.
  const auto lines = Diagnostics({{"b.ctl", "Area x\rHidden\r\nEnd Area\r\n"}, {"a.ctl", Ctl({"Extra"})}});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "b.ctl:1:1: warning: 1 line ends in CR without LF: the compiler ends a line there, most "
                       "editors do not [lone-cr]",
                       "b.ctl:2:1: warning: line begins with the privilege name HIDDEN and does nothing "
                       "[privilege-line]",
                       "a.ctl: warning: file gives no area: no line in it opens an area or adds to one [no-area]",
                       "a.ctl:1:1: warning: line begins with the privilege name EXTRA and does nothing "
                       "[privilege-line]"}));
}

TEST(Check, JsonGivesTheSameFindings) {
  KELVO_SKIP_ON_WINDOWS("a '\"' in a file name");
  ScratchDir dir;
  // Brings together the characters that need care in JSON: a double quote in the file name, and a
  // tab and a backslash in the value. The base and access lines keep the area from giving a second
  // finding.
  WriteFile(dir / "q\"uote.ctl", Ctl({"Area x", "MsgName\tA\\B", "Local x", "MsgAccess Normal", "End Area"}));
  InDir in(dir.path());
  NativeFiles disk;
  const CheckResult r = CheckFiles({"q\"uote.ctl"}, disk);
  // Two layers of escaping meet here. The message already shows the tab as a backslash and a t,
  // and JSON then doubles every backslash, so the output holds `'\\tA\\B'` and a JSON reader gets
  // back `'\tA\B'`. Column 8 is the tab just after the seven letters of MSGNAME.
  EXPECT_EQ(FormatJson(r, false),
            "[\n"
            "  {\"file\": \"q\\\"uote.ctl\", \"line\": 2, \"column\": 8, \"severity\": \"warning\", "
            "\"code\": \"tab-after-keyword\", \"message\": \"a tab after MSGNAME stays at the start of its value "
            "'\\\\tA\\\\B'\"}\n"
            "]\n");
  // With no findings the brackets stand together on one line, so the output is still a valid JSON
  // array.
  EXPECT_EQ(FormatJson(CheckResult{}, false), "[]\n");
}

// Records what the parser tells, to compare with what the compiler did.
class Recorder : public ParseEvents {
 public:
  void OnFileStart(std::string_view file, bool) override {
    // The bare subscript has an effect: it creates the entry at once, so a file without a single
    // line still counts among those the parser opened.
    lines[std::string(file)];
    current = std::string(file);
  }
  // Stores a copy of the raw bytes, because a string_view does not own its text and the recorder
  // is read after the run has ended.
  void OnLine(int, std::string_view raw, const LineInfo&) override { lines[current].emplace_back(raw); }
  // Keyed by MakeAreaKey and not by the full name, so blocks that the compiler merges into one
  // record also share one entry here.
  void OnAreaOpen(const ShortString& name, bool, bool) override { area = MakeAreaKey(name); }
  // Assigning replaces an earlier text for the same area and field, as a later line replaces what
  // the record holds. The map therefore ends with the texts that should be in the finished file.
  void OnTextStored(int offset, std::string_view text, int) override { stored[{area, offset}] = std::string(text); }
  std::map<std::string, std::vector<std::string>> lines;
  std::string current;
  AreaKey area{};
  std::map<std::pair<AreaKey, int>, std::string> stored;  // the last text per area and field
};

struct Compiled {
  int status;
  std::string dat;
  std::string ndx;
};

// Compiles the examples into a scratch directory and returns the pair as bytes, so two runs can be
// compared after both directories are gone. Passing nullptr for `events` runs the compiler with no
// listener.
Compiled CompileExamples(ParseEvents* events) {
  const std::string ex = std::string(KELVO_SOURCE_DIR) + "/examples/";
  ScratchDir dir;
  NativeFiles disk;
  StringSink console, report;
  Runtime rt(disk, console, report, false);
  // Has to come before RunKelvo, because the last argument, "area", is a bare output name and the
  // pair goes to the current directory. The control files are named by the source directory's
  // path, which must be absolute to hold after this change.
  InDir in(dir.path());
  const int status = RunKelvo({ex + "msgarea.ctl", ex + "filearea.ctl", ex + "newsgrps.ctl", "area"}, rt, events);
  return {status, ReadFile(dir / "area.dat"), ReadFile(dir / "area.ndx")};
}

TEST(CheckHook, CompilerOutputIsTheSameWithAHookAttached) {
  const Compiled quiet = CompileExamples(nullptr);
  Recorder recorder;
  const Compiled heard = CompileExamples(&recorder);
  // Stops at a failed compile, since comparing the output of two failed runs would say nothing
  // about the hook.
  ASSERT_EQ(quiet.status, 0);
  ASSERT_EQ(heard.status, 0);
  // Nine areas make nine records. Without this check the comparison below would also pass if both
  // runs had written an empty file.
  EXPECT_EQ(quiet.dat.size(), 9u * kRecordSize);
  EXPECT_EQ(quiet.dat, heard.dat);
  EXPECT_EQ(quiet.ndx, heard.ndx);
}

// A listener that wants no pair (kelvo-check's) ends the run with the status
// a whole run has, writes no pair and leaves the board's pair alone; a run
// that finds no area over a board's pair still says so with its status.
TEST(CheckHook, AListenerThatWantsNoPairGetsTheSameStatus) {
  // Overrides nothing but WantsOutputs, so the other events keep the behaviour of the base class.
  // The parse runs as usual and the missing pair is the one difference asked for.
  class ReadingOnly : public ParseEvents {
   public:
    bool WantsOutputs() const override { return false; }
  };
  struct Case {
    const char* label;
    std::string control;
    bool old_pair;
    int status;
  };
  // The last row is the one with status 1: a run that finds no area where a pair already stands.
  // Without an old pair the same empty control text gives 0, so the status depends on both
  // columns.
  const Case cases[] = {
      {"areas", Ctl({"Area one", "End Area", "Area two", "End Area"}), false, 0},
      {"areas over a pair", Ctl({"Area one", "End Area"}), true, 0},
      {"no area", Ctl({"; nothing"}), false, 0},
      {"no area over a pair", Ctl({"; nothing"}), true, 1},
  };
  for (const Case& c : cases) {
    // Both runs are held to the same expected status, first without the listener and then with it.
    // The table thus states the compiler's own behaviour and shows that the listener does not
    // change it.
    for (const bool listen : {false, true}) {
      // New for each run. The pass without a listener may write a pair, which the next pass would
      // otherwise find and take for an old one.
      MemFiles mem;
      mem.Put("a.ctl", c.control);
      if (c.old_pair) {
        // Filled with x so that a rewritten data file cannot pass for the old one, as real records
        // would differ from it.
        mem.Put("out.dat", std::string(kRecordSize, 'x'));
        mem.Put("out.ndx", std::string(14, 'x'));
      }
      StringSink console, report;
      Runtime rt(mem, console, report, false);
      ReadingOnly reading;
      EXPECT_EQ(RunKelvo({"a.ctl", "out"}, rt, listen ? &reading : nullptr), c.status) << c.label;
      // What follows holds only with the listener. A whole run does write its pair, so these
      // checks would fail for it.
      if (!listen) continue;
      EXPECT_TRUE(report.text.empty()) << c.label;
      // Covers both directions at once: no data file appears where there was none, and an old one
      // is not removed.
      EXPECT_EQ(mem.Has("out.dat"), c.old_pair) << c.label;
      if (c.old_pair) {
        EXPECT_EQ(mem.Get("out.dat"), std::string(kRecordSize, 'x')) << c.label;
      }
    }
  }
}

// A listener that wants no pair leaves no work file behind, as a whole run
// leaves none.
TEST(CheckHook, AListenerThatWantsNoPairLeavesNoWorkFile) {
  class ReadingOnly : public ParseEvents {
   public:
    bool WantsOutputs() const override { return false; }
  };
  MemFiles mem;
  // AREA ONE is opened again after another area has been closed, so the run has to go back to a
  // record it has already made and not just append new ones.
  mem.Put("a.ctl", Ctl({"Area one", "End Area", "Area two", "End Area", "Area one", "MsgInfo x", "End Area"}));
  StringSink console, report;
  Runtime rt(mem, console, report, false);
  ReadingOnly reading;
  EXPECT_EQ(RunKelvo({"a.ctl", "out"}, rt, &reading), 0);
  EXPECT_FALSE(mem.Has("out.dat"));
  // MemFiles keeps its files in memory, so anything the run left behind would still be found here
  // under its name.
  EXPECT_FALSE(mem.Has(kWorkFileName));
}

// A listener that wants no pair and asks for the records is handed the
// records a whole run writes to its data file (there in the index's order,
// here in the order first opened), and the run leaves neither pair nor work
// file behind: kelvo-import's check reads them so.
TEST(CheckHook, AListenerThatWantsTheRecordsGetsTheDataFilesRecords) {
  // Asks for the records and declines the pair, so OnRecords is the one way the result comes out
  // of the run. The image is moved into `got`, which keeps it alive after RunKelvo returns.
  class Records : public ParseEvents {
   public:
    bool WantsOutputs() const override { return false; }
    bool WantsRecords() const override { return true; }
    void OnRecords(SharedImage records) override {
      ++calls;
      got = std::move(records);
    }
    SharedImage got;
    // Counts the calls because the records must be handed over exactly once, and also when there
    // are none.
    int calls = 0;
  };
  struct Case {
    const char* label;
    std::string control;
    std::vector<std::string> order;  // the names, as first opened
    int status;
  };
  // In the first row TWO is opened, then ONE, then TWO again. The third block fills the first
  // record, so two records are expected and not three, with TWO still ahead of ONE.
  const Case cases[] = {
      {"areas merged",
       Ctl({"Area two", "End Area", "Area one", "End Area", "Area two", "MsgInfo x", "End Area"}),
       {"TWO", "ONE"},
       0},
      {"one area", Ctl({"Area solo", "MsgInfo y", "End Area"}), {"SOLO"}, 0},
      {"no area", Ctl({"; nothing"}), {}, 0},
  };
  for (const Case& c : cases) {
    MemFiles whole;
    whole.Put("a.ctl", c.control);
    StringSink console, report;
    Runtime rt(whole, console, report, false);
    ASSERT_EQ(RunKelvo({"a.ctl", "out"}, rt, nullptr), c.status) << c.label;
    // The data file of a whole run over the same control text serves as the reference, so the test
    // needs no expected record bytes of its own. The second run gets its own MemFiles, where the
    // absence of a pair means something.
    const std::string dat = whole.Get("out.dat");

    MemFiles mem;
    mem.Put("a.ctl", c.control);
    StringSink console2, report2;
    Runtime rt2(mem, console2, report2, false);
    Records listener;
    EXPECT_EQ(RunKelvo({"a.ctl", "out"}, rt2, &listener), c.status) << c.label;
    EXPECT_FALSE(mem.Has("out.dat")) << c.label;
    EXPECT_FALSE(mem.Has(kWorkFileName)) << c.label;
    ASSERT_EQ(listener.calls, 1) << c.label;
    // Holds for the empty control text as well: the listener gets an image of zero bytes and not a
    // null pointer. The next statement dereferences it.
    ASSERT_NE(listener.got, nullptr) << c.label;
    const std::string got(listener.got->data(), listener.got->size());
    // Checked before the loop, which cuts records out by position. Once both sizes are known to be
    // right, no offset below can run past the end of either string.
    ASSERT_EQ(got.size(), c.order.size() * kRecordSize) << c.label;
    ASSERT_EQ(dat.size(), got.size()) << c.label;
    // Keyed by area name because the two sides list the same records in different orders.
    // Comparing the maps asks for the same names with the same bytes and leaves the order to the
    // separate check in the loop.
    std::map<std::string, std::string> in_dat, in_got;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const std::string record = got.substr(i * kRecordSize, kRecordSize);
      _area_r r;
      // Copies the bytes into a real struct, because a pointer into a string has no promise of the
      // alignment _area_r needs.
      std::memcpy(&r, record.data(), sizeof r);
      // Checks the order on the listener's side only. The data file follows the index, so its
      // names are used as keys and not compared with this list.
      EXPECT_EQ(std::string(r.name), c.order[i]) << c.label;
      in_got[r.name] = record;
      std::memcpy(&r, dat.data() + i * kRecordSize, sizeof r);
      in_dat[r.name] = dat.substr(i * kRecordSize, kRecordSize);
    }
    EXPECT_EQ(in_got, in_dat) << c.label;
  }
}

TEST(CheckHook, SeesTheLinesAndTextsTheCompilerActsOn) {
  Recorder recorder;
  const Compiled out = CompileExamples(&recorder);
  ASSERT_EQ(out.status, 0);
  // Every line of every file, as the file holds it (the examples end their
  // lines in CR LF).
  const std::string ex = std::string(KELVO_SOURCE_DIR) + "/examples/";
  // Comes before the lookups below, because the subscript on a map would add an entry for a
  // missing file and change the count.
  ASSERT_EQ(recorder.lines.size(), 3u);
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    const std::string bytes = ReadFile(ex + name);
    std::vector<std::string> expected;
    // Relies on each file ending in CR LF, so that find succeeds every time and `at` lands exactly
    // on the size. For "Area x\r\nEnd Area\r\n" the lines start at 0 and 8, and `at` then becomes
    // 18, where the loop ends. An empty line gives an empty string and is kept.
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      expected.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_EQ(recorder.lines[ex + name], expected) << name;
  }
  // Every text the hook saw stored is in the area's record in the data file.
  std::map<AreaKey, std::string> records;
  for (size_t at = 0; at < out.dat.size(); at += kRecordSize) {
    const std::string rec = out.dat.substr(at, kRecordSize);
    AreaKey key{};
    std::memcpy(key.data(), rec.data() + offsetof(_area_r, name), kKeySize);
    // A name shorter than the key has NUL bytes after its text.
    for (size_t i = std::strlen(rec.c_str() + offsetof(_area_r, name)); i < kKeySize; ++i) key[i] = 0;
    records[key] = rec;
  }
  // Also shows that the nine names differ within the length of the key, as two records with one
  // key would leave a single entry in the map.
  ASSERT_EQ(records.size(), 9u);
  // Without this the loop below would pass without comparing anything if the hook reported no text
  // at all.
  ASSERT_FALSE(recorder.stored.empty());
  for (const auto& [where, text] : recorder.stored) {
    const auto& [key, offset] = where;
    // Looked up with count first, because the subscript further down would insert an empty record
    // for an unknown key and then be read past its end.
    ASSERT_TRUE(records.count(key)) << std::string(key.data(), kKeySize);
    const FieldInfo* field = FieldAt(offset);
    ASSERT_NE(field, nullptr);
    // Reads the field back by its offset and size, the way a record is laid out, and compares it
    // with the last text reported for it. A text that was cut to its field must have been reported
    // in its cut form.
    EXPECT_EQ(Asc2Str(records[key].data() + offset, field->size).Str(), text) << field->name;
  }
}

// The program itself: options, output forms and exit status.
TEST(CheckTool, ExitStatusAndOutputForms) {
  ScratchDir dir;
  WriteFile(dir / "clean.ctl", Ctl({"Area x", "End Area"}));
  WriteFile(dir / "dirty.ctl", Ctl({"Area x", "End Area", "End Area"}));
  const std::string bin = KELVO_CHECK_BINARY;

  // Starts the built program as a process of its own, so argument handling, the output streams and
  // the exit status are tested as a user meets them. The runs together fix the statuses: 0 for no
  // finding, 1 for findings, 2 for bad usage or a file error.
  auto r = RunProgram(bin, {"clean.ctl"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 file checked: 0 warnings, 0 errors\n");

  r = RunProgram(bin, {"clean.ctl", "dirty.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "dirty.ctl:3:1: warning: END AREA with no open area block is ignored [end-without-area]\n"
            "2 files checked: 1 warning, 0 errors\n");

  // The option moves the finding from warning to error in the line and in the summary, but the
  // status stays 1. Status 2 is kept for trouble with files or usage.
  r = RunProgram(bin, {"--werror", "dirty.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "dirty.ctl:3:1: error: END AREA with no open area block is ignored [end-without-area]\n"
            "1 file checked: 0 warnings, 1 error\n");

  // The option stands after the file name here, so the program must accept options in any place
  // and not only in front.
  r = RunProgram(bin, {"dirty.ctl", "--json"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "[\n  {\"file\": \"dirty.ctl\", \"line\": 3, \"column\": 1, \"severity\": \"warning\", \"code\": "
            "\"end-without-area\", \"message\": \"END AREA with no open area block is ignored\"}\n]\n");

  // One missing file is enough for status 2, although the other one is clean.
  r = RunProgram(bin, {"clean.ctl", "nothere.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("nothere.ctl: error: cannot open"), std::string::npos) << r.out;

  r = RunProgram(bin, {}, dir.path());
  EXPECT_EQ(r.status, 2);
  // A usage error is one line and the way to the help, not the help itself.
  EXPECT_EQ(r.err, "kelvo-check: no control file given\nTry 'kelvo-check --help'.\n");
  // Usage errors go to standard error and leave standard output empty, so a program reading the
  // findings never takes the message for one.
  EXPECT_EQ(r.out, "");

  r = RunProgram(bin, {"--frobnicate", "clean.ctl"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown option '--frobnicate'"), std::string::npos);

  // After "--" every word is a file name. The status is again 2, but it comes from a file that
  // cannot be opened and not from an unknown option, which the text on standard output shows.
  r = RunProgram(bin, {"--", "--json"}, dir.path());  // a file named --json
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("--json: error: cannot open"), std::string::npos) << r.out;

  r = RunProgram(bin, {"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: kelvo-check [--fix | --diff] [--json] [--werror] [--disable CODE[,CODE...]] FILE..."),
            std::string::npos);

  r = RunProgram(bin, {"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kelvo-check ") + KELVO_VERSION + "\n");

  // Checked once after all the runs, so it covers every option used above: none of them left a
  // file in the directory.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"clean.ctl", "dirty.ctl"}));
}

TEST(CheckTool, DisableTurnsCodesOff) {
  ScratchDir dir;
  WriteFile(dir / "dirty.ctl", Ctl({"Area x", "Squish yes", "End Area", "End Area"}));
  InDir in(dir.path());
  const std::string unknown =
      "dirty.ctl:2:1: warning: unknown keyword 'Squish': the line is skipped [unknown-keyword]\n";
  const std::string none = "1 file checked: 0 warnings, 0 errors\n";
  struct Run {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // the first line of standard error
  };
  // Disabling every finding also brings the status down to 0, so a code that is turned off counts
  // neither in the summary nor in the exit status. The rows cover both spellings of the option,
  // lists, repeats, and mistakes that must be refused before anything is reported.
  const Run runs[] = {
      {{"--disable", "end-without-area", "dirty.ctl"}, 1, unknown + "1 file checked: 1 warning, 0 errors\n", ""},
      {{"--disable=end-without-area,unknown-keyword", "dirty.ctl"}, 0, none, ""},
      {{"--disable", "end-without-area", "dirty.ctl", "--disable", "unknown-keyword"}, 0, none, ""},
      {{"--disable", "unknown-keyword", "--json", "--disable", "end-without-area", "dirty.ctl"}, 0, "[]\n", ""},
      {{"--disable", "unknown-keywords", "dirty.ctl"},
       2,
       "",
       "kelvo-check: unknown finding code 'unknown-keywords' for --disable; did you mean 'unknown-keyword'?"},
      {{"--disable=", "dirty.ctl"}, 2, "", "kelvo-check: --disable needs a code between its commas"},
      {{"--disable", "lone-cr,,ctrl-z", "dirty.ctl"}, 2, "", "kelvo-check: --disable needs a code between its commas"},
      {{"--disable", "cannot-open", "dirty.ctl"},
       2,
       "",
       "kelvo-check: 'cannot-open' is an error and cannot be disabled"},
      {{"dirty.ctl", "--disable"}, 2, "", "kelvo-check: --disable needs a list of finding codes"},
      {{"--jsno", "dirty.ctl"}, 2, "", "kelvo-check: unknown option '--jsno'; did you mean '--json'?"},
      {{"--disabel=ctrl-z", "dirty.ctl"},
       2,
       "",
       "kelvo-check: unknown option '--disabel=ctrl-z'; did you mean '--disable'?"},
      {{"--frob", "dirty.ctl"}, 2, "", "kelvo-check: unknown option '--frob'"},
      {{"--diff", "--fix", "dirty.ctl"},
       2,
       "",
       "kelvo-check: --fix and --diff do not go together: --diff shows what --fix would change and changes nothing"},
      {{"--fix", "dirty.ctl", "--diff"},
       2,
       "",
       "kelvo-check: --fix and --diff do not go together: --diff shows what --fix would change and changes nothing"},
      // After "--" it is a file name like any other.
      {{"--", "--disable"},
       2,
       "--disable: error: cannot open: No such file or directory [cannot-open]\n"
       "1 file checked: 0 warnings, 1 error\n",
       ""},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    NativeFiles disk;
    StringSink out, err;
    // Runs the tool inside the test process with string sinks for its two streams, which avoids
    // starting a program for every row. The disk is real, so the InDir above is needed for the
    // bare file name.
    EXPECT_EQ(check::RunKelvoCheck(r.args, disk, out, err), r.status);
    EXPECT_EQ(out.text, r.out);
    // Compares the first line only, since a usage error is followed by the pointer to --help. When
    // nothing was written, find gives npos and substr returns the whole empty string, which
    // matches the empty `err` of the good rows.
    EXPECT_EQ(err.text.substr(0, err.text.find('\n')), r.err);
  }
}

// Every code the checker can give is one --disable takes, or an error.
TEST(CheckTool, EveryDocumentedCodeIsKnown) {
  const std::string readme = ReadFile(std::string(KELVO_SOURCE_DIR) + "/README.md");
  const std::string manual = ReadFile(std::string(KELVO_SOURCE_DIR) + "/man/kelvo-check.1");
  // Goes through the checker's own list of codes, so a newly added code fails here until both
  // documents mention it.
  for (const check::FindingCode& c : check::FindingCodes()) {
    const std::string code(c.code);
    // The backquotes belong to the search, so a code that is only part of a longer one does not
    // count as documented.
    EXPECT_NE(readme.find("`" + code + "`"), std::string::npos) << code << " in README.md";
    std::string roff;  // the manual writes each hyphen as \-
    // Turns `lone-cr` into `lone\-cr`, since a search for the plain code would miss it in the
    // manual's source.
    for (const char ch : code) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    EXPECT_NE(manual.find(roff), std::string::npos) << code << " in kelvo-check.1";
  }
}

// The bounded distance the suggestions use agrees with the whole table for
// every limit: on words a slip apart, words of other lengths, swaps, and
// every pair of short words over a small alphabet (where the band's edges
// and the early stop are met in every shape).
TEST(EditDistanceWithin, AgreesWithTheWholeTable) {
  std::vector<std::string> words = {
      "",         "A",       "AB",     "BA",     "MSGACCESS", "MSGACESS",  "MSGACSCES", "NED",
      "END AREA", "ENDAREA", "ABCDEF", "BADCFE", "FILEPATH",  "FILE PATH", "XXXXXXXX",  "HIGHBITALLOWED"};
  // Adds every word of zero to four letters over A to D: 1 + 4 + 16 + 64 + 256 = 341 words. With
  // the 16 above that makes 357, and each is compared with each, so both argument orders are
  // covered.
  for (int n = 0; n <= 4; ++n) {
    for (int code = 0; code < (1 << (2 * n)); ++code) {
      std::string w;
      // Two bits of `code` choose each letter, the lowest pair first. With `n` 2 and `code` 6, the
      // low pair is 2 and gives C, the next is 1 and gives B, so the word is "CB". Counting up to
      // 4 to the power `n` reaches every word once.
      for (int k = 0; k < n; ++k) w += "ABCD"[(code >> (2 * k)) & 3];
      words.push_back(w);
    }
  }
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      const int full = EditDistance(a, b);
      for (int limit = 0; limit <= 3; ++limit) {
        // The bounded function answers limit + 1 for anything beyond the limit, and the exact
        // distance otherwise. Between "" and "ABCD" the distance is 4, so limit 2 gives 3 and
        // limit 3 gives 4. A caller may rely on the number only while it is not above the limit.
        // ASSERT ends the test at the first mismatch, as there are about half a million
        // comparisons.
        ASSERT_EQ(EditDistanceWithin(a, b, limit), std::min(full, limit + 1))
            << "'" << a << "' and '" << b << "' within " << limit;
      }
    }
  }
}

// The quoting of the tools' JSON, messages and views: plain runs as they
// stand, in JSON quotes and backslashes behind a backslash, in the views a
// double quote, every other byte escaped (in JSON as the character code
// page 437 shows, a tab in kelvo-check's messages as \t), at the start, the
// middle and the end of a text.
TEST(ToolText, QuotesEveryKindOfByte) {
  // One input with its expected form in each style. `single` and `single_tab` differ only where
  // the text holds a tab, so a row without one states the same text twice.
  struct Case {
    std::string bytes, json, single, single_tab, dbl;
  };
  // A quote of the other kind, and even the single quote inside single quotes, stays as it is;
  // only the double-quoted view puts a backslash before its own quote. A backslash is doubled in
  // JSON alone. Strings with a NUL are built with an explicit length, because the bare literal
  // would end there.
  const Case cases[] = {
      {"", "\"\"", "''", "''", "\"\""},
      {"plain text", "\"plain text\"", "'plain text'", "'plain text'", "\"plain text\""},
      {"say \"hi\" \\ 'x'", "\"say \\\"hi\\\" \\\\ 'x'\"", "'say \"hi\" \\ 'x''", "'say \"hi\" \\ 'x''",
       "\"say \\\"hi\\\" \\ 'x'\""},
      // Bytes above 127 are code page 437's characters: the board's text.
      {std::string("\x01mid\x7F\x80\xFF", 7), "\"\\u0001mid\\u007f\\u00c7\\u00a0\"", "'\\x01mid\\x7F\\x80\\xFF'",
       "'\\x01mid\\x7F\\x80\\xFF'", "\"\\x01mid\\x7F\\x80\\xFF\""},
      {"Gr\x81\xE1"
       "e \xB3",
       "\"Gr\\u00fc\\u00dfe \\u2502\"", "'Gr\\x81\\xE1e \\xB3'", "'Gr\\x81\\xE1e \\xB3'", "\"Gr\\x81\\xE1e \\xB3\""},
      {std::string("a\0b\t", 4), "\"a\\u0000b\\u0009\"", "'a\\x00b\\x09'", "'a\\x00b\\t'", "\"a\\x00b\\x09\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.bytes), c.json) << c.json;
    EXPECT_EQ(Quote(c.bytes, QuoteStyle::kSingle), c.single) << c.single;
    EXPECT_EQ(Quote(c.bytes, QuoteStyle::kSingleTab), c.single_tab) << c.single_tab;
    EXPECT_EQ(Quote(c.bytes, QuoteStyle::kDouble), c.dbl) << c.dbl;
    // Starts with a character already in place, so the test shows that the function adds to the
    // string and does not replace what it holds.
    std::string appended = "[";
    AppendJsonString(appended, c.bytes);
    EXPECT_EQ(appended, "[" + c.json) << c.json;
  }
}

// Quote's way round Quoted for text that needs no escape gives what Quoted
// gives, in each style, for every byte alone and amid printable text.
TEST(ToolText, QuoteIsQuotedAsQuotedHasIt) {
  const auto tab_or_escape = [](unsigned char c) { return c == '\t' ? std::string("\\t") : ByteEscape(c); };
  // The counter is an int because an unsigned char can never reach 256, and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    // The empty string puts the byte alone, where it is first and last at once. The others put it
    // between plain text, single quotes with a backslash, and double quotes, so the shortcut is
    // tried both where the text around the byte needs no escape and where it does.
    for (const std::string& around :
         {std::string(), std::string("AB"), std::string("tag 'x' \\"), std::string("say \"hi\"")}) {
      const std::string s = around + static_cast<char>(b) + around;
      // Quoted is the plain definition and Quote the quicker way, so the expected value is
      // computed and not written out. ASSERT keeps a fault in one style from being repeated for
      // every byte that follows.
      ASSERT_EQ(Quote(s, QuoteStyle::kSingle), Quoted(s, '\'', "", ByteEscape)) << "byte " << b;
      ASSERT_EQ(Quote(s, QuoteStyle::kSingleTab), Quoted(s, '\'', "", tab_or_escape)) << "byte " << b;
      ASSERT_EQ(Quote(s, QuoteStyle::kDouble), Quoted(s, '"', "\"", ByteEscape)) << "byte " << b;
    }
  }
  EXPECT_EQ(Quote("ECHO_NNN_0", QuoteStyle::kSingle), "'ECHO_NNN_0'");
}

// A field as kelvo-dump's views show it and as kelvo-check's messages do:
// where the two differ (a lock's hex word, the bytes behind a text's NUL,
// a type that stands for no base, the quotes) and where they agree.
TEST(ToolText, FieldTextInEachStyle) {
  _area_r r;
  // Clears the whole record, so the fields not set below read as zero. That is where "none
  // (0x00000000)" for filelock and "none" for fovr come from, and it supplies the NUL that ends
  // msgname, whose four copied bytes have none.
  std::memset(&r, 0, sizeof r);
  // Copies ten bytes: the text, a NUL, three stray letters and two more NULs. The view shows the
  // letters in hex, 6F 6C 64 for "old", and leaves out the NULs after them. The message style ends
  // at the first NUL.
  std::memcpy(r.msginfo, "Chat\0old\0\0", 10);
  std::memcpy(r.msgname, "A\tB\"", 4);
  r.msglock = 0x200;
  // 3 is neither of the two types that have a name, so the view marks it with a question mark and
  // the message gives the bare number. The checks after the loop set 2 and show that both styles
  // then add the name.
  r.msgtype = 3;
  r.msgpriv = 2;
  r.origin_aka = -5;
  r.killbynum = 500;
  r.movr[0] = _override_r{2, 0, 'E', 0};
  // The lock word 0x600 is 0x200 for B and 0x400 for C, which is why the text at the end reads
  // "lock BC".
  r.movr[1] = _override_r{7, 0x600, 'K', 0};
  struct Case {
    std::string_view field, view, message;
  };
  const Case cases[] = {
      {"msginfo", "\"Chat\" (behind the NUL: 6F 6C 64)", "'Chat'"},
      {"msgname", "\"A\\x09B\\\"\"", "'A\\tB\"'"},
      {"msglock", "B (0x00000200)", "B"},
      {"filelock", "none (0x00000000)", "none"},
      {"msgtype", "3 (?)", "3"},
      {"msgpriv", "NORMAL (2)", "NORMAL (2)"},
      {"origin_aka", "-5", "-5"},
      {"killbynum", "500", "500"},
      {"movr", "2 entries", "2 entries"},
      {"fovr", "none", "none"},
  };
  for (const Case& c : cases) {
    const FieldInfo* f = FieldNamed(c.field);
    // Must be an ASSERT, because the pointer is dereferenced in the next two statements and an
    // unknown field name gives null.
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(FieldText(r, *f, FieldStyle::kView), c.view) << c.field;
    EXPECT_EQ(FieldText(r, *f, FieldStyle::kMessage), c.message) << c.field;
  }
  r.msgtype = 2;
  EXPECT_EQ(FieldText(r, *FieldNamed("msgtype"), FieldStyle::kView), "2 (Squish)");
  EXPECT_EQ(FieldText(r, *FieldNamed("msgtype"), FieldStyle::kMessage), "2 (Squish)");
  EXPECT_EQ(OverrideText(r.movr[1], FieldStyle::kView), "ch \"K\", priv CLERK (7), lock BC");
  EXPECT_EQ(OverrideText(r.movr[1], FieldStyle::kMessage), "ch 'K', priv CLERK (7), lock BC");
}

// Text of the host in JSON: UTF-8 as its characters, and where some bytes
// are not UTF-8 (read as code page 437, so that "\u00fc" could be either)
// the bytes beside it as "<name>_hex".
TEST(ToolText, HostTextGivesBytesThatAreNotUtf8AsHex) {
  // Good UTF-8 sequences stay characters and only the bytes that belong to none fall back to code
  // page 437. In C3 BC 81 the first two bytes are one letter and 81 alone becomes the same letter
  // again. A character beyond U+FFFF is written as a surrogate pair. One bad byte is enough to add
  // the hex member, which then lists every byte of the text.
  const std::pair<std::string, std::string> cases[] = {
      {"area.dat", "\"file\": \"area.dat\""},
      {"say \"hi\"\\", "\"file\": \"say \\\"hi\\\"\\\\\""},
      {std::string("a\0b", 3), "\"file\": \"a\\u0000b\""},
      {"gr\xC3\xBC\xC3\x9F.na", "\"file\": \"gr\\u00fc\\u00df.na\""},  // UTF-8 grüß.na
      {"\xE2\x98\x83", "\"file\": \"\\u2603\""},
      {"\xF0\x9F\x93\xA7", "\"file\": \"\\ud83d\\udce7\""},
      // Latin-1 grüß.na: code page 437's characters, and the bytes.
      {"gr\xFC\xDF.na", "\"file\": \"gr\\u207f\\u2580.na\", \"file_hex\": \"67 72 FC DF 2E 6E 61\""},
      // The same letter twice, once in UTF-8 and once as code page 437's
      // byte 0x81: only the bytes tell them apart.
      {"\xC3\xBC\x81", "\"file\": \"\\u00fc\\u00fc\", \"file_hex\": \"C3 BC 81\""},
      // A sequence cut short, an overlong one, a surrogate.
      {"x\xC3", "\"file\": \"x\\u251c\", \"file_hex\": \"78 C3\""},
      {"\xC0\xAF", "\"file\": \"\\u2514\\u00bb\", \"file_hex\": \"C0 AF\""},
      {"\xED\xA0\x80", "\"file\": \"\\u03c6\\u00e1\\u00c7\", \"file_hex\": \"ED A0 80\""},
  };
  for (const auto& [bytes, member] : cases) {
    EXPECT_EQ(JsonHostMember("file", bytes), member) << member;
    // The open brace stands for an object already begun. The function must add its member, or both
    // members, behind it and put in no brace or comma of its own in front.
    std::string appended = "{";
    AppendJsonHostMember(appended, "file", bytes);
    EXPECT_EQ(appended, "{" + member) << member;
  }
}

// A UTF-8 locale as the C library finds it: the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty, whatever the others say.
TEST(ToolText, LocaleIsUtf8ByTheVariableThatDecides) {
  // A null pointer stands for a variable that is not set and "" for one set to nothing. The two
  // are kept apart in the table, though both must let the next variable decide.
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  };
  // The row with "C" in LC_ALL and a UTF-8 LANG gives false, because the first variable with a
  // value settles it. The character set is recognised in upper, lower or mixed case, with or
  // without its hyphen, and also with a modifier such as "@euro" behind it.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {"C", nullptr, "en_US.UTF-8", false},
      {"", "C", "en_US.UTF-8", false},
      {"", "", "en_US.UTF-8", true},
      {nullptr, "en_US.UTF-8", "C", true},
      {"en_GB.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "unset") << " " << (c.lc_ctype ? c.lc_ctype : "unset") << " "
        << (c.lang ? c.lang : "unset");
  }
}

// Hexadecimal words: upper case, padded to the digits asked for, never cut.
TEST(ToolText, HexWordsPadButNeverCut) {
  // The digit count is a minimum. 0x1A padded to 4 gives 0x001A, 0x12345 keeps its five digits
  // although 4 were asked for, and zero with a count of 0 still shows one digit. The last two rows
  // use the top bit, which must not turn into a sign.
  const std::tuple<uint32_t, int, const char*> cases[] = {
      {0, 0, "0x0"},
      {0, 4, "0x0000"},
      {0x1A, 4, "0x001A"},
      {0x12345, 4, "0x12345"},
      {0xFFFFFFFF, 8, "0xFFFFFFFF"},
      {0x80000000, 8, "0x80000000"},
  };
  for (const auto& [v, digits, text] : cases) EXPECT_EQ(HexWord(v, digits), text) << text;
}

TEST(CheckTool, OutputThatCannotBeWrittenIsAnIoError) {
  KELVO_SKIP_ON_WINDOWS("/bin/sh and /dev/full");
  ScratchDir dir;
  WriteFile(dir / "clean.ctl", Ctl({"Area x", "End Area"}));
  // On Linux every write to /dev/full fails as if the disk were full. The check of clean.ctl
  // itself would end with status 0, so the 2 can come only from the output that was lost. The
  // shell is needed for the redirection and passes on the status of the command it ran.
  const auto r = RunProgram("/bin/sh", {"-c", std::string(KELVO_CHECK_BINARY) + " clean.ctl >/dev/full"}, dir.path());
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace kelvo::test
