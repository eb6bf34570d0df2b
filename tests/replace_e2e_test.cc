// The built compiler replacing a board's pair as boards lay their files
// out: the owner, group and mode the board's user needs, symbolic links
// into the board's own directories, and data files with other names.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Plain numbers suffice for chown, so these ids need no entry in the user or group database.
// kNobody serves as a uid and as a gid.
constexpr long kRoot = 0;
constexpr long kDaemon = 1;      // user
constexpr long kMail = 8;        // group
constexpr long kStaff = 50;      // group
constexpr long kNobody = 65534;  // user, and the group nogroup

// The old pair holds one area and the new pair two, so comparing bytes tells which of them a file
// belongs to.
const std::string kOldCtl = Ctl({"Area Old", "  MsgInfo the pair before", "End Area"});
const std::string kNewCtl =
    Ctl({"Area General", "  Local D:\\MSG\\GEN\\", "End Area", "Area Files", "  Download D:\\FILES\\", "End Area"});

const Pair& OldPair() { return CompiledPair(kOldCtl); }
const Pair& NewPair() { return CompiledPair(kNewCtl); }

// The line of a run that replaces OldPair(): its area is not in the new one.
const std::string kOldLeftOut = "kelvo: 1 area of the old pair is not in the new one: OLD";

// Gives "user:group" in the form the notice is expected to use, with the number in place of a name
// the system does not know.
std::string Owner(long uid, long gid) {
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  const group* gr = ::getgrgid(static_cast<gid_t>(gid));
  return (pw ? std::string(pw->pw_name) : std::to_string(uid)) + ":" +
         (gr ? std::string(gr->gr_name) : std::to_string(gid));
}

// Permission bits and owners are compared as one value; the defaulted operator lets EXPECT_EQ do
// it.
struct Rights {
  unsigned mode;
  long uid, gid;
  bool operator==(const Rights&) const = default;
};

Rights RightsOf(const std::string& path) {
  struct stat st;
  // A file that cannot be examined gives ids of -1, which match none of the wanted rights, so a
  // missing file fails the comparison. stat follows symbolic links, so the rights are those of the
  // file at the end.
  if (::stat(path.c_str(), &st) != 0) return {0, -1, -1};
  return {static_cast<unsigned>(st.st_mode & 07777), static_cast<long>(st.st_uid), static_cast<long>(st.st_gid)};
}

// Lets a failed comparison print the mode in octal, as the cases write it; std::dec must come back
// before the ids.
std::ostream& operator<<(std::ostream& os, const Rights& r) {
  return os << std::oct << r.mode << std::dec << " " << r.uid << ":" << r.gid;
}

void SetRights(const std::string& path, const Rights& r) {
  // The owner is changed first because chown may clear the set-id bits of a mode. chmod ignores
  // the umask, so the file gets exactly the mode asked for. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(r.uid), static_cast<gid_t>(r.gid)), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), r.mode), 0) << path;
}

// One run of the compiler over a pair with given rights. The members with defaults may be left out
// of a row; `before` means nothing when pair_before is false.
struct RightsCase {
  const char* name;
  bool pair_before;  // the board's pair is there, with `before`'s rights
  Rights before;
  int umask;
  long uid = kRoot;  // who runs kelvo: a user other than root runs in
  long gid = kRoot;  // a directory of their own
  std::vector<gid_t> groups = {};
  Rights want = {};
  bool notice = false;  // the owner cannot be kept, and the run says so
};

TEST(ReplacedFiles, KeepTheirOwnerGroupAndMode) {
  ASSERT_EQ(::geteuid(), 0u) << "the cases give files to other users";
  const RightsCase cases[] = {
      {"umask 077 over 664 nobody:nogroup",
       true,
       {0664, kNobody, kNobody},
       077,
       kRoot,
       kRoot,
       {},
       {0664, kNobody, kNobody}},
      {"umask 022 over 640 root:nogroup", true, {0640, kRoot, kNobody}, 022, kRoot, kRoot, {}, {0640, kRoot, kNobody}},
      {"umask 022 over 600 daemon:mail", true, {0600, kDaemon, kMail}, 022, kRoot, kRoot, {}, {0600, kDaemon, kMail}},
      {"umask 077 over 606 root:root", true, {0606, kRoot, kRoot}, 077, kRoot, kRoot, {}, {0606, kRoot, kRoot}},
      {"umask 077, no pair before", false, {}, 077, kRoot, kRoot, {}, {0600, kRoot, kRoot}},
      {"umask 022, no pair before", false, {}, 022, kRoot, kRoot, {}, {0644, kRoot, kRoot}},
      {"nobody over its own 640 file of its group staff",
       true,
       {0640, kNobody, kStaff},
       022,
       kNobody,
       kNobody,
       {static_cast<gid_t>(kStaff)},
       {0640, kNobody, kStaff}},
      {"nobody over 664 root:staff, a group of its own",
       true,
       {0664, kRoot, kStaff},
       077,
       kNobody,
       kNobody,
       {static_cast<gid_t>(kStaff)},
       {0664, kNobody, kStaff},
       true},
      {"nobody over 644 root:root",
       true,
       {0644, kRoot, kRoot},
       022,
       kNobody,
       kNobody,
       {static_cast<gid_t>(kStaff)},
       {0644, kNobody, kNobody},
       true},
      {"nobody, no pair before, umask 027", false, {}, 027, kNobody, kNobody, {}, {0640, kNobody, kNobody}},
  };
  for (const RightsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "new.ctl", kNewCtl);
    if (c.pair_before) {
      for (const auto& [name, bytes] : {std::pair{"out.dat", OldPair().dat}, std::pair{"out.ndx", OldPair().ndx}}) {
        WriteFile(dir / name, bytes);
        SetRights(dir / name, c.before);
      }
    }
    ASSERT_EQ(::chown(dir.path().c_str(), static_cast<uid_t>(c.uid), static_cast<gid_t>(c.gid)), 0);
    RunOptions as;
    as.umask = c.umask;
    if (c.uid != kRoot) {
      as.uid = c.uid;
      as.gid = c.gid;
      as.groups = c.groups;
    }
    const RunResult r = RunKelvoBinary({"new.ctl", "out"}, dir.path(), as);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(ReadFile(dir / "out.dat"), NewPair().dat);
    EXPECT_EQ(ReadFile(dir / "out.ndx"), NewPair().ndx);
    EXPECT_EQ(RightsOf(dir / "out.dat"), c.want);
    EXPECT_EQ(RightsOf(dir / "out.ndx"), c.want);
    std::vector<std::string> notices;
    if (c.notice) {
      for (const char* name : {"out.dat", "out.ndx"})
        notices.push_back(std::string("kelvo: '") + name + "' now belongs to " + Owner(c.want.uid, c.want.gid) +
                          ", not " + Owner(c.before.uid, c.before.gid) + " as before: " + std::strerror(EPERM));
    }
    // A run that may read the old pair names the area it leaves out.
    const auto in_group = [&](long gid) {
      return gid == c.gid || std::find(c.groups.begin(), c.groups.end(), static_cast<gid_t>(gid)) != c.groups.end();
    };
    const unsigned read_bit = c.before.uid == c.uid ? 0400 : in_group(c.before.gid) ? 0040 : 0004;
    if (c.pair_before && (c.uid == kRoot || (c.before.mode & read_bit) != 0)) notices.push_back(kOldLeftOut);
    EXPECT_EQ(KelvoLines(r.err), notices) << r.err;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"new.ctl", "out.dat", "out.ndx"}));
  }
}

// ---- Symbolic links --------------------------------------------------------

struct LinkCase {
  // A layout of links and the two places, relative to the scratch directory, where the compiled
  // files must end up.
  const char* name;
  std::vector<std::string> dirs;  // made first
  // Each link's name and text; "@" at the start of a text stands for the
  // scratch directory, for an absolute link.
  std::vector<std::pair<std::string, std::string>> links;
  std::string out;       // the output word
  std::string dat, ndx;  // the files the links lead to
  bool pair_before = true;
};

// A relative link is read from the directory it lies in: links/a.ndx holds "b.ndx", which means
// links/b.ndx, and that leads on to real/out.ndx. Later tests take entry 1 by its index, so the
// case with two directories and other names must keep that place.
const LinkCase kLinkCases[] = {
    {"pair into one directory, relative",
     {"real"},
     {{"out.dat", "real/out.dat"}, {"out.ndx", "real/out.ndx"}},
     "out",
     "real/out.dat",
     "real/out.ndx"},
    {"pair into two directories, absolute, other names",
     {"d1", "d2"},
     {{"out.dat", "@/d1/board.dat"}, {"out.ndx", "@/d2/index.ndx"}},
     "out",
     "d1/board.dat",
     "d2/index.ndx"},
    {"links in another directory, read from theirs",
     {"sub", "real"},
     {{"sub/out.dat", "../real/out.dat"}, {"sub/out.ndx", "../real/out.ndx"}},
     "sub/out",
     "real/out.dat",
     "real/out.ndx"},
    {"a link for the data file only", {"real"}, {{"out.dat", "real/out.dat"}}, "out", "real/out.dat", "out.ndx"},
    {"dangling links",
     {"real"},
     {{"out.dat", "real/out.dat"}, {"out.ndx", "@/real/out.ndx"}},
     "out",
     "real/out.dat",
     "real/out.ndx",
     false},
    {"chains of links",
     {"links", "real"},
     {{"out.dat", "links/a.dat"},
      {"links/a.dat", "../real/out.dat"},
      {"out.ndx", "links/a.ndx"},
      {"links/a.ndx", "b.ndx"},
      {"links/b.ndx", "@/real/out.ndx"}},
     "out",
     "real/out.dat",
     "real/out.ndx"},
};

// The scratch directory with the links and the board's pair of a case.
void LayOut(const ScratchDir& dir, const LinkCase& c) {
  WriteFile(dir / "new.ctl", kNewCtl);
  // The directories come first because some links lie inside them. The links may be made before
  // their targets, since a symbolic link can point to nothing.
  for (const std::string& d : c.dirs) fs::create_directory(dir / d);
  for (const auto& [name, text] : c.links) {
    // With the scratch directory /x, "@/d1/board.dat" becomes /x/d1/board.dat.
    const std::string to = text.starts_with("@") ? dir.path() + text.substr(1) : text;
    fs::create_symlink(to, dir / name);
  }
  // In the dangling case the targets stay absent, and the run has to create them.
  if (!c.pair_before) return;
  WriteFile(dir / c.dat, OldPair().dat);
  WriteFile(dir / c.ndx, OldPair().ndx);
  // These rights differ from the 0644 root:root a new file would get from root under umask 022, so
  // a run that fails to carry them over shows.
  for (const std::string& file : {c.dat, c.ndx}) SetRights(dir / file, {0640, kNobody, kNobody});
}

// Every name in the case's directories is one the case made, or a file the
// links lead to: nothing is left beside them, and the links stay.
void ExpectOnlyTheBoardsNames(const ScratchDir& dir, const LinkCase& c, const std::set<std::string>& more = {}) {
  // `more` holds names a single test adds, such as further input files.
  std::set<std::string> known = {"new.ctl", c.dat, c.ndx};
  known.insert(more.begin(), more.end());
  for (const std::string& d : c.dirs) known.insert(d);
  for (const auto& [name, text] : c.links) {
    known.insert(name);
    const std::string to = text.starts_with("@") ? dir.path() + text.substr(1) : text;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name << " is a link no more";
    // read_symlink throws on a name that is no link, so the text is compared only after this
    // check; the failure above is already recorded.
    if (fs::is_symlink(dir / name)) {
      EXPECT_EQ(fs::read_symlink(dir / name).string(), to);
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    // fs::relative resolves symbolic links, so a link is looked up under the name of the file it
    // leads to, which is in the set too.
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    EXPECT_TRUE(known.count(name)) << "left behind: " << name;
  }
}

TEST(OutputLinks, StayAndTheFilesTheyLeadToAreReplaced) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    LayOut(dir, c);
    const RunResult r = RunKelvoBinary({"new.ctl", c.out}, dir.path(), {.umask = 022});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(KelvoLines(r.err), c.pair_before ? std::vector<std::string>{kOldLeftOut} : std::vector<std::string>{})
        << r.err;
    EXPECT_EQ(ReadFile(dir / c.dat), NewPair().dat);
    EXPECT_EQ(ReadFile(dir / c.ndx), NewPair().ndx);
    // Through the links, as the board reads them.
    EXPECT_EQ(ReadFile(dir / (c.out + ".dat")), NewPair().dat);
    EXPECT_EQ(ReadFile(dir / (c.out + ".ndx")), NewPair().ndx);
    const Rights want = c.pair_before ? Rights{0640, kNobody, kNobody} : Rights{0644, kRoot, kRoot};
    EXPECT_EQ(RightsOf(dir / c.dat), want);
    EXPECT_EQ(RightsOf(dir / c.ndx), want);
    ExpectOnlyTheBoardsNames(dir, c);
  }
}

TEST(OutputLinks, AFailedRunKeepsTheOldPairTheyLeadTo) {
  for (const LinkCase& c : kLinkCases) {
    // Dangling links have no old pair to keep.
    if (!c.pair_before) continue;
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    LayOut(dir, c);
    // The first record fits under the limit, the second only in part.
    const RunResult r = RunKelvoBinary({"new.ctl", c.out}, dir.path(), {.file_size_limit = 1120 + 500});
    // The limit is 1620 bytes, while two records of 1120 bytes need 2240. The data file thus
    // breaks off in its second record and the run ends with 101.
    EXPECT_EQ(r.status, 101) << r.err << r.out;
    // Named as the links lead there, in the data file's own directory.
    const size_t told = r.err.find("kelvo: cannot write '");
    // The test must stop here if the message is missing, since substr throws for a start past the
    // end.
    ASSERT_NE(told, std::string::npos) << r.err;
    // Cut to this one line, so that a name printed elsewhere cannot satisfy the check.
    const std::string line = r.err.substr(told, r.err.find('\n', told) - told);
    // With other names the link's own name would not do: out.dat leads to board.dat, so the
    // message must contain "board.dat.tmp".
    EXPECT_NE(line.find(fs::path(c.dat).filename().string() + ".tmp"), std::string::npos) << line;
    EXPECT_EQ(ReadFile(dir / c.dat), OldPair().dat);
    EXPECT_EQ(ReadFile(dir / c.ndx), OldPair().ndx);
    // A failed run may leave temp$$$.$$$ in the working directory, but no temporary file beside
    // the targets.
    ExpectOnlyTheBoardsNames(dir, c, {"temp$$$.$$$"});
  }
}

// Two runs into one pair behind links, started together, leave one run's
// whole pair in the directories the links lead to.
TEST(OutputLinks, TwoRunsStartedTogetherLeaveOneRunsWholePair) {
  std::string big, huge;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    big += "Area B" + n + "\r\n  Local D:\\B\\" + n + "\\\r\nEnd Area\r\n";
    huge += "Area H" + n + "\r\n  MsgInfo second set\r\n  EchoMail D:\\H\\" + n + "\\\r\nEnd Area\r\n";
  }
  const Pair big_pair = CompiledPair(big);
  const Pair huge_pair = CompiledPair(huge);
  const LinkCase& c = kLinkCases[1];  // into two directories
  ScratchDir dir;
  LayOut(dir, c);
  WriteFile(dir / "big.ctl", big);
  WriteFile(dir / "huge.ctl", huge);
  const std::string kelvo = KELVO_BINARY;
  const std::string together = "\"" + kelvo + "\" big.ctl out >/dev/null 2>&1 & a=$!; \"" + kelvo +
                               "\" huge.ctl out >/dev/null 2>&1 & b=$!; wait $a; x=$?; wait $b; echo $x $?";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RunResult r = RunProgram("/bin/sh", {"-c", together}, dir.path());
    EXPECT_EQ(r.out, "0 0\n") << r.err;
    const Pair now{ReadFile(dir / c.dat), ReadFile(dir / c.ndx)};
    const bool whole =
        (now.dat == big_pair.dat && now.ndx == big_pair.ndx) || (now.dat == huge_pair.dat && now.ndx == huge_pair.ndx);
    EXPECT_TRUE(whole) << "a mixed pair: " << now.dat.size() << " and " << now.ndx.size() << " bytes";
    ExpectOnlyTheBoardsNames(dir, c, {"big.ctl", "huge.ctl"});
  }
}

// What a run cut short leaves, it leaves where the links lead: the next
// run removes it there, and kelvo-dump --check names it there.
TEST(OutputLinks, LeftoversAreWhereTheLinksLead) {
  const LinkCase& c = kLinkCases[1];  // into two directories, other names
  ScratchDir dir;
  LayOut(dir, c);
  const pid_t child = ::fork();
  // The child exists only to supply a process id. _exit ends it without running the exit handlers
  // or flushing the buffers it copied from the test process.
  if (child == 0) ::_exit(0);
  // Waiting must come before the id is used: until it is reaped, an ended child still holds its
  // entry in the process table and would look alive.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  // The leftovers carry the id of the ended process. For process 4711 they are
  // d1/board.dat.tmp4711 and, with a number added, d2/index.ndx.tmp4711-1.
  const std::string dat_left = "d1/board.dat.tmp" + dead;
  const std::string ndx_left = "d2/index.ndx.tmp" + dead + "-1";
  WriteFile(dir / dat_left, "cut short");
  WriteFile(dir / ndx_left, "cut short");
  // The check has to come before the next compile, which removes the leftovers. They are reported
  // as notes only, so the status stays 0.
  const RunResult told = RunProgram(KELVO_DUMP_BINARY, {"--check", "out"}, dir.path());
  EXPECT_EQ(told.status, 0) << told.err;
  const std::string run = " of a kelvo run into 'out' (process " + dead + ") that was cut short";
  EXPECT_NE(told.err.find("kelvo-dump: note: '" + dir.path() + "/" + dat_left + "' is a temporary data file" + run),
            std::string::npos)
      << told.err;
  EXPECT_NE(told.err.find("kelvo-dump: note: '" + dir.path() + "/" + ndx_left + "' is a temporary index file" + run),
            std::string::npos)
      << told.err;
  // The names in the links' directories carry an ended process's id, so this run must clear them
  // away while it replaces the pair.
  const RunResult r = RunKelvoBinary({"new.ctl", c.out}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_FALSE(Exists(dir / dat_left));
  EXPECT_FALSE(Exists(dir / ndx_left));
  ExpectOnlyTheBoardsNames(dir, c);
}

// Links to what is no plain file are never written through: the name
// itself takes the new file.
TEST(OutputLinks, ToADeviceOrADirectoryTheNameItselfIsReplaced) {
  ScratchDir dir;
  WriteFile(dir / "new.ctl", kNewCtl);
  fs::create_directory(dir / "real");
  // The data file's name leads to a directory and the index's to a device, so one run covers both
  // kinds.
  fs::create_symlink("real", dir / "out.dat");
  fs::create_symlink("/dev/null", dir / "out.ndx");
  const RunResult r = RunKelvoBinary({"new.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_FALSE(fs::is_symlink(dir / "out.dat"));
  EXPECT_FALSE(fs::is_symlink(dir / "out.ndx"));
  EXPECT_EQ(ReadFile(dir / "out.dat"), NewPair().dat);
  EXPECT_EQ(ReadFile(dir / "out.ndx"), NewPair().ndx);
  // Nothing may have been put into the directory the old link named.
  EXPECT_TRUE(fs::is_empty(dir / "real"));
  struct stat st;
  // A run as root could replace the device itself with a plain file, so it must still be a
  // character device.
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// ---- Hard links ------------------------------------------------------------

TEST(HardLinks, OtherNamesOfTheDataFileKeepTheOldData) {
  ScratchDir dir;
  WriteFile(dir / "new.ctl", kNewCtl);
  fs::create_directory(dir / "real");
  WriteFile(dir / "real/area.dat", OldPair().dat);
  WriteFile(dir / "area.ndx", OldPair().ndx);
  fs::create_hard_link(dir / "real/area.dat", dir / "backup.dat");
  fs::create_symlink("real/area.dat", dir / "area.dat");
  // The second name a run cut short left for its rollback is no name of
  // the board's: the run removes it.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string rollback = "real/area.dat.tmp" + std::to_string(child) + "-old";
  fs::create_hard_link(dir / "real/area.dat", dir / rollback);
  ASSERT_EQ(fs::hard_link_count(dir / "backup.dat"), 3u);

  const RunResult r = RunKelvoBinary({"new.ctl", "area"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(ReadFile(dir / "area.dat"), NewPair().dat);
  EXPECT_EQ(ReadFile(dir / "area.ndx"), NewPair().ndx);
  EXPECT_EQ(ReadFile(dir / "backup.dat"), OldPair().dat);
  EXPECT_FALSE(Exists(dir / rollback));
  EXPECT_EQ(fs::hard_link_count(dir / "backup.dat"), 1u);
  EXPECT_EQ(fs::hard_link_count(dir / "real/area.dat"), 1u);
  EXPECT_EQ(KelvoLines(r.err), (std::vector<std::string>{"kelvo: 'real/area.dat' was replaced under this name "
                                                         "only; its 1 other name keeps the old file (a hard link)",
                                                         kOldLeftOut}))
      << r.err;
  const size_t notice = r.err.find("kelvo: 'real/area.dat'");
  EXPECT_LT(notice, r.err.find("Processed 2 areas")) << "before the count";

  // A run that fails tells nothing of the kind: the name keeps the old file too.
  fs::create_hard_link(dir / "area.ndx", dir / "backup.ndx");
  const RunResult failed = RunKelvoBinary({"new.ctl", "gone.ctl", "area"}, dir.path());
  EXPECT_EQ(failed.status, 103) << failed.err;
  EXPECT_EQ(failed.err.find("under this name only"), std::string::npos) << failed.err;
  EXPECT_EQ(ReadFile(dir / "area.ndx"), NewPair().ndx);

  // Both files with other names: a line for each.
  fs::create_hard_link(dir / "real/area.dat", dir / "backup2.dat");
  fs::create_hard_link(dir / "real/area.dat", dir / "backup3.dat");
  const RunResult both = RunKelvoBinary({"new.ctl", "area"}, dir.path());
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(KelvoLines(both.err),
            (std::vector<std::string>{
                "kelvo: 'real/area.dat' was replaced under this name only; its 2 other names keep the old file (a "
                "hard link)",
                "kelvo: 'area.ndx' was replaced under this name only; its 1 other name keeps the old file (a hard "
                "link)"}))
      << both.err;
  EXPECT_EQ(ReadFile(dir / "backup.ndx"), NewPair().ndx) << "the index of the first run";
}

}  // namespace
}  // namespace kelvo::test
