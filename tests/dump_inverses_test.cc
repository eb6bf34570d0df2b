// The inverse encoders the tools share with the compiler: privilege number
// to keyword, lock mask to letters, attribute bits to keywords, and the
// key the writer puts in the index for an area key.
#include <gtest/gtest.h>

#include <random>

#include "compiler/access.h"
#include "compiler/area_key.h"
#include "compiler/keywords.h"

namespace kelvo {
namespace {

// The range runs past both ends of the reachable numbers, so the gaps at -1 and 9 and the numbers
// from 46 up are checked as well. A number without a keyword must give an empty optional.
TEST(PrivKeyword, EveryReachableNumberComesBackThroughPrivLevel) {
  for (int priv = -40; priv <= 60; ++priv) {
    const auto k = PrivKeyword(priv);
    const bool reachable = priv == -2 || (priv >= 0 && priv <= 8) || (priv >= 10 && priv <= 45);
    ASSERT_EQ(k.has_value(), reachable) << priv;
    if (!k) continue;
    // The tail "/AB" shows that PrivLevel takes the keyword alone off the front of the value and
    // leaves the rest for the next reader.
    ShortString value(std::string(KeywordText(*k)) + "/AB");
    EXPECT_EQ(PrivLevel(value), priv) << KeywordText(*k);
    EXPECT_EQ(value, "/AB");
  }
  EXPECT_EQ(PrivKeyword(-2), kTwit);
  EXPECT_EQ(PrivKeyword(12), kArea);  // a value that begins with "AREA"
  EXPECT_EQ(PrivName(10), "SYSOP");
  EXPECT_EQ(PrivName(11), "HIDDEN");
  // 12 has a keyword but no name, while 9 has neither.
  EXPECT_FALSE(PrivName(12).has_value());
  EXPECT_FALSE(PrivName(9).has_value());
}

TEST(LockLetters, GivesBackEveryMask) {
  std::mt19937 rng(7);
  std::vector<uint32_t> masks = {0, 1, 0x80, 0x100, 0x80000000u, 0xFFFFFFFFu, 0x1C005100};
  for (int i = 0; i < 200; ++i) masks.push_back(rng());
  // BitSetting's result is cast to unsigned so that masks with bit 31 set compare equal.
  for (uint32_t m : masks) EXPECT_EQ(static_cast<uint32_t>(BitSetting(ShortString(LockLetters(m)))), m) << m;
  // Digits 1 to 8 stand for bits 0 to 7 and letters A to X for bits 8 to 31: 0x301 has bits 0, 8
  // and 9, hence "1AB".
  EXPECT_EQ(LockLetters(0x00000301), "1AB");
  EXPECT_EQ(LockLetters(0xFFFFFFFFu), "12345678ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST(AttributeKeywords, CoverTheExpressibleBitsWithTheFewestLines) {
  EXPECT_EQ(ExpressibleAttributes(), 0x1E7D);
  struct Case {
    uint16_t bits;
    std::vector<int> keywords;
  } cases[] = {
      {0x0000, {}},
      {0x000C, {kReadOnly}},
      {0x0004, {kPrivateOnly}},
      {0x0008, {kPublicOnly}},
      {0x1020, {kEchomail, kAlias}},
      {0x0002, {}},  // no keyword sets bit 1
      {0x1E7D,
       {kConference, kEchomail, kMatrix, kAlias, kNoRealnameKludge, kReadOnly, kUseRealname, kHighBitAllowed,
        kAnonymous}},
  };
  // The order of the keywords counts too. 0x000C must give kReadOnly alone, not the two keywords
  // for 0x0004 and 0x0008.
  for (const Case& c : cases) EXPECT_EQ(AttributeKeywords(c.bits), c.keywords) << c.bits;
  // OR-ing the keywords' values must give back the expressible bits and no others; the rest, such
  // as bit 1, drop out.
  for (unsigned bits = 0; bits <= 0xFFFF; bits += 7) {
    uint16_t got = 0;
    for (int k : AttributeKeywords(static_cast<uint16_t>(bits))) got = static_cast<uint16_t>(got | *AttributeValue(k));
    ASSERT_EQ(got, bits & ExpressibleAttributes()) << bits;
  }
}

// A name is padded on the right and a number on the left. The written key loses that padding, has
// a run of inner blanks cut to one, and is filled up with NULs.
TEST(WrittenKey, PadsAlignsAndTrimsAsTheWriterDoes) {
  struct Case {
    std::string key, padded, written;
  } cases[] = {
      {"GENERAL", "GENERAL   ", "GENERAL"},
      {"7", "         7", "7"},
      {"007", "       007", "007"},
      {"1234567890", "1234567890", "1234567890"},
      {"A  B", "A  B      ", "A B"},
      {"A ", "A         ", "A"},
      {"", "          ", ""},
  };
  for (const Case& c : cases) {
    // A key of ten characters fills the array and leaves no NUL at its end.
    char key[kKeySize] = {};
    std::copy(c.key.begin(), c.key.end(), key);
    const AreaKey padded = PaddedKey(key);
    EXPECT_EQ(std::string(padded.data(), kKeySize), c.padded) << c.key;
    const AreaKey written = WrittenKey(key);
    std::string want = c.written;
    want.resize(kKeySize, '\0');
    EXPECT_EQ(std::string(written.data(), kKeySize), want) << c.key;
  }
}

}  // namespace
}  // namespace kelvo
