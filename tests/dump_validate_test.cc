// kelvo-dump's checks on damaged pairs, and what it says about records a
// control file cannot express.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "compiler/records.h"
#include "runtime/host.h"
#include "test_util.h"
#include "tools/dump/dump.h"
#include "tools/text.h"

namespace kelvo::test {
namespace {

// Ends each line with a newline, the last one too, because the result is compared with the tool's
// whole error output. An empty list gives "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Keeps the order in which the validator reports its faults; the comparison with the tool's error
// output depends on it.
std::vector<std::string> Lines(const std::vector<dump::Fault>& faults) {
  std::vector<std::string> lines;
  for (const auto& f : faults) lines.push_back(f.Text());
  return lines;
}

// The shipped examples, compiled into `dir`/area.dat and area.ndx.
void CompileExamples(const ScratchDir& dir) {
  std::vector<std::string> args;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    args.push_back(std::string(KELVO_SOURCE_DIR) + "/examples/" + name);
  }
  // The last argument is the base name of the output, so the three sources end up in one pair.
  args.push_back("area");
  // ASSERT_EQ returns from the function it stands in, so this helper has to return void.
  ASSERT_EQ(CompileInProcess(args, dir.path()).status, 0);
}

// Overwrites bytes in place, in the machine's own byte order. The string does not grow, so the
// whole value must fit between `at` and its end.
void Put16(std::string& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// One way to spoil a sound pair. `apply` edits the bytes of both files before they are written
// back; an empty `expect` means that the pair must stay without faults.
struct Damage {
  const char* what;
  std::function<void(std::string& dat, std::string& ndx)> apply;
  std::vector<const char*> expect;  // lines that must be among the faults
};

TEST(DumpValidate, NamesEachFault) {
  // Records are 1120 bytes long, and index entries 14: a 4-byte offset, then a 10-byte key. So
  // ndx[5 * 14 + 4 + 6] is the seventh key character of entry 5, the last of GENERAL, and dat[4 *
  // 1120 + 828 + 2 * 5] lies in the sixth attribute word of record 4. The examples give nine
  // records, 10080 bytes; cutting off 100 leaves 9980, which is 8 * 1120 + 1020.
  const Damage cases[] = {
      {"sound", [](std::string&, std::string&) {}, {}},
      {"flipped id byte",
       [](std::string& dat, std::string&) { dat[2 * 1120 + 1] ^= 0x20; },
       {"area.dat: record 2: id is \"AdAT\" (41 64 41 54), not \"ADAT\""}},
      {"truncated data file",
       [](std::string& dat, std::string&) { dat.resize(dat.size() - 100); },
       {"area.dat: size 9980 is not a whole number of 1120-byte records (1020 bytes after record 8 begin)",
        "area.ndx: holds 9 entries, the data file 8 records"}},
      {"truncated index file",
       [](std::string&, std::string& ndx) { ndx.resize(ndx.size() - 5); },
       {"area.ndx: size 121 is not a whole number of 14-byte entries (9 bytes after entry 8 begin)",
        "area.ndx: holds 8 entries, the data file 9 records"}},
      {"swapped index entries",
       [](std::string&, std::string& ndx) {
         // The offset moves together with its key, so after the swap entry 1 holds offset 2240 and
         // CHAT. That breaks both the expected offset and the match with record 1.
         const std::string one = ndx.substr(14, 14);
         ndx.replace(14, 14, ndx.substr(28, 14));
         ndx.replace(28, 14, one);
       },
       {"area.ndx: entry 1: offset 2240, expected 1120 (it points at record 2)",
        "area.ndx: entry 2: offset 1120, expected 2240 (it points at record 1)",
        "area.ndx: entry 1: key \"CHAT\" does not belong to record 1, area \"ALT.BBS\" (its key is \"ALT.BBS\")"}},
      {"wrong offset",
       [](std::string&, std::string& ndx) { Put32(ndx, 3 * 14, 3000); },
       {"area.ndx: entry 3: offset 3000, expected 3360"}},
      {"changed key",
       [](std::string&, std::string& ndx) { ndx[5 * 14 + 4 + 6] = 'M'; },
       {"area.ndx: entry 5: key \"GENERAM\" does not belong to record 5, area \"GENERAL\" (its key is \"GENERAL\")"}},
      {"swapped records",
       [](std::string& dat, std::string&) {
         // Whole records change places, so the file keeps its size and the others keep their
         // offsets. CHAT is now record 1 and ALT.BBS record 2, which is the wrong order.
         const std::string one = dat.substr(1120, 1120);
         dat.replace(1120, 1120, dat.substr(2240, 1120));
         dat.replace(2240, 1120, one);
       },
       {"area.dat: record 2: out of order: key \"ALT.BBS\" sorts before \"CHAT\" of record 1"}},
      {"unequal attribute words",
       [](std::string& dat, std::string&) { dat[4 * 1120 + 828 + 2 * 5] ^= 1; },
       {"area.dat: record 4: attrib words differ: word 1 is 0x0260, word 6 is 0x0261"}},
      {"wrong struct_len",
       [](std::string& dat, std::string&) { Put16(dat, 6 * 1120 + 4, 1119); },
       {"area.dat: record 6: struct_len is 1119, not 1120"}},
      {"fill byte", [](std::string& dat, std::string&) { dat[394] = 7; }, {"area.dat: record 0: fill0 is 7, not 0"}},
      {"override fill",
       [](std::string& dat, std::string&) { dat[5 * 1120 + 980 + 8 + 7] = 1; },
       {"area.dat: record 5: fovr entry 2: fill is 1, not 0"}},
      {"areano",
       [](std::string& dat, std::string&) { dat[5 * 1120 + 6] = 'X'; },
       {"area.dat: record 5: areano is 58 47, not the name's second and first characters (47 45 swapped)"}},
      {"text without a NUL",
       [](std::string& dat, std::string&) { std::memset(&dat[3 * 1120 + 802], 'M', 13); },
       {"area.dat: record 3: msgmenuname: no NUL in its last byte; the text runs to the field's end"}},
      {"two records of one area",
       [](std::string& dat, std::string&) { std::memcpy(&dat[8 * 1120 + 8], &dat[7 * 1120 + 8], 40); },
       {"area.dat: record 8: area key \"SYSOP\" is record 7's too; the compiler makes one record per key"}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory and a new compile for each case keep one damage from carrying over into the
    // next.
    ScratchDir dir;
    CompileExamples(dir);
    std::string dat = ReadFile(dir / "area.dat");
    std::string ndx = ReadFile(dir / "area.ndx");
    c.apply(dat, ndx);
    WriteFile(dir / "area.dat", dat);
    WriteFile(dir / "area.ndx", ndx);

    NativeFiles disk;
    dump::Pair pair;
    // LoadPair returns a value only when it fails. Damaged contents, even a file cut in the middle
    // of a record, must still load, as judging them is left to Validate.
    ASSERT_FALSE(dump::LoadPair(disk, dir / "area", true, true, pair).has_value());
    const std::vector<std::string> faults = Lines(dump::Validate(pair));
    std::vector<std::string> relative;  // without the scratch directory
    // A fault's text begins with the path; the 1 added to the length takes off the separator
    // behind the directory.
    for (const auto& f : faults) relative.push_back(f.substr(dir.path().size() + 1));
    for (const char* want : c.expect) {
      // The wanted lines need only be among the faults, since one damaged byte can upset more than
      // one check.
      EXPECT_NE(std::find(relative.begin(), relative.end(), want), relative.end())
          << "missing: " << want << "\nfaults:\n"
          << Joined(relative);
    }
    if (c.expect.empty()) {
      EXPECT_TRUE(faults.empty()) << Joined(faults);
    }

    StringSink out, err;
    // The same files go through the command as well: it exits 0 for the sound pair and 1 for the
    // damaged ones.
    EXPECT_EQ(dump::RunKelvoDump({"--check", dir / "area"}, disk, out, err), c.expect.empty() ? 0 : 1);
    // Here the full list is compared, in order, so the command may neither drop a fault nor add a
    // line of its own.
    EXPECT_EQ(err.text, Joined(faults));
  }
}

// The bytes a message shows: two upper-case digits each, one blank between.
TEST(DumpHex, TwoDigitsABlankBetween) {
  EXPECT_EQ(HexBytes(""), "");
  // The length is given because a string_view made from the bare literal would stop at the NUL and
  // be empty.
  EXPECT_EQ(HexBytes(std::string_view("\0", 1)), "00");
  // Bytes from 80 up are negative where char is signed; they must still come out as two digits,
  // without sign extension.
  EXPECT_EQ(HexBytes("\x0a\x9f\xab\xff"), "0A 9F AB FF");
  EXPECT_EQ(HexBytes("BDAT"), "42 44 41 54");
}

TEST(DumpValidate, OneFileAlone) {
  ScratchDir dir;
  CompileExamples(dir);
  std::string ndx = ReadFile(dir / "area.ndx");
  ndx.replace(14, 14, ndx.substr(28, 14));  // entry 1 repeats entry 2
  WriteFile(dir / "area.ndx", ndx);
  NativeFiles disk;
  dump::Pair pair;
  // Only the index is asked for. area.dat lies beside it on the disk, yet has_dat must stay false.
  ASSERT_FALSE(dump::LoadPair(disk, dir / "area", false, true, pair).has_value());
  EXPECT_FALSE(pair.has_dat);
  const std::string faults = Joined(Lines(dump::Validate(pair)));
  EXPECT_NE(faults.find("area.ndx: entry 1: offset 2240, expected 1120"), std::string::npos) << faults;
  // Alone, the index is checked for order by its own keys: CHAT twice is
  // in order, and no record is there to disagree with.
  EXPECT_EQ(faults.find("out of order"), std::string::npos) << faults;
  // With the data file loaded, CHAT in entry 1 would clash with record 1, ALT.BBS, as the swapped
  // entries above do.
  EXPECT_EQ(faults.find("does not belong"), std::string::npos) << faults;
}

// A pair file is read as far as the largest sound pair's size, 10000
// records or entries, and no further: a longer one is refused, whole.
TEST(DumpLoad, ReadsAsFarAsTheLargestSoundPair) {
  struct Size {
    const char* file;
    size_t bytes;
    const char* failure;  // nullptr when the file is read
  };
  // Each file is tried at exactly the limit and one byte over it: 10000 * 1120 is 11200000 bytes
  // and 10000 * 14 is 140000.
  const Size cases[] = {
      {"big.dat", 10000 * 1120, nullptr},
      {"big.dat", 10000 * 1120 + 1,
       "cannot read 'big.dat': it is longer than 10000 records (11200000 bytes), the most a pair holds"},
      {"big.ndx", 10000 * 14, nullptr},
      {"big.ndx", 10000 * 14 + 1,
       "cannot read 'big.ndx': it is longer than 10000 entries (140000 bytes), the most a pair holds"},
  };
  ScratchDir dir;
  // The expected messages quote the bare file name, so the base name has to be given without a
  // directory.
  InDir in(dir.path());
  NativeFiles disk;
  for (const Size& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.bytes) + " bytes");
    // The contents are all NUL bytes and no sound pair, but loading goes by the size alone.
    WriteFile(c.file, std::string(c.bytes, '\0'));
    const bool dat = std::string(c.file).ends_with(".dat");
    dump::Pair pair;
    // Just the file under test is asked for. The directory serves all the cases, so the overlong
    // big.dat is still there when big.ndx is read.
    const auto failure = dump::LoadPair(disk, "big", dat, !dat, pair);
    if (c.failure == nullptr) {
      // The message, and with it *failure, is evaluated only when the expectation fails, and then
      // the optional holds a value.
      EXPECT_FALSE(failure.has_value()) << *failure;
      EXPECT_EQ(dat ? pair.records.size() : pair.entries.size(), 10000u);
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(*failure, c.failure);
    }
  }
}

// A record built by the compiler, changed in memory, turned into a block.
struct Unwritable {
  const char* what;
  std::function<void(_area_r&)> apply;
  // Compared with the first problem only, so a change must not set off another problem that is
  // reported earlier.
  const char* problem;  // the start of the problem line
  // Must equal a whole line of the block, indentation included.
  const char* line;     // a line of the closest text, or nullptr
};

TEST(DumpCtl, SaysWhatAControlFileCannotExpress) {
  const Unwritable cases[] = {
      {"privilege 9", [](_area_r& r) { r.msgpriv = 9; }, "msgpriv: privilege 9 comes from no value",
       "    MSGACCESS ASSTSYSOP"},
      {"privilege -1", [](_area_r& r) { r.filepriv = -1; }, "filepriv: privilege -1 comes from no value",
       "    FILEACCESS TWIT"},
      {"privilege 46", [](_area_r& r) { r.msgpriv = 46; }, "msgpriv: privilege 46", "    MSGACCESS UPLOAD"},
      {"CR in a text", [](_area_r& r) { std::strcpy(r.msginfo, "ab\rc"); }, "msginfo: byte 2 is 0D",
       "    MSGINFO ab?c"},
      {"LF in a text", [](_area_r& r) { std::strcpy(r.msginfo, "ab\nc"); }, "msginfo: byte 2 is 0A",
       "    MSGINFO ab?c"},
      {"LF in the name",
       [](_area_r& r) {
         // areano repeats the name's second and first characters, so it is changed along with the
         // name; otherwise it would be a second problem.
         r.name[1] = '\n';
         r.areano[0] = '\n';
       },
       "name: holds 0A", "AREA X?"},
      {"LF as an override character",
       [](_area_r& r) {
         // The first value, 2, is the privilege written as NORMAL, the third is the character and
         // the fourth the fill byte. The text shows "?" in place of the LF, which would otherwise
         // split the line in two.
         r.fovr[0] = _override_r{2, 0, '\n', 0};
       },
       "fovr entry 1: ch is 0A, which ends a control line", "    FILEOVERRIDE ? NORMAL"},
      {"Ctrl-Z behind a NUL", [](_area_r& r) { std::memcpy(r.filepath, "A\0\x1A", 3); }, "filepath: byte 2 is 1A",
       nullptr},
      {"text that begins with a blank", [](_area_r& r) { std::strcpy(r.msgname, " X"); },
       "msgname: begins with a blank", nullptr},
      {"last byte not NUL", [](_area_r& r) { r.msgmenuname[12] = 'Z'; }, "msgmenuname: its last byte is 5A", nullptr},
      {"unequal attribute words", [](_area_r& r) { r.attrib[3] = 0x20; }, "attrib: its twelve words differ", nullptr},
      {"bits no keyword sets",
       [](_area_r& r) {
         // All the words get the same value, or the report would be that they differ. 0x0022 is
         // 0x0020, which ECHOMAIL sets, plus 0x0002, which has no keyword and is lost in the text.
         for (auto& w : r.attrib) w = 0x0022;
       },
       "attrib: bits 0x0002 are set by no keyword", "    ECHOMAIL"},
      {"lower-case name",
       [](_area_r& r) {
         // The name becomes "Xx" and areano "xX", so the two still agree and the lower-case letter
         // is the only thing wrong.
         r.name[1] = 'x';
         r.areano[0] = 'x';
       },
       "name: holds lower-case letters", nullptr},
      {"bytes behind the name", [](_area_r& r) { r.name[20] = 'Q'; }, "name: bytes behind its NUL (00 00", nullptr},
      {"areano", [](_area_r& r) { r.areano[0] = 'Q'; }, "areano: 51 58 is not", nullptr},
      {"id", [](_area_r& r) { r.id[0] = 'B'; }, "id: not \"ADAT\", which the compiler always writes", nullptr},
      {"struct_len", [](_area_r& r) { r.struct_len = 1000; }, "struct_len: 1000, not 1120", nullptr},
      {"fill byte", [](_area_r& r) { r.fill15 = 7; }, "fill15: not 0; no line writes it", nullptr},
      {"override without a character, name with a blank",
       [](_area_r& r) {
         r.movr[0] = _override_r{13, 0, 0, 0};
       },
       "movr entry 1: ch 0 needs a value with no blank", nullptr},
      {"lower-case override character",
       [](_area_r& r) {
         // The closest text has an upper-case U, so compiling it would not give this record back.
         r.fovr[0] = _override_r{2, 0, 'u', 0};
       },
       "fovr entry 1: ch \"u\" is lower case", "    FILEOVERRIDE U NORMAL"},
      {"override fill",
       [](_area_r& r) {
         // Messages count override entries from 1, so index 1 is reported as entry 2.
         r.fovr[1] = _override_r{2, 0, 'U', 9};
       },
       "fovr entry 2: fill is 9", nullptr},
      {"message type 3", [](_area_r& r) { r.msgtype = 3; }, "msgtype: 3; a TYPE line gives only 1 or 2",
       "    TYPE Squish"},
  };
  ScratchDir dir;
  WriteFile(dir / "x.ctl", Ctl({"AREA XY", "END AREA"}));
  ASSERT_EQ(CompileInProcess({"x.ctl", "x"}, dir.path()).status, 0);
  NativeFiles disk;
  dump::Pair clean;
  ASSERT_FALSE(dump::LoadPair(disk, dir / "x", true, true, clean).has_value());
  std::vector<std::string> none;
  dump::AreaBlock(clean.records[0], none);
  // The record as compiled must raise no problem. Only then can the problems below be put down to
  // the change made in each case.
  ASSERT_TRUE(none.empty()) << Joined(none);

  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.what);
    // Works on a copy, so that every case starts from the unchanged record.
    _area_r rec = clean.records[0];
    c.apply(rec);
    std::vector<std::string> problems;
    const std::vector<std::string> lines = dump::AreaBlock(rec, problems);
    ASSERT_FALSE(problems.empty());
    // rfind with position 0 matches at the very start or not at all, which makes this a test for a
    // prefix.
    EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << Joined(problems);
    if (c.line != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << Joined(lines);
    }
  }
}

// What the AREA line cannot carry comes first, then the bytes of the
// record that no line writes, in the order of the layout.
TEST(DumpCtl, NamesTheRecordsFaultsInOrder) {
  ScratchDir dir;
  WriteFile(dir / "x.ctl", Ctl({"AREA XY", "END AREA"}));
  ASSERT_EQ(CompileInProcess({"x.ctl", "x"}, dir.path()).status, 0);
  NativeFiles disk;
  dump::Pair pair;
  ASSERT_FALSE(dump::LoadPair(disk, dir / "x", true, true, pair).has_value());
  // Several fields are damaged at once, so that the order of the messages shows.
  _area_r rec = pair.records[0];
  // areano is left alone and still holds 59 58, "YX". The name is now "Xy", so this one change
  // brings both the name line and the areano line.
  rec.name[1] = 'y';
  rec.id[3] = 'A';
  rec.struct_len = 0;
  rec.fill0 = 1;
  rec.fill2 = 2;
  std::vector<std::string> problems;
  dump::AreaBlock(rec, problems);
  // The whole text is compared, so a problem too many fails the test just as a wrong order does.
  EXPECT_EQ(Joined(problems),
            "name: holds lower-case letters; area names are upper-cased (written as they stand)\n"
            "areano: 59 58 is not the name's second and first characters, which the compiler always puts there\n"
            "id: not \"ADAT\", which the compiler always writes\n"
            "struct_len: 0, not 1120\n"
            "fill0: not 0; no line writes it\n"
            "fill2: not 0; no line writes it\n");
}

TEST(DumpCtl, ExitsOneAndNamesTheAreaAndField) {
  ScratchDir dir;
  // ONE comes out as record 0, which lets the patch below use the field's offset within a record
  // as its offset in the file.
  WriteFile(dir / "x.ctl", Ctl({"AREA ONE", "MSGACCESS Sysop", "END AREA", "AREA TWO", "END AREA"}));
  ASSERT_EQ(CompileInProcess({"x.ctl", "x"}, dir.path()).status, 0);
  std::string dat = ReadFile(dir / "x.dat");
  // The 9 has to be patched into the file because no value in a control file gives it.
  Put16(dat, 392, 9);  // record 0, ONE: msgpriv
  WriteFile(dir / "x.dat", dat);
  NativeFiles disk;
  StringSink out, err;
  // Exit status 1 does not mean that no text was written: `out` still receives the closest one,
  // which is compiled below.
  EXPECT_EQ(dump::RunKelvoDump({"--ctl", dir / "x"}, disk, out, err), 1);
  EXPECT_EQ(err.text, dir /
                          "x.dat: record 0: area \"ONE\": msgpriv: privilege 9 comes from no value (no name gives 9 "
                          "or -1, none anything outside -2..45); written as ASSTSYSOP (8)\n");
  // The closest text still compiles, and gives 8.
  WriteFile(dir / "back.ctl", out.text);
  ASSERT_EQ(CompileInProcess({"back.ctl", "back"}, dir.path()).status, 0);
  // The round trip turns 9 into 8, the number that the message announced for ASSTSYSOP.
  EXPECT_EQ(U16(ReadFile(dir / "back.dat"), 392), 8u);
}

}  // namespace
}  // namespace kelvo::test
