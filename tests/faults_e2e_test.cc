// Real faults, end to end on the built program: missing files, directories
// where files should be, a full device, a file-size limit and a user break.
// Each run must end with its status and the report on standard output,
// leave the board's existing outputs as they were and leave no temporary
// output file behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWork = "temp$$$.$$$";
const std::string kOldDat = "yesterday's area data";
const std::string kOldNdx = "yesterday's area index";

const std::string kMsgCtl = Ctl({"Area Echo", "  EchoMail D:\\MSG\\ECHO\\", "End Area", "Area Local",
                                 "  Local D:\\MSG\\LOCAL\\", "End Area", "Area 5", "End Area"});
const std::string kFileCtl = Ctl(
    {"Area Echo", "  Download D:\\FILES\\ECHO\\", "End Area", "Area Files", "  Upload D:\\FILES\\UP\\", "End Area"});

// A control file of `n` areas A00001, A00002, ... each with a few lines
// (for the break case, which needs signals by number: unused on Windows).
[[maybe_unused]] std::string ManyAreas(int n) {
  std::string text;
  char name[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(name, sizeof name, "A%05d", i);
    text += std::string("Area ") + name + "\r\n  MsgInfo area " + name + "\r\n  Local D:\\MSG\\" + name +
            "\\\r\n  MsgAccess Normal/AB\r\nEnd Area\r\n";
  }
  return text;
}

// The names in `dir` that are neither control files nor in `allowed`.
std::vector<std::string> Strays(const ScratchDir& dir, const std::vector<std::string>& allowed) {
  std::vector<std::string> strays;
  for (const auto& name : dir.List()) {
    if (name.ends_with(".ctl")) continue;
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) strays.push_back(name);
  }
  return strays;
}

std::string ReadOrMissing(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "<not a regular file>";
  return ReadFile(path);
}

struct FaultCase {
  const char* name;
  std::function<void(const ScratchDir&)> setup;  // after the control files and old outputs
  std::vector<std::string> args;
  int status;
  std::string names;                    // the console line names this file
  std::vector<std::string> may_remain;  // names besides the control files that may be there
  RunOptions options = {};
};

TEST(FaultsEndToEnd, RealFaults) {
  const std::vector<FaultCase> cases = {
      {"first control file missing", nullptr, {"gone.ctl", "msg.ctl", "out"}, 103, "gone.ctl", {}},
      {"later control file missing", nullptr, {"msg.ctl", "gone.ctl", "file.ctl", "out"}, 103, "gone.ctl", {kWork}},
      {"a directory given as a control file",
       [](const ScratchDir& d) { fs::create_directory(d / "dir.ctl"); },
       {"msg.ctl", "dir.ctl", "out"},
       103,
       "dir.ctl",
       {kWork}},
      {"a directory named out.dat",
       [](const ScratchDir& d) {
         fs::remove(d / "out.dat");
         fs::create_directory(d / "out.dat");
       },
       {"msg.ctl", "file.ctl", "out"},
       5,
       "out.dat",
       {}},
      {"a directory named out.ndx",
       [](const ScratchDir& d) {
         fs::remove(d / "out.ndx");
         fs::create_directory(d / "out.ndx");
       },
       {"msg.ctl", "file.ctl", "out"},
       5,
       "out.ndx",
       {}},
      {"a missing output directory", nullptr, {"msg.ctl", "file.ctl", "nodir/out"}, 103, "nodir/out.dat'", {kWork}},
#ifndef _WIN32  // a file-size limit (RLIMIT_FSIZE)
      // The first record fits under the limit, the second only in part.
      {"a file-size limit",
       nullptr,
       {"msg.ctl", "file.ctl", "out"},
       101,
       "out.dat.tmp",
       {kWork},
       {1120 + 500, nullptr}},
#endif
  };
  const std::regex report_form("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "msg.ctl", kMsgCtl);
    WriteFile(dir / "file.ctl", kFileCtl);
    WriteFile(dir / "out.dat", kOldDat);
    WriteFile(dir / "out.ndx", kOldNdx);
    if (c.setup) c.setup(dir);
    const RunResult r = RunKelvoBinary(c.args, dir.path(), c.options);

    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, report_form)) << "stdout: " << r.out;
    EXPECT_EQ(std::stoi(m[1].str()), c.status);
    EXPECT_NE(r.err.find("kelvo: cannot "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'" + c.names), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Processed"), std::string::npos) << r.err;
    // The board's files as they were: a directory stays a directory.
    if (fs::is_directory(dir / "out.dat")) EXPECT_TRUE(fs::is_empty(dir / "out.dat"));
    else EXPECT_TRUE(ReadOrMissing(dir / "out.dat") == kOldDat) << "out.dat changed";
    if (fs::is_directory(dir / "out.ndx")) EXPECT_TRUE(fs::is_empty(dir / "out.ndx"));
    else EXPECT_TRUE(ReadOrMissing(dir / "out.ndx") == kOldNdx) << "out.ndx changed";
    std::vector<std::string> allowed = c.may_remain;
    allowed.insert(allowed.end(), {"out.dat", "out.ndx", kWork});
    EXPECT_EQ(Strays(dir, allowed), std::vector<std::string>{});
    if (std::find(c.may_remain.begin(), c.may_remain.end(), kWork) != c.may_remain.end()) {
      EXPECT_TRUE(Exists(dir / kWork)) << "the work file stays after a failure";
    }
  }
}

#ifndef _WIN32
TEST(FaultsEndToEnd, FullDeviceBehindTheWorkFile) {
  // A run that succeeds deletes its work file and so never writes it: the
  // work file's room is no condition of a sound run.
  ScratchDir dir;
  WriteFile(dir / "msg.ctl", kMsgCtl);
  WriteFile(dir / "file.ctl", kFileCtl);
  fs::create_symlink("/dev/full", dir / kWork);
  const RunResult r = RunKelvoBinary({"msg.ctl", "file.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 4u * 1120);
  EXPECT_EQ(ReadFile(dir / "out.ndx").size(), 4u * 14);
  EXPECT_EQ(Strays(dir, {"out.dat", "out.ndx", kWork}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_symlink(dir / kWork)) << "a sound run leaves the work file's name alone";
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A run that fails leaves its work file: there the full device shows,
  // after the failure that stopped the run.
  ScratchDir failing;
  WriteFile(failing / "msg.ctl", kMsgCtl);
  fs::create_symlink("/dev/full", failing / kWork);
  const RunResult f = RunKelvoBinary({"msg.ctl", "gone.ctl", "out"}, failing.path());
  EXPECT_EQ(f.status, 103) << f.err << f.out;
  EXPECT_NE(f.err.find("kelvo: cannot open 'gone.ctl'"), std::string::npos) << f.err;
  EXPECT_TRUE(fs::is_symlink(failing / kWork));
}

TEST(FaultsEndToEnd, FullDeviceBehindTheOutputNames) {
  // The outputs are written under their own temporary names and then take
  // the board's names: a link at the old name is replaced, and what it
  // pointed at is never written.
  ScratchDir dir;
  WriteFile(dir / "msg.ctl", kMsgCtl);
  fs::create_symlink("/dev/full", dir / "out.dat");
  fs::create_symlink("/dev/full", dir / "out.ndx");
  const RunResult r = RunKelvoBinary({"msg.ctl", "out"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::is_symlink(dir / "out.dat"));
  EXPECT_EQ(ReadFile(dir / "out.dat").size(), 3u * 1120);
  EXPECT_EQ(ReadFile(dir / "out.ndx").size(), 3u * 14);
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Strays(dir, {"out.dat", "out.ndx"}), std::vector<std::string>{});
}

TEST(FaultsEndToEnd, UserBreakWhileTenThousandAreasAreCompiled) {
  ScratchDir dir;
  WriteFile(dir / "big.ctl", ManyAreas(10000));
  // A second file that goes back over every other area, so the break can
  // also land while records are read back and merged.
  std::string merges;
  for (int i = 1; i <= 10000; i += 2) {
    char name[16];
    std::snprintf(name, sizeof name, "A%05d", i);
    merges += std::string("Area ") + name + "\r\n  Download D:\\FILES\\" + name + "\\\r\nEnd Area\r\n";
  }
  WriteFile(dir / "more.ctl", merges);

  struct Point {
    const char* when;  // the console text after which the break is sent
    int signal;
  };
  const Point points[] = {
      {"reading big.ctl", SIGINT},       {"reading more.ctl", SIGTERM}, {"sorting index file", SIGINT},
      {"Writing output files", SIGTERM}, {"reading big.ctl", SIGTERM},  {"Writing output files", SIGINT},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.signal == SIGINT ? "SIGINT" : "SIGTERM") + " after \"" + p.when + "\"");
    // The break races the run; when the run wins (it ended before the
    // signal came) it is tried again.
    RunResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
      for (const auto& name : dir.List())
        if (!name.ends_with(".ctl")) fs::remove_all(dir / name);
      WriteFile(dir / "out.dat", kOldDat);
      WriteFile(dir / "out.ndx", kOldNdx);
      bool sent = false;
      RunOptions options;
      options.on_stderr = [&](pid_t pid, const std::string& err) {
        if (!sent && err.find(p.when) != std::string::npos) {
          ::kill(pid, p.signal);
          sent = true;
        }
      };
      r = RunKelvoBinary({"big.ctl", "more.ctl", "out"}, dir.path(), options);
      ASSERT_TRUE(sent) << r.err;
      if (r.status != 0) break;
    }
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_TRUE(r.err.ends_with("^C\r\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ReadFile(dir / "out.dat") == kOldDat) << "out.dat changed";
    EXPECT_TRUE(ReadFile(dir / "out.ndx") == kOldNdx) << "out.ndx changed";
    EXPECT_TRUE(Exists(dir / kWork)) << "the work file stays after a break";
    EXPECT_EQ(Strays(dir, {"out.dat", "out.ndx", kWork}), std::vector<std::string>{});
  }
}
#else
KELVO_POSIX_ONLY(FaultsEndToEnd, FullDeviceBehindTheWorkFile, "/dev/full");
KELVO_POSIX_ONLY(FaultsEndToEnd, FullDeviceBehindTheOutputNames, "/dev/full");
KELVO_POSIX_ONLY(FaultsEndToEnd, UserBreakWhileTenThousandAreasAreCompiled, "SIGINT and SIGTERM by number");
#endif

}  // namespace
}  // namespace kelvo::test
