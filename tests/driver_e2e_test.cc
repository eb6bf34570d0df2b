// The built kelvo, run in a scratch directory: the usage text, the console
// lines, the output names, failed control files, the user break and the
// host's own signals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compiler/driver.h"
#include "runtime/host.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

const std::string kBanner = std::string(kBanner1) + "\r\n" + kBanner2 + "\r\n";
const std::regex kReport103(R"(Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");

// The work file's path in `dir` as the program names it: the directory
// with its links resolved, as the host gives the current directory.
std::string WorkFileIn(const ScratchDir& dir) {
#ifdef _WIN32
  return std::filesystem::canonical(dir.path()).string() + kPathSeparator + "temp$$$.$$$";
#else
  char real[4096];
  if (::realpath(dir.path().c_str(), real) == nullptr) return "?";
  return std::string(real) + "/temp$$$.$$$";
#endif
}

bool HasTemporaries(const ScratchDir& dir) {
  for (const auto& name : dir.List()) {
    if (name.find(".tmp") != std::string::npos) return true;
  }
  return false;
}

TEST(Usage, FewerThanTwoWords) {
  const std::string usage =
      "Error in command line\r\n"
      "Kelvo infile [infile..infile] outfile\r\n"
      "no extension on the outname please!\r\n"
      "\r\n"
      "Example: KELVO msgarea.ctl filearea.ctl newsgrps.ctl area\r\n"
      "\r\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"area"}, {"a.ctl"}}) {
    ScratchDir dir;
    WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
    const auto r = RunKelvoBinary(args, dir.path());
    EXPECT_EQ(r.status, 1) << args.size() << " words";
    EXPECT_EQ(r.err, kBanner + usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ctl"});  // no work file, no outputs
  }
}

// Options before "--", wherever they stand, end the run before any file is
// touched: no banner, no work file.
TEST(Usage, OptionsAnswerAndTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_begins, err_begins;
  };
  const std::string help = "usage: kelvo [--dry-run] [--strict] [--] infile [infile..infile] outfile\n";
  const std::vector<Case> cases = {
      {{"--help"}, 0, help, ""},
      {{"-h"}, 0, help, ""},
      {{"--help", "extra"}, 0, help, ""},
      {{"a.ctl", "-h", "area"}, 0, help, ""},
      {{"--version", "a.ctl", "area"}, 0, std::string("kelvo ") + KELVO_VERSION + "\n", ""},
      {{"--bogus", "a.ctl", "area"}, 1, "", "kelvo: unknown option '--bogus'"},
      {{"a.ctl", "-x", "area"}, 1, "", "kelvo: unknown option '-x'"},
      {{"--hlep", "a.ctl", "area"}, 1, "", "kelvo: unknown option '--hlep'; did you mean '--help'?"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
    const auto r = RunKelvoBinary(c.args, dir.path());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out.rfind(c.out_begins, 0), 0u) << label << r.out;
    EXPECT_EQ(r.err.rfind(c.err_begins, 0), 0u) << label << r.err;
    if (c.out_begins.empty()) {
      EXPECT_EQ(r.out, "") << label;
    }
    if (c.err_begins.empty()) {
      EXPECT_EQ(r.err, "") << label;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ctl"}) << label;
  }
}

// After "--" every word is a file name, "--" and option names included;
// "-" alone is always one.
TEST(Usage, AfterDoubleDashEveryWordIsAFile) {
  ScratchDir dir;
  WriteFile(dir / "--help", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "--", Ctl({"Area two", "End Area"}));
  WriteFile(dir / "-", Ctl({"Area three", "End Area"}));
  const auto r = RunKelvoBinary({"--", "--help", "--", "-", "-h"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("reading --help\r\nreading --\r\nreading -\r\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "-h.dat").size(), 3 * 1120u);
  EXPECT_EQ(ReadFile(dir / "-h.ndx").size(), 3 * 14u);
}

TEST(Console, BannerAndReadingLinesExactly) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "Sub");
  WriteFile(dir / "Sub/MsgArea.CTL", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "file.ctl", Ctl({"Area two", "End Area"}));
  const auto r = RunKelvoBinary({"Sub/MsgArea.CTL", "./file.ctl", "area"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner +
                       "reading Sub/MsgArea.CTL\r\n"
                       "reading ./file.ctl\r\n"
                       "sorting index file\r\n"
                       "Writing output files\r\n"
                       "Processed 2 areas\r\n");
}

// The words kelvo takes; those it refuses are in output_guard_e2e_test.cc.
TEST(OutputName, CutAtTheFirstDotOfTheLastComponent) {
  const std::string kDeep(251, 'd');  // with "/area", 256 characters
  struct Case {
    std::string word;
    std::string subdir;  // made before the run
    std::string dat, ndx;
  };
  const std::vector<Case> cases = {
      {"area", "", "area.dat", "area.ndx"},
      {"area.dat", "", "area.dat", "area.ndx"},
      {"AREA.NDX", "", "AREA.dat", "AREA.ndx"},
      {"dir.v2/area", "dir.v2", "dir.v2/area.dat", "dir.v2/area.ndx"},
      {"dir.v2/area.ndx", "dir.v2", "dir.v2/area.dat", "dir.v2/area.ndx"},
#ifdef _WIN32
      // "\\" separates as "/" does: the dot in the directory stays.
      {"bbs.new\\area", "bbs.new", "bbs.new/area.dat", "bbs.new/area.ndx"},
#else
      {"c:\\bbs.new\\area", "", "c:\\bbs.new\\area.dat", "c:\\bbs.new\\area.ndx"},
#endif
      // A path longer than a board-era name is used whole, not cut.
      {kDeep + "/area", kDeep, kDeep + "/area.dat", kDeep + "/area.ndx"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (!c.subdir.empty()) std::filesystem::create_directory(dir / c.subdir);
    WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
    const auto r = RunKelvoBinary({"a.ctl", c.word}, dir.path());
    EXPECT_EQ(r.status, 0) << c.word << ": " << r.err << r.out;
    ASSERT_TRUE(Exists(dir / c.dat)) << c.word;
    ASSERT_TRUE(Exists(dir / c.ndx)) << c.word;
    EXPECT_EQ(ReadFile(dir / c.dat).size(), 1120u) << c.word;
    EXPECT_EQ(ReadFile(dir / c.ndx).size(), 14u) << c.word;
    // Nothing else is left: no work file, no temporaries, no other name.
    size_t expected = 3;                  // a.ctl and the two outputs
    if (!c.subdir.empty()) expected = 2;  // the outputs are inside the subdirectory
    EXPECT_EQ(dir.List().size(), expected) << c.word;
    EXPECT_FALSE(HasTemporaries(dir)) << c.word;
  }
}

struct MissingCase {
  const char* name;
  std::vector<std::string> args;
  std::string line;
};

TEST(FailedControlFile, ReportsAndKeepsTheOldOutputs) {
  const std::vector<MissingCase> cases = {
      {"first missing",
       {"missing.ctl", "a.ctl", "out"},
       "kelvo: cannot open 'missing.ctl': No such file or directory\r\n"},
      {"only one, missing", {"missing.ctl", "out"}, "kelvo: cannot open 'missing.ctl': No such file or directory\r\n"},
      {"a directory", {"sub", "out"}, "kelvo: cannot open 'sub': Is a directory\r\n"},
      {"a directory after a good one", {"a.ctl", "sub", "out"}, "kelvo: cannot open 'sub': Is a directory\r\n"},
      {"missing after a good one",
       {"a.ctl", "missing.ctl", "b.ctl", "out"},
       "kelvo: cannot open 'missing.ctl': No such file or directory\r\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
    WriteFile(dir / "b.ctl", Ctl({"Area two", "End Area"}));
    WriteFile(dir / "out.dat", "previous area data");
    WriteFile(dir / "out.ndx", "previous index");
    const auto r = RunKelvoBinary(c.args, dir.path());
    EXPECT_EQ(r.status, 103) << c.name;
    EXPECT_TRUE(std::regex_match(r.out, kReport103)) << c.name << ": " << r.out;
    // The console: the banner, the reading lines of the files before the
    // failure only, then the line that names it.
    std::string want = kBanner;
    if (c.args[0] == "a.ctl") want += "reading a.ctl\r\n";
    want += c.line;
    // A run stopped part-way with areas in its work file leaves that file,
    // and says where it is.
    if (c.args[0] == "a.ctl") {
      EXPECT_TRUE(Exists(dir / "temp$$$.$$$")) << c.name;
      want += "kelvo: the work file is left as '" + WorkFileIn(dir) + "'";
      EXPECT_EQ(r.err.substr(0, want.size()), want) << c.name;
      EXPECT_EQ(r.err.find("\r\n", want.size()), r.err.size() - 2) << c.name << ": one line";
    } else {
      EXPECT_FALSE(Exists(dir / "temp$$$.$$$")) << c.name;
      EXPECT_EQ(r.err, want) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / "out.dat"), "previous area data") << c.name;
    EXPECT_EQ(ReadFile(dir / "out.ndx"), "previous index") << c.name;
    EXPECT_FALSE(HasTemporaries(dir)) << c.name;
  }
}

// The last word naming a control file is the output name forgotten: it is
// refused before anything is read, and the file stays as it was.
TEST(ControlFiles, TheLastWordIsNeverRead) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area aonly", "End Area"}));
  WriteFile(dir / "b.ctl", Ctl({"Area bonly", "End Area"}));
  const auto r = RunKelvoBinary({"a.ctl", "b.ctl"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find("reading"), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ctl", "b.ctl"}));
  EXPECT_EQ(ReadFile(dir / "b.ctl"), Ctl({"Area bonly", "End Area"}));
}

// A UTF-8 byte-order mark at the start of a control file is skipped, in
// each file; one anywhere else is text, as it always was.
TEST(ControlFiles, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // a.ctl, b.ctl, ...
    std::vector<std::string> areas;  // the data file's names, in order
  };
  const std::vector<Case> cases = {
      {"before the first AREA line", {bom + Ctl({"Area one", "End Area"})}, {"ONE"}},
      {"before a comment", {bom + Ctl({"; areas", "Area one", "End Area"})}, {"ONE"}},
      {"with LF line ends", {bom + "Area one\nEnd Area\n"}, {"ONE"}},
      {"at the start of every file",
       {bom + Ctl({"Area one", "End Area"}), bom + Ctl({"Area two", "End Area"})},
       {"ONE", "TWO"}},
      // Only the file's first bytes: a mark inside hides its line's keyword.
      {"on a later line", {Ctl({"Area one", "End Area"}) + bom + Ctl({"Area two", "End Area"})}, {"ONE"}},
      {"twice at the start", {bom + bom + Ctl({"Area one", "End Area", "Area two", "End Area"})}, {"TWO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      args.push_back(std::string(1, static_cast<char>('a' + i)) + ".ctl");
      WriteFile(dir / args.back(), c.texts[i]);
    }
    args.push_back("area");
    const auto r = RunKelvoBinary(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dat = ReadFile(dir / "area.dat");
    ASSERT_EQ(dat.size(), c.areas.size() * 1120u);
    for (size_t i = 0; i < c.areas.size(); ++i) {
      // The record's name field, 8 bytes in, ends at a NUL.
      EXPECT_EQ(std::string(dat.c_str() + i * 1120 + 8), c.areas[i]) << i;
    }
  }
}

TEST(ControlFiles, NamedTwiceIsReadTwice) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  WriteFile(dir / "b.ctl", Ctl({"Area two", "End Area"}));
  const auto r = RunKelvoBinary({"a.ctl", "b.ctl", "a.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("reading a.ctl\r\nreading b.ctl\r\nreading a.ctl\r\n"), std::string::npos) << r.err;
  // Both readings of a.ctl name the same area: it is one record.
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 2 * 1120u);
  EXPECT_NE(r.err.find("Processed 2 areas\r\n"), std::string::npos) << r.err;
}

TEST(ControlFiles, MoreThan255AreAccepted) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  std::vector<std::string> args(300, "a.ctl");
  args.push_back("out");
  const auto r = RunKelvoBinary(args, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  size_t readings = 0;
  for (size_t at = 0; (at = r.err.find("reading a.ctl\r\n", at)) != std::string::npos; ++at) ++readings;
  EXPECT_EQ(readings, 300u);
}

#ifndef _WIN32
// Runs kelvo with control over what the host does to it: a file-size limit,
// a standard error nobody reads, and a signal sent while it waits on a
// control file.  Signal dispositions are reset to the host's defaults, as a
// shell would leave them, so kelvo's own handling is what is tested.
struct Spawned {
  pid_t pid = -1;
  std::string out_path, err_path;
};

struct SpawnOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool stderr_unread = false;  // standard error is a pipe whose reader has gone
};

Spawned Spawn(const std::vector<std::string>& args, const std::string& cwd, const ScratchDir& logs,
              const SpawnOptions& opt = {}) {
  Spawned s;
  s.out_path = logs / "stdout";
  s.err_path = logs / "stderr";
  int unread[2] = {-1, -1};
  if (opt.stderr_unread) {
    if (::pipe(unread) != 0) throw std::runtime_error("pipe failed");
    ::close(unread[0]);
  }
  s.pid = ::fork();
  if (s.pid == 0) {
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int out = ::open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = opt.stderr_unread ? unread[1] : ::open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    ::dup2(err, 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (opt.file_size_limit != RLIM_INFINITY) {
      const rlimit lim{opt.file_size_limit, opt.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(KELVO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVO_BINARY, argv.data());
    ::_exit(127);
  }
  if (opt.stderr_unread) ::close(unread[1]);
  return s;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(UserBreak, SignalEndsTheRunAtTheNextStep) {
  for (const int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir, logs;
    ASSERT_EQ(::mkfifo((dir / "slow.ctl").c_str(), 0666), 0);
    WriteFile(dir / "out.dat", "previous");
    const Spawned k = Spawn({"slow.ctl", "out"}, dir.path(), logs);
    // Wait until kelvo has the control file open for reading.
    int fifo = -1;
    for (int tries = 0; tries < 1000 && fifo < 0; ++tries) {
      fifo = ::open((dir / "slow.ctl").c_str(), O_WRONLY | O_NONBLOCK);
      if (fifo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fifo, 0) << "kelvo never opened the control file";
    ::kill(k.pid, sig);
    // The break is noted now; the next console write or spinner step acts.
    const std::string text = Ctl({"Area one", "End Area", "Area two", "End Area"});
    ::fcntl(fifo, F_SETFL, 0);
    // Where kelvo acts on the break at its console line before it reads
    // (a busy host), it is gone and the write meets no reader.
    const auto before = ::signal(SIGPIPE, SIG_IGN);
    const ssize_t wrote = ::write(fifo, text.data(), text.size());
    const int write_errno = errno;
    ::signal(SIGPIPE, before);
    EXPECT_TRUE(wrote == static_cast<ssize_t>(text.size()) || (wrote < 0 && write_errno == EPIPE)) << wrote;
    ::close(fifo);
    EXPECT_EQ(Wait(k.pid), 255) << "signal " << sig;
    EXPECT_EQ(ReadFile(k.err_path), kBanner + "reading slow.ctl\r\n^C\r\n") << "signal " << sig;
    EXPECT_EQ(ReadFile(k.out_path), "");
    EXPECT_EQ(ReadFile(dir / "out.dat"), "previous");
    EXPECT_TRUE(Exists(dir / "temp$$$.$$$"));  // the work file stays
    EXPECT_FALSE(HasTemporaries(dir));
  }
}

TEST(HostSignals, FileSizeLimitIsAFailedWriteNotADeath) {
  ScratchDir dir, logs;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area", "Area two", "End Area", "Area three", "End Area"}));
  WriteFile(dir / "out.dat", "previous");
  // Room for the first record of the data file only.
  const Spawned k = Spawn({"a.ctl", "out"}, dir.path(), logs, {2000, false});
  EXPECT_EQ(Wait(k.pid), 101);
  const std::string err = ReadFile(k.err_path);
  ASSERT_TRUE(err.starts_with(kBanner)) << err;
  EXPECT_TRUE(std::regex_match(err.substr(kBanner.size()),
                               std::regex("reading a\\.ctl\r\nsorting index file\r\nWriting output files\r\n"
                                          "kelvo: cannot write 'out\\.dat\\.tmp[0-9]+': File too large\r\n"
                                          "kelvo: the work file is left as '.*/temp\\$\\$\\$\\.\\$\\$\\$'; .*\r\n")))
      << err;
  EXPECT_TRUE(
      std::regex_match(ReadFile(k.out_path), std::regex(R"(Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)")));
  EXPECT_EQ(ReadFile(dir / "out.dat"), "previous");
}

TEST(HostSignals, ConsoleNobodyReadsDoesNotStopTheRun) {
  ScratchDir dir, logs;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  const Spawned k = Spawn({"a.ctl", "out"}, dir.path(), logs, {RLIM_INFINITY, true});
  EXPECT_EQ(Wait(k.pid), 0);
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 1120u);
  EXPECT_EQ(ReadFile(dir / "out.ndx").size(), 14u);
}

#else
KELVO_POSIX_ONLY(UserBreak, SignalEndsTheRunAtTheNextStep, "SIGINT and SIGTERM by number, a FIFO");
KELVO_POSIX_ONLY(HostSignals, FileSizeLimitIsAFailedWriteNotADeath, "a file-size limit (RLIMIT_FSIZE)");
KELVO_POSIX_ONLY(HostSignals, ConsoleNobodyReadsDoesNotStopTheRun, "SIGPIPE by number");
#endif

}  // namespace
}  // namespace kelvo::test
