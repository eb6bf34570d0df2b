// FirstEqual, the table that finds which area had a base or a tag first,
// against its plain version over many lists of keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/first_equal.h"

namespace kelvo::check {
namespace {

std::vector<std::string_view> Views(const std::vector<std::string>& keys) {
  return std::vector<std::string_view>(keys.begin(), keys.end());
}

TEST(FirstEqual, NamesTheFirstOfEachValue) {
  const std::vector<std::string> keys = {"B", "A", "", "B", "AB", "", "A", "B"};
  const std::vector<uint32_t> want = {0, 1, 2, 0, 4, 2, 1, 0};
  EXPECT_EQ(FirstEqual(Views(keys)), want);
  EXPECT_EQ(FirstEqualPlain(Views(keys)), want);
  EXPECT_TRUE(FirstEqual({}).empty());
}

// Lists of every size up to a few thousand, of keys from a few letters (so
// that many are equal, many share long heads, and the table fills and
// probes), with NUL and high bytes among them.
TEST(FirstEqual, AgreesWithThePlainVersion) {
  std::mt19937 random(20270104);
  const std::string letters = std::string("ab\\ /A", 6) + std::string(1, '\0') + "\xE9";
  for (int round = 0; round < 400; ++round) {
    const size_t n = round < 100 ? static_cast<size_t>(round) : random() % 3000;
    const size_t longest = 1 + random() % (round % 3 == 0 ? 3 : 24);
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
      std::string key = round % 5 == 0 ? std::string("D:\\MAX\\MSG\\") : std::string();
      const size_t length = random() % (longest + 1);
      for (size_t j = 0; j < length; ++j) key += letters[random() % letters.size()];
      keys.push_back(key);
    }
    ASSERT_EQ(FirstEqual(Views(keys)), FirstEqualPlain(Views(keys))) << "round " << round;
  }
}

}  // namespace
}  // namespace kelvo::check
