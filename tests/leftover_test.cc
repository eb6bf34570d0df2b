// The names a run gives its temporary outputs, read back: what the writer
// clears after a run and kelvo-dump --check names.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "compiler/leftover.h"

namespace kelvo {
namespace {

TEST(Leftover, SplitPathSplitsAtTheLastSlash) {
  const struct {
    std::string outname, dir, stem;
  } cases[] = {
      {"area", ".", "area"},  {"bbs/area", "bbs", "area"},
      {"/area", "/", "area"}, {"a/b.v2/area", "a/b.v2", "area"},
      {"bbs/", "bbs", ""},    {"", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitPath(c.outname), std::make_pair(c.dir, c.stem)) << c.outname;
  }
}

#ifndef _WIN32
// Backslashes and drive letters are a Windows host's; here they are
// characters of a name like any other.
TEST(Leftover, ABackslashOrAColonIsPartOfANameOnAPosixHost) {
  EXPECT_EQ(SplitPath("bbs\\area"), std::make_pair(std::string("."), std::string("bbs\\area")));
  EXPECT_EQ(SplitPath("C:area"), std::make_pair(std::string("."), std::string("C:area")));
  EXPECT_EQ(SplitPath("x/C:area"), std::make_pair(std::string("x"), std::string("C:area")));
  EXPECT_EQ(JoinPath("C:", "area"), "C:/area");
  EXPECT_FALSE(IsAbsolute("\\area"));
  EXPECT_FALSE(IsAbsolute("C:\\area"));
  EXPECT_TRUE(IsAbsolute("/area"));
}
#endif

// One symbolic link, `name`, whose text is `text`, to a file.
class OneLink : public HostFiles {
 public:
  OneLink(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}
  int Open(const std::string&, OpenMode) override { return -ENOSYS; }
  long Read(int, void*, size_t) override { return -ENOSYS; }
  long Write(int, const void*, size_t) override { return -ENOSYS; }
  int64_t Seek(int, int64_t) override { return -ENOSYS; }
  int64_t Size(int) override { return -ENOSYS; }
  int Close(int) override { return -ENOSYS; }
  int Remove(const std::string&) override { return -ENOSYS; }
  int Rename(const std::string&, const std::string&) override { return -ENOSYS; }
  int Stat(const std::string& path, bool follow, FileInfo& info) override {
    info.kind = path == name_ && !follow ? FileInfo::Kind::kLink : FileInfo::Kind::kRegular;
    return 0;
  }
  int ReadLink(const std::string& path, std::string& target) override {
    if (path != name_) return -EINVAL;
    target = text_;
    return 0;
  }

 private:
  std::string name_, text_;
};

// A link's text from the root, or from a drive, is followed as it stands;
// any other is read in the link's own directory.  On a Windows host a
// backslash starts from the root too; on a POSIX host it is part of a name.
TEST(Leftover, ALinkIsFollowedFromTheRootOnlyWhereItsTextStartsThere) {
  const std::string sub = JoinPath("sub", "out.dat");
  const bool windows = kPathSeparator == '\\';
  const struct {
    std::string text, want;
  } cases[] = {
      {"/boards/area.dat", "/boards/area.dat"},
      {"boards/area.dat", JoinPath("sub", "boards/area.dat")},
      {"\\boards\\area.dat", windows ? "\\boards\\area.dat" : JoinPath("sub", "\\boards\\area.dat")},
      {"C:\\boards\\area.dat", windows ? "C:\\boards\\area.dat" : JoinPath("sub", "C:\\boards\\area.dat")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OneLink files(sub, c.text);
    const OutputTarget got = FollowOutput(files, sub);
    EXPECT_EQ(got.path, c.want);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.unfollowed, "");
  }
}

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
