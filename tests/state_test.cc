// The table that finds an area's index slot by its key: every key added is
// found with its own slot, keys that were never added are not, whatever the
// keys have in common and however full the index is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compiler/dropped.h"
#include "compiler/state.h"

namespace kelvo::test {
namespace {

AreaKey Key(const std::string& text) {
  AreaKey key{};
  std::memcpy(key.data(), text.data(), std::min(text.size(), key.size()));
  return key;
}

TEST(AreaTable, FindsEveryKeyOfAFullIndexAndNoOther) {
  AreaTable table;
  // Keys that differ only in the first bytes, only in the last two, only
  // in the middle, and short keys with NULs after them.
  auto added = [](int i) {
    char text[16];
    switch (i % 4) {
      case 0: std::snprintf(text, sizeof text, "%04dXXXXXX", i); break;
      case 1:
        std::snprintf(text, sizeof text, "ECHOMAIL%02d", i / 4 % 100);
        text[7] = static_cast<char>('A' + i / 400);
        break;
      case 2: std::snprintf(text, sizeof text, "AB%05dCD", i); break;
      default: std::snprintf(text, sizeof text, "%d", i); break;
    }
    return Key(text);
  };
  for (int i = 1; i <= kMaxAreas; ++i) {
    ASSERT_EQ(table.Find(added(i)), 0) << i;
    table.Add(added(i), static_cast<uint16_t>(i));
  }
  for (int i = 1; i <= kMaxAreas; ++i) EXPECT_EQ(table.Find(added(i)), i) << i;
  EXPECT_EQ(table.Find(Key("")), 0);
  EXPECT_EQ(table.Find(Key("NEVER")), 0);
  EXPECT_EQ(table.Find(Key("10001")), 0);
  EXPECT_EQ(table.Find(Key("0004XXXXXY")), 0);
}

// The set of a new index's keys that the old index's keys are looked up in
// finds what the sorted search finds: keys alike but for a byte, repeated
// keys, NUL bytes, none at all.
TEST(KeySet, FindsWhatTheSortedSearchFinds) {
  std::mt19937 random(7);
  for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{63}, size_t{1000}}) {
    std::vector<AreaKey> keys;
    for (size_t i = 0; i < n; ++i) {
      AreaKey k = Key("AREA" + std::to_string(i % 700));  // repeats past 700
      k[static_cast<size_t>(random() % kKeySize)] = static_cast<char>("A\0z"[random() % 3]);
      keys.push_back(k);
    }
    const KeySet set(keys);
    for (size_t i = 0; i < 3 * n + 20; ++i) {
      AreaKey probe = i < keys.size() ? keys[i] : Key("AREA" + std::to_string(random() % 900));
      if (i % 3 == 1) probe[static_cast<size_t>(random() % kKeySize)] ^= 1;
      EXPECT_EQ(set.Has(probe), set.HasPlain(probe)) << n << " " << i;
      if (i < keys.size()) {
        EXPECT_TRUE(set.Has(keys[i]));
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::test
