// Short strings: storing, the string operations at their edges, and number
// from text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/shortstr.h"

namespace kelvo {
namespace {

std::string S(const ShortString& s) { return s.Str(); }

TEST(ShortStringStore, CutsToTheVariablesMaximum) {
  ShortString twelve(12);
  twelve = std::string(20, 'x');
  EXPECT_EQ(S(twelve), std::string(12, 'x'));

  // Storing one variable into another keeps the target's own maximum.
  const ShortString long_one(std::string("ABCDEFGHIJKLMNOPQRST"));
  ShortString five(5);
  five = long_one;
  EXPECT_EQ(S(five), "ABCDE");
  EXPECT_EQ(five.Max(), 5);

  // A copy is a new variable with the value and maximum of the original.
  const ShortString copy(five);
  EXPECT_EQ(S(copy), "ABCDE");
  EXPECT_EQ(copy.Max(), 5);

  // Nothing past 255 characters is ever held, whatever the maximum asked.
  const ShortString big(std::string(300, 'y'), 999);
  EXPECT_EQ(big.Length(), 255);
  // NUL is an ordinary character.
  const ShortString nul(std::string("A\0B", 3));
  EXPECT_EQ(nul.Length(), 3);
}

TEST(ShortStringConcat, CapsAt255DroppingTheSurplusOfTheSecond) {
  const std::string a(200, 'a'), b = std::string(55, 'b') + std::string(145, 'c');
  const ShortString joined = Concat(ShortString(a), ShortString(b));
  EXPECT_EQ(joined.Length(), 255);
  EXPECT_EQ(S(joined), a + std::string(55, 'b'));
  EXPECT_EQ(S(Concat(ShortString(std::string("AB")), ShortString(std::string("CD")))), "ABCD");
  EXPECT_EQ(S(Concat(ShortString(), ShortString())), "");
}

struct CopyCase {
  std::string s;
  int index, count;
  std::string want;
};

TEST(ShortStringCopy, Edges) {
  const std::vector<CopyCase> cases = {
      {"ABC", 0, 2, "AB"},   // an index below 1 counts as 1, count kept
      {"ABC", -5, 2, "AB"},  //
      {"ABC", 1, 3, "ABC"},  //
      {"ABC", 2, 99, "BC"},  // count past the end stops at the end
      {"ABC", 3, 1, "C"},    //
      {"ABC", 4, 1, ""},     // index past the end
      {"ABC", 2, 0, ""},     // count 0
      {"ABC", 1, -1, ""},    // negative count
      {"", 1, 1, ""},        //
      {"ABC", 2, 2147483647, "BC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(Copy(ShortString(c.s), c.index, c.count)), c.want)
        << "'" << c.s << "' from " << c.index << " count " << c.count;
  }
}

TEST(ShortStringDelete, Edges) {
  const std::vector<CopyCase> cases = {
      {"ABC", 2, 5, "A"},      // count past the end removes to the end
      {"ABC", 4, 1, "ABC"},    // index past the end
      {"ABC", 0, 1, "ABC"},    // index below 1: no change
      {"ABC", 1, 0, "ABC"},    // count 0
      {"ABC", 1, -3, "ABC"},   // negative count
      {"ABC", 1, 1, "BC"},     //
      {"ABC", 2, 1, "AC"},     //
      {"ABC", 3, 1, "AB"},     //
      {"ABC", 1, 3, ""},       //
      {"ABC", 256, 1, "ABC"},  // index above 255
      {"ABC", 1, 100000, ""},  // a huge count counts as 255
  };
  for (const auto& c : cases) {
    ShortString s(c.s);
    Delete(s, c.index, c.count);
    EXPECT_EQ(S(s), c.want) << "'" << c.s << "' at " << c.index << " count " << c.count;
  }
  // A count above 255 counts as 255: a 255-character string from its start.
  ShortString full(std::string(255, 'z'));
  Delete(full, 1, 1000);
  EXPECT_EQ(full.Length(), 0);
}

struct InsertCase {
  std::string t, s;
  int max, index;
  std::string want;
};

TEST(ShortStringInsert, Edges) {
  const std::vector<InsertCase> cases = {
      {"X", "ABC", 255, 9, "ABCX"},                                // an index past the end appends
      {"X", "ABC", 255, 4, "ABCX"},                                //
      {"X", "ABC", 255, 1, "XABC"},                                //
      {"X", "ABC", 255, 0, "XABC"},                                // an index below 1 counts as 1
      {"X", "ABC", 255, -7, "XABC"},                               //
      {"XY", "ABC", 255, 2, "AXYBC"}, {"", "ABC", 255, 2, "ABC"},  //
      {"XY", "ABC", 4, 2, "AXYB"},                                 // cut to the variable's maximum
      {"XY", "", 255, 5, "XY"},                                    //
  };
  for (const auto& c : cases) {
    ShortString s(c.s, c.max);
    Insert(ShortString(c.t), s, c.index);
    EXPECT_EQ(S(s), c.want) << "'" << c.t << "' into '" << c.s << "' at " << c.index;
  }
  // The result is cut to 255: the tail of the original string goes first.
  ShortString s(std::string(250, 'a') + "bcdef");
  Insert(ShortString(std::string("XYZ")), s, 2);
  EXPECT_EQ(S(s), "a" + std::string("XYZ") + std::string(249, 'a') + "bc");
}

TEST(ShortStringPos, Edges) {
  struct Case {
    std::string needle, s;
    int want;
  };
  const std::vector<Case> cases = {
      {"", "ABC", 0},      // empty needle
      {"BC", "ABCBC", 2},  // first occurrence
      {"ABCD", "ABC", 0},  // needle longer than the string
      {"X", "ABC", 0},     //
      {"ABC", "ABC", 1},   //
      {"C", "ABC", 3},     //
      {std::string("\0", 1), std::string("A\0B", 3), 2},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pos(ShortString(c.needle), ShortString(c.s)), c.want) << "'" << c.needle << "' in '" << c.s << "'";
  }
}

TEST(ShortStringCompare, BytewiseUnsignedThenByLength) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"ABC", "ABCD", -1},  // a prefix is smaller
      {"ABD", "ABCD", 1},   // the first difference decides, not the length
      {"\xE9", "z", 1},     // bytes above 127 are large
      {"ABC", "ABC", 0},    //
      {"", "", 0},          //
      {"", "A", -1},        //
      {"a", "B", 1},        // no case folding
      {std::string("A\0", 2), "A", 1},
  };
  for (const auto& c : cases) {
    const int got = Compare(ShortString(c.a), ShortString(c.b));
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    const int back = Compare(ShortString(c.b), ShortString(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

TEST(ShortStringUpCase, OnlyAsciiLettersMove) {
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  EXPECT_EQ(UpCase('A'), 'A');
  EXPECT_EQ(UpCase('{'), '{');
  EXPECT_EQ(UpCase('`'), '`');
  EXPECT_EQ(UpCase('\xE9'), '\xE9');
}

TEST(ShortStringField, KeepsEveryByteNulsIncluded) {
  const char field[6] = {'A', 'B', 0, 'C', 0, 0};
  const ShortString s = FieldToString(field, 6);
  EXPECT_EQ(s.Length(), 6);
  EXPECT_EQ(s.Str(), std::string(field, 6));
}

struct ValCase {
  std::string text;
  int32_t value;
  int error_pos;
};

TEST(Val, ValuesAndErrorPositions) {
  const std::vector<ValCase> cases = {
      {" 12", 12, 0},                 // leading blanks are passed over
      {"12 ", 0, 3},                  // a trailing blank is an error at its position
      {"+7", 7, 0},                   //
      {"-7", -7, 0},                  //
      {"-", 0, 2},                    // a sign with nothing after it
      {"+", 0, 2},                    //
      {"$1f", 31, 0},                 // hexadecimal, either case
      {"$1F", 31, 0},                 //
      {"$", 0, 2},                    // '$' with nothing after it
      {"-$", 0, 3},                   //
      {"", 0, 1},                     // nothing at all
      {"   ", 0, 4},                  // blanks only
      {"2147483647", 2147483647, 0},  //
      {"-2147483648", INT32_MIN, 0},  //
      {"2147483648", 0, 11},          // out of range: error past the end
      {"-2147483649", 0, 12},         //
      {"3000000000", 0, 10},          // 2^28 or more before a digit
      {"268435455", 268435455, 0},    //
      {"2684354550", 0, 11},          // under 2^28 before the last digit, then out of range
      {"2684354560", 0, 10},          // exactly 2^28 before the last digit
      {"\t5", 0, 1},                  // a TAB is not a blank
      {"12a", 0, 3},                  //
      {"1 2", 0, 2},                  //
      {"- 5", 0, 2},                  //
      {"0x10", 0, 2},                 // no C-style prefix
      {"-0", 0, 0},                   // zero is never an error
      {"0000000000000000", 0, 0},     //
      {"$FFFFFFFF", -1, 0},           // hexadecimal is taken as 32 bits
      {"$7FFFFFFF", 2147483647, 0},   //
      {"$80000000", INT32_MIN, 0},    //
      {"-$10", -16, 0},               //
      {"$100000000", 0, 10},          // a 1 bit shifted out of the 32 bits
      {"$000000000001", 1, 0},        // leading zeros shift out nothing
      {"$1G", 0, 3},                  //
      {"$ 1", 0, 2},                  //
  };
  for (const auto& c : cases) {
    int pos = -99;
    const int32_t v = Val(ShortString(c.text), pos);
    EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    EXPECT_EQ(pos, c.error_pos) << "'" << c.text << "'";
  }
}

// The text reader empties its line with a default view, whose pointer is
// null; under the undefined-behaviour sanitizer a copy from it fails here.
TEST(ShortStringStore, AnEmptyViewWithNoPointerEmptiesTheString) {
  ShortString s("old text");
  s = std::string_view();
  EXPECT_TRUE(s.Empty());
  const ShortString t{std::string_view()};
  EXPECT_TRUE(t.Empty());
  s = std::string_view("new", 3);
  EXPECT_EQ(s, "new");
}

}  // namespace
}  // namespace kelvo
