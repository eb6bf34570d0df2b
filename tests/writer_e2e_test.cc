// The whole job on the built kelvo: control files in, the area data and
// index files out, byte for byte, with the console text it prints.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "compiler/access.h"
#include "compiler/driver.h"
#include "compiler/keywords.h"
#include "routines/routines.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

constexpr size_t kRec = 1120;
constexpr size_t kEntry = 14;

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// The record of a block that holds only its AREA line, for an upper-cased
// name of at most 39 characters.
std::string BareRecord(const std::string& name) {
  std::string r(kRec, '\0');
  r.replace(0, 4, "ADAT");
  r.replace(4, 2, Le16(1120));
  r.replace(8, name.size(), name);
  r[6] = r[9];  // the name's second character, then its first
  r[7] = r[8];
  r.replace(48, 2, Le16(1));    // msgtype
  r.replace(392, 2, Le16(11));  // msgpriv
  r.replace(798, 2, Le16(11));  // filepriv
  return r;
}

// An index entry: the offset, then the written key filled with NULs.
std::string Entry(uint32_t offset, const std::string& key) {
  std::string e = Le32(offset) + key;
  e.resize(kEntry, '\0');
  return e;
}

std::string Console(const std::vector<std::string>& files, int areas) {
  std::string text = std::string(kBanner1) + "\r\n" + kBanner2 + "\r\n";
  for (const auto& f : files) text += "reading " + f + "\r\n";
  return text + "sorting index file\r\nWriting output files\r\nProcessed " + std::to_string(areas) + " areas\r\n";
}

struct Written {
  std::string key;   // the key as the index file holds it, before its NULs
  std::string name;  // the record's name
};

struct SortCase {
  const char* label;
  std::vector<std::string> names;  // the AREA lines' values, in the order met
  std::vector<Written> want;       // in the order of the output files
};

TEST(WriterEndToEnd, OutputFilesInKeyOrder) {
  const SortCase cases[] = {
      {"worked example",
       {"GENERAL", "7", "#CHAT", "10", "A", "007", "9Z", "1234567890", "B2", "_SYSOP", "100"},
       {{"7", "7"},
        {"10", "10"},
        {"9Z", "9Z"},
        {"007", "007"},
        {"100", "100"},
        {"#CHAT", "#CHAT"},
        {"1234567890", "1234567890"},
        {"A", "A"},
        {"B2", "B2"},
        {"GENERAL", "GENERAL"},
        {"_SYSOP", "_SYSOP"}}},
      {"no areas", {}, {}},
      {"one area", {"echo"}, {{"ECHO", "ECHO"}}},
      {"nine and ten digits",
       {"1000000000", "9", "123456789"},
       {{"9", "9"}, {"123456789", "123456789"}, {"1000000000", "1000000000"}}},
      // The empty name pads to ten blanks, below every printable character,
      // and is written as ten NULs.
      {"empty name", {"!", "", "1"}, {{"", ""}, {"1", "1"}, {"!", "!"}}},
      // The index gets one blank for two; the record keeps both.
      {"two blanks inside a key", {"a  b", "1  2"}, {{"1 2", "1  2"}, {"A B", "A  B"}}},
      // Trailing blanks make different areas with one padded key; equal keys
      // end where the sort's steps put them, not in the order met.
      {"two keys equal after padding", {"echo ", "echo"}, {{"ECHO", "ECHO"}, {"ECHO", "ECHO "}}},
      {"three keys equal after padding", {"x", "x ", "x  "}, {{"X", "X "}, {"X", "X"}, {"X", "X  "}}},
      // Longer names: the key is the first ten characters, the record keeps
      // 39 of them.
      {"long names",
       {"fidonet.sysop", "Fidonet.Chat", "comp.os.msdos.programmer"},
       {{"COMP.OS.MS", "COMP.OS.MSDOS.PROGRAMMER"}, {"FIDONET.CH", "FIDONET.CHAT"}, {"FIDONET.SY", "FIDONET.SYSOP"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::vector<std::string> lines{"; areas for the sort"};
    for (const auto& n : c.names) {
      lines.push_back(n.empty() ? "Area" : "Area " + n);
      lines.push_back("End Area");
    }
    WriteFile(dir / "a.ctl", Ctl(lines));
    const auto r = RunKelvoBinary({"a.ctl", "out"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Console({"a.ctl"}, static_cast<int>(c.want.size())));

    std::string ndx, dat;
    for (size_t k = 0; k < c.want.size(); ++k) {
      ndx += Entry(static_cast<uint32_t>(k * kRec), c.want[k].key);
      dat += BareRecord(c.want[k].name);
    }
    EXPECT_EQ(ReadFile(dir / "out.ndx"), ndx);
    EXPECT_EQ(ReadFile(dir / "out.dat"), dat);
    // The work file is gone and no temporary output stays behind.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ctl", "out.dat", "out.ndx"}));
  }
}

TEST(WriterEndToEnd, RecordsComeFromTheWorkFileWithTheirMergedFields) {
  // Two files, the second adding the file side of an area the first
  // created; the copy must carry the record as the work file holds it.
  ScratchDir dir;
  WriteFile(dir / "msg.ctl", Ctl({"Area zeta", "MsgInfo Last", "End Area", "Area alpha", "MsgInfo First", "End Area"}));
  WriteFile(dir / "file.ctl", Ctl({"Area Zeta", "FileInfo Zeta files", "End Area"}));
  const auto r = RunKelvoBinary({"msg.ctl", "file.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err, Console({"msg.ctl", "file.ctl"}, 2));
  const std::string dat = ReadFile(dir / "out.dat");
  ASSERT_EQ(dat.size(), 2 * kRec);
  std::string alpha = BareRecord("ALPHA");
  alpha.replace(170, 6, std::string("First", 6));
  std::string zeta = BareRecord("ZETA");
  zeta.replace(170, 5, std::string("Last", 5));
  zeta.replace(718, 11, std::string("Zeta files", 11));
  EXPECT_EQ(dat.substr(0, kRec), alpha);
  EXPECT_EQ(dat.substr(kRec), zeta);
  EXPECT_EQ(ReadFile(dir / "out.ndx"), Entry(0, "ALPHA") + Entry(1120, "ZETA"));
}

TEST(WriterEndToEnd, ASuccessfulRunReplacesOlderLongerOutputsWhole) {
  ScratchDir dir;
  WriteFile(dir / "out.dat", std::string(5000, 'x'));
  WriteFile(dir / "out.ndx", std::string(300, 'y'));
  WriteFile(dir / "a.ctl", Ctl({"Area echo", "End Area"}));
  const auto r = RunKelvoBinary({"a.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(ReadFile(dir / "out.dat"), BareRecord("ECHO"));
  EXPECT_EQ(ReadFile(dir / "out.ndx"), Entry(0, "ECHO"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ctl", "out.dat", "out.ndx"}));
}

TEST(WriterEndToEnd, AnIndexNameTakenByADirectoryLeavesTheOldDataFile) {
  // Were the data file put in place first, the board would find a new data
  // file beside its old index.
  ScratchDir dir;
  WriteFile(dir / "out.dat", "old data");
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out.ndx"));
  WriteFile(dir / "a.ctl", Ctl({"Area echo", "End Area"}));
  const auto r = RunKelvoBinary({"a.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "Runtime error 005 at 0001:0042.\r\n");
  EXPECT_EQ(r.err, std::string(kBanner1) + "\r\n" + kBanner2 +
                       "\r\nreading a.ctl\r\nsorting index file\r\nWriting output files\r\n"
                       "kelvo: cannot replace 'out.ndx': Is a directory\r\n");
  EXPECT_EQ(ReadFile(dir / "out.dat"), "old data");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ctl", "out.dat", "out.ndx"}));
}

TEST(WriterEndToEnd, TenThousandAreasThatRiseThenFall) {
  // Keys met rising, then falling: the sort's worst case for depth.
  ScratchDir dir;
  std::string ctl;
  auto name = [](int n) { return "K" + std::to_string(10000 + n); };
  for (int k = 0; k < 5000; ++k) ctl += "Area " + name(2 * k) + "\r\nEnd Area\r\n";
  for (int k = 4999; k >= 0; --k) ctl += "Area " + name(2 * k + 1) + "\r\nEnd Area\r\n";
  WriteFile(dir / "big.ctl", ctl);
  const auto r = RunKelvoBinary({"big.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, Console({"big.ctl"}, 10000));
  const std::string ndx = ReadFile(dir / "out.ndx");
  const std::string dat = ReadFile(dir / "out.dat");
  ASSERT_EQ(ndx.size(), 140000u);
  ASSERT_EQ(dat.size(), 11200000u);
  EXPECT_EQ(U32(ndx, 139986), 11198880u);
  for (int n = 0; n < 10000; ++n) {
    const size_t at = static_cast<size_t>(n);
    ASSERT_EQ(ndx.substr(at * kEntry, kEntry), Entry(static_cast<uint32_t>(at * kRec), name(n))) << "entry " << n;
    ASSERT_EQ(dat.compare(at * kRec, kRec, BareRecord(name(n))), 0) << "record " << n;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.ctl", "out.dat", "out.ndx"}));
}

// The shipped example control files.
class Examples : public ::testing::Test {
 protected:
  static std::string Example(const std::string& name) {
    return ReadFile(std::string(KELVO_SOURCE_DIR) + "/examples/" + name);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }
  const std::vector<std::string> files_{"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"};
};

TEST_F(Examples, UseEveryKeywordWithCrLfLineEnds) {
  std::set<int> used;
  for (const auto& f : files_) {
    const std::string text = Example(f);
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << f << ": a line feed without a carriage return";
    for (const auto& raw : Lines(text)) {
      ShortString line(raw);
      TrimLeading(line);
      const uint8_t k = CheckKeyword(line);
      used.insert(k);
      // Privilege names stand at the start of access values and after the
      // first word of override values.
      if (k == kMsgOverride || k == kFileOverride) Fword(line, ' ');
      TrimLeading(line);
      if (k == kMsgAccess || k == kFileAccess || k == kMsgOverride || k == kFileOverride) {
        const uint8_t name = CheckKeyword(line);
        EXPECT_TRUE(name >= 1 && name <= 12) << f << ": no privilege name in '" << raw << "'";
        used.insert(name);
      }
    }
  }
  for (int k = 1; k <= kKeywordCount; ++k) EXPECT_TRUE(used.count(k)) << "keyword " << KeywordText(k) << " unused";
}

TEST_F(Examples, CompileIntoOneRecordPerArea) {
  ScratchDir dir;
  for (const auto& f : files_) WriteFile(dir / f, Example(f));
  const auto r = RunKelvoBinary({"msgarea.ctl", "filearea.ctl", "newsgrps.ctl", "area"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Console(files_, 9));

  const std::string ndx = ReadFile(dir / "area.ndx");
  const std::string dat = ReadFile(dir / "area.dat");
  ASSERT_EQ(ndx.size(), 9 * kEntry);
  ASSERT_EQ(dat.size(), 9 * kRec);
  // Areas named in both the message and the file control file appear once.
  std::vector<std::string> keys;
  for (size_t n = 0; n < 9; ++n) keys.push_back(Asc2Str(ndx.data() + n * kEntry + 4, 10).Str());
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "ALT.BBS", "CHAT", "COMP.OS.MS", "FIDONET.SY", "GENERAL", "PRIVATE",
                                            "SYSOP", "UTILS"}));
  // GENERAL carries both sides: its message info and its file info.
  const char* general = dat.data() + 5 * kRec;
  EXPECT_EQ(Asc2Str(general + 8, 40).Str(), "GENERAL");
  EXPECT_EQ(Asc2Str(general + 170, 80).Str(), "General chat for everyone");
  EXPECT_EQ(Asc2Str(general + 718, 80).Str(), "General files");
  for (size_t n = 0; n < 9; ++n) EXPECT_EQ(U32(ndx, n * kEntry), n * kRec);
}

}  // namespace
}  // namespace kelvo::test
