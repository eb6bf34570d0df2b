// The keyword table and the classification of a line by it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/keyword_match.h"
#include "compiler/keywords.h"
#include "test_util.h"

namespace kelvo {
namespace {

using test::CaseLabel;

// The table as the control-file language defines it; the numbers are what
// records, tools and privilege numbers depend on, so the order is pinned.
constexpr const char* kExpectedTable[] = {
    "TWIT",
    "DISGRACE",
    "LIMITED",
    "NORMAL",
    "WORTHY",
    "PRIVIL",
    "FAVORED",
    "EXTRA",
    "CLERK",
    "ASSTSYSOP",
    "SYSOP",
    "HIDDEN",
    "AREA",
    "END AREA",
    "CONFERENCE",
    "ECHOMAIL",
    "LOCAL",
    "MATRIX",
    "MSGACCESS",
    "MSGBARRICADE",
    "MSGINFO",
    "MSGMENUNAME",
    "MSGNAME",
    "MSGOVERRIDE",
    "ORIGIN",
    "RENUM DAYS",
    "RENUM MAX",
    "TYPE",
    "ALIAS",
    "NO REALNAME KLU",
    "PRIVATE AND PUB",
    "PRIVATE ONLY",
    "PUBLIC AND PRIV",
    "PUBLIC ONLY",
    "READ-ONLY",
    "USE REALNAME",
    "HIGH BIT ALLOWE",
    "ANONYMOUS",
    "DOWNLOAD",
    "FILEACCESS",
    "FILEBARRICADE",
    "FILEINFO",
    "FILELIST",
    "FILEMENUNAME",
    "FILEOVERRIDE",
    "UPLOAD",
};

TEST(KeywordTable, HoldsTheFortySixKeywordsInOrder) {
  ASSERT_EQ(keywords.size(), std::size(kExpectedTable));
  for (int k = 1; k <= kKeywordCount; ++k) EXPECT_EQ(KeywordText(k), kExpectedTable[k - 1]) << "keyword " << k;
  // The enum names the code uses stand on the same numbers.
  EXPECT_EQ(KeywordText(kArea), "AREA");
  EXPECT_EQ(KeywordText(kEndArea), "END AREA");
  EXPECT_EQ(KeywordText(kHidden), "HIDDEN");
  EXPECT_EQ(KeywordText(kType), "TYPE");
  EXPECT_EQ(KeywordText(kAnonymous), "ANONYMOUS");
  EXPECT_EQ(KeywordText(kUpload), "UPLOAD");
}

// Matching by prefix in table order only works because no entry is a
// prefix of another and every entry is already upper case.
TEST(KeywordTable, EntriesAreUpperCaseFitFifteenAndNoneIsAPrefixOfAnother) {
  int full = 0;
  for (int a = 1; a <= kKeywordCount; ++a) {
    const std::string_view ka = KeywordText(a);
    EXPECT_LE(ka.size(), 15u) << ka;
    if (ka.size() == 15) ++full;
    for (char c : ka) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == ' ' || c == '-') << ka;
    EXPECT_EQ(ka.find("  "), std::string_view::npos) << ka;
    for (int b = 1; b <= kKeywordCount; ++b) {
      if (a == b) continue;
      EXPECT_FALSE(KeywordText(b).starts_with(ka)) << ka << " is a prefix of " << KeywordText(b);
    }
  }
  EXPECT_EQ(full, 4);  // NO REALNAME KLU, PRIVATE AND PUB, PUBLIC AND PRIV, HIGH BIT ALLOWE
}

// The rule read plainly, the oracle for the fast matcher: the entries in
// table order, each compared with the line's head letter by letter (a to z
// in either case); the first that matches wins, and it and the blanks after
// it are cut from the line.
int PlainCheckKeyword(std::string& line) {
  for (int k = 1; k <= kKeywordCount; ++k) {
    const std::string_view entry = KeywordText(k);
    if (line.size() < entry.size()) continue;
    bool same = true;
    for (size_t i = 0; i < entry.size() && same; ++i) same = UpCase(line[i]) == entry[i];
    if (!same) continue;
    size_t cut = entry.size();
    while (cut < line.size() && line[cut] == ' ') ++cut;
    line.erase(0, cut);
    return k;
  }
  return kNoKeyword;
}

struct CheckCase {
  std::string line;
  int keyword;
  std::string rest;  // `line` after the call
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << CaseLabel(c.line); }

class CheckKeywordTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckKeywordTest, ClassifiesAndCutsTheKeyword) {
  const CheckCase& c = GetParam();
  ShortString line(c.line);
  EXPECT_EQ(CheckKeyword(line), c.keyword);
  EXPECT_EQ(line.Str(), c.rest);
  // The table scan reads the case the same way.
  std::string plain = c.line;
  EXPECT_EQ(PlainCheckKeyword(plain), c.keyword);
  EXPECT_EQ(plain, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckKeywordTest,
    ::testing::Values(
        // Case of the keyword does not matter; the value keeps its own.
        CheckCase{"AREA echo", 13, "echo"}, CheckCase{"area Echo", 13, "Echo"}, CheckCase{"ArEa eCHO", 13, "eCHO"},
        CheckCase{"msginfo   Mixed Case Text  ", 21, "Mixed Case Text  "},
        // A pure prefix test: letters glued to a keyword start the value.
        CheckCase{"AREAFOO bar", 13, "FOO bar"}, CheckCase{"Areas", 13, "s"}, CheckCase{"LOCALX", 17, "X"},
        CheckCase{"Types", 28, "s"}, CheckCase{"Extraordinary", 8, "ordinary"}, CheckCase{"Privileged", 6, "eged"},
        CheckCase{"RENUM MAXIMUM 5", 27, "IMUM 5"},
        // The cut entries match their completed words; the tail is the value.
        CheckCase{"No Realname Kludge", 30, "dge"}, CheckCase{"High Bit Allowed", 37, "d"},
        CheckCase{"Private and Public", 31, "lic"}, CheckCase{"PUBLIC AND PRIVATE", 33, "ATE"},
        CheckCase{"Public Only", 34, ""}, CheckCase{"read-only", 35, ""},
        // Two blanks or a tab inside a multi-word keyword match nothing.
        CheckCase{"END  AREA", 0, "END  AREA"}, CheckCase{"End\tArea", 0, "End\tArea"},
        CheckCase{"Renum  Days 5", 0, "Renum  Days 5"},
        // No blanks are skipped in front: a blank, a tab or nothing gives 0.
        CheckCase{" AREA x", 0, " AREA x"}, CheckCase{"\tAREA x", 0, "\tAREA x"}, CheckCase{"", 0, ""},
        // Too short to be the keyword.
        CheckCase{"ARE", 0, "ARE"}, CheckCase{"End Are", 0, "End Are"},
        // Exactly a keyword; trailing blanks after it are leading blanks of
        // the value and go too.
        CheckCase{"AREA", 13, ""}, CheckCase{"end area", 14, ""}, CheckCase{"AREA   ", 13, ""},
        // Only blanks go after the keyword: a tab stays, as do trailing blanks.
        CheckCase{"MsgName\tTabbed", 23, "\tTabbed"}, CheckCase{"MsgName  \t x ", 23, "\t x "},
        CheckCase{"End Area whatever", 14, "whatever"},
        // Privilege names at the start of an access value.
        CheckCase{"Sysop/AB", 11, "/AB"}, CheckCase{"sYSOP", 11, ""}, CheckCase{"twit  /C", 1, "/C"},
        CheckCase{"Guest/A", 0, "Guest/A"}, CheckCase{"1Normal", 0, "1Normal"},
        // Only a to z are upper-cased: an accented byte is no letter.
        CheckCase{"\xE1rea x", 0, "\xE1rea x"}, CheckCase{"; Area x", 0, "; Area x"},
        CheckCase{"ar\xE5"
                  "a x",
                  0,
                  "ar\xE5"
                  "a x"},
        CheckCase{"MsgInf\xCF x", 0, "MsgInf\xCF x"}, CheckCase{"@rea x", 0, "@rea x"},
        CheckCase{"`rea x", 0, "`rea x"}, CheckCase{"[rea", 0, "[rea"},
        // A NUL ends nothing: it is a byte like any other.
        CheckCase{std::string("AREA\0x", 6), 13, std::string("\0x", 2)},
        CheckCase{std::string("ARE\0A", 5), 0, std::string("ARE\0A", 5)}));

TEST(CheckKeyword, EveryEntryAsWrittenInAnyCaseGivesItsNumber) {
  for (int k = 1; k <= kKeywordCount; ++k) {
    std::string lower(KeywordText(k));
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (const std::string& text : {std::string(KeywordText(k)), lower}) {
      ShortString line(text + "  Value x");
      EXPECT_EQ(CheckKeyword(line), k) << text;
      EXPECT_EQ(line.Str(), "Value x") << text;
      // The keyword alone, and one character short of it.
      ShortString alone(text);
      EXPECT_EQ(CheckKeyword(alone), k) << text;
      EXPECT_EQ(alone.Str(), "") << text;
      ShortString cut(text.substr(0, text.size() - 1));
      EXPECT_EQ(CheckKeyword(cut), kNoKeyword) << text;
    }
  }
}

// A keyword matches only where every byte is its own (a letter in either
// case): any other byte at any place, NUL and bytes above 127 among them,
// makes the line something else.
TEST(CheckKeyword, AnyOtherByteAtAnyPlaceBreaksTheMatch) {
  for (int k = 1; k <= kKeywordCount; ++k) {
    const std::string text(KeywordText(k));
    for (size_t at = 0; at < text.size(); ++at) {
      for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool same = c == text[at] || (text[at] >= 'A' && text[at] <= 'Z' && c == text[at] + 32);
        if (same) continue;
        std::string changed = text + " value";
        changed[at] = c;
        ShortString line(changed);
        EXPECT_NE(CheckKeyword(line), k) << text << " with byte " << b << " at " << at;
      }
    }
  }
}

TEST(CheckKeyword, LooksAtTheFull255CharacterLine) {
  ShortString line(std::string("MSGINFO ") + std::string(247, 'v'));
  ASSERT_EQ(line.Length(), 255);
  EXPECT_EQ(CheckKeyword(line), kMsgInfo);
  EXPECT_EQ(line.Str(), std::string(247, 'v'));
}

// Texts made to come close to keywords: entries in mixed case, with a byte
// changed (to a neighbour of a letter across the case bit, a blank, a tab,
// NUL, a byte above 127) or put in, cut short, with blanks and text after
// them, and plain noise.  The fast matcher must find what the table scan
// finds, through CheckKeyword and on a line whose bytes behind its end hold
// anything at all: noise, or the very bytes a cut took off.
TEST(MatchKeyword, AgreesWithTheTableScanOnRandomTexts) {
  std::mt19937 rng(20261217);
  auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::string near = std::string("@[`{ -\t") + '\0' + "\xC1\xE1\x80";
  auto some_byte = [&]() -> char {
    switch (below(3)) {
      case 0: return near[below(near.size())];
      case 1: return static_cast<char>('A' + below(26) + (below(2) != 0 ? 32 : 0));
      default: return static_cast<char>(below(256));
    }
  };
  // Room for a text of 255 bytes and the head the matcher reads behind it.
  std::vector<char> buffer(ShortString::kLimit + kKeywordHead);
  int matched = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    std::string taken;  // what a cut took off the end of the text
    if (below(8) != 0) {
      text = KeywordText(static_cast<int>(below(kKeywordCount)) + 1);
      for (char& c : text)
        if (c >= 'A' && c <= 'Z' && below(2) != 0) c = static_cast<char>(c + 32);
      if (below(4) == 0) text[below(text.size())] = some_byte();
      if (below(8) == 0) text.insert(text.begin() + static_cast<std::ptrdiff_t>(below(text.size() + 1)), some_byte());
      if (below(4) == 0) {
        const size_t keep = below(text.size() + 1);
        taken = text.substr(keep);
        text.resize(keep);
      } else {
        text.append(below(4), ' ');
      }
    }
    if (taken.empty()) {
      for (size_t n = below(below(4) == 0 ? 250 : 12); n > 0; --n) text += some_byte();
      if (text.size() > ShortString::kLimit) text.resize(ShortString::kLimit);
    }

    std::string plain = text;
    const int want = PlainCheckKeyword(plain);
    matched += want != kNoKeyword ? 1 : 0;

    ShortString line(text);
    ASSERT_EQ(CheckKeyword(line), want) << CaseLabel(text);
    ASSERT_EQ(line.Str(), plain) << CaseLabel(text);

    for (char& b : buffer) b = static_cast<char>(below(256));
    std::copy(text.begin(), text.end(), buffer.begin());
    std::copy(taken.begin(), taken.end(), buffer.begin() + static_cast<std::ptrdiff_t>(text.size()));
    std::string_view view(buffer.data(), text.size());
    ASSERT_EQ(MatchKeyword(view), want) << CaseLabel(text) << " with " << CaseLabel(taken) << " behind it";
    ASSERT_EQ(view, plain) << CaseLabel(text);
  }
  // The texts came close enough for both answers to be common.
  EXPECT_GT(matched, 20000) << matched;
  EXPECT_LT(matched, 80000) << matched;
}

}  // namespace
}  // namespace kelvo
