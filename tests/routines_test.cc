// The string helpers and the progress spinner.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "routines/routines.h"
#include "runtime/host.h"

namespace kelvo {
namespace {

TEST(CaseConvert, BothDirections) {
  struct Case {
    std::string in;
    bool upper;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"abc-xyz", true, "ABC-XYZ"}, {"a\xE9z", true, "A\xE9Z"},  // bytes above 127 stay
      {"AbC", false, "abc"},        {"@[`{", true, "@[`{"},      // the neighbours of the letters stay
      {"@[`{", false, "@[`{"},      {"", true, ""},
  };
  for (const auto& c : cases) {
    ShortString s(c.in);
    CaseConvert(s, c.upper);
    EXPECT_EQ(s.Str(), c.want) << c.in;
  }
}

// Upper-casing goes eight bytes at a time: every byte value, at every place
// in the word and in the tail, must come out as UpCase has it.
TEST(CaseConvert, EveryByteAsUpCaseHasIt) {
  for (int length : {7, 8, 9, 16, 100, 255}) {
    for (int shift = 0; shift < 256; shift += 37) {
      std::string in;
      for (int i = 0; i < length; ++i) in += static_cast<char>((i * 7 + shift) & 0xFF);
      std::string want = in;
      for (char& c : want) c = UpCase(c);
      ShortString s(in);
      CaseConvert(s, true);
      EXPECT_EQ(s.Str(), want) << "length " << length << ", shift " << shift;
    }
  }
}

struct PadCase {
  std::string in;
  int width;
  std::string want;
};

TEST(Pright, CutsOrFillsToExactlyTheWidth) {
  const std::vector<PadCase> cases = {
      {"ABC", 5, "ABC  "}, {"ABC", 2, "AB"}, {"ABC", 0, ""},
      {"ABC", 3, "ABC"},   {"", 3, "   "},   {"ABC", 255, "ABC" + std::string(252, ' ')},
  };
  for (const auto& c : cases) {
    ShortString s(c.in);
    Pright(s, c.width, ' ');
    EXPECT_EQ(s.Str(), c.want) << c.in << " to " << c.width;
  }
  ShortString s(std::string("7"));
  Pright(s, 3, '0');
  EXPECT_EQ(s.Str(), "700");
}

TEST(Pleft, FillsOnTheLeftAndNeverShortens) {
  const std::vector<PadCase> cases = {
      {"42", 5, "   42"}, {"AREANAMELONG", 10, "AREANAMELONG"}, {"42", 2, "42"}, {"42", 0, "42"}, {"", 2, "  "},
  };
  for (const auto& c : cases) {
    ShortString s(c.in);
    Pleft(s, c.width, ' ');
    EXPECT_EQ(s.Str(), c.want) << c.in << " to " << c.width;
  }
}

TEST(Fword, TakesTheFirstWordAndLeavesTheDelimiter) {
  struct Case {
    std::string in;
    char delim;
    std::string word, rest;
  };
  const std::vector<Case> cases = {
      {"ONE TWO", ' ', "ONE", " TWO"},
      {"ONE", ' ', "", "ONE"},    // no delimiter
      {" ONE", ' ', "", " ONE"},  // delimiter first
      {"area.dat", '.', "area", ".dat"},
      {"my.area.x", '.', "my", ".area.x"},
      {"", ' ', "", ""},
      {"A\tB C", ' ', "A\tB", " C"},  // a TAB is no delimiter unless asked for
  };
  for (const auto& c : cases) {
    ShortString s(c.in);
    const ShortString word = Fword(s, c.delim);
    EXPECT_EQ(word.Str(), c.word) << c.in;
    EXPECT_EQ(s.Str(), c.rest) << c.in;
  }
}

TEST(Trim, OnlyTheBlankIsABlank) {
  struct Case {
    void (*trim)(ShortString&);
    const char* name;
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {TrimLeading, "leading", "\tX", "\tX"},
      {TrimLeading, "leading", "   X  ", "X  "},
      {TrimLeading, "leading", "   ", ""},
      // Blanks are counted eight at a time: runs around that width.
      {TrimLeading, "leading", std::string(7, ' ') + "X ", "X "},
      {TrimLeading, "leading", std::string(8, ' ') + "X ", "X "},
      {TrimLeading, "leading", std::string(9, ' ') + "X ", "X "},
      {TrimLeading, "leading", std::string(16, ' ') + "\tX", "\tX"},
      {TrimLeading, "leading", std::string(17, ' ') + "X", "X"},
      {TrimLeading, "leading", std::string(8, ' '), ""},
      {TrimLeading, "leading", std::string(255, ' '), ""},
      {TrimLeading, "leading", std::string(10, ' ') + std::string(1, '\0') + "  X", std::string(1, '\0') + "  X"},
      {TrimTrailing, "trailing", "  X   ", "  X"},
      {TrimTrailing, "trailing", "X\t", "X\t"},
      {TrimTrailing, "trailing", "  ", ""},
      {TrimCenter, "center", "  A", " A"},
      {TrimCenter, "center", "A    B  C ", "A B C "},
      {TrimCenter, "center", "A \t B", "A \t B"},
      {TrimCenter, "center", "     ", " "},
      {TrimAll, "all", "  A   B ", "A B"},
      {TrimAll, "all", "      ", ""},
      {TrimAll, "all", " \tA  ", "\tA"},
      {TrimAll, "all", "", ""},
  };
  for (const auto& c : cases) {
    ShortString s(c.in);
    c.trim(s);
    EXPECT_EQ(s.Str(), c.want) << c.name << " '" << c.in << "'";
  }
}

// The view steps the parser takes for override and origin values against
// the ShortString helpers that state the rule: each step alone and the
// override's chain (upper-case, first word, leading blanks), on edge cases
// and on random values of the bytes that matter (blanks, TABs, NULs, the
// letters' neighbours, bytes above 127).  One UpperCopy serves every value,
// as in the parser, so a short value after a long one is checked too.
TEST(ViewSteps, GiveWhatTheShortStringStepsGive) {
  std::vector<std::string> values = {
      "",
      " ",
      "A",
      "a b",
      " lead",
      "word",
      "d normal/w2",
      "D  Normal /W2 ",
      "a\tb c",
      "x\ty",
      std::string(8, ' ') + "x y",
      std::string(255, 'z'),
      std::string(254, ' ') + "q",
      "az AZ @[`{ \xe1\xff",
  };
  std::mt19937 rng(26);
  const std::string alphabet = std::string(" \t\0azAZmM@[`{/\xe1\xfa", 16);
  for (int i = 0; i < 3000; ++i) {
    std::string v(rng() % 256, ' ');
    for (char& c : v) c = alphabet[rng() % alphabet.size()];
    values.push_back(v);
  }
  UpperCopy upper;
  for (const std::string& v : values) {
    // The value lies in a line, which has set bytes behind it.
    std::string line = v + std::string(64, '\x7f');
    const std::string_view value(line.data(), v.size());
    const auto shown = ::testing::PrintToString(v);

    ShortString up(v);
    CaseConvert(up, true);
    std::string_view up_view = upper.Of(value);
    EXPECT_EQ(up_view, up.View()) << shown;

    ShortString fs(v);
    std::string_view fv = value;
    EXPECT_EQ(FwordOf(fv, ' '), Fword(fs, ' ').View()) << shown;
    EXPECT_EQ(fv, fs.View()) << shown;

    ShortString ts(v);
    TrimLeading(ts);
    EXPECT_EQ(TrimLeadingOf(value), ts.View()) << shown;

    // The override's chain, on the upper-cased copy.
    const ShortString word = Fword(up, ' ');
    TrimLeading(up);
    EXPECT_EQ(FwordOf(up_view, ' '), word.View()) << shown;
    EXPECT_EQ(TrimLeadingOf(up_view), up.View()) << shown;
  }
}

TEST(Asc2Str, TextEndsAtTheFirstNulOrFillsTheField) {
  struct Case {
    std::string field;  // exactly the field's bytes
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::string("ABC\0DEFGHI", 10), "ABC"},
      {std::string("ABCDEFGHI\0", 10), "ABCDEFGHI"},
      {std::string("ABCDEFGHIJ", 10), "ABCDEFGHIJ"},
      {std::string("\0BCDEFGHIJ", 10), ""},
      {std::string("", 0), ""},
  };
  for (const auto& c : cases) {
    // The byte after the field is no part of it.
    std::string memory = c.field + "Z";
    EXPECT_EQ(Asc2Str(memory.data(), static_cast<int>(c.field.size())).Str(), c.want);
  }
}

TEST(Str2Asc, StoresTextAndNulAndLeavesTheRest) {
  struct Case {
    std::string text;
    int width;
    std::string want;  // the field's bytes afterwards, '#' where untouched
  };
  const std::vector<Case> cases = {
      {"PATH", 8, std::string("PATH\0###", 8)},
      {"", 4, std::string("\0###", 4)},
      {"ABCDEFGH", 8, std::string("ABCDEFG\0", 8)},
      {"ABCDEFGHIJKL", 8, std::string("ABCDEFG\0", 8)},
      {"A", 1, std::string("\0", 1)},
      {"A", 0, ""},
  };
  for (const auto& c : cases) {
    std::string memory(static_cast<size_t>(c.width) + 4, '#');
    Str2Asc(ShortString(c.text), memory.data(), c.width);
    EXPECT_EQ(memory.substr(0, static_cast<size_t>(c.width)), c.want) << c.text;
    EXPECT_EQ(memory.substr(static_cast<size_t>(c.width)), "####") << c.text << ": wrote past the field";
  }
  // A 100-character string into an 80-byte field: 79 characters and a NUL.
  std::string field(80, '#');
  Str2Asc(ShortString(std::string(100, 'p')), field.data(), 80);
  EXPECT_EQ(field, std::string(79, 'p') + std::string(1, '\0'));
}

class SpinnerTest : public ::testing::Test {
 protected:
  NativeFiles files_;
  StringSink console_, report_;
};

TEST_F(SpinnerTest, NineStepCycleOnATerminal) {
  Runtime rt(files_, console_, report_, true);
  Spinner spinner;
  EXPECT_EQ(spinner.counter(), 0);
  const std::string bars = "|/-\\|/-\\||/-\\|/-\\||";
  const std::vector<int> counters = {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1};
  std::string want;
  for (size_t i = 0; i < bars.size(); ++i) {
    spinner.Flicker(rt);
    want += bars[i];
    want += '\b';
    EXPECT_EQ(spinner.counter(), counters[i]) << "step " << i + 1;
  }
  EXPECT_EQ(console_.text, want);
  EXPECT_EQ(report_.text, "");
}

TEST_F(SpinnerTest, DrawsNothingOffATerminalButStillCounts) {
  Runtime rt(files_, console_, report_, false);
  Spinner spinner;
  for (int i = 0; i < 10; ++i) spinner.Flicker(rt);
  EXPECT_EQ(spinner.counter(), 1);
  EXPECT_EQ(console_.text, "");
}

TEST_F(SpinnerTest, IoCheckEndsTheRunWithTheLatchedCode) {
  for (const bool terminal : {true, false}) {
    StringSink con, rep;
    Runtime rt(files_, con, rep, terminal);
    Spinner spinner;
    spinner.Flicker(rt);
    rt.Latch(103, FileOp::kClose, "a.ctl", "file not open");
    try {
      spinner.Flicker(rt);
      ADD_FAILURE() << "the step after a failure must end the run";
    } catch (const RunHalt& halt) {
      EXPECT_EQ(halt.exit_code, 103);
      EXPECT_TRUE(halt.report);
      EXPECT_EQ(Runtime::Report(halt.exit_code, halt.where), "Runtime error 103 at 0001:01A4.\r\n");
    }
    // The step itself showed nothing: the console is inert.
    EXPECT_EQ(con.text, terminal ? "|\b" : "");
  }
}

TEST_F(SpinnerTest, UserBreakAtAStep) {
  for (const bool terminal : {true, false}) {
    volatile std::sig_atomic_t user_break = 1;
    StringSink con, rep;
    Runtime rt(files_, con, rep, terminal, &user_break);
    Spinner spinner;
    try {
      spinner.Flicker(rt);
      ADD_FAILURE() << "a noted break must end the run at the next step";
    } catch (const RunHalt& halt) {
      EXPECT_EQ(halt.exit_code, 255);
      EXPECT_FALSE(halt.report);
    }
    EXPECT_EQ(con.text, terminal ? "|\b^C\r\n" : "^C\r\n");
  }
}

TEST_F(SpinnerTest, LatchedFailureOutranksAPendingBreak) {
  // The step's write is inert, so the break is not acted on there; the I/O
  // check ends the run with the failure's report.
  for (const bool terminal : {true, false}) {
    volatile std::sig_atomic_t user_break = 1;
    StringSink con, rep;
    Runtime rt(files_, con, rep, terminal, &user_break);
    rt.Latch(101, FileOp::kWrite, "temp$$$.$$$", "No space left on device");
    Spinner spinner;
    try {
      spinner.Flicker(rt);
      ADD_FAILURE();
    } catch (const RunHalt& halt) {
      EXPECT_EQ(halt.exit_code, 101);
      EXPECT_TRUE(halt.report);
    }
    EXPECT_EQ(con.text, "");
  }
}

}  // namespace
}  // namespace kelvo
