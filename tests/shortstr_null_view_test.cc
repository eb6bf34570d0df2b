// Storing an empty view that has no data pointer (what a default view
// holds) must copy nothing; the sanitizer build shows a copy from null.
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/shortstr.h"

namespace kelvo {
namespace {

TEST(ShortStringNullView, StoresAsEmpty) {
  ShortString s("abc");
  s = std::string_view();
  EXPECT_TRUE(s.Empty());
  const ShortString t{std::string_view()};
  EXPECT_EQ(t.Length(), 0);
}

}  // namespace
}  // namespace kelvo
