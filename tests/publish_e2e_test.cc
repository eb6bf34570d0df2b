// Putting the new pair in place, on the built kelvo and the host's own
// file functions: the wait for the directory's lock, a directory that
// cannot be opened or locked, a file system without second names, and the
// order of the system calls that make the pair survive a power cut.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flaky_posix_files.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kWaiting = "(another compile, or a job that locks this directory)";
// The board's old pair holds area OLD, which the new compile leaves out.
const std::string kCountAndOldLeftOut =
    "Processed 2 areas\r\nkelvo: 1 area of the old pair is not in the new one: OLD\r\n";

// A directory with a control file and the pair an earlier compile of
// another control file left, so that a run replaces both files.
struct Board {
  Board() {
    WriteFile(dir / "old.ctl", Ctl({"Area Old", "End Area"}));
    WriteFile(dir / "in.ctl", Ctl({"Area General", "  Local D:\\MSG\\GEN\\", "End Area", "Area Files",
                                   "  Download D:\\FILES\\", "End Area"}));
    const RunResult r = RunKelvoBinary({"old.ctl", "out"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    old_dat = ReadFile(dir / "out.dat");
    old_ndx = ReadFile(dir / "out.ndx");
    EXPECT_EQ(old_dat.size(), 1120u);
  }
  // The names beside the control files.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& name : dir.List())
      if (!name.ends_with(".ctl")) names.push_back(name);
    return names;
  }
  ScratchDir dir;
  std::string old_dat, old_ndx;
};

#ifndef _WIN32
TEST(LockWait, ABreakDuringTheWaitEndsTheRunAtOnce) {
  const struct {
    const char* name;
    int signal;
    bool after_notice;  // sent once the wait is told, else half a second into it
  } cases[] = {
      {"SIGINT after the notice", SIGINT, true},
      {"SIGTERM before the notice", SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    HeldLock lock(board.dir.path());
    Clock::time_point writing{}, told{}, sent{};
    std::atomic<pid_t> child{0};
    std::atomic<bool> send{false};
    RunOptions options;
    options.on_stderr = [&](pid_t pid, const std::string& err) {
      child = pid;
      if (writing == Clock::time_point{} && err.find("Writing output files") != std::string::npos) {
        writing = Clock::now();
        send = !c.after_notice;
      }
      if (told == Clock::time_point{} && err.find(kWaiting) != std::string::npos) {
        told = Clock::now();
        if (c.after_notice) {
          sent = told;
          ::kill(pid, c.signal);
        }
      }
    };
    std::thread early([&] {
      if (c.after_notice) return;
      for (int i = 0; i < 500 && !send; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!send) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      sent = Clock::now();
      ::kill(child, c.signal);
    });
    const RunResult r = RunKelvoBinary({"in.ctl", "out"}, board.dir.path(), options);
    const Clock::time_point ended = Clock::now();
    early.join();
    ASSERT_NE(sent, Clock::time_point{}) << r.err;
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_TRUE(r.err.ends_with("^C\r\n")) << r.err;
    EXPECT_EQ(r.out, "");
    // The bounds allow for a loaded machine; unbroken, the wait never ends.
    EXPECT_LT(std::chrono::duration<double>(ended - sent).count(), 1.5);
    if (c.after_notice) {
      const double before_notice = std::chrono::duration<double>(told - writing).count();
      EXPECT_GE(before_notice, 1.9);
      EXPECT_LT(before_notice, 5.0);
      EXPECT_NE(r.err.find(std::string("kelvo: waiting for the lock on '.' ") + kWaiting + "\r\n"), std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err.find(kWaiting), std::string::npos) << r.err;
    }
    // The temporary outputs gone; the work file was deleted once the
    // outputs were written, as before any break at this point.
    EXPECT_EQ(ReadFile(board.dir / "out.dat"), board.old_dat);
    EXPECT_EQ(ReadFile(board.dir / "out.ndx"), board.old_ndx);
    EXPECT_EQ(board.Others(), (std::vector<std::string>{"out.dat", "out.ndx"}));
  }
}

// kelvo run by flock(1) on its own output directory, as a job that keeps
// its runs apart does: the caller's lock is the one kelvo waits for, for
// ever.  The wait is told, and a ^C at the terminal (SIGINT to the whole
// process group) ends kelvo, leaving the old pair.
TEST(LockWait, ARunUnderFlockOnItsOwnDirectoryCanBeBrokenOff) {
  if (!Exists("/usr/bin/flock") || !Exists("/usr/bin/setsid")) GTEST_SKIP() << "flock(1) or setsid(1) is missing";
  Board board;
  const std::string areas = board.dir / "areas";
  fs::create_directory(areas);
  for (const char* name : {"out.dat", "out.ndx"}) fs::rename(board.dir / name, areas + "/" + name);
  Clock::time_point sent{};
  std::atomic<pid_t> group{0};
  std::atomic<bool> done{false};
  RunOptions options;
  options.on_stderr = [&](pid_t pid, const std::string& err) {
    group = pid;  // setsid made flock(1) the leader of kelvo's group
    if (sent == Clock::time_point{} && err.find(kWaiting) != std::string::npos) {
      sent = Clock::now();
      ::kill(-pid, SIGINT);
    }
  };
  // A run that never tells its wait would never end: it is killed.
  std::thread watchdog([&] {
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done && group != 0) ::kill(-group, SIGKILL);
  });
  const RunResult r = RunProgram("/usr/bin/setsid", {"/usr/bin/flock", "areas", KELVO_BINARY, "in.ctl", "areas/out"},
                                 board.dir.path(), options);
  done = true;
  watchdog.join();
  ASSERT_NE(sent, Clock::time_point{}) << r.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.5);
  EXPECT_NE(r.err.find(std::string("kelvo: waiting for the lock on 'areas' ") + kWaiting + "\r\n^C\r\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(areas + "/out.dat"), board.old_dat);
  EXPECT_EQ(ReadFile(areas + "/out.ndx"), board.old_ndx);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(areas)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.dat", "out.ndx"}));
}

TEST(LockWait, TheRunGoesOnWhenTheLockIsLetGo) {
  Board board;
  HeldLock lock(board.dir.path());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.Release();
  });
  const Clock::time_point start = Clock::now();
  const RunResult r = RunKelvoBinary({"in.ctl", "out"}, board.dir.path());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  release.join();
  EXPECT_GE(seconds, 0.3) << "the run did not wait for the lock";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with(kCountAndOldLeftOut)) << r.err;
  EXPECT_EQ(ReadFile(board.dir / "out.dat").size(), 2u * 1120);
  EXPECT_NE(ReadFile(board.dir / "out.ndx"), board.old_ndx);
  EXPECT_EQ(board.Others(), (std::vector<std::string>{"out.dat", "out.ndx"}));
}

// Outputs that links lead into two directories: the run locks both, so a
// lock held on the index's directory alone keeps it waiting, told with
// that directory's name; once let go the files there are replaced and the
// links stay.
TEST(LockWait, EachDirectoryLinksLeadIntoIsWaitedFor) {
  Board board;
  for (const char* dir : {"dat", "ndx"}) fs::create_directory(board.dir / dir);
  for (const char* name : {"out.dat", "out.ndx"}) {
    const std::string target = std::string(name).substr(4) + "/" + name;
    fs::rename(board.dir / name, board.dir / target);
    fs::create_symlink(target, board.dir / name);
  }
  HeldLock lock(board.dir / "ndx");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    lock.Release();
  });
  const RunResult r = RunKelvoBinary({"in.ctl", "out"}, board.dir.path());
  release.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kelvo: waiting for the lock on 'ndx' " + std::string(kWaiting)), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("waiting for the lock on 'dat'"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(kCountAndOldLeftOut)) << r.err;
  for (const char* name : {"out.dat", "out.ndx"}) EXPECT_TRUE(fs::is_symlink(board.dir / name)) << name;
  EXPECT_EQ(ReadFile(board.dir / "dat/out.dat").size(), 2u * 1120);
  EXPECT_NE(ReadFile(board.dir / "ndx/out.ndx"), board.old_ndx);
}

// A directory others may write into but not read (mode 0733, another
// owner): it can be neither locked nor synced by itself.  The run puts the
// pair in place, syncs the file system whole, and says both.
TEST(Publish, ADirectoryThatCannotBeOpenedIsToldNotPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away and drop privileges";
  if (!Exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  constexpr uid_t kOwner = 65534, kRunner = 4242;
  Board board;
  const std::string areas = board.dir / "areas";
  fs::create_directory(areas);
  for (const char* name : {"in.ctl", "out.dat", "out.ndx"}) fs::rename(board.dir / name, areas + "/" + name);
  for (const char* name : {"out.dat", "out.ndx"}) ASSERT_EQ(::chown((areas + "/" + name).c_str(), kRunner, kRunner), 0);
  ASSERT_EQ(::chmod(board.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(areas.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(areas.c_str(), 0733), 0);

  const RunResult r = RunProgram("/usr/bin/setpriv",
                                 {"--reuid=" + std::to_string(kRunner), "--regid=" + std::to_string(kRunner),
                                  "--clear-groups", ReachableProgram(KELVO_BINARY), "in.ctl", "out"},
                                 areas);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("kelvo: no lock on '.' (Permission denied): runs into this directory are not kept apart\r\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kelvo: cannot open '.' (Permission denied): its file system was synced whole"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with(kCountAndOldLeftOut)) << r.err;
  EXPECT_EQ(ReadFile(areas + "/out.dat").size(), 2u * 1120);
  EXPECT_EQ(ReadFile(areas + "/out.ndx").size(), 2u * 14);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(areas)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.ctl", "out.dat", "out.ndx"}));
}
#else
KELVO_POSIX_ONLY(LockWait, ABreakDuringTheWaitEndsTheRunAtOnce, "flock(2) and SIGINT by number");
KELVO_POSIX_ONLY(LockWait, ARunUnderFlockOnItsOwnDirectoryCanBeBrokenOff, "flock(1) and SIGINT by number");
KELVO_POSIX_ONLY(LockWait, TheRunGoesOnWhenTheLockIsLetGo, "flock(2) on the directory");
KELVO_POSIX_ONLY(LockWait, EachDirectoryLinksLeadIntoIsWaitedFor, "flock(2) and symbolic links");
KELVO_POSIX_ONLY(Publish, ADirectoryThatCannotBeOpenedIsToldNotPassedOver, "modes, owners and setpriv");
#endif

// The host's file functions with one of them failing as a file system may
// make it fail: without locks (ENOLCK), without second names (FAT: link
// gives EPERM), and then with the index's rename failing too.
TEST(Publish, HostsWithoutLocksOrSecondNames) {
  const struct {
    const char* name;
    int lock_errno, link_errno, rename_errno;
    int status;
    bool new_pair;
    const char* told;  // on the console, if anything
  } cases[] = {
      {"no locks", ENOLCK, 0, 0, 0, true,
       "kelvo: no lock on '.' (No locks available): runs into this directory are not kept apart\r\n"},
      {"no second names", 0, EPERM, 0, 0, true, nullptr},
      {"no second names, and the index cannot be renamed", 0, EPERM, EIO, 162, false,
       "kelvo: cannot replace 'out.ndx'"},
      {"the index cannot be renamed", 0, 0, EIO, 162, false, "kelvo: cannot replace 'out.ndx'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    FlakyPosixFiles files;
    files.lock_errno = c.lock_errno;
    files.link_errno = c.link_errno;
    files.rename_errno = c.rename_errno;
    files.rename_to_suffix = ".ndx";
    const InProcessRun r = CompileInProcess({"in.ctl", "out"}, board.dir.path(), &files);
    EXPECT_EQ(r.status, c.status) << r.console << r.report;
    if (c.told != nullptr) {
      EXPECT_NE(r.console.find(c.told), std::string::npos) << r.console;
    }
    if (c.lock_errno == 0) {
      EXPECT_EQ(r.console.find("no lock"), std::string::npos) << r.console;
    }
    if (c.new_pair) {
      EXPECT_EQ(ReadFile(board.dir / "out.dat").size(), 2u * 1120);
      EXPECT_NE(ReadFile(board.dir / "out.ndx"), board.old_ndx);
      EXPECT_EQ(board.Others(), (std::vector<std::string>{"out.dat", "out.ndx"}));
    } else {
      // The old data file came back from where it was kept.
      EXPECT_EQ(ReadFile(board.dir / "out.dat"), board.old_dat);
      EXPECT_EQ(ReadFile(board.dir / "out.ndx"), board.old_ndx);
      EXPECT_EQ(board.Others(), (std::vector<std::string>{"out.dat", "out.ndx"}));
    }
  }
}

#ifndef _WIN32
// A FAT volume, where `link` fails with EPERM: a copy of the old data file
// keeps its bytes for a rollback, the new one is renamed over it, and the
// pair is replaced all the same.  Needs mkfs.vfat and a loop
// mount, which not every machine that runs the tests allows.
TEST(Publish, AFatVolumeGetsItsPairReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a volume";
  ScratchDir scratch;
  const std::string image = scratch / "fat.img", mnt = scratch / "mnt";
  fs::create_directory(mnt);
  WriteFile(image, std::string(4 << 20, '\0'));
  const RunResult made =
      RunProgram("/bin/sh", {"-c", "mkfs.vfat " + image + " && mount -o loop " + image + " " + mnt}, scratch.path());
  if (made.status != 0) GTEST_SKIP() << "no FAT volume can be made and mounted here: " << made.err;
  struct Unmount {
    std::string dir;
    ~Unmount() { RunProgram("/bin/umount", {dir}, "/"); }
  } unmount{mnt};
  Board board;
  for (const char* name : {"in.ctl", "out.dat", "out.ndx"}) fs::copy_file(board.dir / name, mnt + "/" + name);
  const RunResult r = RunKelvoBinary({"in.ctl", "out"}, mnt);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(mnt)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string dat = ReadFile(mnt + "/out.dat"), ndx = ReadFile(mnt + "/out.ndx");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with(kCountAndOldLeftOut)) << r.err;
  EXPECT_EQ(dat.size(), 2u * 1120);
  EXPECT_EQ(ndx.size(), 2u * 14);
  EXPECT_EQ(names, (std::vector<std::string>{"in.ctl", "out.dat", "out.ndx"}));
}

// ---- The system calls, as strace sees them -------------------------------

struct Call {
  std::string name;  // the system call
  std::vector<std::string> args;
  long result = -1;
  std::string line;
};

// The calls of a trace written by `strace -f -o`, those of every process,
// in order; calls split by a switch between processes are joined.
std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::map<std::string, std::string> unfinished;  // pid -> the call's start
  std::ifstream in(path);
  const std::regex split(R"(^(\d+) +(.*)$)");
  const std::regex call(R"(^([a-z0-9_]+)\((.*)\) += (-?\d+).*$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    std::string pid, text = line;
    if (std::regex_match(line, m, split)) pid = m[1], text = m[2];
    if (const size_t at = text.find(" <unfinished ...>"); at != std::string::npos) {
      unfinished[pid] = text.substr(0, at);
      continue;
    }
    if (text.starts_with("<... ")) {
      const size_t resumed = text.find(" resumed>");
      if (resumed == std::string::npos) continue;
      text = unfinished[pid] + text.substr(resumed + 9);
    }
    if (!std::regex_match(text, m, call)) continue;
    Call c;
    c.name = m[1];
    c.result = std::stol(m[3]);
    c.line = text;
    // The arguments this test looks at are plain: numbers, quoted names
    // without commas, flags.
    std::stringstream args(m[2].str());
    for (std::string arg; std::getline(args, arg, ',');) {
      while (arg.starts_with(" ")) arg.erase(0, 1);
      c.args.push_back(arg);
    }
    calls.push_back(c);
  }
  return calls;
}

std::string Unquoted(const std::string& arg) {
  return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"' ? arg.substr(1, arg.size() - 2) : arg;
}

// Runs kelvo on `board` under strace and checks the calls of a replacing
// compile whose outputs are files in `place` ("." for the board's own
// directory, else the directory links lead them into): both temporaries
// written and synced, then the lock, the second name, the renames, each
// followed by a sync of the directory, all in `place`.
void ExpectTheOrderThatKeepsThePairWhole(const Board& board, const std::string& place) {
  const std::string in = place == "." ? "" : place + "/";
  const std::string trace = board.dir / "trace.txt";
  const RunResult r = RunKelvoTraced({"-o", trace, "-e",
                                      "trace=openat,close,write,pwrite64,writev,fsync,fdatasync,rename,renameat,"
                                      "renameat2,link,linkat,unlink,unlinkat,syncfs,flock"},
                                     {"in.ctl", "out"}, board.dir.path());
  if (r.status != 0 && r.err.find("ptrace") != std::string::npos) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(ReadFile(board.dir / (in + "out.dat")).size(), 2u * 1120);
  const std::vector<Call> calls = ReadTrace(trace);
  ASSERT_FALSE(calls.empty());

  // What each descriptor stands for, as it is opened and closed, and the
  // place in the trace of each event this test cares for.
  std::map<long, std::string> open;
  std::map<std::string, std::vector<size_t>> at;  // "write <name>", "fsync <name>", "rename <to>", ...
  std::string dat_temp, ndx_temp, keep;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.result < 0) continue;
    const auto named = [&](size_t arg) { return arg < c.args.size() ? Unquoted(c.args[arg]) : std::string(); };
    const auto file = [&](size_t arg) {
      if (arg >= c.args.size()) return std::string("?");
      const auto it = open.find(std::atol(c.args[arg].c_str()));
      return it == open.end() ? std::string("?") : it->second;
    };
    if (c.name == "openat") {
      open[c.result] = named(1);
      if (named(1).starts_with(in + "out.dat.tmp")) dat_temp = named(1);
      if (named(1).starts_with(in + "out.ndx.tmp")) ndx_temp = named(1);
      if (c.line.find("O_DIRECTORY") != std::string::npos) at["open dir " + named(1)].push_back(i);
    } else if (c.name == "close") {
      open.erase(std::atol(c.args[0].c_str()));
    } else if (c.name == "write" || c.name == "writev" || c.name == "pwrite64") {
      at["write " + file(0)].push_back(i);
    } else if (c.name == "fsync" || c.name == "fdatasync" || c.name == "syncfs" || c.name == "flock") {
      at[c.name + " " + file(0)].push_back(i);
    } else if (c.name == "rename") {
      at["rename " + named(1)].push_back(i);
    } else if (c.name == "renameat" || c.name == "renameat2") {
      at["rename " + named(3)].push_back(i);
    } else if (c.name == "link") {
      at["link " + named(0)].push_back(i), keep = named(1);
    } else if (c.name == "linkat") {
      at["link " + named(1)].push_back(i), keep = named(3);
    } else if (c.name == "unlink") {
      at["unlink " + named(0)].push_back(i);
    } else if (c.name == "unlinkat") {
      at["unlink " + named(1)].push_back(i);
    }
  }
  ASSERT_TRUE(dat_temp.starts_with(in + "out.dat.tmp") && ndx_temp.starts_with(in + "out.ndx.tmp")) << ReadFile(trace);
  const auto one = [&](const std::string& event) -> size_t {
    const auto it = at.find(event);
    if (it == at.end()) {
      ADD_FAILURE() << "no " << event << " in the trace:\n" << ReadFile(trace);
      return 0;
    }
    return it->second.back();
  };
  const auto first = [&](const std::string& event) { return at.count(event) ? at[event].front() : 0; };
  // Each temporary output written, then synced after its last write.
  const size_t dat_written = one("write " + dat_temp), ndx_written = one("write " + ndx_temp);
  const size_t dat_synced = one("fsync " + dat_temp), ndx_synced = one("fsync " + ndx_temp);
  EXPECT_LT(dat_written, dat_synced);
  EXPECT_LT(ndx_written, ndx_synced);
  // The directory opened and locked; the old data file given its second
  // name; the renames only after both syncs, each followed by a sync of the
  // directory before the next step.
  const size_t locked = one("flock " + place);
  EXPECT_LT(first("open dir " + place), locked);
  EXPECT_LT(std::max(dat_synced, ndx_synced), locked);
  const size_t linked = one("link " + in + "out.dat");
  EXPECT_EQ(keep, dat_temp + "-old");
  const size_t dat_renamed = one("rename " + in + "out.dat"), ndx_renamed = one("rename " + in + "out.ndx");
  EXPECT_LT(locked, linked);
  EXPECT_LT(linked, dat_renamed);
  EXPECT_LT(dat_renamed, ndx_renamed);
  ASSERT_EQ(at["fsync " + place].size(), 2u) << ReadFile(trace);
  const size_t dir_synced = at["fsync " + place][0], dir_synced_again = at["fsync " + place][1];
  EXPECT_LT(dat_renamed, dir_synced);
  EXPECT_LT(dir_synced, ndx_renamed);
  EXPECT_LT(ndx_renamed, dir_synced_again);
  // The second name goes once the new pair is on the disk.
  EXPECT_LT(dir_synced_again, one("unlink " + keep));
  EXPECT_EQ(at.count("syncfs " + place), 0u);
  // Nothing of the replacement happens beside the links.
  if (place != ".") {
    EXPECT_EQ(at.count("rename out.dat") + at.count("rename out.ndx") + at.count("fsync ."), 0u) << ReadFile(trace);
  }
}

TEST(Publish, TheSystemCallsComeInTheOrderThatKeepsThePairWhole) {
  if (!Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
  Board board;
  ExpectTheOrderThatKeepsThePairWhole(board, ".");
}

// Outputs that are links into another directory: the files they lead to
// are replaced there, in the same order, and the links stay links.
TEST(Publish, TheSystemCallsForALinkedPairHappenWhereTheLinksLead) {
  if (!Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (.ci/run installs it)";
  Board board;
  fs::create_directory(board.dir / "real");
  for (const char* name : {"out.dat", "out.ndx"}) {
    fs::rename(board.dir / name, board.dir / (std::string("real/") + name));
    fs::create_symlink(std::string("real/") + name, board.dir / name);
  }
  ExpectTheOrderThatKeepsThePairWhole(board, "real");
  for (const char* name : {"out.dat", "out.ndx"}) {
    EXPECT_TRUE(fs::is_symlink(board.dir / name)) << name;
    EXPECT_EQ(fs::read_symlink(board.dir / name), std::string("real/") + name);
  }
  EXPECT_NE(ReadFile(board.dir / "out.ndx"), board.old_ndx);
}
#else
KELVO_POSIX_ONLY(Publish, AFatVolumeGetsItsPairReplaced, "mkfs.vfat and a loop mount");
KELVO_POSIX_ONLY(Publish, TheSystemCallsComeInTheOrderThatKeepsThePairWhole, "strace");
KELVO_POSIX_ONLY(Publish, TheSystemCallsForALinkedPairHappenWhereTheLinksLead, "strace and symbolic links");
#endif

}  // namespace
}  // namespace kelvo::test
