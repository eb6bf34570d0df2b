// Helpers shared by the tests: scratch directories, files, running the
// built programs, and an in-process compile with captured console.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"

// A case that needs what only a POSIX host has (signals by number,
// /dev/full, modes and owners, fork and setuid, file-size limits, symbolic
// links) is compiled on POSIX hosts only; on Windows its name stays in the
// suite as a skipped case that says why:
//
//   #ifndef _WIN32
//   TEST(Suite, Name) { ... }
//   #else
//   KELVO_POSIX_ONLY(Suite, Name, "SIGINT by number");
//   #endif
#define KELVO_POSIX_ONLY(suite, name, why) \
  TEST(suite, name) { GTEST_SKIP() << "needs a POSIX host: " << (why); }
#define KELVO_POSIX_ONLY_F(fixture, name, why) \
  TEST_F(fixture, name) { GTEST_SKIP() << "needs a POSIX host: " << (why); }
// The same for a case that compiles everywhere but needs a POSIX host to
// run (/dev/full, /bin/sh): its first statement.
#ifdef _WIN32
#define KELVO_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "needs a POSIX host: " << (why)
#else
#define KELVO_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

namespace kelvo::test {

#ifdef _WIN32
// The ids a child drops to, which only a POSIX host has.
using gid_t = unsigned;
#endif

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// A table case's text as a label for parameterised test names: at most 48
// characters in brackets, anything but letters, digits and " .,/*$+-" shown
// as '_' (test names must stay plain and stable).
std::string CaseLabel(const std::string& text);

// Holds the lock a run takes on its output's directory `dir`, as another
// run or a job (flock(1)) would, until released or gone.  A host without
// such locks: nothing is held.
class HeldLock {
 public:
  explicit HeldLock(const std::string& dir);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release();

 private:
  int fd_ = -1;
};

// Holds the file `path` the way a live kelvo run holds its temporary
// outputs (an exclusive lock on an open handle), until the object goes.  A
// host without such holds goes by process numbers: there it does nothing.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int fd_ = -1;
};

// Control-file text from lines: each line ends with CR LF.
std::string Ctl(const std::vector<std::string>& lines);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  // A file-size limit for the child (RLIMIT_FSIZE, with SIGXFSZ ignored so
  // that a write past it fails with EFBIG); negative for none.
  long long file_size_limit = -1;
  // Called with the child's pid and all of its standard error so far,
  // each time more arrives.
  std::function<void(pid_t, const std::string&)> on_stderr = nullptr;
  // The child's file-creation mask; negative to keep the parent's.
  int umask = -1;
  // The user the child runs as, for a test run as root that drops its
  // privileges: user and group ids (negative to stay root) and the
  // supplementary groups.
  long uid = -1;
  long gid = -1;
  std::vector<gid_t> groups = {};
};

// Runs `program` with `args` in directory `cwd`, standard input empty.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const RunOptions& options = {});
// The built program `program` as a child that drops its privileges can
// start it: a build under a directory of mode 0700 (a clone made in what
// mktemp -d gives) is out of another user's reach, so such children run a
// copy in a scratch directory all may search.  The copy is made once per
// program and lives as long as the test binary.
std::string ReachableProgram(const std::string& program);
// Runs the built kelvo (its reachable copy for a child given a user).
RunResult RunKelvoBinary(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options = {});
// The same run under strace -f, with `trace_args` (the trace file, what to
// trace or inject) before the program.  A sanitizer build's leak check,
// which cannot run under a tracer, is left off; where the host forbids
// tracing, the result's status is not 0 and its err names ptrace.
RunResult RunKelvoTraced(const std::vector<std::string>& trace_args, const std::vector<std::string>& args,
                         const std::string& cwd, const RunOptions& options = {});

// The program's own console lines ("kelvo: ...") of a run's standard
// error, without their line ends.
std::vector<std::string> KelvoLines(const std::string& err);

// The two files a compile writes, as bytes.
struct Pair {
  std::string dat, ndx;
  bool operator==(const Pair&) const = default;
};
// The pair the built kelvo writes for control-file text `text` alone,
// compiled once per text for the life of the test binary.
const Pair& CompiledPair(const std::string& text);

// Changes the working directory for the life of the object.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();

 private:
  std::string old_;
};

// A compile run in-process, in `dir`, with console and report captured.
struct InProcessRun {
  int status = -1;
  std::string console;
  std::string report;
};
// `user_break`, when given, is the flag a break sets.
InProcessRun CompileInProcess(const std::vector<std::string>& args, const std::string& dir, HostFiles* files = nullptr,
                              const volatile std::sig_atomic_t* user_break = nullptr);

// The code a name under a missing directory fails with.
#ifdef _WIN32
inline constexpr int kMissingDirectoryCode = 3;  // ERROR_PATH_NOT_FOUND
#else
inline constexpr int kMissingDirectoryCode = 2;  // ENOENT
#endif

// Bytes as little-endian integers.
inline unsigned U16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | (uint32_t{U16(b, at + 2)} << 16); }

}  // namespace kelvo::test
