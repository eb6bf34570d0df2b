// The names a run gives its temporary outputs, read back: what the writer
// clears after a run and kelvo-dump --check names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "compiler/leftover.h"

namespace kelvo {
namespace {

TEST(Leftover, OutputPlaceSplitsAtTheLastSlash) {
  const struct {
    std::string outname, dir, stem;
  } cases[] = {
      {"area", ".", "area"},  {"bbs/area", "bbs", "area"},
      {"/area", "/", "area"}, {"a/b.v2/area", "a/b.v2", "area"},
      {"bbs/", "bbs", ""},    {"", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputPlace(c.outname), std::make_pair(c.dir, c.stem)) << c.outname;
  }
}

#ifndef _WIN32
// Backslashes and drive letters are a Windows host's; here they are
// characters of a name like any other.
TEST(Leftover, ABackslashOrAColonIsPartOfANameOnAPosixHost) {
  EXPECT_EQ(OutputPlace("bbs\\area"), std::make_pair(std::string("."), std::string("bbs\\area")));
  EXPECT_EQ(OutputPlace("C:area"), std::make_pair(std::string("."), std::string("C:area")));
  EXPECT_EQ(OutputPlace("x/C:area"), std::make_pair(std::string("x"), std::string("C:area")));
  EXPECT_EQ(InPlace("C:", "area"), "C:/area");
}
#endif

TEST(Leftover, NamesOfTheOutputsTemporaryFiles) {
  struct Want {
    int pid;
    bool index, second_name;
  };
  const struct {
    const char* name;
    std::optional<Want> want;
  } cases[] = {
      {"area.dat.tmp123", Want{123, false, false}},
      {"area.ndx.tmp123", Want{123, true, false}},
      {"area.dat.tmp123-2", Want{123, false, false}},  // the name was taken: a serial follows
      {"area.dat.tmp123-old", Want{123, false, true}},
      {"area.dat.tmp123-2-old", Want{123, false, true}},
      {"area.dat.tmp999999999", Want{999999999, false, false}},
      // Not a run's: another stem, another ending, no number, letters, a
      // number too long for a process, an empty serial, the outputs themselves.
      {"other.dat.tmp123", std::nullopt},
      {"area.idx.tmp123", std::nullopt},
      {"area.dat.tmp", std::nullopt},
      {"area.dat.tmp12a", std::nullopt},
      {"area.dat.tmp1234567890", std::nullopt},
      {"area.dat.tmp123-", std::nullopt},
      {"area.dat", std::nullopt},
      {"area.ndx", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LeftoverName> got = ParseLeftover(c.name, "area");
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->pid, c.want->pid);
    EXPECT_EQ(got->index, c.want->index);
    EXPECT_EQ(got->second_name, c.want->second_name);
  }
}

}  // namespace
}  // namespace kelvo
