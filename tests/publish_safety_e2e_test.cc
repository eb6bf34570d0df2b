// The built compiler putting a pair in place where the board's files are
// laid out in ways that are easy to get wrong: another user's pair, links
// the run may not or should not follow, places that cannot take a new
// file, leftovers of other runs, extended attributes and special bits,
// rights the board would lose, and a directory the sysop may not write.
// Most cases give files to other users and drop privileges in the child,
// so they need root; each skips with its reason where the host refuses.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

constexpr long kDaemon = 1;      // a user, and its group
constexpr long kStaff = 50;      // a group
constexpr long kSysop = 1234;    // a user with no name and no groups besides its own
constexpr long kNobody = 65534;  // the user nobody, and the group nogroup
const char* const kWorkFile = "temp$$$.$$$";

const std::string kOldCtl = Ctl({"Area Old", "  MsgInfo the pair before", "End Area"});
const std::string kNewCtl =
    Ctl({"Area General", "  Local D:\\MSG\\GEN\\", "End Area", "Area Files", "  Download D:\\FILES\\", "End Area"});

const Pair& OldPair() { return CompiledPair(kOldCtl); }
const Pair& NewPair() { return CompiledPair(kNewCtl); }
Pair PairIn(const std::string& dat, const std::string& ndx) { return {ReadFile(dat), ReadFile(ndx)}; }

bool HasLine(const std::string& err, const std::string& line) {
  const std::vector<std::string> lines = KelvoLines(err);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
bool HasLineStarting(const std::string& err, const std::string& start) {
  for (const std::string& line : KelvoLines(err)) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

std::string UserName(long uid) {
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  return pw ? pw->pw_name : std::to_string(uid);
}
std::string GroupName(long gid) {
  const group* gr = ::getgrgid(static_cast<gid_t>(gid));
  return gr ? gr->gr_name : std::to_string(gid);
}

void Give(const std::string& path, long uid, long gid, unsigned mode) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct Stat {
  unsigned mode = 0;
  long uid = -1, gid = -1;
  ino_t inode = 0;
};
Stat StatOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned>(st.st_mode & 07777), static_cast<long>(st.st_uid), static_cast<long>(st.st_gid),
          st.st_ino};
}

// The board's old pair under `base` in `dir`.
void LayOldPair(const std::string& dir, const std::string& base = "area") {
  WriteFile(dir + "/" + base + ".dat", OldPair().dat);
  WriteFile(dir + "/" + base + ".ndx", OldPair().ndx);
}

// The board's old pair in `dir`, owned by nobody with `mode`, in a
// directory every user may write: the board's pair as another user than
// the run's finds it.
void LayNobodysPair(const std::string& dir, unsigned mode = 0644) {
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  LayOldPair(dir);
  for (const char* name : {"area.dat", "area.ndx"}) Give(dir + "/" + name, kNobody, kNobody, mode);
}

// Runs `kelvo args` as the user `uid` in group `gid` (and `groups`) in `cwd`.
RunResult RunAs(long uid, long gid, const std::vector<std::string>& args, const std::string& cwd,
                std::vector<gid_t> groups = {}, int umask = 022) {
  RunOptions as;
  as.uid = uid;
  as.gid = gid;
  as.groups = std::move(groups);
  as.umask = umask;
  return RunKelvoBinary(args, cwd, as);
}

#define KELVO_NEEDS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users and drop privileges"

// The inode flags of `path` (chattr), or -errno.
long InodeFlags(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  int flags = 0;
  const long r = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : -errno;
  ::close(fd);
  return r;
}
int SetInodeFlags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int r = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : -errno;
  ::close(fd);
  return r;
}

// The file-changing calls of a traced run: "name(first quoted argument)".
std::vector<std::string> TracedCalls(const std::string& trace, const std::string& prefix) {
  std::vector<std::string> calls;
  const std::string text = ReadFile(trace);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // "PID name(args) = result", the number padded with blanks
    const size_t name_at = line.find_first_not_of(' ', line.find(' '));
    if (name_at == std::string::npos) continue;
    if (line.compare(name_at, prefix.size(), prefix) == 0) calls.push_back(line.substr(name_at));
  }
  return calls;
}

// ---------------------------------------------------------------------------
// Another user's pair: the old data file cannot get a second name.

// A sysop who does not own the board's data file may not link it (the
// kernel's protected hard links): the run keeps a copy instead (synced
// only for a rollback) and renames nothing aside, so a reader opening the
// data file in a loop through a few hundred such compiles never finds it
// missing.
TEST(AnotherUsersPair, TheDataFileIsNeverMissingWhenItCannotBeLinked) {
  KELVO_NEEDS_ROOT();
  ScratchDir dir;
  WriteFile(dir / "old.ctl", kOldCtl);
  WriteFile(dir / "new.ctl", kNewCtl);
  ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path()));
  const auto give_back = [&] {
    for (const char* name : {"area.dat", "area.ndx"}) Give(dir / name, kNobody, kNobody, 0644);
  };

  // One run traced: the link is refused and the old file keeps its name.
  if (Exists("/usr/bin/strace")) {
    ScratchDir traces;
    ASSERT_EQ(::chmod(traces.path().c_str(), 0777), 0);
    const std::string trace = traces / "trace";
    RunOptions as;
    as.uid = as.gid = kDaemon;
    const RunResult r = RunKelvoTraced({"-o", trace, "-e", "trace=link,linkat,rename,renameat,renameat2"},
                                       {"new.ctl", "area"}, dir.path(), as);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> links = TracedCalls(trace, "link");
    ASSERT_EQ(links.size(), 1u) << ReadFile(trace);
    if (links[0].find("EPERM") == std::string::npos) {
      GTEST_SKIP() << "the kernel lets another user link the file (fs.protected_hardlinks off?): " << links[0];
    }
    for (const std::string& call : TracedCalls(trace, "rename")) {
      EXPECT_EQ(call.find("\"area.dat\", "), std::string::npos) << "the old data file was renamed aside: " << call;
    }
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    give_back();
  }

  std::atomic<bool> done{false};
  std::atomic<long> opened{0}, missing{0};
  std::thread reader([&] {
    const std::string path = dir / "area.dat";
    while (!done) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        ++opened;
      } else if (errno == ENOENT) {
        ++missing;
      }
    }
  });
  constexpr int kCompiles = 300;
  int failed = 0;
  for (int round = 0; round < kCompiles; ++round) {
    const RunResult r = RunAs(kDaemon, kDaemon, {round % 2 ? "old.ctl" : "new.ctl", "area"}, dir.path());
    if (r.status != 0 && failed++ == 0) {
      ADD_FAILURE() << "round " << round << ": " << r.err << r.out;
    }
    give_back();
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(missing, 0) << "the reader found no data file " << missing << " times in " << kCompiles << " compiles";
  EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), OldPair());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "new.ctl", "old.ctl"}));
}

// A run cut short between its renames on such a pair leaves the old areas
// under the second name alone.  A compile that finds no area must not make
// that the board's only copy of nothing: it writes nothing and says where
// the old areas are, and kelvo-dump --check says the same.
TEST(AnotherUsersPair, NoAreaFoundBesideALeftoverThatHoldsTheOldAreasWritesNothing) {
  ScratchDir dir;
  WriteFile(dir / "empty.ctl", "");
  WriteFile(dir / "area.dat.tmp999999-old", OldPair().dat);
  WriteFile(dir / "area.ndx", NewPair().ndx);  // the index was already the new one's
  const std::vector<std::string> before = dir.List();
  const RunResult r = RunKelvoBinary({"empty.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err << r.out;
  EXPECT_TRUE(HasLine(r.err,
                      "kelvo: no area found, and 'area.dat.tmp999999-old' holds the board's old areas where "
                      "'area.dat' is missing (a run cut short left it), so nothing is written: rename it to "
                      "'area.dat', or remove it first to write an empty pair"))
      << r.err;
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(ReadFile(dir / "area.dat.tmp999999-old"), OldPair().dat);
  EXPECT_EQ(ReadFile(dir / "area.ndx"), NewPair().ndx);

  const RunResult told = RunProgram(KELVO_DUMP_BINARY, {"--check", "area"}, dir.path());
  EXPECT_NE(told.err.find("'area.dat.tmp999999-old' is the second name of the old data file, kept for a rollback by "
                          "a kelvo run into 'area' (process 999999) that was cut short; 'area.dat' is missing, so "
                          "this holds the board's old areas: rename it to 'area.dat'"),
            std::string::npos)
      << told.err << told.out;
}

// ---------------------------------------------------------------------------
// A run killed between its two renames.

// Killed at the index's rename, the second, a run leaves the new data file
// whole under the board's name, the old index, and beside them the old data
// file's second name (a hard link, or for another user's pair the copy)
// and the new index's temporary.  kelvo-dump --check tells the mixed pair
// and names both leftovers; a compile that finds no area keeps all of it
// as it is, and the next compile puts a whole pair in place and removes
// the leftovers.
TEST(KilledBetweenTheRenames, TheStateIsToldKeptAndRepaired) {
  KELVO_NEEDS_ROOT();
  if (!Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  bool protected_links = false;
  try {
    protected_links = ReadFile("/proc/sys/fs/protected_hardlinks").starts_with("1");
  } catch (...) {
  }
  const struct {
    const char* name;
    long runner;  // the pair is nobody's
  } cases[] = {
      {"root, with a second name", 0},
      {"another user, with a copy", kDaemon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "new.ctl", kNewCtl);
    WriteFile(dir / "empty.ctl", "");
    ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path()));
    const ino_t old_inode = StatOf(dir / "area.dat").inode;
    RunOptions as;
    if (c.runner != 0) as.uid = as.gid = c.runner;
    const auto kelvo = [&](const std::vector<std::string>& args) {
      return c.runner != 0 ? RunAs(c.runner, c.runner, args, dir.path()) : RunKelvoBinary(args, dir.path());
    };
    const RunResult killed = RunKelvoTraced({"-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=2"},
                                            {"new.ctl", "area"}, dir.path(), as);
    if (killed.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace: " << killed.err;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err << killed.out;

    // The state it left: the pid is the one in the leftovers' names.
    std::string pid;
    for (const std::string& name : dir.List()) {
      if (name.starts_with("area.ndx.tmp")) pid = name.substr(12);
    }
    ASSERT_FALSE(pid.empty()) << testing::PrintToString(dir.List());
    const std::string second = "area.dat.tmp" + pid + "-old", temp = "area.ndx.tmp" + pid;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", second, "area.ndx", temp, "empty.ctl", "new.ctl"}));
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), (Pair{NewPair().dat, OldPair().ndx}));
    EXPECT_EQ(ReadFile(dir / second), OldPair().dat);
    EXPECT_EQ(ReadFile(dir / temp), NewPair().ndx);
    // The old file itself where it could be linked, else its copy.
    if (c.runner == 0) {
      EXPECT_EQ(StatOf(dir / second).inode, old_inode);
    } else if (protected_links) {
      EXPECT_NE(StatOf(dir / second).inode, old_inode);
    }

    const RunResult told = RunProgram(KELVO_DUMP_BINARY, {"--check", "area"}, dir.path());
    EXPECT_EQ(told.status, 1) << told.out << told.err;
    EXPECT_NE(told.err.find("area.ndx: holds 1 entries, the data file 2 records"), std::string::npos) << told.err;
    const std::string run = "a kelvo run into 'area' (process " + pid +
                            ") that was cut short; the board does not read it, and the next kelvo run into 'area' "
                            "that succeeds removes it";
    EXPECT_NE(told.err.find("'" + second + "' is the second name of the old data file, kept for a rollback by " + run),
              std::string::npos)
        << told.err;
    EXPECT_NE(told.err.find("'" + temp + "' is a temporary index file of " + run), std::string::npos) << told.err;

    // No area found: the pair and the leftovers stay as they are.
    const std::vector<std::string> before = dir.List();
    const RunResult empty = kelvo({"empty.ctl", "area"});
    EXPECT_EQ(empty.status, 1) << empty.err << empty.out;
    EXPECT_TRUE(HasLine(empty.err,
                        "kelvo: no area found, so 'area.dat' and 'area.ndx' are kept as they were (to write an empty "
                        "pair, remove them first)"))
        << empty.err;
    EXPECT_EQ(dir.List(), before);
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), (Pair{NewPair().dat, OldPair().ndx}));
    EXPECT_EQ(ReadFile(dir / second), OldPair().dat);

    // The compile again: a whole pair, and the leftovers gone.
    const RunResult again = kelvo({"new.ctl", "area"});
    EXPECT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "empty.ctl", "new.ctl"}));
    const RunResult sound = RunProgram(KELVO_DUMP_BINARY, {"--check", "area"}, dir.path());
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.err, "");
  }
}

// ---------------------------------------------------------------------------
// Output names that are links.

// Links into a directory the sysop may not search cannot be followed: the
// run ends before anything is written, with or without areas to write.
TEST(OutputLinks, ALinkThatCannotBeFollowedEndsTheRunBeforeWriting) {
  KELVO_NEEDS_ROOT();
  for (const auto& [label, ctl] :
       {std::pair<const char*, std::string>{"areas to write", kNewCtl}, {"an empty control file", ""}}) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    fs::create_directory(dir / "priv");
    LayOldPair(dir / "priv");
    ASSERT_EQ(::chmod((dir / "priv").c_str(), 0700), 0);
    for (const char* name : {"area.dat", "area.ndx"}) fs::create_symlink(std::string("priv/") + name, dir / name);
    WriteFile(dir / "in.ctl", ctl);
    const RunResult r = RunAs(kNobody, kNobody, {"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 5) << r.err << r.out;
    EXPECT_TRUE(r.out.starts_with("Runtime error 005")) << r.out;
    EXPECT_TRUE(HasLine(r.err, "kelvo: cannot follow 'area.dat': Permission denied")) << r.err;
    EXPECT_EQ(r.err.find("Writing output files"), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl", "priv"}));
    for (const char* name : {"area.dat", "area.ndx"}) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(PairIn(dir / "priv/area.dat", dir / "priv/area.ndx"), OldPair());
    EXPECT_FALSE(Exists(dir / kWorkFile));
  }
}

// A chain of links the host follows (40) is followed to the file at its
// end; one link more, or a link to what is not a file, is replaced itself
// and said so.
TEST(OutputLinks, AChainOfFortyIsFollowedAndWhatIsNotFollowedIsTold) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> lay;  // makes area.dat a link
    const char* notice;                          // "" where the link is followed
  };
  const auto chain = [](int links) {
    return [links](const ScratchDir& dir) {
      // area.dat -> c1 -> ... -> c(links-1) -> end.dat
      for (int k = 0; k < links; ++k) {
        const std::string from = k == 0 ? "area.dat" : "c" + std::to_string(k);
        const std::string to = k == links - 1 ? "end.dat" : "c" + std::to_string(k + 1);
        fs::create_symlink(to, dir / from);
      }
      WriteFile(dir / "end.dat", OldPair().dat);
    };
  };
  const Case cases[] = {
      {"a chain of 40 links", chain(40), ""},
      {"a chain of 41 links", chain(41), "a loop of links"},
      {"a link to itself", [](const ScratchDir& dir) { fs::create_symlink("area.dat", dir / "area.dat"); },
       "a loop of links"},
      {"a link to a directory",
       [](const ScratchDir& dir) {
         fs::create_directory(dir / "sub");
         fs::create_symlink("sub", dir / "area.dat");
       },
       "a link to a directory"},
      {"a link to a device", [](const ScratchDir& dir) { fs::create_symlink("/dev/null", dir / "area.dat"); },
       "a link to a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.lay(dir);
    WriteFile(dir / "area.ndx", OldPair().ndx);
    WriteFile(dir / "in.ctl", kNewCtl);
    const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(ReadFile(dir / "area.ndx"), NewPair().ndx);
    const std::string notice = std::string("kelvo: 'area.dat' is ") + c.notice +
                               ", which is not followed: the new file took the link's own place";
    if (*c.notice == '\0') {
      EXPECT_TRUE(fs::is_symlink(dir / "area.dat"));
      EXPECT_EQ(ReadFile(dir / "end.dat"), NewPair().dat);
      EXPECT_FALSE(HasLineStarting(r.err, "kelvo: 'area.dat' is ")) << r.err;
    } else {
      EXPECT_FALSE(fs::is_symlink(dir / "area.dat"));
      EXPECT_EQ(ReadFile(dir / "area.dat"), NewPair().dat);
      EXPECT_TRUE(HasLine(r.err, notice)) << r.err;
      if (Exists(dir / "end.dat")) {
        EXPECT_EQ(ReadFile(dir / "end.dat"), OldPair().dat);
      }
    }
  }
}

// Two outputs that lead to one file would leave the index where the data
// file was: refused before anything is written.
TEST(OutputLinks, TwoOutputsThatLeadToOneFileAreRefused) {
  // Each case lays the data file's link (none: a plain file holding the old
  // data) and the index's; `real/` and `alias -> real` are there in all.
  const struct {
    const char* name;
    const char* dat_link;  // nullptr: area.dat is a plain file
    bool old_in_real;      // real/area.dat holds the old data
    const char* ndx_link;
    bool ndx_from_root;  // the index's link is absolute
    const char* leads_to;
  } cases[] = {
      {"the index a link to the data file", nullptr, false, "area.dat", false, "area.dat"},
      {"both links to real/area.dat", "real/area.dat", true, "real/area.dat", false, "real/area.dat"},
      {"both links to a missing real/area.dat", "real/area.dat", false, "real/area.dat", false, "real/area.dat"},
      // The file not there yet, its name spelled two ways: told by the
      // directory, not by the text of the links.
      {"a missing file, the index's link through ./real", "real/area.dat", false, "./real/area.dat", false,
       "real/area.dat"},
      {"a missing file, the index's link through real//", "real/area.dat", false, "real//area.dat", false,
       "real/area.dat"},
      {"a missing file, the index's link from the root", "real/area.dat", false, "real/area.dat", true,
       "real/area.dat"},
      {"a missing file, the data file's link through a linked directory", "alias/area.dat", false, "real/area.dat",
       false, "alias/area.dat"},
  };
  const auto lay = [](const ScratchDir& dir, const auto& c) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "alias");
    if (c.dat_link == nullptr) {
      WriteFile(dir / "area.dat", OldPair().dat);
    } else {
      if (c.old_in_real) WriteFile(dir / "real/area.dat", OldPair().dat);
      fs::create_symlink(c.dat_link, dir / "area.dat");
    }
    fs::create_symlink(c.ndx_from_root ? dir / c.ndx_link : std::string(c.ndx_link), dir / "area.ndx");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    lay(dir, c);
    WriteFile(dir / "in.ctl", kNewCtl);
    const std::vector<std::string> before = dir.List();
    const bool had = Exists(dir / c.leads_to);
    const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 5) << r.err << r.out;
    EXPECT_TRUE(
        HasLine(r.err, std::string("kelvo: cannot replace 'area.ndx': it leads to the same file as 'area.dat' ('") +
                           c.leads_to + "'), which the index would overwrite; give each output its own file"))
        << r.err;
    EXPECT_EQ(dir.List(), before);
    EXPECT_EQ(Exists(dir / c.leads_to), had);
    if (had) {
      EXPECT_EQ(ReadFile(dir / c.leads_to), OldPair().dat);
    }
    EXPECT_FALSE(Exists(dir / kWorkFile));
  }
}

constexpr const char* kWaiting = "kelvo: waiting for the lock on ";

// A link changed while the run waits for the lock: the run finds out once
// it holds the lock and fails, neither the old place nor the new one is
// written, and its temporaries are gone from where it wrote them.  The
// link may be the output's own, or a directory's on the way to it, which
// leaves the output's name leading where it did in text but not in fact.
TEST(OutputLinks, ALinkRetargetedDuringTheLockWaitFailsTheRun) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it leads to
    const char* output;
    std::pair<std::string, std::string> retarget;  // the link, and what it leads to then
    const char* told;
  } cases[] = {
      {"the data file's link",
       {{"area.dat", "real/area.dat"}, {"area.ndx", "real/area.ndx"}},
       "area",
       {"area.dat", "real2/area.dat"},
       "kelvo: cannot follow 'area.dat': it now leads to 'real2/area.dat', not to 'real/area.dat' where this run "
       "wrote (a link changed during the run); nothing was replaced: compile again"},
      {"the link of the directory on the way",
       {{"board", "real"}},
       "board/area",
       {"board", "real2"},
       "kelvo: cannot follow 'board/area.dat': the directory 'board' now leads elsewhere than where this run wrote (a "
       "link changed during the run); nothing was replaced: compile again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const char* sub : {"real", "real2"}) {
      fs::create_directory(dir / sub);
      LayOldPair(dir / sub);
    }
    WriteFile(dir / "real2/area.ndx", NewPair().ndx);  // a pair of its own, told apart
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir / name);
    WriteFile(dir / "in.ctl", kNewCtl);
    HeldLock lock(dir / "real");
    bool retargeted = false;
    RunOptions options;
    options.on_stderr = [&](pid_t, const std::string& err) {
      if (retargeted || err.find(kWaiting) == std::string::npos) return;
      // ln -sfn: a new link renamed over the old one.
      fs::create_symlink(c.retarget.second, dir / (c.retarget.first + ".new"));
      fs::rename(dir / (c.retarget.first + ".new"), dir / c.retarget.first);
      retargeted = true;
      lock.Release();
    };
    const RunResult r = RunKelvoBinary({"in.ctl", c.output}, dir.path(), options);
    ASSERT_TRUE(retargeted) << r.err;
    EXPECT_EQ(r.status, 5) << r.err << r.out;
    EXPECT_TRUE(HasLine(r.err, c.told)) << r.err;
    EXPECT_EQ(PairIn(dir / "real/area.dat", dir / "real/area.ndx"), OldPair());
    EXPECT_EQ(PairIn(dir / "real2/area.dat", dir / "real2/area.ndx"), (Pair{OldPair().dat, NewPair().ndx}));
    for (const char* sub : {"real", "real2"}) {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir / sub)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"area.dat", "area.ndx"})) << sub;
    }
    EXPECT_FALSE(Exists(dir / kWorkFile));
  }
}

// ---------------------------------------------------------------------------
// Places that cannot take a new file.

// An index name that cannot take a new file (a directory, an immutable or
// append-only file, another user's file in a sticky directory) fails the
// run before anything moves: not one rename, so the board never sees the
// new data file beside the old index.  So does an immutable index the run
// may not even open, for a sysop who is not root.
TEST(UnfitPlaces, AnIndexThatCannotBeReplacedFailsBeforeAnythingMoves) {
  KELVO_NEEDS_ROOT();
  if (!Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  constexpr const char* kFrozen = "Operation not permitted (the file is immutable or append-only)";
  const struct {
    const char* name;
    int flag;        // an inode flag set on area.ndx
    bool directory;  // a directory at area.ndx
    unsigned dir_mode;
    long runner;     // the run's user (and group); the data file is theirs
    long ndx_owner;  // and the index's owner, with mode `ndx_mode`
    unsigned ndx_mode;
    const char* why;
  } cases[] = {
      {"a directory", 0, true, 0755, 0, 0, 0755, "Is a directory"},
      {"immutable", FS_IMMUTABLE_FL, false, 0755, 0, 0, 0644, kFrozen},
      {"append-only", FS_APPEND_FL, false, 0755, 0, 0, 0644, kFrozen},
      {"immutable, and the run may not open it", FS_IMMUTABLE_FL, false, 0777, kNobody, 0, 0600, kFrozen},
      {"another user's in a sticky directory", 0, false, 01777, kNobody, kDaemon, 0666,
       "Operation not permitted (the directory is sticky and the file is another user's)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    WriteFile(dir / "area.dat", OldPair().dat);
    Give(dir / "area.dat", c.runner, c.runner, 0644);
    if (c.directory) {
      fs::create_directory(dir / "area.ndx");
    } else {
      WriteFile(dir / "area.ndx", OldPair().ndx);
      Give(dir / "area.ndx", c.ndx_owner, c.ndx_owner, c.ndx_mode);
    }
    if (c.flag != 0) {
      const long flags = InodeFlags(dir / "area.ndx");
      if (flags < 0 || SetInodeFlags(dir / "area.ndx", static_cast<int>(flags) | c.flag) != 0) {
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no inode flags (chattr)";
      }
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), c.dir_mode), 0);
    // The flag is cleared again before the scratch directory goes.
    struct Thaw {
      std::string path;
      ~Thaw() {
        const long flags = InodeFlags(path);
        if (flags > 0) SetInodeFlags(path, static_cast<int>(flags) & ~(FS_IMMUTABLE_FL | FS_APPEND_FL));
      }
    } thaw{dir / "area.ndx"};
    ScratchDir traces;
    ASSERT_EQ(::chmod(traces.path().c_str(), 0777), 0);
    const std::string trace = traces / "trace";
    RunOptions as;
    if (c.runner != 0) as.uid = as.gid = c.runner;
    const RunResult r =
        RunKelvoTraced({"-o", trace, "-e", "trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat"},
                       {"in.ctl", "area"}, dir.path(), as);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace: " << r.err;
    EXPECT_EQ(r.status, 5) << r.err << r.out;
    EXPECT_TRUE(HasLine(r.err, std::string("kelvo: cannot replace 'area.ndx': ") + c.why)) << r.err;
    EXPECT_EQ(TracedCalls(trace, "rename"), std::vector<std::string>{}) << ReadFile(trace);
    EXPECT_EQ(TracedCalls(trace, "link"), std::vector<std::string>{}) << ReadFile(trace);
    // The temporaries it wrote are removed: the trace is read as it should be.
    EXPECT_EQ(TracedCalls(trace, "unlink").size(), 2u) << ReadFile(trace);
    EXPECT_EQ(ReadFile(dir / "area.dat"), OldPair().dat);
    if (!c.directory) {
      EXPECT_EQ(ReadFile(dir / "area.ndx"), OldPair().ndx);
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
  }
}

// A directory the sysop may write but not read (0733, another owner): the
// run cannot look for leftovers there, and says so; a second name a run
// cut short left behind cannot be told from a hard link, and the line
// about the other names says that too.
TEST(UnfitPlaces, ADirectoryThatCannotBeReadIsToldAndLeftoversAreNotCountedAsLinks) {
  KELVO_NEEDS_ROOT();
  ScratchDir top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const std::string dir = top / "areas";
  fs::create_directory(dir);
  WriteFile(dir + "/in.ctl", kNewCtl);
  LayOldPair(dir);
  for (const char* name : {"area.dat", "area.ndx"}) Give(dir + "/" + name, kDaemon, kDaemon, 0644);
  // The second name a run cut short left: a hard link of the data file.
  ASSERT_EQ(::link((dir + "/area.dat").c_str(), (dir + "/area.dat.tmp999999-old").c_str()), 0);
  Give(dir, kNobody, kNobody, 0733);
  const RunResult r = RunAs(kDaemon, kDaemon, {"in.ctl", "area"}, dir);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(HasLine(r.err,
                      "kelvo: cannot read '.' (Permission denied): leftovers of runs cut short there could not be "
                      "looked for"))
      << r.err;
  EXPECT_TRUE(HasLine(r.err,
                      "kelvo: 'area.dat' was replaced under this name only; its 1 other name keeps the old file (a "
                      "hard link, or a leftover of a run cut short: the directory cannot be read to tell)"))
      << r.err;
  EXPECT_EQ(PairIn(dir + "/area.dat", dir + "/area.ndx"), NewPair());
  EXPECT_EQ(ReadFile(dir + "/area.dat.tmp999999-old"), OldPair().dat);
}

// ---------------------------------------------------------------------------
// Leftovers told by whether a run holds them.

// A temporary no run holds is a leftover, whatever process has its number
// now (1 is always alive): kelvo-dump --check calls it cut short, and the
// next run removes it.
TEST(Leftovers, ACopyNamedAfterALiveProcessIsALeftover) {
  ScratchDir dir;
  WriteFile(dir / "in.ctl", kNewCtl);
  LayOldPair(dir.path());
  fs::copy_file(dir / "area.dat", dir / "area.dat.tmp1");
  const RunResult told = RunProgram(KELVO_DUMP_BINARY, {"--check", "area"}, dir.path());
  EXPECT_NE(told.err.find("'area.dat.tmp1' is a temporary data file of a kelvo run into 'area' (process 1) that was "
                          "cut short; the board does not read it, and the next kelvo run into 'area' that succeeds "
                          "removes it"),
            std::string::npos)
      << told.out << told.err;
  const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
}

// A leftover the run may not open (another user's, mode 0600) cannot be
// looked at for a hold: whether a run is still at work on it cannot be
// told, and no process number is taken to tell it.  The run keeps it and
// says why; kelvo-dump --check says the same.
TEST(Leftovers, OneThatCannotBeOpenedIsKeptAndTold) {
  KELVO_NEEDS_ROOT();
  const struct {
    const char* name;
    const char* what;
  } cases[] = {
      {"area.dat.tmp1", "a temporary data file of"},
      {"area.ndx.tmp1-2", "a temporary index file of"},
      {"area.dat.tmp1-old", "the second name of the old data file, kept for a rollback by"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path()));
    WriteFile(dir / c.name, OldPair().dat);
    Give(dir / c.name, 0, 0, 0600);
    const std::string cannot =
        std::string("'") + c.name + "' is kept: it cannot be opened (Permission denied) to tell whether a run holds it";
    RunOptions as;
    as.uid = as.gid = kNobody;
    const RunResult told = RunProgram(ReachableProgram(KELVO_DUMP_BINARY), {"--check", "area"}, dir.path(), as);
    EXPECT_EQ(told.status, 0) << told.out << told.err;
    EXPECT_NE(told.err.find(std::string("kelvo-dump: note: '") + c.name + "' is " + c.what +
                            " a kelvo run into 'area' (process 1); it cannot be opened (Permission denied) to tell "
                            "whether a run holds it\n"),
              std::string::npos)
        << told.err;
    EXPECT_EQ(told.err.find("still at work"), std::string::npos) << told.err;
    const RunResult r = RunAs(kNobody, kNobody, {"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(HasLine(r.err, "kelvo: " + cannot)) << r.err;
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    std::vector<std::string> kept{"area.dat", "area.ndx", c.name, "in.ctl"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(dir.List(), kept);
    // Who may open it finds it no run's, and removes it.
    const RunResult root = RunKelvoBinary({"in.ctl", "area"}, dir.path());
    EXPECT_EQ(root.status, 0) << root.err << root.out;
    EXPECT_FALSE(HasLineStarting(root.err, std::string("kelvo: '") + c.name + "'")) << root.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
  }
}

// The process number in the namespace `pid` lives in, from its status.
long InnerPid(pid_t pid) {
  std::string status;
  try {
    status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  } catch (...) {
    return -1;
  }
  const size_t at = status.find("\nNSpid:");
  if (at == std::string::npos) return -1;
  const size_t end = status.find('\n', at + 1);
  const std::string line = status.substr(at + 7, end - at - 7);
  const size_t last = line.find_last_of(" \t");
  return std::stol(line.substr(last + 1));
}

// A live run in another process-number space (a container) holds its
// temporaries: a run started meanwhile here does not take them for
// leftovers, though their number names no process here, and the first run
// then puts its own pair in place.
TEST(Leftovers, ALiveRunInAnotherPidNamespaceKeepsItsTemporaries) {
  KELVO_NEEDS_ROOT();
  if (!Exists("/usr/bin/unshare")) GTEST_SKIP() << "unshare is not installed";
  {
    // The run inside is given a number by the namespace's last one.
    const RunResult probe =
        RunProgram("/usr/bin/unshare",
                   {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c", "echo 300 >/proc/sys/kernel/ns_last_pid"}, "/");
    if (probe.status != 0) GTEST_SKIP() << "a PID namespace cannot be made or numbered here: " << probe.err;
  }
  // A number no process has here, for the run inside to take.
  long pid_max = 0;
  try {
    pid_max = std::stol(ReadFile("/proc/sys/kernel/pid_max"));
  } catch (...) {
  }
  long inner = -1;
  for (long n = pid_max - 1; n > pid_max / 2 && inner < 0; --n) {
    if (::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH) inner = n;
  }
  if (inner < 0) GTEST_SKIP() << "no free process number (pid_max " << pid_max << ")";

  ScratchDir dir;
  WriteFile(dir / "old.ctl", kOldCtl);
  WriteFile(dir / "new.ctl", kNewCtl);
  LayOldPair(dir.path());
  const std::string kelvo = ReachableProgram(KELVO_BINARY);
  const std::string script = "echo " + std::to_string(inner - 1) + " >/proc/sys/kernel/ns_last_pid && \"" + kelvo +
                             "\" new.ctl area; s=$?; exit $s";
  std::optional<HeldLock> lock;
  lock.emplace(dir.path());
  std::atomic<pid_t> host_pid{0};
  std::atomic<bool> waiting{false};
  RunOptions options;
  options.on_stderr = [&](pid_t, const std::string& err) {
    if (err.find(kWaiting) != std::string::npos) waiting = true;
  };
  RunResult first;
  std::thread inside([&] {
    first = RunProgram("/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script}, dir.path(),
                       options);
  });
  for (int i = 0; i < 1000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The run inside, found by its number there.
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t p = static_cast<pid_t>(std::stol(name));
    if (p != static_cast<pid_t>(inner) && InnerPid(p) == inner) host_pid = p;
  }
  const std::string temp = "area.dat.tmp" + std::to_string(inner);
  const bool ready = waiting && host_pid != 0 && Exists(dir / temp);
  if (ready) {
    // Stopped while it waits, so that the run here takes the lock first.
    ::kill(host_pid, SIGSTOP);
    lock.reset();
    const RunResult second = RunKelvoBinary({"old.ctl", "area"}, dir.path());
    EXPECT_EQ(second.status, 0) << second.err << second.out;
    EXPECT_TRUE(Exists(dir / temp)) << "the live run's temporary was taken for a leftover";
    EXPECT_TRUE(Exists(dir / ("area.ndx.tmp" + std::to_string(inner))));
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), OldPair());
    ::kill(host_pid, SIGCONT);
  } else {
    lock.reset();
    if (host_pid != 0) ::kill(host_pid, SIGCONT);
  }
  inside.join();
  ASSERT_TRUE(ready) << "the run inside was not seen waiting with " << temp << ": " << first.err;
  EXPECT_EQ(first.status, 0) << first.err << first.out;
  EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "new.ctl", "old.ctl"}));
}

// ---------------------------------------------------------------------------
// What the new files carry.

// A new output in a directory with the setgid bit takes the directory's
// group, as the host gives it to every new file there.
TEST(CarriedRights, ANewOutputInASetgidDirectoryTakesTheDirectorysGroup) {
  KELVO_NEEDS_ROOT();
  ScratchDir dir;
  Give(dir.path(), 0, kStaff, 02775);
  WriteFile(dir / "in.ctl", kNewCtl);
  const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  for (const char* name : {"area.dat", "area.ndx"}) EXPECT_EQ(StatOf(dir / name).gid, kStaff) << name;
}

// An access ACL as the host stores it: a version, then tag, permissions
// and id for each entry.
std::string Acl(std::initializer_list<std::tuple<unsigned, unsigned, uint32_t>> entries) {
  std::string bytes;
  const auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr uint32_t kNoId = 0xffffffff;

std::string Attribute(const std::string& path, const char* name) {
  char value[1024];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "<" + std::string(std::strerror(errno)) + ">" : std::string(value, static_cast<size_t>(n));
}

// What the board's files had beside owner, group and 0777 bits, the new
// ones have too: an access ACL (that a group mask stays what it was), a
// user attribute, the setuid and setgid bits, an inode flag.
TEST(CarriedRights, AttributesSpecialBitsAndFlagsAreCarried) {
  KELVO_NEEDS_ROOT();
  // user::rw-, user:nobody:rw-, group::---, mask::rw-, other::---
  const std::string acl =
      Acl({{0x01, 6, kNoId}, {0x02, 6, kNobody}, {0x04, 0, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}});
  struct Case {
    const char* name;
    unsigned mode;
    const char* attribute;  // set on both files, or nullptr
    std::string value;
    int flag;  // an inode flag set on both, or 0
  };
  const Case cases[] = {
      {"mode 660 and an ACL for nobody", 0660, "system.posix_acl_access", acl, 0},
      {"a user attribute", 0644, "user.note", "x", 0},
      {"setgid 2664", 02664, nullptr, "", 0},
      {"setuid and setgid 6664", 06664, nullptr, "", 0},
      {"no-dump (chattr +d)", 0644, nullptr, "", FS_NODUMP_FL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    LayOldPair(dir.path());
    for (const char* name : {"area.dat", "area.ndx"}) {
      const std::string path = dir / name;
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      if (c.attribute && ::setxattr(path.c_str(), c.attribute, c.value.data(), c.value.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << dir.path() << " refuses " << c.attribute << ": "
                     << std::strerror(errno);
      }
      if (c.flag != 0) {
        const long flags = InodeFlags(path);
        if (flags < 0 || SetInodeFlags(path, static_cast<int>(flags) | c.flag) != 0) {
          GTEST_SKIP() << "the file system of " << dir.path() << " takes no inode flags (chattr)";
        }
      }
    }
    // As the tools show them, where they are installed: every attribute,
    // and the ACL.
    const auto shown = [&] {
      std::string text;
      for (const auto& [tool, args] :
           {std::pair{"/usr/bin/getfattr", std::vector<std::string>{"-d", "-m", "-", "area.dat", "area.ndx"}},
            std::pair{"/usr/bin/getfacl", std::vector<std::string>{"area.dat", "area.ndx"}}}) {
        if (Exists(tool)) text += RunProgram(tool, args, dir.path()).out;
      }
      return text;
    };
    const std::string before = shown();
    const RunResult r = RunKelvoBinary({"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    EXPECT_FALSE(HasLineStarting(r.err, "kelvo: 'area.")) << r.err;
    EXPECT_EQ(shown(), before);
    for (const char* name : {"area.dat", "area.ndx"}) {
      SCOPED_TRACE(name);
      const std::string path = dir / name;
      EXPECT_EQ(StatOf(path).mode, c.mode);
      if (c.attribute) {
        EXPECT_EQ(Attribute(path, c.attribute), c.value);
      }
      if (c.flag != 0) {
        EXPECT_GT(InodeFlags(path) & c.flag, 0);
      }
    }
  }
}

// The setuid bit, and the setgid bit with group execute, are cleared by
// the kernel on a write by any user but root: bits carried to a new file
// before its records are written would not survive them.  A sysop's
// compile keeps them, and a bit the host will not let the sysop keep is
// told, one line for each file.
TEST(CarriedRights, SpecialBitsOutliveTheWritesOfASysopWhoIsNotRoot) {
  KELVO_NEEDS_ROOT();
  const std::string sysop = UserName(kSysop) + ":" + GroupName(kSysop);
  struct Case {
    const char* name;
    long dir_gid;
    unsigned dir_mode;  // the board's directory
    long uid, gid;      // the board's files
    unsigned dat_mode, ndx_mode;
    unsigned dat_after, ndx_after;
    std::vector<std::string> notes;  // the lines about area.*
  };
  const Case cases[] = {
      {"the sysop's own setuid 4664 and setgid with group execute 2674",
       kSysop,
       0777,
       kSysop,
       kSysop,
       04664,
       02674,
       04664,
       02674,
       {}},
      {"the sysop's own 6774, both bits and group execute",
       kSysop,
       0777,
       kSysop,
       kSysop,
       06774,
       06774,
       06774,
       06774,
       {}},
      {"another user's 4664 2674, readable by all",
       kSysop,
       0777,
       kNobody,
       kNobody,
       04664,
       02674,
       04664,
       02674,
       {"kelvo: 'area.dat' now belongs to " + sysop + ", not " + UserName(kNobody) + ":" + GroupName(kNobody) +
            " as before: Operation not permitted",
        "kelvo: 'area.ndx' now belongs to " + sysop + ", not " + UserName(kNobody) + ":" + GroupName(kNobody) +
            " as before: Operation not permitted"}},
      // The new files take the setgid directory's group, which the sysop is
      // not in: the host keeps no setgid bit for them.
      {"setgid 2674 2664 in a setgid directory of a group the sysop is not in",
       kStaff,
       02777,
       kSysop,
       kStaff,
       02674,
       02664,
       0674,
       0664,
       {"kelvo: 'area.dat' lost its setgid bit (mode 2674 became 0674): the host does not keep it for this user",
        "kelvo: 'area.ndx' lost its setgid bit (mode 2664 became 0664): the host does not keep it for this user"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Give(dir.path(), 0, c.dir_gid, c.dir_mode);
    WriteFile(dir / "in.ctl", kNewCtl);
    LayOldPair(dir.path());
    Give(dir / "area.dat", c.uid, c.gid, c.dat_mode);
    Give(dir / "area.ndx", c.uid, c.gid, c.ndx_mode);
    const RunResult r = RunAs(kSysop, kSysop, {"in.ctl", "area"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    EXPECT_EQ(StatOf(dir / "area.dat").mode, c.dat_after);
    EXPECT_EQ(StatOf(dir / "area.ndx").mode, c.ndx_after);
    std::vector<std::string> notes;
    for (const std::string& line : KelvoLines(r.err)) {
      if (line.starts_with("kelvo: 'area.")) notes.push_back(line);
    }
    EXPECT_EQ(notes, c.notes) << r.err;
  }
}

// A failed index rename takes the old data back.  Through the old file's
// second name that is the very file; where none could be made (another
// user's pair under protected hard links) it is the run's copy, which has
// the old file's mode, ACL and attributes, and one line says whose it now
// is where the owner could not be carried.
TEST(CarriedRights, TheOldDataARollbackBringsBackKeepsItsRights) {
  KELVO_NEEDS_ROOT();
  if (!Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  // user::rw-, user:daemon:r--, group::r--, mask::r--, other::r--
  const std::string acl =
      Acl({{0x01, 6, kNoId}, {0x02, 4, kDaemon}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 4, kNoId}});
  const struct {
    const char* name;
    long runner;
    bool same_file;  // the old file itself is back
  } cases[] = {
      {"root, through a second name", 0, true},
      {"another user, through a copy", kDaemon, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path()));
    const std::string dat = dir / "area.dat";
    if (::setxattr(dat.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(dat.c_str(), "user.note", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "the file system of " << dir.path()
                   << " takes no ACL or user attribute: " << std::strerror(errno);
    }
    const Stat before = StatOf(dat);
    RunOptions as;
    if (c.runner != 0) as.uid = as.gid = c.runner;
    // The index's rename, the second, fails.
    const RunResult r =
        RunKelvoTraced({"-o", "/dev/null", "-e", "inject=rename:error=EIO:when=2"}, {"in.ctl", "area"}, dir.path(), as);
    if (r.status != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace: " << r.err;
    EXPECT_EQ(r.status, 162) << r.err << r.out;
    EXPECT_TRUE(HasLine(r.err, "kelvo: cannot replace 'area.ndx': Input/output error")) << r.err;
    EXPECT_EQ(PairIn(dat, dir / "area.ndx"), OldPair());
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
    const Stat after = StatOf(dat);
    EXPECT_EQ(after.mode, 0644u);
    EXPECT_EQ(Attribute(dat, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(dat, "user.note"), "kept");
    const std::string told = "kelvo: the old data is back in 'area.dat', as a copy owned by " + UserName(c.runner) +
                             ":" + GroupName(c.runner) + " where it was " + UserName(kNobody) + ":" +
                             GroupName(kNobody);
    if (c.same_file) {
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(after.uid, kNobody);
      EXPECT_FALSE(HasLineStarting(r.err, "kelvo: the old data is back")) << r.err;
    } else {
      if (after.inode == before.inode) GTEST_SKIP() << "the kernel lets another user link the file";
      EXPECT_EQ(after.uid, c.runner);
      EXPECT_TRUE(HasLine(r.err, told)) << r.err;
    }
  }
}

// A sysop who cannot give the new files the old owner or group: where the
// board's user or group could read the old files and could not read the
// new ones, the run fails before publishing and says who would lose
// access; where they keep it (the files readable by all), the run puts the
// pair in place and says whose the files now are.
TEST(CarriedRights, AReplacementThatWouldLockTheBoardOutFails) {
  KELVO_NEEDS_ROOT();
  for (const unsigned mode : {0660u, 0664u}) {
    SCOPED_TRACE(mode == 0660 ? "660: the board would lose read access" : "664: readable by all");
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path(), mode));
    const RunResult r = RunAs(kDaemon, kDaemon, {"in.ctl", "area"}, dir.path(), {}, 077);
    const std::string nobody = UserName(kNobody), nogroup = GroupName(kNobody);
    const std::string daemon = UserName(kDaemon) + ":" + GroupName(kDaemon);
    if (mode == 0660) {
      EXPECT_EQ(r.status, 5) << r.err << r.out;
      EXPECT_TRUE(HasLine(r.err, "kelvo: cannot replace 'area.dat': " + nobody + " (its owner) and the group " +
                                     nogroup + " would lose read access: the new file can only be " + daemon +
                                     " with mode 0660 here; run the compile as " + nobody +
                                     ", as root, or as a member of " + nogroup))
          << r.err;
      EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), OldPair());
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
    } else {
      EXPECT_EQ(r.status, 0) << r.err << r.out;
      for (const char* name : {"area.dat", "area.ndx"}) {
        EXPECT_TRUE(HasLine(r.err, std::string("kelvo: '") + name + "' now belongs to " + daemon + ", not " + nobody +
                                       ":" + nogroup + " as before: Operation not permitted"))
            << r.err;
        EXPECT_EQ(StatOf(dir / name).mode, 0664u) << name;
      }
      EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), NewPair());
    }
  }
}

// Whether the board can read its files is judged as the host judges it:
// the owner by the owner bits, a member of the file's group by the group
// bits, and the other bits only for a user in neither.  A sysop in the
// board's group makes new files of that group, but of the sysop's own:
// with the group bits closed the board's user, a member of the group, can
// no longer read them, whatever the other bits say.  Where the group's
// own entry of an ACL is closed, a group entry that opens it decides.
TEST(CarriedRights, TheOwnerAndTheGroupAreJudgedByTheirOwnBits) {
  KELVO_NEEDS_ROOT();
  const std::string nobody = UserName(kNobody), nogroup = GroupName(kNobody);
  struct Case {
    const char* name;
    unsigned mode;
    std::string acl;  // the access ACL of the board's files, or none
    int status;
    std::string line;  // the line about area.dat
  };
  // user::rw-, group::---, group:nogroup:r--, mask::r--, other::r--
  const std::string group_entry =
      Acl({{0x01, 6, kNoId}, {0x04, 0, kNoId}, {0x08, 4, kNobody}, {0x10, 4, kNoId}, {0x20, 4, kNoId}});
  const Case cases[] = {
      {"0604: the group bits shut the board's user out", 0604, "", 5,
       "kelvo: cannot replace 'area.dat': " + nobody +
           " (its owner) would lose read access: the new file can only be " + UserName(kSysop) + ":" + nogroup +
           " with mode 0604 here; run the compile as " + nobody + " or as root"},
      {"0644: the group may read", 0644, "", 0,
       "kelvo: 'area.dat' now belongs to " + UserName(kSysop) + ":" + nogroup + ", not " + nobody + ":" + nogroup +
           " as before: Operation not permitted"},
      {"an ACL whose entry for the group nogroup opens what group:: closes", 0644, group_entry, 0,
       "kelvo: 'area.dat' now belongs to " + UserName(kSysop) + ":" + nogroup + ", not " + nobody + ":" + nogroup +
           " as before: Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "in.ctl", kNewCtl);
    ASSERT_NO_FATAL_FAILURE(LayNobodysPair(dir.path(), c.mode));
    for (const char* name : {"area.dat", "area.ndx"}) {
      const std::string path = dir / name;
      if (!c.acl.empty() && ::setxattr(path.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no ACL: " << std::strerror(errno);
      }
    }
    const RunResult r = RunAs(kSysop, kSysop, {"in.ctl", "area"}, dir.path(),
                              {static_cast<gid_t>(kSysop), static_cast<gid_t>(kNobody)}, 077);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_TRUE(HasLine(r.err, c.line)) << r.err;
    EXPECT_EQ(PairIn(dir / "area.dat", dir / "area.ndx"), c.status == 0 ? NewPair() : OldPair());
    // What the board's user finds, as it runs.
    RunOptions board;
    board.uid = kNobody;
    board.gid = kNobody;
    const RunResult read = RunProgram("/bin/cat", {"area.dat", "area.ndx"}, dir.path(), board);
    EXPECT_EQ(read.status, 0) << read.err;
  }
}

// ---------------------------------------------------------------------------
// A directory the sysop may not write.

// The board's directory bbsuser:bbs 755 with its files 664, the sysop in
// the group bbs: no temporary can be made beside the files, but the files
// themselves may be written, so they are written in place (the same
// files, new bytes) and the run says it was not crash-safe.  Where the
// files may not be written either, the run fails and names the
// temporary and the directory.
TEST(ReadOnlyDirectory, WritableOutputsAreWrittenInPlaceAndOtherwiseTheFailureNamesTheDirectory) {
  KELVO_NEEDS_ROOT();
  for (const unsigned mode : {0664u, 0644u}) {
    SCOPED_TRACE(mode == 0664 ? "outputs the group may write" : "outputs only their owner may write");
    ScratchDir top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    const std::string dir = top / "board";
    fs::create_directory(dir);
    WriteFile(dir + "/in.ctl", kNewCtl);
    LayOldPair(dir);
    for (const char* name : {"area.dat", "area.ndx"}) Give(dir + "/" + name, kDaemon, kStaff, mode);
    Give(dir, kDaemon, kStaff, 0755);
    const ino_t dat_inode = StatOf(dir + "/area.dat").inode, ndx_inode = StatOf(dir + "/area.ndx").inode;
    const RunResult r = RunAs(kNobody, kNobody, {"in.ctl", "area"}, dir, {static_cast<gid_t>(kStaff)});
    if (mode == 0664) {
      EXPECT_EQ(r.status, 0) << r.err << r.out;
      std::vector<std::string> in_place;
      for (const std::string& line : KelvoLines(r.err)) {
        if (line.find("in place") != std::string::npos) in_place.push_back(line);
      }
      ASSERT_EQ(in_place.size(), 1u) << r.err;
      EXPECT_TRUE(in_place[0].starts_with("kelvo: cannot create 'area.dat.tmp")) << in_place[0];
      EXPECT_NE(in_place[0].find("' (Permission denied): the directory may not be written, so 'area.dat' and "
                                 "'area.ndx' were written in place, which is not crash-safe"),
                std::string::npos)
          << in_place[0];
      EXPECT_EQ(PairIn(dir + "/area.dat", dir + "/area.ndx"), NewPair());
      EXPECT_EQ(StatOf(dir + "/area.dat").inode, dat_inode);
      EXPECT_EQ(StatOf(dir + "/area.ndx").inode, ndx_inode);
    } else {
      // The writes into the temporary that could not be made end the run,
      // with the code of a file not open.
      EXPECT_EQ(r.status, 103) << r.err << r.out;
      EXPECT_TRUE(HasLineStarting(r.err, "kelvo: cannot create 'area.dat.tmp")) << r.err;
      EXPECT_NE(r.err.find("': Permission denied (the directory '.' may not be written)"), std::string::npos) << r.err;
      EXPECT_EQ(PairIn(dir + "/area.dat", dir + "/area.ndx"), OldPair());
    }
    EXPECT_EQ(StatOf(dir + "/area.dat").mode, mode);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"area.dat", "area.ndx", "in.ctl"}));
  }
}

// Written in place, each file stays the board's own (its inode, owner and
// rights) and ends up holding the new bytes exactly, whether the new pair
// is larger or smaller than the old.  The file is never emptied first,
// where a board reading it would find no areas: it is opened as it is,
// written from its start, cut to the new size and synced, the data file
// before the index is opened.  A setgid bit the sysop's writes clear, on a
// file the sysop does not own, cannot be given back: that is told.
TEST(ReadOnlyDirectory, InPlaceEachFileIsWrittenOverThenCutToSizeThenSynced) {
  KELVO_NEEDS_ROOT();
  struct Case {
    const char* name;
    const Pair& old_pair;
    std::string ctl;  // the new pair's control file
    const Pair& new_pair;
    unsigned dat_mode;
    unsigned dat_after;
    std::vector<std::string> notes;  // the lines about area.* besides the one on writing in place
  };
  const Case cases[] = {
      {"a larger pair over a smaller one", OldPair(), kNewCtl, NewPair(), 0664, 0664, {}},
      {"a smaller pair over a larger one", NewPair(), kOldCtl, OldPair(), 0664, 0664, {}},
      {"setgid with group execute 2674 on a file of another owner",
       OldPair(),
       kNewCtl,
       NewPair(),
       02674,
       0674,
       {"kelvo: 'area.dat' lost its setgid bit (mode 2674 became 0674): Operation not permitted"}},
  };
  ASSERT_NE(OldPair().dat.size(), NewPair().dat.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    const std::string dir = top / "board";
    fs::create_directory(dir);
    WriteFile(dir + "/in.ctl", c.ctl);
    WriteFile(dir + "/area.dat", c.old_pair.dat);
    WriteFile(dir + "/area.ndx", c.old_pair.ndx);
    Give(dir + "/area.dat", kDaemon, kStaff, c.dat_mode);
    Give(dir + "/area.ndx", kDaemon, kStaff, 0664);
    Give(dir, kDaemon, kStaff, 0755);
    const Stat dat_before = StatOf(dir + "/area.dat"), ndx_before = StatOf(dir + "/area.ndx");
    RunOptions as;
    as.uid = as.gid = kNobody;
    as.groups = {static_cast<gid_t>(kStaff)};
    ScratchDir traces;
    ASSERT_EQ(::chmod(traces.path().c_str(), 0777), 0);
    const std::string trace = traces / "trace";
    const bool traced = Exists("/usr/bin/strace");
    const RunResult r =
        traced ? RunKelvoTraced(
                     {"-o", trace, "-e", "trace=openat,write,writev,pwrite64,ftruncate,fchmod,fsync,fdatasync,close"},
                     {"in.ctl", "area"}, dir, as)
               : RunKelvoBinary({"in.ctl", "area"}, dir, as);
    if (traced && r.status != 0 && r.err.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "strace cannot trace: " << r.err;
    }
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(PairIn(dir + "/area.dat", dir + "/area.ndx"), c.new_pair);
    for (const auto& [name, before, mode] :
         {std::tuple{"area.dat", dat_before, c.dat_after}, std::tuple{"area.ndx", ndx_before, 0664u}}) {
      const Stat after = StatOf(dir + "/" + name);
      EXPECT_EQ(after.inode, before.inode) << name;
      EXPECT_EQ(after.uid, kDaemon) << name;
      EXPECT_EQ(after.gid, kStaff) << name;
      EXPECT_EQ(after.mode, mode) << name;
    }
    std::vector<std::string> notes;
    for (const std::string& line : KelvoLines(r.err)) {
      if (line.starts_with("kelvo: 'area.")) notes.push_back(line);
    }
    EXPECT_EQ(notes, c.notes) << r.err;
    if (!traced) continue;  // .ci/run installs strace: the calls' order is looked at there

    // What was done to each file through its last open (the one that wrote
    // it; those before it only looked), in order: "write" for each run of
    // writes, then the other calls by name.
    const std::vector<std::string> calls = TracedCalls(trace, "");
    std::map<std::string, std::vector<std::string>> done;
    std::map<std::string, size_t> opened, closed;
    for (const char* name : {"area.dat", "area.ndx"}) {
      const std::string quoted = std::string("\"") + name + "\"";
      long fd = -1;
      for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        if (!call.starts_with("openat(") || call.find(quoted) == std::string::npos) continue;
        EXPECT_EQ(call.find("O_TRUNC"), std::string::npos) << "the board's file was emptied: " << call;
        const size_t eq = call.rfind("= ");
        if (call.find("O_RDWR") != std::string::npos && eq != std::string::npos) {
          fd = std::stol(call.substr(eq + 2));
          opened[name] = i;
        }
      }
      ASSERT_GE(fd, 0) << name << ": no open for writing in\n" << ReadFile(trace);
      const std::string on = "(" + std::to_string(fd) + ",", closing = "close(" + std::to_string(fd) + ")";
      std::vector<std::string>& steps = done[name];
      for (size_t i = opened[name] + 1; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        if (call.starts_with(closing)) {
          closed[name] = i;
          steps.push_back("close");
          break;
        }
        if (call.find(on) == std::string::npos && !call.starts_with("fsync(" + std::to_string(fd) + ")")) continue;
        const std::string what = call.substr(0, call.find('('));
        if (what == "ftruncate") {
          EXPECT_NE(
              call.find(on + " " +
                        std::to_string((name == std::string("area.dat") ? c.new_pair.dat : c.new_pair.ndx).size()) +
                        ")"),
              std::string::npos)
              << call;
        }
        const std::string step = what == "writev" || what == "pwrite64" ? "write" : what;
        if (steps.empty() || steps.back() != "write" || step != "write") steps.push_back(step);
      }
      const std::vector<std::string> want =
          c.dat_after != c.dat_mode && name == std::string("area.dat")
              ? std::vector<std::string>{"write", "ftruncate", "fchmod", "fsync", "close"}
              : std::vector<std::string>{"write", "ftruncate", "fsync", "close"};
      EXPECT_EQ(steps, want) << name << "\n" << ReadFile(trace);
    }
    EXPECT_LT(closed["area.dat"], opened["area.ndx"]) << "the index was opened before the data file was done";
  }
}

}  // namespace
}  // namespace kelvo::test
