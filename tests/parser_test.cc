// The control-file parser: control files written as the sysop writes them,
// read through ParseLine as the driver calls it, and the records checked
// byte by byte in the work file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/leftover.h"
#include "compiler/parser.h"
#include "compiler/records.h"
#include "compiler/state.h"
#include "runtime/host.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

// ---- Expected bytes -------------------------------------------------------

std::string Txt(const std::string& s) { return s + '\0'; }  // a text and its NUL
// Low byte first, and bits above the sixteenth are dropped: 1120 is 0x0460 and gives 60 04, while
// 70000 gives the bytes of 4464. The braces build a string of exactly two characters, so a zero
// byte is kept as data instead of ending the text.
std::string W16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low word goes first, so the four bytes run from lowest to highest: 0x1C005100 becomes 00 51
// 00 1C.
std::string L32(uint32_t v) { return W16(v & 0xFFFF) + W16(v >> 16); }
// Twelve words make 24 bytes, which fill the record from offset 828 up to the first message
// override at 852.
std::string Attr(unsigned v) {  // the twelve attrib words, all alike
  std::string s;
  for (int k = 0; k < 12; ++k) s += W16(v);
  return s;
}
// One override entry: priv, lock, ch, fill.
std::string Ovr(int priv, uint32_t lock, unsigned char ch) {
  // The mask turns a privilege of -2 into 0xFFFE, stored as FE FF. The parts add up to 2 + 4 + 1 +
  // 1 = 8 bytes, which is why the tests step from one override entry to the next by 8.
  return W16(static_cast<unsigned>(priv) & 0xFFFF) + L32(lock) + static_cast<char>(ch) + '\0';
}
// n characters of a recognisable run, so a cut shows where it fell.
std::string Filler(size_t n) {
  // Each character depends on its position alone, starting again at 'a' after 36. A short run is
  // therefore a prefix of any longer one, and a test can compare a value that was cut with Filler
  // of the smaller length.
  static const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  while (s.size() < n) s += kAlphabet[s.size() % kAlphabet.size()];
  return s;
}
// Works on the bytes a to z and ignores the locale, so a byte such as 0xE9 passes through
// unchanged. The expected names and the index keys built here both rest on this rule.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

// A run of bytes expected at an offset of the record. Apply goes by the offset and the bytes; the
// field name is a label for the reader and is not checked against the offset.
struct Patch {
  const char* field;
  int offset;
  std::string bytes;
};

// Overwrites exactly as many bytes as each patch holds, so the length stays the same while a patch
// lies inside the record. Patches are applied in order and a later one wins where two overlap. The
// record comes in by value, so the caller's string is not changed.
std::string Apply(std::string rec, const std::vector<Patch>& patches) {
  for (const Patch& p : patches) rec.replace(static_cast<size_t>(p.offset), p.bytes.size(), p.bytes);
  return rec;
}

// The record a first block of area `name` (as written) creates.
std::string NewRecord(const std::string& name) {
  // At most 39 characters are kept, so the padding on the next line has at least one zero and the
  // name field ends in a NUL even for a very long name.
  const std::string upper = Upper(name).substr(0, 39);
  // Padding to the full 40 bytes also makes the first two characters exist for an empty or
  // one-letter name. The areano patch below reads both of them, second before first.
  std::string padded = upper + std::string(40 - upper.size(), '\0');
  // Starting from zeros, only the fields with a fresh value are named. Any stray byte that the
  // parser leaves elsewhere in a new record then shows up as a difference.
  return Apply(std::string(1120, '\0'), {
                                            {"id", 0, "ADAT"},
                                            {"struct_len", 4, W16(1120)},
                                            {"areano", 6, std::string{padded[1], padded[0]}},
                                            {"name", 8, padded},
                                            {"msgtype", 48, W16(1)},
                                            {"msgpriv", 392, W16(11)},
                                            {"filepriv", 798, W16(11)},
                                        });
}

// Where two records differ, by field: "" when they are the same.
std::string RecordDiff(const std::string& got, const std::string& want) {
  // Different sizes are reported at once, because the loop below indexes both strings with the
  // same position and must not run past the shorter one.
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  std::string out;
  // Caps the report at twelve bytes, so that a record that is wrong throughout still gives a
  // readable message.
  int shown = 0;
  for (size_t i = 0; i < got.size() && shown < 12; ++i) {
    if (got[i] == want[i]) continue;
    std::string field = "?";
    // Finds the field whose range covers the byte and adds the distance from its start: a
    // difference at offset 172 is reported as msginfo+2. A byte that no field covers keeps the
    // question mark.
    for (const FieldInfo& f : kAreaFields) {
      if (static_cast<int>(i) >= f.offset && static_cast<int>(i) < f.offset + f.size) {
        field = std::string(f.name) + "+" + std::to_string(static_cast<int>(i) - f.offset);
      }
    }
    char buf[96];
    // The casts to unsigned char keep a byte such as 0xFE at two hex digits. A plain char may be
    // signed and would then widen to FFFFFFFE.
    std::snprintf(buf, sizeof buf, "[%zu %s: %02X, want %02X] ", i, field.c_str(), static_cast<unsigned char>(got[i]),
                  static_cast<unsigned char>(want[i]));
    out += buf;
    ++shown;
  }
  return out;
}

// ---- The parser, driven as the driver drives it ---------------------------

class Parse : public ::testing::Test {
 protected:
  // Gives each test an empty work file, which is the state the parser starts from. The test
  // framework builds a new fixture for every test, so no index entry or open block carries over
  // from one test to another.
  Parse() {
    // Every write straight to the host, so that the tests can read the work
    // file while the parser still has it open.
    st.datfile.SetCaching(BlockFile::Caching::kNone);
    st.datfile.Assign(dir / kWorkFileName);
    st.datfile.Rewrite();
  }

  // Reads one control file through ParseLine, as the driver does.
  void Feed(const std::string& bytes) {
    // A new name for each call keeps the control files of one test apart. The compile state is not
    // reset here, so a block left open by one call goes on in the next, just as it does between
    // the files of a run.
    const std::string name = dir / ("c" + std::to_string(++files_fed) + ".ctl");
    WriteFile(name, bytes);
    st.Import.Assign(name);
    st.Import.Reset();
    ParseLine(st);
    st.Import.Close();
  }
  // For tests that care about the lines alone. Those that depend on the line ends or on a Ctrl-Z
  // hand their exact bytes to Feed.
  void Lines(const std::vector<std::string>& lines) { Feed(Ctl(lines)); }

  // Reads the file from disk again at each call, so a string kept from an earlier call shows the
  // older state. It sees the parser's writes at once because the constructor switched caching off.
  std::string Work() const { return ReadFile(dir / kWorkFileName); }

  // The index slot of an area, searched slot by slot by its key.
  int Slot(const std::string& name) const {
    // The key is filled with zeros first, so a name shorter than the key compares equal only to an
    // entry that is zero after the same characters. Longer names are cut to the key size.
    char key[kKeySize] = {};
    const std::string upper = Upper(name);
    std::memcpy(key, upper.data(), std::min(upper.size(), size_t{kKeySize}));
    // Slots count from 1 up to hiNdx, which leaves 0 free to mean that the area was not found.
    for (int k = 1; k <= st.hiNdx; ++k) {
      // Compares the raw bytes, since a name that fills the whole key leaves no room for a NUL and
      // a text comparison would run on past it.
      if (std::memcmp(st.Ndx[k]->name, key, kKeySize) == 0) return k;
    }
    return 0;
  }
  // The work-file offset of an area's record (by value: the entry is packed).
  int32_t Offset(const std::string& name) const {
    const int k = Slot(name);
    // Marks the test as failed but lets it go on. The -1 returned below makes Record give an empty
    // string, so the comparison that follows reports a size difference and does not read at a
    // wrong place.
    if (k == 0) ADD_FAILURE() << "no area " << name;
    return k == 0 ? -1 : int32_t{st.Ndx[k]->offset};
  }
  // The work-file record of an area.
  std::string Record(const std::string& name) const {
    const int32_t at = Offset(name);
    return at < 0 ? "" : Work().substr(static_cast<size_t>(at), kRecordSize);
  }

  // The order of these members matters. The runtime is built from the files and sinks, and the
  // state from the runtime, so each must be declared after what it uses. Members are destroyed in
  // reverse, so the directory goes last, after the state that holds the work file open.
  ScratchDir dir;
  NativeFiles files;
  StringSink console, report;
  Runtime rt{files, console, report, false};
  CompileState st{rt};
  int files_fed = 0;
};

// ---- Creation --------------------------------------------------------------

TEST_F(Parse, NewAreaEchoGivesTheFreshRecord) {
  // The expected bytes are written out by hand here and not taken from NewRecord, so this test
  // stands on its own beneath the many others that start from that helper.
  Lines({"Area echo", "End Area"});
  ASSERT_EQ(st.hiNdx, 1);
  const std::string work = Work();
  ASSERT_EQ(work.size(), 1120u);

  const unsigned char head[12] = {
      0x41, 0x44, 0x41, 0x54,  // 0 id "ADAT", no NUL
      0x60, 0x04,              // 4 struct_len 1120
      0x43, 0x45,              // 6 areano: 'C', 'E' (second, then first)
      0x45, 0x43, 0x48, 0x4F,  // 8 name "ECHO" ...
  };
  EXPECT_EQ(work.substr(0, 12), std::string(reinterpret_cast<const char*>(head), 12));
  std::string want(1120, '\0');  // every other byte zero
  want.replace(0, 12, reinterpret_cast<const char*>(head), 12);
  // The explicit length 2 is needed: without it the literal would be read as a C string and end at
  // its zero byte, so only one byte would be replaced.
  want.replace(48, 2, "\x01\x00", 2);   // msgtype 1
  want.replace(392, 2, "\x0B\x00", 2);  // msgpriv 11
  want.replace(798, 2, "\x0B\x00", 2);  // filepriv 11
  EXPECT_EQ(RecordDiff(work, want), "");

  // The index entry: the record's offset and the key, zero after ECHO.
  EXPECT_EQ(st.CurNdx, 1);
  EXPECT_EQ(Offset("echo"), 0);
  // The length is given so that the six zeros after the name are part of the comparison. A key
  // with leftover bytes behind ECHO would otherwise pass.
  EXPECT_EQ(std::string(st.Ndx[1]->name, kKeySize), std::string("ECHO\0\0\0\0\0\0", 10));
}

// ---- Every keyword line: its field, and no other byte ----------------------

struct FieldCase {
  // One line as it stands inside a block, with the bytes it must change. An empty patch list means
  // that the line must leave the record as it was created.
  std::string line;
  std::vector<Patch> patches;  // on the fresh record of area T
};

// The test framework finds this overload by the argument's type and uses it to print the
// parameter, in place of a dump of the object's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << CaseLabel(c.line); }

class KeywordLine : public Parse, public ::testing::WithParamInterface<FieldCase> {};

// The whole record is compared and not just the field in question, so a value written to the right
// place still fails the test if it spills over into a neighbour.
TEST_P(KeywordLine, SetsItsFieldAndNothingElse) {
  Lines({"Area t", GetParam().line, "End Area"});
  EXPECT_EQ(RecordDiff(Record("t"), Apply(NewRecord("t"), GetParam().patches)), "") << GetParam().line;
}

// The keyword chooses the attribute bits and the value becomes the path, with its case kept. Local
// sets a path and no bit. Without a value it stores a lone NUL over a zero byte, so the record
// looks fresh.
INSTANTIATE_TEST_SUITE_P(
    MessagePaths, KeywordLine,
    ::testing::Values(FieldCase{"Conference D:\\MSG\\CONF\\",
                                {{"msgpath", 50, Txt("D:\\MSG\\CONF\\")}, {"attrib", 828, Attr(0x0800)}}},
                      FieldCase{"EchoMail d:\\Max\\Fsysop\\",
                                {{"msgpath", 50, Txt("d:\\Max\\Fsysop\\")}, {"attrib", 828, Attr(0x0020)}}},
                      FieldCase{"Local D:\\MAX\\ANN\\", {{"msgpath", 50, Txt("D:\\MAX\\ANN\\")}}},
                      FieldCase{"Matrix D:\\NET\\", {{"msgpath", 50, Txt("D:\\NET\\")}, {"attrib", 828, Attr(0x0001)}}},
                      FieldCase{"Local", {{"msgpath", 50, Txt("")}}}));

// Digits 1 to 8 take lock bits 0 to 7 and letters start with A at bit 8, so AB is 0x100 + 0x200 =
// 0x300. Guest is no privilege name: the level is -2 and its letters join A as locks, 0x1C005100.
// After Privil the letters e, g, e, d are left, and 0x6800 is their sum 0x1000 + 0x4000 + 0x1000 +
// 0x800, with the repeated e counted twice.
INSTANTIATE_TEST_SUITE_P(
    Access, KeywordLine,
    ::testing::Values(
        FieldCase{"MsgAccess Normal/AB", {{"msgpriv", 392, W16(2)}, {"msglock", 1108, L32(0x00000300)}}},
        FieldCase{"MsgAccess Sysop", {{"msgpriv", 392, W16(10)}, {"msglock", 1108, L32(0)}}},
        FieldCase{"MsgAccess Guest/A", {{"msgpriv", 392, W16(0xFFFE)}, {"msglock", 1108, L32(0x1C005100)}}},
        FieldCase{"MsgAccess Privileged", {{"msgpriv", 392, W16(4)}, {"msglock", 1108, L32(0x00006800)}}},
        FieldCase{"MsgAccess", {{"msgpriv", 392, W16(0xFFFE)}, {"msglock", 1108, L32(0)}}},
        FieldCase{"MsgAccess 12", {{"msgpriv", 392, W16(0xFFFE)}, {"msglock", 1108, L32(0x00000003)}}},
        FieldCase{"msgaccess   twit  /  c d", {{"msgpriv", 392, W16(0xFFFE)}, {"msglock", 1108, L32(0x00000C00)}}},
        FieldCase{"FileAccess Sysop", {{"filepriv", 798, W16(10)}, {"filelock", 1112, L32(0)}}},
        FieldCase{"FileAccess AsstSysop", {{"filepriv", 798, W16(8)}}},
        FieldCase{"FileAccess Hidden", {{"filepriv", 798, W16(11)}}},
        FieldCase{"FileAccess Twit", {{"filepriv", 798, W16(0xFFFE)}}},
        FieldCase{"FileAccess Worthy/A", {{"filepriv", 798, W16(3)}, {"filelock", 1112, L32(0x00000100)}}},
        FieldCase{"FileAccess Extra/12", {{"filepriv", 798, W16(6)}, {"filelock", 1112, L32(0x00000003)}}}));

// Each text is stored with its NUL. The two menu names lie back to back, 802 + 13 = 815 and 815 +
// 13 = 828, so one byte too many in the first would reach the second, and one too many in the
// second would reach the attributes.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeywordLine,
    ::testing::Values(FieldCase{"MsgName General", {{"msgname", 130, Txt("General")}}},
                      FieldCase{"MsgInfo General chat for everyone",
                                {{"msginfo", 170, Txt("General chat for everyone")}}},
                      FieldCase{"MsgBarricade D:\\BAR\\GEN.BAR", {{"msgbar", 250, Txt("D:\\BAR\\GEN.BAR")}}},
                      FieldCase{"MsgMenuName MsgGen", {{"msgmenuname", 802, Txt("MsgGen")}}},
                      FieldCase{"Download D:\\FILES\\", {{"filepath", 398, Txt("D:\\FILES\\")}}},
                      FieldCase{"Upload D:\\UP\\", {{"uppath", 478, Txt("D:\\UP\\")}}},
                      FieldCase{"FileBarricade d:\\bar\\f.bar", {{"filebar", 558, Txt("d:\\bar\\f.bar")}}},
                      FieldCase{"FileList D:\\FILES\\FILES.BBS", {{"filesbbs", 638, Txt("D:\\FILES\\FILES.BBS")}}},
                      FieldCase{"FileInfo New uploads", {{"fileinfo", 718, Txt("New uploads")}}},
                      FieldCase{"FileMenuName FileGen", {{"filemenuname", 815, Txt("FileGen")}}},
                      // Blanks before the keyword go; the value keeps its case, a leading
                      // tab and its trailing blanks.
                      FieldCase{"    MsgName Indented", {{"msgname", 130, Txt("Indented")}}},
                      FieldCase{"MSGNAME\tTabbed", {{"msgname", 130, Txt("\tTabbed")}}},
                      FieldCase{"msgname Mixed Case  ", {{"msgname", 130, Txt("Mixed Case  ")}}}));

// Entries start at 852 for messages and 980 for files. The blank after the letter decides how the
// value splits: "e " has the letter E and nothing left, so level -2 and no locks, while a bare "x"
// has no letter and counts as lock X, bit 31, which is 0x80000000.
INSTANTIATE_TEST_SUITE_P(Overrides, KeywordLine,
                         ::testing::Values(
                             // ch is the first word's first letter, upper-cased; then the privilege
                             // name; then the lock letters after the slash.
                             FieldCase{"MsgOverride e Sysop/AB", {{"movr[1]", 852, Ovr(10, 0x00000300, 'E')}}},
                             FieldCase{"MsgOverride kill  clerk / a b", {{"movr[1]", 852, Ovr(7, 0x00000300, 'K')}}},
                             FieldCase{"MsgOverride e guest/a", {{"movr[1]", 852, Ovr(-2, 0x1C005100, 'E')}}},
                             FieldCase{"MsgOverride e ", {{"movr[1]", 852, Ovr(-2, 0, 'E')}}},
                             // No blank: no character; the whole value is the privilege and locks.
                             FieldCase{"MsgOverride Sysop", {{"movr[1]", 852, Ovr(10, 0, 0)}}},
                             FieldCase{"MsgOverride x", {{"movr[1]", 852, Ovr(-2, 0x80000000, 0)}}},
                             // Only a to z are upper-cased.
                             FieldCase{"MsgOverride \xE9t\xE9 Normal", {{"movr[1]", 852, Ovr(2, 0, 0xE9)}}},
                             FieldCase{"FileOverride d Twit", {{"fovr[1]", 980, Ovr(-2, 0, 'D')}}},
                             FieldCase{"FileOverride u Disgrace/8", {{"fovr[1]", 980, Ovr(0, 0x00000080, 'U')}}}));

// Origin splits at its first blank: the word before it is read as a number, 0 if it is none, and
// the rest is the text. With no blank the whole value is text, so "Origin 12" stores "12" and
// leaves the number 0. Numbers keep their low 16 bits, so 65537 becomes 1 and -1 becomes 0xFFFF.
// Blanks around a number are allowed, but other text after it makes the value 0.
INSTANTIATE_TEST_SUITE_P(
    OriginAndNumbers, KeywordLine,
    ::testing::Values(
        FieldCase{"Origin 12 Harbour Light", {{"origin_aka", 396, W16(12)}, {"origin", 330, Txt("Harbour Light")}}},
        FieldCase{"Origin 1   two  blanks", {{"origin_aka", 396, W16(1)}, {"origin", 330, Txt("two  blanks")}}},
        FieldCase{"Origin Harbour", {{"origin_aka", 396, W16(0)}, {"origin", 330, Txt("Harbour")}}},
        FieldCase{"Origin 12", {{"origin_aka", 396, W16(0)}, {"origin", 330, Txt("12")}}},
        FieldCase{"Origin abc Harbour Light", {{"origin_aka", 396, W16(0)}, {"origin", 330, Txt("Harbour Light")}}},
        FieldCase{"Origin 70000 X", {{"origin_aka", 396, W16(70000 & 0xFFFF)}, {"origin", 330, Txt("X")}}},
        FieldCase{"Origin -2 X", {{"origin_aka", 396, W16(0xFFFE)}, {"origin", 330, Txt("X")}}},
        FieldCase{"Origin $1F X", {{"origin_aka", 396, W16(0x1F)}, {"origin", 330, Txt("X")}}},
        FieldCase{"Renum Days  60 ", {{"killbyage", 1116, W16(60)}}},
        FieldCase{"Renum Days 60 days", {{"killbyage", 1116, W16(0)}}},
        FieldCase{"Renum Max 500", {{"killbynum", 1118, W16(500)}}},
        FieldCase{"Renum Max 65537", {{"killbynum", 1118, W16(1)}}},
        FieldCase{"Renum Max -1", {{"killbynum", 1118, W16(0xFFFF)}}},
        FieldCase{"Renum Max $FFFF", {{"killbynum", 1118, W16(0xFFFF)}}},
        FieldCase{"Renum Max 2147483648", {{"killbynum", 1118, W16(0)}}},
        FieldCase{"Renum Max  1   2 ", {{"killbynum", 1118, W16(0)}}},
        FieldCase{"Renum Max\t5", {{"killbynum", 1118, W16(0)}}}));

// For Type the first character after the blanks decides: a star gives 1, which is also the fresh
// value, and anything else gives 2, even an empty value. Read-Only is the two bits of Private Only
// and Public Only together, 0x0004 + 0x0008 = 0x000C.
INSTANTIATE_TEST_SUITE_P(TypeAndAttributes, KeywordLine,
                         ::testing::Values(FieldCase{"Type *.MSG", {{"msgtype", 48, W16(1)}}},
                                           FieldCase{"Type  *", {{"msgtype", 48, W16(1)}}},
                                           FieldCase{"Type Squish", {{"msgtype", 48, W16(2)}}},
                                           FieldCase{"Type", {{"msgtype", 48, W16(2)}}},
                                           FieldCase{"Type x*", {{"msgtype", 48, W16(2)}}},
                                           FieldCase{"Typed", {{"msgtype", 48, W16(2)}}},
                                           FieldCase{"Alias", {{"attrib", 828, Attr(0x1000)}}},
                                           FieldCase{"Alias whatever follows", {{"attrib", 828, Attr(0x1000)}}},
                                           FieldCase{"No Realname Kludge", {{"attrib", 828, Attr(0x0200)}}},
                                           FieldCase{"Private Only", {{"attrib", 828, Attr(0x0004)}}},
                                           FieldCase{"Public Only", {{"attrib", 828, Attr(0x0008)}}},
                                           FieldCase{"Read-Only", {{"attrib", 828, Attr(0x000C)}}},
                                           FieldCase{"Use Realname", {{"attrib", 828, Attr(0x0400)}}},
                                           FieldCase{"High Bit Allowed", {{"attrib", 828, Attr(0x0040)}}},
                                           FieldCase{"Anonymous", {{"attrib", 828, Attr(0x0010)}}}));

// Lines that change nothing at all.
INSTANTIATE_TEST_SUITE_P(NoEffect, KeywordLine,
                         ::testing::Values(FieldCase{"Private and Public", {}}, FieldCase{"Public and Private", {}},
                                           FieldCase{"Sysop", {}}, FieldCase{"Normal/AB", {}},
                                           FieldCase{"; MsgName comment", {}}, FieldCase{"", {}},
                                           FieldCase{"\tMsgName indented with a tab", {}}, FieldCase{"Bogus value", {}},
                                           FieldCase{"Msg Name spaced", {}}));

// ---- Field widths -----------------------------------------------------------

TEST_F(Parse, TextFieldsTakeTheirWidthLessOne) {
  // Offsets and widths are written out here and not read from the field table, so a mistake in
  // that table cannot hide a mistake in the parser. "Origin 5" carries its number with it, because
  // the text starts after that word.
  const struct {
    const char* keyword;
    const char* field;
    int offset;
    int width;
  } fields[] = {
      {"Local", "msgpath", 50, 80},
      {"MsgName", "msgname", 130, 40},
      {"MsgInfo", "msginfo", 170, 80},
      {"MsgBarricade", "msgbar", 250, 80},
      {"Origin 5", "origin", 330, 62},
      {"Download", "filepath", 398, 80},
      {"Upload", "uppath", 478, 80},
      {"FileBarricade", "filebar", 558, 80},
      {"FileList", "filesbbs", 638, 80},
      {"FileInfo", "fileinfo", 718, 80},
      {"MsgMenuName", "msgmenuname", 802, 13},
      {"FileMenuName", "filemenuname", 815, 13},
  };
  for (const auto& f : fields) {
    // One byte of the width is kept for the NUL: a field of 13 takes 12 characters.
    const size_t n = static_cast<size_t>(f.width - 1);
    // Exactly N-1 characters: the NUL lands in the field's last byte.
    // A longer value: its first N-1 characters; the next field untouched.
    const std::string exact = Filler(n), longer = Filler(n + 11);
    // The twelve rows share one state, so each needs two areas of its own. The mark goes in front
    // because names are told apart by their first ten characters; behind filemenuname it would
    // fall outside the key and the two areas would merge.
    const std::string exact_area = std::string("x") + f.field, long_area = std::string("y") + f.field;
    Lines({"Area " + exact_area, std::string(f.keyword) + " " + exact, "End Area", "Area " + long_area,
           std::string(f.keyword) + " " + longer, "End Area"});
    std::vector<Patch> want = {{f.field, f.offset, Txt(exact)}};
    // The row at 330 is the one whose line also carries a number, and the 5 lands in its own field
    // beside the text.
    if (f.offset == 330) want.push_back({"origin_aka", 396, W16(5)});
    EXPECT_EQ(RecordDiff(Record(exact_area), Apply(NewRecord(exact_area), want)), "") << f.field;
    // Just the text patch is replaced, so the number patch of the origin row stays in the list for
    // the second comparison.
    want[0].bytes = Txt(longer.substr(0, n));
    EXPECT_EQ(RecordDiff(Record(long_area), Apply(NewRecord(long_area), want)), "") << f.field;
  }
}

TEST_F(Parse, LongAreaNameStoresThirtyNineCharactersAndKeysOnTen) {
  const std::string name = Filler(45);
  // The second name agrees with the first in its ten leading characters and differs after them, so
  // its block belongs to the same area. The stored name must remain that of the first block.
  Lines({"Area " + name, "End Area", "Area " + name.substr(0, 10) + "-other tail", "MsgName second", "End Area"});
  ASSERT_EQ(st.hiNdx, 1);
  const std::string rec = Record(name);
  EXPECT_EQ(rec.substr(8, 40), Txt(Upper(name.substr(0, 39))));  // name, NUL in its last byte
  EXPECT_EQ(std::string(st.Ndx[1]->name, 10), Upper(name.substr(0, 10)));
  EXPECT_EQ(rec.substr(130, 7), Txt("second"));
}

TEST_F(Parse, ALineIsSeenUpTo255Characters) {
  // The rest of a longer line is dropped; the next line is read whole.
  Lines({"Area a", "MsgInfo " + Filler(300), "MsgName next", "End Area"});
  const std::string rec = Record("a");
  EXPECT_EQ(rec.substr(170, 80), Txt(Filler(79)));  // msginfo
  EXPECT_EQ(rec.substr(130, 5), Txt("next"));       // msgname
}

// ---- A second value over a longer first one ---------------------------------

TEST_F(Parse, ShorterSecondValueLeavesTheOldTailBehindItsNul) {
  // A value is copied up to its NUL and no further. "Short" and its NUL cover the six characters
  // of "Longer" and leave "Value" in place. The second pair shows the same when the two values
  // come from different blocks and files, joined by area names that differ in case.
  Lines({"Area a", "MsgInfo LongerValue", "MsgInfo Short", "End Area"});
  Lines({"Area b", "Download D:\\FILES\\GENERAL\\", "End Area"});
  Lines({"Area B", "Download D:\\F\\", "End Area"});

  // msginfo at 170: "Short", NUL, then "Value" and the first value's NUL.
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"), {{"msginfo", 170, Txt("Short") + Txt("Value")}})), "");
  // filepath at 398, set in two files: "D:\F\", NUL, "ES\GENERAL\", NUL.
  EXPECT_EQ(RecordDiff(Record("b"), Apply(NewRecord("b"), {{"filepath", 398, Txt("D:\\F\\") + Txt("ES\\GENERAL\\")}})),
            "");
}

// ---- Merging the blocks of one area ------------------------------------------

TEST_F(Parse, ThreeOverridesThenTwoLeaveTheThirdFromTheFirstBlock) {
  // The first block fills three message entries and one file entry. Q as a lock is bit 8 + 16 =
  // 24, hence 0x01000000 in the entry that survives.
  Lines({"Area A", "MsgOverride a Twit", "MsgOverride b Normal", "MsgOverride c Sysop/Q", "FileOverride f Clerk",
         "End Area"});
  // Each AREA line sets the override counters back to the first entry, even for an area that is
  // already known. These two lines therefore replace entries 1 and 2, and what the first block put
  // in entry 3 and in the file overrides stays.
  Lines({"Area a", "MsgOverride x Worthy/A", "MsgOverride y Hidden", "End Area"});
  ASSERT_EQ(st.hiNdx, 1);
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"),
                                          {
                                              {"movr[1]", 852, Ovr(3, 0x00000100, 'X')},
                                              {"movr[2]", 860, Ovr(11, 0, 'Y')},
                                              {"movr[3]", 868, Ovr(10, 0x01000000, 'C')},
                                              {"fovr[1]", 980, Ovr(7, 0, 'F')},
                                          })),
            "");
}

TEST_F(Parse, AttributesAccumulateLocksAreReplacedAndTheRestIsKept) {
  Lines({"Area A", "Anonymous", "MsgAccess Normal/AB", "Type Squish", "FileAccess Worthy/C", "MsgName first",
         "End Area"});
  // A block for a known area starts from the stored record, so a field it does not mention keeps
  // its value. Attributes are merged bit by bit, 0x0010 with 0x1000 giving 0x1010, while an access
  // line sets level and locks anew.
  Lines({"Area A", "Alias", "MsgAccess Extra/D", "End Area"});
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"),
                                          {
                                              {"msgtype", 48, W16(2)},         // kept
                                              {"msgname", 130, Txt("first")},  // kept
                                              {"msgpriv", 392, W16(6)},        // replaced
                                              {"filepriv", 798, W16(3)},       // kept
                                              {"attrib", 828, Attr(0x1010)},   // both blocks
                                              {"msglock", 1108, L32(0x800)},   // D only, not A|B|D
                                              {"filelock", 1112, L32(0x400)},  // kept
                                          })),
            "");
}

TEST_F(Parse, PrivateOnlyAndPublicOnlyEqualReadOnly) {
  // The second area repeats its line to show that attribute bits are set and not added up: 0x000C
  // twice stays 0x000C, where a sum would give 0x0018.
  Lines({"Area P", "Private Only", "Public Only", "End Area", "Area R", "Read-Only", "Read-Only", "End Area"});
  EXPECT_EQ(Record("p").substr(828, 24), Attr(0x000C));
  EXPECT_EQ(Record("r").substr(828, 24), Attr(0x000C));
}

TEST_F(Parse, ARepeatedLineWinsAndOverridesFillTheNextEntries) {
  // The second access line has no locks and must clear the A set by the first, which is why
  // msglock is missing from the patches below and is expected to be zero.
  Lines({"Area A", "MsgName one", "MsgName two", "MsgAccess Sysop/A", "MsgAccess Clerk", "MsgOverride a Twit",
         "MsgOverride b Limited", "End Area"});
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"),
                                          {
                                              {"msgname", 130, Txt("two")},
                                              {"msgpriv", 392, W16(7)},
                                              {"movr[1]", 852, Ovr(-2, 0, 'A')},
                                              {"movr[2]", 860, Ovr(1, 0, 'B')},
                                          })),
            "");
}

TEST_F(Parse, RecordsStayWhereTheirAreaWasFirstMet) {
  Lines({"Area A", "End Area", "Area B", "End Area"});
  // The second file meets the areas in another order and adds C between two old ones. The old
  // records must be written back at their own offsets, and C takes the next free place at 2 * 1120
  // = 2240.
  Lines({"Area b", "MsgName again", "End Area", "Area C", "End Area", "Area a", "End Area"});
  ASSERT_EQ(st.hiNdx, 3);
  // Six blocks but three records: the size would grow if a block for a known area were appended
  // instead of written in place.
  EXPECT_EQ(Work().size(), 3u * 1120);
  EXPECT_EQ(Offset("A"), 0);
  EXPECT_EQ(Offset("B"), 1120);
  EXPECT_EQ(Offset("C"), 2240);
  EXPECT_EQ(Slot("A"), 1);  // slots in the order of first meeting
  EXPECT_EQ(Slot("C"), 3);
  EXPECT_EQ(RecordDiff(Record("b"), Apply(NewRecord("b"), {{"msgname", 130, Txt("again")}})), "");
  EXPECT_EQ(RecordDiff(Record("a"), NewRecord("a")), "");
}

// ---- Area keys ------------------------------------------------------------------

struct KeyCase {
  // A pair of names and whether they count as one area. Case is ignored, blanks and tabs count as
  // characters, and nothing after the tenth character matters.
  std::string first, second;  // names as written after "Area "
  bool same_area;
  std::string key;  // the first one's 10-byte key
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << CaseLabel(c.first) << " vs " << CaseLabel(c.second); }

class AreaKey : public Parse, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AreaKey, DecidesWhichBlocksAreOneArea) {
  const KeyCase& c = GetParam();
  // The two blocks set different fields, so each leaves its own mark: finding the second one's
  // text in the first record shows that the blocks were merged.
  Lines({"Area " + c.first, "MsgName first", "End Area", "Area " + c.second, "MsgInfo second", "End Area"});
  ASSERT_EQ(st.hiNdx, c.same_area ? 1 : 2);
  EXPECT_EQ(std::string(st.Ndx[1]->name, kKeySize), c.key);
  EXPECT_EQ(Work().size(), st.hiNdx * 1120u);
  // The first block's record keeps its own name whatever the second said.
  const std::string rec = Work().substr(0, 1120);
  // Compares the name and the NUL after it, hence the extra byte: "echo" checks five bytes. A long
  // name is first cut to 39, as the stored field is.
  EXPECT_EQ(rec.substr(8, 40).substr(0, std::min(c.first.size(), size_t{39}) + 1), Txt(Upper(c.first).substr(0, 39)));
  // Compares two yes-or-no answers, so it fails both when one area was not merged and when two
  // areas were. The length 7 takes in the NUL after "second".
  EXPECT_EQ(rec.substr(170, 7) == Txt("second"), c.same_area);
}

// Keys shorter than ten characters are given with an explicit length, or the literal would stop at
// its first zero. The empty name is a valid area too: its key is ten zeros, and a second empty
// name finds it again.
INSTANTIATE_TEST_SUITE_P(Cases, AreaKey,
                         ::testing::Values(KeyCase{"echo", "ECHO", true, std::string("ECHO\0\0\0\0\0\0", 10)},
                                           KeyCase{"Echo", "eChO", true, std::string("ECHO\0\0\0\0\0\0", 10)},
                                           // A trailing blank is part of a short name.
                                           KeyCase{"echo ", "echo", false, std::string("ECHO \0\0\0\0\0", 10)},
                                           KeyCase{"abcdefghi ", "ABCDEFGHI", false, "ABCDEFGHI "},
                                           // ... but not when it is the eleventh character.
                                           KeyCase{"abcdefghij ", "ABCDEFGHIJ", true, "ABCDEFGHIJ"},
                                           KeyCase{"ABCDEFGHIJK", "abcdefghijX", true, "ABCDEFGHIJ"},
                                           KeyCase{"", "", true, std::string(10, '\0')},
                                           KeyCase{"my  area", "my area", false, std::string("MY  AREA\0\0", 10)},
                                           KeyCase{"\tname", "name", false, std::string("\tNAME\0\0\0\0\0", 10)},
                                           KeyCase{"Fidonet.Sysop", "FIDONET.SYSOP.EXTRA", true, "FIDONET.SY"}));

TEST_F(Parse, AreanoHoldsTheNamesSecondThenFirstCharacter) {
  const struct {
    const char* name;
    // Two plain characters with no NUL behind them, so the comparison below has to pass the length
    // 2 itself.
    const char areano[2];
  } rows[] = {{"X", {0, 'X'}}, {"", {0, 0}}, {"ab", {'B', 'A'}}, {"echo", {'C', 'E'}}, {"1 ", {' ', '1'}}};
  for (const auto& r : rows) {
    // The areas pile up in one state and are told apart by their names. For the one-letter name
    // the second character is the zero padding, so the pair is a zero and then X.
    Lines({std::string("Area ") + r.name, "End Area"});
    EXPECT_EQ(Record(r.name).substr(6, 2), std::string(r.areano, 2)) << "\"" << r.name << "\"";
  }
}

// ---- Blocks, files and the choices for unclosed blocks ----------------------------

TEST_F(Parse, ABlockGoesOnInTheNextControlFile) {
  // No End Area here, so the block is held in the state when the first file ends.
  Lines({"Area Split", "MsgName M", "MsgOverride a Twit"});
  ASSERT_EQ(Work().size(), 0u);  // not written yet
  Lines({"; only a comment", ""});
  // The open block takes up these lines as if the files were one. The override lands in entry 2,
  // because a change of file does not restart the counter as an AREA line would.
  Lines({"MsgOverride b Normal", "FileInfo F", "End Area"});
  ASSERT_EQ(st.hiNdx, 1);
  EXPECT_EQ(RecordDiff(Work(), Apply(NewRecord("split"),
                                     {
                                         {"msgname", 130, Txt("M")},
                                         {"fileinfo", 718, Txt("F")},
                                         // the counter goes on from file to file
                                         {"movr[1]", 852, Ovr(-2, 0, 'A')},
                                         {"movr[2]", 860, Ovr(2, 0, 'B')},
                                     })),
            "");
}

TEST_F(Parse, AnAreaLineClosesTheOpenBlockFirst) {
  // Area A has no End Area. Its record must be written before B's fresh one takes its place in
  // memory, or "one" would be lost or turn up under B.
  Lines({"Area A", "MsgName one", "Area B", "MsgName two", "End Area"});
  ASSERT_EQ(st.hiNdx, 2);
  EXPECT_EQ(Work().size(), 2240u);
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"), {{"msgname", 130, Txt("one")}})), "");
  EXPECT_EQ(RecordDiff(Record("b"), Apply(NewRecord("b"), {{"msgname", 130, Txt("two")}})), "");
  EXPECT_EQ(st.spinner.counter(), 2);  // one turn per AREA line
}

TEST_F(Parse, ReopeningTheOpenAreaSeesWhatItsBlockSet) {
  // The open block is written before the index is searched, so the second
  // AREA line loads it back with its field.
  Lines({"Area A", "MsgName one", "Area a", "MsgInfo two", "End Area"});
  ASSERT_EQ(st.hiNdx, 1);
  // The whole work file is compared with a single record, which also shows that the second block
  // was not appended as a record of its own.
  EXPECT_EQ(RecordDiff(Work(), Apply(NewRecord("a"), {{"msgname", 130, Txt("one")}, {"msginfo", 170, Txt("two")}})),
            "");
}

TEST_F(Parse, AnUnclosedBlockOfAnOldAreaIsWrittenInPlace) {
  // Area A comes back after B and is closed by the line for C. Its record has to go to offset 0
  // although two records stand in the file by then, and C must still be added at the end, making 3
  // * 1120 = 3360 bytes.
  Lines({"Area A", "End Area", "Area B", "End Area", "Area A", "MsgName again", "Area C", "End Area"});
  ASSERT_EQ(st.hiNdx, 3);
  EXPECT_EQ(Work().size(), 3360u);
  EXPECT_EQ(Offset("C"), 2240);
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"), {{"msgname", 130, Txt("again")}})), "");
  EXPECT_EQ(RecordDiff(Record("b"), NewRecord("b")), "");
  EXPECT_EQ(RecordDiff(Record("c"), NewRecord("c")), "");
}

TEST_F(Parse, EndAreaWithNoOpenBlockIsIgnored) {
  Lines({"End Area", "MsgName before any area", "End Area"});
  EXPECT_EQ(Work().size(), 0u);
  // An End Area after a closed block must not write again: neither the stray name may reach A nor
  // the doubled last line add a third record. Two areas leave exactly 2240 bytes.
  Lines({"Area A", "End Area", "MsgName stray", "End Area", "Area B", "End Area", "End Area"});
  ASSERT_EQ(st.hiNdx, 2);
  EXPECT_EQ(Work().size(), 2240u);
  EXPECT_EQ(RecordDiff(Record("a"), NewRecord("a")), "");
  EXPECT_EQ(RecordDiff(Record("b"), NewRecord("b")), "");
}

TEST_F(Parse, LinesOutsideABlockReachNoRecord) {
  std::vector<std::string> before;
  for (int i = 0; i < 20; ++i) before.push_back("MsgOverride z Sysop/X");  // more than 16: stays in bounds
  for (int i = 0; i < 20; ++i) before.push_back("FileOverride z Sysop/X");
  // The early lines come before any block and the later ones between two blocks. Both new areas
  // must start from the fresh record and not from whatever such lines may have left in memory.
  before.insert(before.end(), {"MsgName early", "Alias", "MsgAccess Sysop", "Area A", "End Area", "MsgOverride y Twit",
                               "Anonymous", "FileInfo late", "Area B", "End Area"});
  Lines(before);
  EXPECT_EQ(RecordDiff(Record("a"), NewRecord("a")), "");
  EXPECT_EQ(RecordDiff(Record("b"), NewRecord("b")), "");
}

TEST_F(Parse, TheSeventeenthOverrideOfASideIsIgnored) {
  std::vector<std::string> lines{"Area A"};
  // The letters a to q are seventeen, one more than the entries of a side.
  for (char c = 'a'; c <= 'q'; ++c) lines.push_back(std::string("MsgOverride ") + c + " Normal");
  for (char c = 'a'; c <= 'q'; ++c) lines.push_back(std::string("FileOverride ") + c + " Worthy");
  lines.push_back("End Area");
  lines.insert(lines.end(), {"Area B", "MsgOverride n Normal", "End Area"});  // the next AREA starts again at 1
  Lines(lines);
  std::vector<Patch> want;
  // Sixteen entries of 8 bytes fill 852 to 979, and the file side begins at 980 and ends just
  // before msglock at 1108. A seventeenth message entry would thus overwrite the first file entry,
  // and a seventeenth file entry the locks.
  for (int k = 0; k < 16; ++k) {
    want.push_back({"movr", 852 + 8 * k, Ovr(2, 0, static_cast<unsigned char>('A' + k))});
    want.push_back({"fovr", 980 + 8 * k, Ovr(3, 0, static_cast<unsigned char>('A' + k))});
  }
  EXPECT_EQ(RecordDiff(Record("a"), Apply(NewRecord("a"), want)), "");  // no Q anywhere, msglock untouched
  EXPECT_EQ(RecordDiff(Record("b"), Apply(NewRecord("b"), {{"movr[1]", 852, Ovr(2, 0, 'N')}})), "");
}

// ---- How the file is read ---------------------------------------------------------

TEST_F(Parse, ControlZEndsTheFileAndTheLastLineNeedsNoLineEnd) {
  // The literal is split after the Ctrl-Z on purpose: a hex escape takes in as many hex digits as
  // follow, so the A of the next word would otherwise become part of it.
  Feed(
      "Area A\r\nMsgName a\r\nEnd Area\r\n\x1A"
      "Area B\r\nEnd Area\r\n");
  // The closing line has no line end, yet it must still write the record. Without that, C would be
  // in the index while the work file held A alone.
  Feed("Area C\r\nEnd Area");
  ASSERT_EQ(st.hiNdx, 2);
  EXPECT_NE(Slot("C"), 0);
  EXPECT_EQ(Slot("B"), 0);
  EXPECT_EQ(Work().size(), 2240u);
}

TEST_F(Parse, LinesEndingInLineFeedAloneAreReadLineByLine) {
  Feed("Area A\nMsgName x\nEnd Area\n");
  ASSERT_EQ(st.hiNdx, 1);
  // Shows that End Area was recognised. Had the three lines been taken for one, the block would
  // still be open and the work file empty.
  EXPECT_FALSE(st.block_open);
  ASSERT_EQ(Work().size(), 1120u);
  // The name ends directly after its letter, so no line-end character was stored with it.
  EXPECT_EQ(Work().substr(8, 2), std::string("A\0", 2));
}

// Most lines are read where they lie in the reader's buffer; a line cut by a
// Ctrl-Z is copied first.  Values of every length, short ones moved in one
// fixed piece and long ones whole, must act alike either way.
TEST(ParseRun, ACopiedLineActsAsTheSameLineReadInPlace) {
  const std::vector<std::string> keywords = {"Area",       "MsgInfo",     "MsgName",  "MsgAccess",
                                             "FileAccess", "MsgOverride", "Origin",   "Renum Days",
                                             "Type",       "Echomail",    "Read-Only"};
  // A mix of words, blanks, digits, a privilege name and a slash, so that each keyword finds
  // something to act on. It is repeated to fill whatever length is asked for.
  const std::string pattern = "a Sysop/BZ 5 x  normal 17 ";
  // The data file of a run over `files`, read in the order of their names.
  auto compile = [](const std::map<std::string, std::string>& files) {
    // Each run gets a directory of its own, so the two runs compared below cannot read or
    // overwrite each other's files.
    ScratchDir dir;
    std::vector<std::string> args;
    for (const auto& [name, bytes] : files) {
      WriteFile(dir / name, bytes);
      args.push_back(name);
    }
    args.push_back("out");
    const auto r = CompileInProcess(args, dir.path());
    // The lambda returns a value, so the fatal form of this check, which returns nothing, cannot
    // be used. A failed run is reported and the file is read all the same.
    EXPECT_EQ(r.status, 0) << r.console << r.report;
    return ReadFile(dir / "out.dat");
  };
  for (const std::string& keyword : keywords) {
    // One block for each length: all in one file, each line with its line
    // end; then each line the last of its file, cut by a Ctrl-Z, its block
    // closed at the top of the next file.
    std::string whole;
    std::map<std::string, std::string> cut;
    std::string next = "";
    int n = 0;
    // The lengths range from an empty value to more than a line can hold and come in close pairs,
    // such as 4 and 5, 15 and 16, 64 and 65, so that neighbours which may be handled differently
    // are both tried.
    for (const size_t length : {0, 1, 4, 5, 15, 16, 60, 64, 65, 70, 150, 240, 255}) {
      std::string line = "  " + keyword + " ";
      for (size_t i = 0; i < length; ++i) line += pattern[i % pattern.size()];
      // Cuts the line to what the reader accepts, so the Ctrl-Z or the line end stands directly
      // after the last character that is seen.
      line.resize(std::min(line.size(), size_t{ShortString::kLimit}));
      // The length is part of the area name, so each length gets its own block and a difference in
      // one is not overwritten by the next.
      const std::string open = "Area N" + std::to_string(length) + "\r\n";
      whole += open + line + "\r\nEnd Area\r\n";
      // Files are read in name order. Numbering from 100 keeps the digits at three, so the order
      // by text is also the order by number and each file closes the block of the one before it.
      cut["f" + std::to_string(100 + n++) + ".ctl"] = next + open + line + "\x1A";
      next = "End Area\r\n";
    }
    // One more file with nothing but the End Area that closes the block of the last length.
    cut["f" + std::to_string(100 + n) + ".ctl"] = next;
    EXPECT_EQ(compile(cut), compile({{"whole.ctl", whole}})) << keyword;
  }
}

TEST_F(Parse, AFileOfCommentsChangesNothing) {
  Lines({"Area A", "MsgName a", "End Area"});
  const std::string before = Work();
  // None of these may open an area: a tab before the keyword is not skipped as blanks are, and
  // neither a character in front of the word nor a blank inside it is overlooked.
  Lines({"; comment", "", "   ", "\tArea tabbed", "% Area x", "Ar ea"});
  EXPECT_EQ(st.hiNdx, 1);
  EXPECT_EQ(Work(), before);
}

TEST_F(Parse, AFailedFileOperationStopsTheReading) {
  st.datfile.Close();  // the work file is gone: the first AREA line's file work fails
  Lines({"Area A", "End Area", "Area B", "End Area"});
  // The failure is still recorded after Feed has closed the control file, so the operations that
  // followed it did not clear it.
  EXPECT_EQ(rt.io_status(), kFileNotOpen);
  EXPECT_EQ(st.hiNdx, 1);  // the reading stopped after the first AREA line
  Lines({"Area C", "End Area"});
  EXPECT_EQ(st.hiNdx, 1);  // and later files are not read at all
}

// ---- Whole runs -------------------------------------------------------------------

// The record called `name` in a data file.
std::string FindRecord(const std::string& dat, const std::string& name) {
  // Goes record by record and does not rely on where the run placed an area. The bound leaves out
  // an incomplete piece at the end.
  for (size_t at = 0; at + 1120 <= dat.size(); at += 1120) {
    // The NUL is part of the comparison, so a longer name that merely starts with the one wanted
    // does not match.
    if (dat.compare(at + 8, name.size() + 1, Txt(name)) == 0) return dat.substr(at, 1120);
  }
  ADD_FAILURE() << "no record " << name;
  // A block of zeros in full record size lets the caller's comparison go on and list fields, after
  // the failure above has named the missing record.
  return std::string(1120, '\0');
}

TEST(ParseRun, MergedBlocksAndTheLastOpenBlockReachTheDataFile) {
  ScratchDir dir;
  // The last block is left open at the end of this file, and the first line of the next one
  // belongs to it.
  WriteFile(dir / "msg.ctl", Ctl({"Area General", "MsgName GENERAL", "MsgInfo General chat for all", "Anonymous",
                                  "MsgOverride e Worthy", "MsgOverride k Clerk/AB", "MsgOverride s Sysop", "End Area",
                                  "Area Alpha", "End Area", "Area Open", "MsgName open"}));
  WriteFile(dir / "file.ctl", Ctl({"MsgInfo still open", "End Area", "Area general", "MsgInfo Files", "Alias",
                                   "MsgOverride f Normal", "End Area", "Area Last", "FileInfo never ended"}));
  const auto r = CompileInProcess({"msg.ctl", "file.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.console << r.report;
  const std::string dat = ReadFile(dir / "out.dat");
  // Five AREA lines but four areas, since "general" in the second file is the area of the first
  // line here.
  ASSERT_EQ(dat.size(), 4u * 1120);

  // "Files" and its NUL cover the six characters "Genera" of the earlier text, which leaves "l
  // chat for all". The single override of the second block replaces entry 1, while K and S stay.
  EXPECT_EQ(RecordDiff(FindRecord(dat, "GENERAL"), Apply(NewRecord("general"),
                                                         {
                                                             {"msgname", 130, Txt("GENERAL")},
                                                             {"msginfo", 170, Txt("Files") + Txt("l chat for all")},
                                                             {"attrib", 828, Attr(0x1010)},
                                                             {"movr[1]", 852, Ovr(2, 0, 'F')},
                                                             {"movr[2]", 860, Ovr(7, 0x300, 'K')},
                                                             {"movr[3]", 868, Ovr(10, 0, 'S')},
                                                         })),
            "");
  EXPECT_EQ(RecordDiff(FindRecord(dat, "OPEN"),
                       Apply(NewRecord("open"), {{"msgname", 130, Txt("open")}, {"msginfo", 170, Txt("still open")}})),
            "");
  // Left open at the end of the last file: closed as END AREA would.
  EXPECT_EQ(RecordDiff(FindRecord(dat, "LAST"), Apply(NewRecord("last"), {{"fileinfo", 718, Txt("never ended")}})), "");
  EXPECT_EQ(RecordDiff(FindRecord(dat, "ALPHA"), NewRecord("alpha")), "");
}

TEST(ParseRun, TheTenThousandAndFirstAreaEndsTheRunWithNoOutputTouched) {
  ScratchDir dir;
  std::string big;
  // Five digits make names of nine characters, AREA00001 to AREA10000. They fit in the
  // ten-character key, so each is an area of its own and the index is filled exactly to its limit.
  for (int i = 1; i <= kMaxAreas; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Area AREA%05d\r\nEnd Area\r\n", i);
    big += line;
  }
  WriteFile(dir / "big.ctl", big);
  // An old area is still welcome; the new one on line 4 is one too many.
  WriteFile(dir / "more.ctl", Ctl({"; more", "Area area00001", "End Area", "Area Overflow", "End Area"}));
  // Files under both output names let the test see whether a run that fails overwrites or removes
  // what an earlier run produced.
  WriteFile(dir / "out.dat", "old data file");
  WriteFile(dir / "out.ndx", "old index file");

  const auto start = std::chrono::steady_clock::now();
  const auto r = CompileInProcess({"big.ctl", "more.ctl", "out"}, dir.path());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time is noted in the test's results and not compared with a limit, so a slow machine does
  // not fail the test.
  RecordProperty("seconds", std::to_string(seconds));

  EXPECT_EQ(r.status, 203);
  // A search from the back that may start no later than position 0 finds a match at the beginning
  // or nowhere, so this checks that the report starts with the message.
  EXPECT_EQ(r.report.rfind("Runtime error 203 at ", 0), 0u) << r.report;
  EXPECT_NE(r.console.find("more.ctl:4: too many areas: the index holds 10000\r\n"), std::string::npos) << r.console;
  // The message of the sorting step is missing, so the run ended before it began to build the
  // final files.
  EXPECT_EQ(r.console.find("sorting index file"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out.dat"), "old data file");
  EXPECT_EQ(ReadFile(dir / "out.ndx"), "old index file");
  // The list is complete: the inputs, the two old outputs and the work file, which stays behind
  // when the run ends this way.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.ctl", "more.ctl", "out.dat", "out.ndx", "temp$$$.$$$"}));
  EXPECT_EQ(ReadFile(dir / kWorkFileName).size(), size_t{kMaxAreas} * 1120);  // nothing beyond the 10000
}

}  // namespace
}  // namespace kelvo::test
