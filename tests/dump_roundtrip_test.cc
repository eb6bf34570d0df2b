// Compiling the control text kelvo-dump writes for a pair gives the pair
// again, byte for byte: over generated control-file sets that use every
// keyword, merge areas across files, refill overrides with fewer lines,
// leave bytes behind NULs and give the sort equal keys to order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "compiler/keywords.h"
#include "runtime/host.h"
#include "test_util.h"
#include "tools/dump/dump.h"

namespace kelvo::test {
namespace {

using dump::Pair;

// A small generator of control-file sets.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Draws a pool of names first and lets the blocks pick from it, so one area turns up in several
  // blocks and files and has to be merged. The pool is appended to, so a generator is meant for
  // one call: a second would pick from the first call's names too.
  std::vector<std::string> Files() {
    const int files = Pick(1, 3);
    const int areas = Pick(1, 9);
    for (int i = 0; i < areas; ++i) names_.push_back(Name());
    std::vector<std::string> out;
    for (int f = 0; f < files; ++f) {
      std::string text;
      if (Chance(4)) text += Line(Pick(15, 46)) + "\r\n";  // before any AREA: reaches no record
      const int blocks = Pick(1, 6);
      for (int b = 0; b < blocks; ++b) {
        const std::string& name = names_[static_cast<size_t>(Pick(0, static_cast<int>(names_.size()) - 1))];
        text += Indent() + Case("AREA") + " " + (Chance(3) ? Lower(name) : name) + "\r\n";
        const int lines = Pick(0, 14);
        for (int l = 0; l < lines; ++l) text += Indent() + Line(Pick(1, 46)) + "\r\n";
        if (Chance(15)) {  // a full side: the lines past the sixteenth
          const int side = Chance(2) ? kMsgOverride : kFileOverride;
          for (int l = Pick(15, 18); l > 0; --l) text += Line(side) + "\r\n";
        }
        if (Chance(3)) text += "; a comment\r\n\r\n";
        // Now and then a block runs on to the next file or into the next
        // AREA line.
        if (!Chance(12)) text += Indent() + Case("END AREA") + "\r\n";
      }
      // At least one block was written, so the text is not empty, and what was last added ends in
      // CR LF; the two pops take off just that.
      if (Chance(5)) text.pop_back(), text.pop_back();  // no line end after the last line
      out.push_back(text);
    }
    return out;
  }

 private:
  // Both ends are included, which is why picks from a table pass its size less one.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int one_in) { return Pick(1, one_in) == 1; }

  std::string Indent() { return std::string(static_cast<size_t>(Pick(0, 1) * 4), ' '); }

  // Turns about half of the ASCII capitals to lower case, giving mixed case such as "GeNeRAl", and
  // leaves other bytes alone.
  std::string Lower(std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z' && Chance(2)) c = static_cast<char>(c + 32);
    }
    return s;
  }
  std::string Case(std::string_view kw) { return Lower(std::string(kw)); }

  // The names are chosen to collide or nearly so: "GENERAL" and "General" differ in case, "A" and
  // "A " in a trailing blank, "7" and "007" in leading zeros, and "ABCDEFGHIJK" and "abcdefghijX"
  // agree, case aside, in the ten characters a key holds.
  std::string Name() {
    static const char* const kNames[] = {"GENERAL",
                                         "General",
                                         "7",
                                         "007",
                                         "10",
                                         "9Z",
                                         "1234567890",
                                         "#CHAT",
                                         "_SYSOP",
                                         "A",
                                         "A ",
                                         "A  ",
                                         "B2",
                                         "A  B",
                                         "ABCDEFGHIJK",
                                         "abcdefghijX",
                                         "FIDONET.SYSOP",
                                         "X",
                                         "",
                                         "\x8E\x99RGER",
                                         "TAB\tNAME",
                                         "A VERY LONG AREA NAME THAT GOES ON PAST FORTY CHARACTERS"};
    return kNames[Pick(0, static_cast<int>(std::size(kNames)) - 1)];
  }

  // One text in six ignores `max` and may run to 100 characters, so that short fields get values
  // too long for them as well.
  std::string Text(int max) {
    static const std::string kChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 :\\._-/*$\t\x81\xE9";
    const int len = Chance(6) ? Pick(0, 100) : Pick(0, max);
    std::string s;
    for (int i = 0; i < len; ++i) s += kChars[static_cast<size_t>(Pick(0, static_cast<int>(kChars.size()) - 1))];
    return s;
  }

  // Mixes letters and digits that stand for lock bits with some that do not, such as Y, Z, 9 and
  // 0, and with blanks and slashes.
  std::string Lock() {
    static const std::string kLock = "ABCXYZ1289/ aq0";
    std::string s;
    for (int i = Pick(0, 6); i > 0; --i) s += kLock[static_cast<size_t>(Pick(0, static_cast<int>(kLock.size()) - 1))];
    return s;
  }

  // A value that begins with the text of a control keyword has a privilege number too, so keywords
  // are drawn here as well as privilege names. The default case takes two of the five draws.
  std::string Access() {
    std::string v;
    switch (Pick(0, 4)) {
      case 0: v = ""; break;
      case 1: v = "Guest"; break;                          // no name: -2, its letters are locks
      case 2: v = Case(KeywordText(Pick(13, 46))); break;  // 12..45
      default: v = Case(KeywordText(Pick(1, 12))); break;
    }
    if (Chance(2)) v += (Chance(2) ? "/" : "") + Lock();
    return v;
  }

  // Whether the value has a blank decides whether the override gets a character, so both forms are
  // made, with the character in lower case, as a tab, and as the start of a longer word.
  std::string Override() {
    switch (Pick(0, 3)) {
      case 0: return Access();  // no blank (mostly): no character
      case 1: return "x " + Access();
      case 2: return Case("Download") + "  " + Access();
      default: return std::string(1, "Eu\t!"[Pick(0, 3)]) + " " + Access();
    }
  }

  // Besides plain numbers: one too big for 16 bits, a negative one, one with words behind it, and
  // values with no decimal digits at the front.
  std::string Number() {
    static const char* const kNumbers[] = {"0", "30", " 60 ", "65535", "70000", "-5", "$FF", "12 days", "x", ""};
    return kNumbers[Pick(0, static_cast<int>(std::size(kNumbers)) - 1)];
  }

  // Makes one line for keyword number `k`, with a value of the kind that keyword takes and now and
  // then a malformed or empty one.
  std::string Line(int k) {
    std::string kw = Case(KeywordText(k));
    std::string value;
    switch (k) {
      case kArea:
      // Files draws from the whole range of keywords; as comments, these two cannot open or close
      // a block in the middle of its lines.
      case kEndArea: return "; " + kw;
      case kMsgAccess:
      case kFileAccess: value = Access(); break;
      case kMsgOverride:
      case kFileOverride: value = Override(); break;
      case kRenumDays:
      case kRenumMax: value = Number(); break;
      case kType: value = Chance(2) ? "*.MSG" : Chance(2) ? "Squish" : ""; break;
      case kOrigin: value = Chance(3) ? Text(70) : Number() + " " + Text(70); break;
      case kMsgMenuName:
      case kFileMenuName: value = Text(16); break;
      default: value = Text(Chance(2) ? 20 : 85); break;
    }
    // Long stores first, then short ones, leave bytes behind the NUL; the
    // random order of lines gives both orders.
    return kw + std::string(static_cast<size_t>(Pick(0, 2)), ' ') + (value.empty() ? "" : " ") + value;
  }

  std::mt19937 rng_;
  // Filled by Files before the first block picks from it.
  std::vector<std::string> names_;
};

// The status stays -1 until a compile has run, and the two strings stay empty unless it succeeded.
struct Compiled {
  int status = -1;
  std::string dat, ndx;
};

// Writes the texts as `out`0.ctl, `out`1.ctl and so on, and passes `out` last as the name of the
// pair. Different values of `out` keep two compiles in one directory apart.
Compiled Compile(const ScratchDir& dir, const std::vector<std::string>& files, const std::string& out) {
  std::vector<std::string> args;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = out + std::to_string(i) + ".ctl";
    WriteFile(dir / name, files[i]);
    args.push_back(name);
  }
  args.push_back(out);
  Compiled c;
  c.status = CompileInProcess(args, dir.path()).status;
  if (c.status == 0) {
    c.dat = ReadFile(dir / (out + ".dat"));
    c.ndx = ReadFile(dir / (out + ".ndx"));
  }
  return c;
}

// Compiles `files`, decompiles the pair, compiles that, and compares.
void RoundTrip(const std::vector<std::string>& files, const std::string& what) {
  ScratchDir dir;
  const Compiled first = Compile(dir, files, "a");
  ASSERT_EQ(first.status, 0) << what;
  NativeFiles disk;
  Pair pair;
  ASSERT_FALSE(dump::LoadPair(disk, dir / "a", true, true, pair).has_value());
  // A pair fresh from the compiler must have no fault. The message may use front() because it is
  // evaluated just when the list is not empty.
  const std::vector<dump::Fault> faults = dump::Validate(pair);
  ASSERT_TRUE(faults.empty()) << what << "\n" << faults.front().Text();
  const dump::CtlResult ctl = dump::Decompile(pair);
  ASSERT_TRUE(ctl.problems.empty()) << what << "\n" << ctl.problems.front();
  // However many files went in, one text comes out, so areas merged across files are now written
  // whole.
  const Compiled second = Compile(dir, {ctl.text}, "b");
  ASSERT_EQ(second.status, 0) << what;
  ASSERT_EQ(second.ndx, first.ndx) << what << "\n--- control text:\n" << ctl.text;
  ASSERT_EQ(second.dat, first.dat) << what << "\n--- control text:\n" << ctl.text;
}

TEST(DumpRoundTrip, GeneratedControlFilesComeBackByteForByte) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator gen(seed);
    const std::vector<std::string> files = gen.Files();
    std::string what = "seed " + std::to_string(seed);
    // The message carries the full input, so a failing seed can be studied without running the
    // generator again.
    for (size_t i = 0; i < files.size(); ++i) what += "\n--- file " + std::to_string(i) + ":\n" + files[i];
    RoundTrip(files, what);
    // A failed ASSERT leaves RoundTrip but not this loop, so without the check the remaining seeds
    // would still run.
    if (HasFatalFailure()) return;
  }
}

TEST(DumpRoundTrip, ShippedExamples) {
  std::vector<std::string> files;
  for (const char* name : {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl"}) {
    files.push_back(ReadFile(std::string(KELVO_SOURCE_DIR) + "/examples/" + name));
  }
  RoundTrip(files, "examples");
}

TEST(DumpRoundTrip, BytesBehindNulsComeBack) {
  // "short" and its NUL cover bytes 0 to 5 of the longer text before it, so "er value with words"
  // stays behind the NUL. The text must bring such tails back, since whole data files are
  // compared.
  RoundTrip({Ctl({"AREA stale", "MSGINFO a longer value with words", "MSGINFO short", "MSGINFO mid value", "MSGINFO",
                  "ORIGIN 5 origin text that is long", "ORIGIN 7 o", "ECHOMAIL D:\\A\\LONG\\PATH\\", "LOCAL D:\\B",
                  "MSGMENUNAME TWELVE CHARS!", "MSGMENUNAME A", "END AREA"})},
            "stale tails");
}

// Areas whose padded keys are equal ("Q", "Q ", "Q  ") come out of the
// sort in an order that depends on the order they went in; the blocks must
// be written so that the sort puts them back where they were.
TEST(DumpRoundTrip, EqualPaddedKeysKeepTheirPlaces) {
  std::vector<std::string> names = {"Q", "Q ", "Q  ", "Q   ", "P"};
  std::vector<size_t> perm(names.size());
  // next_permutation reaches every order only when it starts from the ascending one; the five
  // names give 120.
  std::iota(perm.begin(), perm.end(), 0);
  bool reordered = false;
  do {
    std::vector<std::string> lines;
    for (size_t i : perm) {
      lines.push_back("AREA " + names[i]);
      // Gives each block content of its own, so two records that changed places would show in the
      // data file.
      lines.push_back("MSGINFO from block " + std::to_string(i));
      lines.push_back("END AREA");
    }
    ScratchDir dir;
    const Compiled c = Compile(dir, {Ctl(lines)}, "a");
    NativeFiles disk;
    Pair pair;
    ASSERT_FALSE(dump::LoadPair(disk, dir / "a", true, true, pair).has_value());
    // Does the sort leave the equal keys in their input order here?
    std::vector<std::string> in_order, out_order;
    for (size_t i : perm) {
      if (names[i][0] == 'Q') in_order.push_back(names[i]);
    }
    for (const auto& r : pair.records) {
      // The name is read up to its NUL, so its trailing blanks are kept and tell the four equal
      // keys apart.
      if (r.name[0] == 'Q') out_order.push_back(r.name);
    }
    reordered = reordered || in_order != out_order;
    std::string order;
    for (size_t i : perm) order += std::to_string(i);
    RoundTrip({Ctl(lines)}, "input order " + order);
    if (HasFatalFailure()) return;
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_TRUE(reordered) << "no input order made the sort move equal keys: the case shows nothing";
}

}  // namespace
}  // namespace kelvo::test
