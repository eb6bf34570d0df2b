// The built compiler on this host: line ends of every kind, the work file's
// name taken by something else, compiles started together in one
// directory, what runs cut short left behind, and breaks that must end runs
// reading endless or slow input.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWork = "temp$$$.$$$";

// A few areas that use lines of every sort, with their line ends given.
std::string Areas(const std::string& end) {
  const std::vector<std::string> lines = {"; areas for the line-end test",
                                          "Area General",
                                          "  MsgInfo General chat",
                                          "  Local D:\\MSG\\GEN\\",
                                          "  MsgAccess Normal/A",
                                          "  MsgOverride E Sysop",
                                          "End Area",
                                          "",
                                          "Area Files",
                                          "  Download D:\\FILES\\",
                                          "  FileAccess Worthy/B",
                                          "End Area",
                                          "Area General",
                                          "  Upload D:\\UP\\",
                                          "End Area",
                                          "Area 7",
                                          "  EchoMail D:\\MSG\\SEVEN\\",
                                          "  Renum Max 300",
                                          "End Area"};
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

struct Pair {
  std::string dat, ndx;
};

Pair CompileOne(const std::string& text, const std::string& name = "in.ctl") {
  ScratchDir dir;
  WriteFile(dir / name, text);
  const RunResult r = RunKelvoBinary({name, "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  return {ReadFile(dir / "out.dat"), ReadFile(dir / "out.ndx")};
}

TEST(LineEnds, EveryKindCompilesAsCrLf) {
  const Pair want = CompileOne(Areas("\r\n"));
  ASSERT_EQ(want.dat.size(), 3u * 1120);
  // Every line its own end, in turn: LF, CR LF and CR mixed in one file.
  std::string mixed;
  const char* ends[] = {"\n", "\r\n", "\r"};
  int k = 0;
  for (size_t at = 0, next; (next = Areas("\n").find('\n', at)) != std::string::npos; at = next + 1)
    mixed += Areas("\n").substr(at, next - at) + ends[k++ % 3];
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"LF", Areas("\n")}, {"lone CR", Areas("\r")}, {"mixed", mixed}};
  for (const auto& c : cases) {
    const Pair got = CompileOne(c.text);
    ASSERT_EQ(got.dat.size(), want.dat.size()) << c.name;
    for (size_t rec = 0; rec < want.dat.size() / 1120; ++rec)
      EXPECT_EQ(got.dat.substr(rec * 1120, 1120), want.dat.substr(rec * 1120, 1120)) << c.name << ", record " << rec;
    EXPECT_EQ(got.ndx, want.ndx) << c.name;
  }
}

#ifndef _WIN32
// Started with standard descriptors closed, as schedulers and service
// managers start programs, the run writes the same pair as any other: no
// file of the run takes a standard number, so no console text lands in it.
TEST(ClosedStandardStreams, TheOutputsAreThoseOfAnyRun) {
  const Pair want = CompileOne(Areas("\r\n"));
  const std::string kelvo = KELVO_BINARY;
  for (const char* closing : {" <&- >&- 2>&-", " 2>&-", " >&- 2>&-", " <&-"}) {
    ScratchDir dir;
    WriteFile(dir / "in.ctl", Areas("\r\n"));
    const RunResult r = RunProgram("/bin/sh", {"-c", "exec \"" + kelvo + "\" in.ctl out" + closing}, dir.path());
    EXPECT_EQ(r.status, 0) << closing;
    EXPECT_TRUE(ReadFile(dir / "out.dat") == want.dat) << closing;
    EXPECT_TRUE(ReadFile(dir / "out.ndx") == want.ndx) << closing;
  }
}
#else
KELVO_POSIX_ONLY(ClosedStandardStreams, TheOutputsAreThoseOfAnyRun, "descriptors closed by the shell");
#endif

TEST(WorkFile, ASoundRunNeverTouchesItsName) {
  const std::string ctl = Areas("\r\n");
  const struct {
    const char* name;
    std::function<void(const ScratchDir&)> put;
    std::function<bool(const ScratchDir&)> untouched;
  } cases[] = {
      {"a directory", [](const ScratchDir& d) { fs::create_directory(d / kWork); },
       [](const ScratchDir& d) { return fs::is_directory(d / kWork) && fs::is_empty(d / kWork); }},
      {"another run's work file", [](const ScratchDir& d) { WriteFile(d / kWork, "another run's records"); },
       [](const ScratchDir& d) { return ReadFile(d / kWork) == "another run's records"; }},
#ifndef _WIN32  // /dev/full and symbolic links
      {"a link to /dev/full", [](const ScratchDir& d) { fs::create_symlink("/dev/full", d / kWork); },
       [](const ScratchDir& d) { return fs::is_symlink(d / kWork); }},
      {"a dangling link", [](const ScratchDir& d) { fs::create_symlink(d / "nowhere", d / kWork); },
       [](const ScratchDir& d) { return fs::is_symlink(d / kWork) && !fs::exists(d / "nowhere"); }},
#endif
      {"nothing", [](const ScratchDir&) {},
       [](const ScratchDir& d) { return !fs::exists(fs::symlink_status(d / kWork)); }},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "in.ctl", ctl);
    c.put(dir);
    const RunResult r = RunKelvoBinary({"in.ctl", "out"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err << r.out;
    EXPECT_EQ(ReadFile(dir / "out.dat").size(), 3u * 1120) << c.name;
    EXPECT_TRUE(c.untouched(dir)) << c.name;
  }
}

TEST(WorkFile, AFailedRunStillWritesItOutAsBefore) {
  ScratchDir dir;
  WriteFile(dir / "in.ctl", Areas("\r\n"));
  const RunResult r = RunKelvoBinary({"in.ctl", "gone.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_EQ(ReadFile(dir / kWork).size(), 3u * 1120);
}

#ifndef _WIN32
// Two compiles started together from one directory, round after round:
// into different outputs both succeed with their own pairs; into one
// output both succeed and the pair left is one run's whole pair.
TEST(TwoCompiles, StartedTogetherInOneDirectory) {
  ScratchDir dir;
  std::string big, huge;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    big += "Area B" + n + "\r\n  MsgInfo first set\r\n  Local D:\\B\\" + n + "\\\r\nEnd Area\r\n";
    huge += "Area H" + n + "\r\n  MsgInfo second set\r\n  EchoMail D:\\H\\" + n + "\\\r\nEnd Area\r\n";
  }
  WriteFile(dir / "big.ctl", big);
  WriteFile(dir / "huge.ctl", huge);
  const Pair big_pair = CompileOne(big, "big.ctl");
  const Pair huge_pair = CompileOne(huge, "huge.ctl");
  fs::create_directory(dir / "b1");
  fs::create_directory(dir / "b2");
  const std::string kelvo = KELVO_BINARY;
  const std::string together = "\"" + kelvo + "\" big.ctl b1/area >/dev/null 2>&1 & a=$!; \"" + kelvo +
                               "\" huge.ctl OUT2 >/dev/null 2>&1 & b=$!; wait $a; x=$?; wait $b; echo $x $?";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const char* second : {"b2/area", "b1/area"}) {
      std::string script = together;
      script.replace(script.find("OUT2"), 4, second);
      const RunResult r = RunProgram("/bin/sh", {"-c", script}, dir.path());
      EXPECT_EQ(r.out, "0 0\n") << second << r.err;
      const Pair b1{ReadFile(dir / "b1/area.dat"), ReadFile(dir / "b1/area.ndx")};
      if (std::string(second) == "b2/area") {
        EXPECT_TRUE(b1.dat == big_pair.dat && b1.ndx == big_pair.ndx);
        EXPECT_TRUE(ReadFile(dir / "b2/area.dat") == huge_pair.dat && ReadFile(dir / "b2/area.ndx") == huge_pair.ndx);
      } else {
        const bool whole =
            (b1.dat == big_pair.dat && b1.ndx == big_pair.ndx) || (b1.dat == huge_pair.dat && b1.ndx == huge_pair.ndx);
        EXPECT_TRUE(whole) << "a mixed pair: " << b1.dat.size() << " and " << b1.ndx.size() << " bytes";
      }
      for (const auto& name : dir.List()) EXPECT_NE(name, kWork);
      for (const char* sub : {"b1", "b2"})
        for (const auto& entry : fs::directory_iterator(dir / sub)) {
          const std::string name = entry.path().filename();
          EXPECT_TRUE(name == "area.dat" || name == "area.ndx") << "left behind: " << sub << "/" << name;
        }
    }
  }
}

// A run cut short (a crash, a power cut) leaves its temporary outputs, and
// perhaps the old data file's second name, beside the board's files.  The
// next run into the same output removes those of processes that no longer
// run; a live run's, which it holds, are its own, whatever their process
// number, and other names are not kelvo's.  A name whose number a live
// process has now (numbers are reused after a reboot) is no live run's.
TEST(Leftovers, OfRunsThatNoLongerRunGoWithTheNextRunIntoTheOutput) {
  ScratchDir dir;
  WriteFile(dir / "in.ctl", Areas("\r\n"));
  ASSERT_EQ(RunKelvoBinary({"in.ctl", "out"}, dir.path()).status, 0);
  // A process number no process has now: a child that ended and was waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> gone = {"out.dat.tmp" + dead, "out.ndx.tmp" + dead + "-1",
                                         "out.dat.tmp" + dead + "-old", "out.dat.tmp1", "out.ndx.tmp" + live + "-3"};
  const std::vector<std::string> stay = {
      "out.dat.tmp" + live,  "out.ndx.tmp" + live + "-2",   "out.dat.tmp" + live + "-old",
      "area.dat.tmp" + dead, "out.dat.tmp" + dead + ".bak", "out.dat.tmpx",
      "out.dat.tmp-old"};
  const size_t held = 3;  // the first of `stay`, held as live runs hold theirs
  for (const auto& name : gone) {
    if (name.ends_with("-old")) fs::create_hard_link(dir / "out.dat", dir / name);
    else WriteFile(dir / name, std::string(1500, 'x'));
  }
  for (const auto& name : stay) WriteFile(dir / name, "not this run's to remove");
  std::vector<std::unique_ptr<HeldFile>> holds;
  for (size_t i = 0; i < held; ++i) holds.push_back(std::make_unique<HeldFile>(dir / stay[i]));
  const RunResult r = RunKelvoBinary({"in.ctl", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err.find("cannot"), std::string::npos) << r.err;
  for (const auto& name : gone) EXPECT_FALSE(Exists(dir / name)) << name;
  for (const auto& name : stay)
    EXPECT_TRUE(Exists(dir / name) && ReadFile(dir / name) == "not this run's to remove") << name;
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 3u * 1120);
  EXPECT_EQ(ReadFile(dir / "out.ndx").size(), 3u * 14);
  // Into another output in the same directory, nothing of "out"'s goes.
  WriteFile(dir / gone[0], "a dead run's");
  ASSERT_EQ(RunKelvoBinary({"in.ctl", "area"}, dir.path()).status, 0);
  EXPECT_TRUE(Exists(dir / gone[0]));
  EXPECT_FALSE(Exists(dir / stay[3])) << "area's own";
}

// Sends `signal` once the run has said it reads the control file, and
// gives how long the run took from then on.
double SecondsToStop(const std::string& dir, const std::string& ctl, int signal, RunResult& r) {
  std::chrono::steady_clock::time_point sent;
  RunOptions options;
  bool done = false;
  options.on_stderr = [&](pid_t pid, const std::string& err) {
    if (!done && err.find("reading " + ctl) != std::string::npos) {
      sent = std::chrono::steady_clock::now();
      ::kill(pid, signal);
      done = true;
    }
  };
  r = RunKelvoBinary({ctl, "out"}, dir, options);
  EXPECT_TRUE(done) << r.err;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}

TEST(UserBreak, EndsARunThatReadsAnEndlessFile) {
  ScratchDir dir;
  fs::create_symlink("/dev/zero", dir / "zz.ctl");
  RunResult r;
  const double seconds = SecondsToStop(dir.path(), "zz.ctl", SIGTERM, r);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.err.ends_with("^C\r\n")) << r.err;
  // The run would read on for ever; a break acted on at the next read of
  // the file ends it at once (the bound only allows for a loaded machine).
  EXPECT_LT(seconds, 5.0);
}

TEST(UserBreak, EndsARunWaitingOnASlowPipe) {
  ScratchDir dir;
  const std::string fifo = dir / "slow.ctl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);  // the writer outlives its reader
  std::atomic<bool> stop{false};
  // A line of comment, then a long wait: the run sits in a read.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (int i = 0; i < 300 && !stop; ++i) {
      if (i % 100 == 0 && ::write(fd, "; comment\r\n", 11) < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
  });
  RunResult r;
  const double seconds = SecondsToStop(dir.path(), "slow.ctl", SIGINT, r);
  stop = true;
  writer.join();
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.err.ends_with("^C\r\n")) << r.err;
  EXPECT_LT(seconds, 5.0) << "the next line comes only after 10 s";
}
#else
KELVO_POSIX_ONLY(TwoCompiles, StartedTogetherInOneDirectory, "two runs started together by /bin/sh");
KELVO_POSIX_ONLY(Leftovers, OfRunsThatNoLongerRunGoWithTheNextRunIntoTheOutput, "a dead process's number from fork");
KELVO_POSIX_ONLY(UserBreak, EndsARunThatReadsAnEndlessFile, "SIGTERM by number, /dev/zero");
KELVO_POSIX_ONLY(UserBreak, EndsARunWaitingOnASlowPipe, "SIGINT by number, a FIFO");
#endif

}  // namespace
}  // namespace kelvo::test
