// The table that finds an area's index slot by its key: every key added is
// found with its own slot, keys that were never added are not, whatever the
// keys have in common and however full the index is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace kelvo::test
