// Storing an empty view that carries no pointer (what a default view is,
// and what the line reader stores to empty its line) must be a plain
// empty store; copying from a null pointer is undefined even for no bytes,
// which the sanitizer build reports.
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/shortstr.h"

namespace kelvo {
namespace {

TEST(ShortStringEmptyView, StoresEmptyFromANullView) {
  ShortString s("text");
  s = std::string_view();
  EXPECT_TRUE(s.Empty());
  const ShortString t{std::string_view()};
  EXPECT_TRUE(t.Empty());
}

}  // namespace
}  // namespace kelvo
