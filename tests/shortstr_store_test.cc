// Storing into a short string from views the readers hand over.
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/shortstr.h"

namespace kelvo {
namespace {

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
