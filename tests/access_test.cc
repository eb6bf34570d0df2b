// Privilege numbers, lock masks and attribute bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "test_util.h"

namespace kelvo {
namespace {

using test::CaseLabel;

struct PrivCase {
  std::string text;
  int16_t priv;
  std::string rest;  // what PrivLevel leaves for the lock letters
};

void PrintTo(const PrivCase& c, std::ostream* os) { *os << CaseLabel(c.text); }

class PrivLevelTest : public ::testing::TestWithParam<PrivCase> {};

TEST_P(PrivLevelTest, GivesTheNumberAndCutsTheName) {
  const PrivCase& c = GetParam();
  ShortString text(c.text);
  EXPECT_EQ(PrivLevel(text), c.priv);
  EXPECT_EQ(text.Str(), c.rest);
}

// Every privilege row: no name gives -1 or 9; SYSOP and HIDDEN sit one
// above the run 0..8.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrivLevelTest,
    ::testing::Values(PrivCase{"Twit", -2, ""}, PrivCase{"Disgrace", 0, ""}, PrivCase{"Limited", 1, ""},
                      PrivCase{"Normal", 2, ""}, PrivCase{"Worthy", 3, ""}, PrivCase{"Privil", 4, ""},
                      PrivCase{"Favored", 5, ""}, PrivCase{"Extra", 6, ""}, PrivCase{"Clerk", 7, ""},
                      PrivCase{"AsstSysop", 8, ""}, PrivCase{"Sysop", 10, ""}, PrivCase{"Hidden", 11, ""},
                      // No keyword at the start: TWIT's number, text left whole.
                      PrivCase{"Guest/A", -2, "Guest/A"}, PrivCase{"12", -2, "12"}, PrivCase{"", -2, ""},
                      PrivCase{" Normal", -2, " Normal"},
                      // A word that begins with a name counts as that name.
                      PrivCase{"Privileged", 4, "eged"}, PrivCase{"NORMAL/AB", 2, "/AB"},
                      PrivCase{"sysop   /x", 10, "/x"}, PrivCase{"hiddenZ", 11, "Z"},
                      // Keywords that are no privilege names give their number less one.
                      PrivCase{"Area", 12, ""}, PrivCase{"End Area", 13, ""}, PrivCase{"Upload x", 45, "x"}));

TEST(PrivLevel, EveryKeywordNumberMapsOntoItsPrivilegeNumber) {
  const int16_t expected_names[13] = {-2, -2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};  // k = 0..12
  for (int k = 0; k <= 12; ++k) EXPECT_EQ(PrivFromKeyword(k), expected_names[k]) << k;
  for (int k = 13; k <= kKeywordCount; ++k) {
    EXPECT_EQ(PrivFromKeyword(k), k - 1) << k;
    ShortString text(KeywordText(k));
    EXPECT_EQ(PrivLevel(text), k - 1) << KeywordText(k);
  }
}

struct LockCase {
  std::string text;
  uint32_t mask;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << CaseLabel(c.text); }

class BitSettingTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(BitSettingTest, AddsTheLockValues) {
  const LockCase& c = GetParam();
  const ShortString text(c.text);
  EXPECT_EQ(static_cast<uint32_t>(BitSetting(text)), c.mask) << "\"" << c.text << "\"";
  EXPECT_EQ(text.Str(), c.text);  // the caller's text is not changed
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BitSettingTest,
    ::testing::Values(LockCase{"AB1", 0x00000301}, LockCase{"ab1", 0x00000301},
                      // Y and Z count as I and J, and values add up: ZZ is K.
                      LockCase{"ZZ", 0x00040000}, LockCase{"YI", 0x00020000}, LockCase{"yz", 0x00030000},
                      // Blanks and slashes are no lock characters.
                      LockCase{"/AB", 0x00000300}, LockCase{"A B", 0x00000300}, LockCase{"/ b", 0x00000200},
                      LockCase{"GUEST/A", 0x1C005100}, LockCase{"EGED", 0x00006800}, LockCase{"12345678", 0x000000FF},
                      LockCase{"ABCDEFGHIJKLMNOPQRSTUVWX12345678", 0xFFFFFFFF},
                      LockCase{"8765432xwvutsrqponmlkjihgfedcba1", 0xFFFFFFFF},
                      // Added, not OR-ed: a repeat carries into the next position,
                      // and the carry out of X leaves the 32 bits.
                      LockCase{"AA", 0x00000200}, LockCase{"XX", 0x00000000}, LockCase{"11", 0x00000002},
                      LockCase{"XXA", 0x00000100}, LockCase{"ABCDEFGHIJKLMNOPQRSTUVWX12345678A", 0x000000FF},
                      // No value: 0, 9, punctuation, bytes above 127, the empty text.
                      LockCase{"0", 0}, LockCase{"9", 0}, LockCase{"", 0}, LockCase{"-.,;*!\t", 0},
                      LockCase{"\xC1\xE1\xFF", 0}, LockCase{"[`{@", 0}));

// All 34 lock characters: digits 1-8 are positions 0-7, A-X 8-31, and Y
// and Z the extra positions 32 and 33 with the values of I and J.
TEST(BitSetting, EachLockCharacterAloneGivesItsPositionsValue) {
  const struct {
    char c;
    int position;
    uint32_t value;
  } rows[] = {
      {'1', 0, 0x00000001},  {'2', 1, 0x00000002},  {'3', 2, 0x00000004},  {'4', 3, 0x00000008},  {'5', 4, 0x00000010},
      {'6', 5, 0x00000020},  {'7', 6, 0x00000040},  {'8', 7, 0x00000080},  {'A', 8, 0x00000100},  {'B', 9, 0x00000200},
      {'C', 10, 0x00000400}, {'D', 11, 0x00000800}, {'E', 12, 0x00001000}, {'F', 13, 0x00002000}, {'G', 14, 0x00004000},
      {'H', 15, 0x00008000}, {'I', 16, 0x00010000}, {'J', 17, 0x00020000}, {'K', 18, 0x00040000}, {'L', 19, 0x00080000},
      {'M', 20, 0x00100000}, {'N', 21, 0x00200000}, {'O', 22, 0x00400000}, {'P', 23, 0x00800000}, {'Q', 24, 0x01000000},
      {'R', 25, 0x02000000}, {'S', 26, 0x04000000}, {'T', 27, 0x08000000}, {'U', 28, 0x10000000}, {'V', 29, 0x20000000},
      {'W', 30, 0x40000000}, {'X', 31, 0x80000000}, {'Y', 32, 0x00010000}, {'Z', 33, 0x00020000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(static_cast<uint32_t>(BitValue(static_cast<uint8_t>(r.position))), r.value) << r.position;
    EXPECT_EQ(static_cast<uint32_t>(BitSetting(ShortString(std::string(1, r.c)))), r.value) << r.c;
    EXPECT_EQ(uint32_t{1} << LockPosition(r.c), r.value) << r.c;
    if (r.c >= 'A') {
      const char lower = static_cast<char>(r.c + 32);
      EXPECT_EQ(static_cast<uint32_t>(BitSetting(ShortString(std::string(1, lower)))), r.value) << lower;
    }
  }
  EXPECT_EQ(BitValue(31), INT32_MIN);  // X is the Longint -2147483648
  for (const char dead : {'0', '9', '/', ' ', '\t', '\x81'}) EXPECT_EQ(LockPosition(dead), -1) << dead;
}

TEST(Mtype, OrsIntoAllTwelveWordsAndTouchesNothingElse) {
  _area_r rec;
  std::memset(&rec, 0xA5, sizeof rec);
  for (uint16_t& w : rec.attrib) w = 0;
  Mtype(rec, 0x0020);  // ECHOMAIL
  Mtype(rec, 0x1000);  // ALIAS
  for (int k = 0; k < kAttribWords; ++k) EXPECT_EQ(rec.attrib[k], 0x1020) << "word " << k + 1;
  Mtype(rec, 0x0004);  // PRIVATE ONLY
  Mtype(rec, 0x0008);  // PUBLIC ONLY
  Mtype(rec, 0x0020);  // again: no carry, bits only accumulate
  for (int k = 0; k < kAttribWords; ++k) EXPECT_EQ(rec.attrib[k], 0x102C) << "word " << k + 1;

  const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
  for (size_t i = 0; i < sizeof rec; ++i) {
    if (i >= 828 && i < 852) continue;  // attrib
    ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
  }
  // Little-endian words: 0x102C is 2C 10 at 828, 830, ... 850.
  EXPECT_EQ(bytes[828], 0x2C);
  EXPECT_EQ(bytes[829], 0x10);
  EXPECT_EQ(bytes[850], 0x2C);
  EXPECT_EQ(bytes[851], 0x10);
}

TEST(AttributeValue, OnlyTheAttributeKeywordsAddBits) {
  const struct {
    int keyword;
    uint16_t value;
  } rows[] = {
      {kConference, 0x0800},       {kEchomail, 0x0020},       {kMatrix, 0x0001},     {kAlias, 0x1000},
      {kNoRealnameKludge, 0x0200}, {kPrivateOnly, 0x0004},    {kPublicOnly, 0x0008}, {kReadOnly, 0x000C},
      {kUseRealname, 0x0400},      {kHighBitAllowed, 0x0040}, {kAnonymous, 0x0010},
  };
  for (int k = 0; k <= kKeywordCount; ++k) {
    std::optional<uint16_t> expected;
    for (const auto& r : rows) {
      if (r.keyword == k) expected = r.value;
    }
    EXPECT_EQ(AttributeValue(k), expected) << "keyword " << k;
  }
  // LOCAL, PRIVATE AND PUB and PUBLIC AND PRIV add nothing.
  EXPECT_FALSE(AttributeValue(kLocal).has_value());
  EXPECT_FALSE(AttributeValue(kPrivateAndPublic).has_value());
  EXPECT_FALSE(AttributeValue(kPublicAndPrivate).has_value());
  // READ-ONLY has no bit of its own.
  EXPECT_EQ(*AttributeValue(kReadOnly), *AttributeValue(kPrivateOnly) | *AttributeValue(kPublicOnly));
}

}  // namespace
}  // namespace kelvo
