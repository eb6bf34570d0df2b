// Every file operation of a realistic three-file compile is made to fail in
// turn, with each kind of host failure, and the run's ending is checked
// against what the latching rules give for that operation: the exit status,
// the report on standard output, the board's existing files untouched, no
// temporary output left behind.  A user break is likewise noted before each
// operation in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "faulty_files.h"
#include "runtime/host.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWork = "temp$$$.$$$";
constexpr int kRec = 1120;

// Three control files as a sysop keeps them: areas met again in later files
// are merged, so the work file is both appended to and read back.  Area "1"
// is met first and sorts first, so the writer always starts at offset 0.
const std::vector<std::pair<std::string, std::string>> kControlFiles = {
    {"msgarea.ctl",
     Ctl({"; message areas", "Area 1", "  MsgInfo Sysop news", "  Local D:\\MSG\\NEWS\\", "  MsgAccess Normal/A",
          "End Area", "", "Area General", "  MsgName GENERAL", "  EchoMail D:\\MSG\\GEN\\", "  MsgOverride E Worthy/B",
          "  Renum Max 300", "End Area", "Area Sysop", "  MsgAccess Sysop", "  Private Only", "End Area"})},
    {"filearea.ctl",
     Ctl({"; file areas", "Area General", "  Download D:\\FILES\\GEN\\", "  FileAccess Worthy",
          "  FileOverride D Clerk/C", "End Area", "Area Uploads", "  Upload D:\\FILES\\UP\\", "  FileInfo New uploads",
          "End Area", "Area Sysop", "  FileList D:\\FILES\\SYS.BBS", "End Area"})},
    {"newsgrps.ctl", Ctl({"Area alt.bbs", "  Matrix D:\\NEWS\\ALTBBS\\", "  Origin 1 Harbour Light", "End Area",
                          "Area 1", "  Type *.MSG", "End Area", "Area general", "  Alias", "End Area"})},
};
const std::vector<std::string> kArgs = {"msgarea.ctl", "filearea.ctl", "newsgrps.ctl", "out"};
const std::string kOldDat = "the board's data file from the last good run";
const std::string kOldNdx = "and its index";

enum class Role { kControl, kWork, kDatTemp, kNdxTemp, kOutput, kKeep, kDirectory };

Role RoleOf(const std::string& path) {
  for (const auto& [name, text] : kControlFiles)
    if (path == name) return Role::kControl;
  if (path == kWork) return Role::kWork;
  if (path == ".") return Role::kDirectory;  // the outputs' directory, locked and synced
  if (path == "out.dat" || path == "out.ndx") return Role::kOutput;
  if (path.find("-old") != std::string::npos) return Role::kKeep;
  if (path.rfind("out.dat.tmp", 0) == 0) return Role::kDatTemp;
  if (path.rfind("out.ndx.tmp", 0) == 0) return Role::kNdxTemp;
  ADD_FAILURE() << "a file the run has no business with: " << path;
  return Role::kOutput;
}

const char* KindName(OpKind k) {
  static const char* const names[] = {"open",   "read", "write",    "seek", "size",     "close",  "remove",
                                      "rename", "link", "lock dir", "sync", "open dir", "sync fs"};
  return names[static_cast<int>(k)];
}

const char* FaultName(Fault f) {
  static const char* const names[] = {"ENOENT", "EACCES", "ENOSPC", "EIO", "short read", "short write", "partial"};
  return names[static_cast<int>(f)];
}

bool Applies(Fault f, const OpRecord& op) {
  switch (f) {
    case Fault::kShortRead:
      // A control file read that ends early is simply the end of the file;
      // only a block read knows how much it needs.
      return op.kind == OpKind::kRead && RoleOf(op.path) != Role::kControl;
    case Fault::kShortWrite: return op.kind == OpKind::kWrite;
    case Fault::kPartial: return (op.kind == OpKind::kRead || op.kind == OpKind::kWrite) && op.count > 1;
    default: return true;
  }
}

// The I/O status code a host failure gives: the board's numbers for the
// operating system's conditions, the services' own for short transfers,
// 150 + the device error for EIO (11 read fault, 10 write fault, 12
// general failure).
int CodeFor(Fault f, OpKind kind) {
  switch (f) {
    case Fault::kEnoent: return 2;
    case Fault::kEacces: return 5;
    case Fault::kEnospc: return 101;
    case Fault::kEio: return kind == OpKind::kRead ? 161 : kind == OpKind::kWrite ? 160 : 162;
    case Fault::kShortRead: return 100;
    case Fault::kShortWrite: return 101;
    case Fault::kPartial: return 0;
  }
  return -1;
}

struct Expected {
  int status;
  bool new_outputs;              // the new pair in place, else the old files as they were
  bool keep_left = false;        // the old data file's second name stays behind
  const char* notice = nullptr;  // a console line that tells of a guarantee given up
};

// What the rules give when operation `n` (1-based) of the clean run `ops`
// fails with `f`.  The run is the same as the clean one up to that
// operation; after it the status stays latched, the parser reads nothing
// more, block operations go on (on a file that is not open they latch
// 103), each latching replaces the code, and the run ends at the next
// spinner step or at the end of the run.
Expected Expect(const std::vector<OpRecord>& ops, size_t n, Fault f, bool old_outputs) {
  const OpRecord& op = ops[n - 1];
  if (f == Fault::kPartial) return {0, true};  // the services carry on with the rest
  const int c = CodeFor(f, op.kind);
  const Role role = RoleOf(op.path);
  // The board's pair is only read, before it is replaced, for the areas
  // the new one leaves out: a failure there changes nothing.
  const bool looks =
      op.kind == OpKind::kRead || op.kind == OpKind::kSeek || op.kind == OpKind::kSize || op.kind == OpKind::kClose;
  if (role == Role::kOutput && (looks || (op.kind == OpKind::kOpen && op.mode == OpenMode::kRead))) return {0, true};
  switch (op.kind) {
    case OpKind::kOpen:
      if (role == Role::kWork && op.mode == OpenMode::kCreate) {
        // Nothing is parsed; at the end the work file that was never made
        // cannot be deleted: 2 replaces everything before it.
        return {2, false};
      }
      if ((role == Role::kDatTemp || role == Role::kNdxTemp) && f == Fault::kEacces) {
        // A directory the run may not write: the board's files, where they
        // are there to be written, are written in place, with a word that
        // this is not crash-safe; otherwise the failure names the
        // temporary and its directory.
        if (old_outputs) return {0, true, false, "were written in place, which is not crash-safe"};
        return {103, false};
      }
      // A control file: closing it after the failed open latches 103.  The
      // work file read back, or an output: the writer's block operations
      // on a file that is not open latch 103.
      return {103, false};
    case OpKind::kWrite:
      // A short write leaves the disk full, so every later write fails too,
      // the writer's last one in each step included.
      // The work file is read back from what the run wrote to it, so no
      // read comes short after a failed write.
      if (f == Fault::kShortWrite) return {101, false};
      return {c, false};
    case OpKind::kSeek: {
      // The file stays where it was; a read that follows from there and
      // runs past the end comes short.
      for (size_t k = n; k < ops.size(); ++k) {
        if (ops[k].path != op.path) continue;
        if (ops[k].kind == OpKind::kRead && op.pos + kRec > op.size) return {100, false};
        break;
      }
      return {c, false};
    }
    case OpKind::kLink:
      // The second name is a safeguard, not part of the job: without it
      // the pair is replaced plainly.
      return {0, true};
    case OpKind::kOpenDir:
      // A directory that cannot be opened can neither be locked nor
      // synced: the pair is put in place all the same, and the run says
      // what it did instead.
      return {0, true, false, "its file system was synced whole"};
    case OpKind::kLockDir:
      // So is the lock, with a word that it was not had.
      return {0, true, false, "runs into this directory are not kept apart"};
    case OpKind::kSync:
      // A sync that fails is a failed write.  An output's comes before the
      // renames: the old pair stays.  The directory's comes after them:
      // the new pair is in place, but the run cannot vouch that it would
      // survive a power cut, and says so.
      return {CodeFor(f, OpKind::kWrite), role == Role::kDirectory};
    case OpKind::kClose:
      // Closing the directory only lets the lock go.
      if (role == Role::kDirectory) return {0, true};
      return {c, false};
    case OpKind::kRemove:
      if (role == Role::kKeep) return {0, true, true};  // the job was done; only a notice
      return {c, false};
    default: return {c, false};
  }
}

// Whether the file holds exactly `want`; binary contents are not printed.
::testing::AssertionResult Holds(const std::string& path, const std::string& want) {
  if (!Exists(path)) return ::testing::AssertionFailure() << path << " is missing";
  const std::string got = ReadFile(path);
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << got.size() << " other bytes (want " << want.size()
                                       << ")";
}

class FaultMatrix : public ::testing::Test {
 protected:
  // Puts the control files, and the board's old outputs when `old_outputs`,
  // in an empty directory.
  void Reset(bool old_outputs) {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    for (const auto& [name, text] : kControlFiles) WriteFile(dir_ / name, text);
    if (old_outputs) {
      WriteFile(dir_ / "out.dat", kOldDat);
      WriteFile(dir_ / "out.ndx", kOldNdx);
    }
  }

  // The names in the directory that are not control files.
  std::set<std::string> Others() const {
    std::set<std::string> names;
    for (const auto& name : dir_.List()) {
      bool control = false;
      for (const auto& [c, text] : kControlFiles) control |= name == c;
      if (!control) names.insert(name);
    }
    return names;
  }

  ScratchDir dir_;
};

TEST_F(FaultMatrix, EveryOperationFailsInTurn) {
  const Fault kFaults[] = {Fault::kEnoent,    Fault::kEacces,     Fault::kEnospc, Fault::kEio,
                           Fault::kShortRead, Fault::kShortWrite, Fault::kPartial};
  const std::regex report_form("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  int runs = 0;
  size_t operations = 0;
  for (const bool old_outputs : {true, false}) {
    SCOPED_TRACE(old_outputs ? "the board's outputs exist" : "no outputs yet");
    Reset(old_outputs);
    NativeFiles posix;
    FaultyFiles clean(posix);
    const InProcessRun ref = CompileInProcess(kArgs, dir_.path(), &clean);
    ASSERT_EQ(ref.status, 0) << ref.console << ref.report;
    const std::string new_dat = ReadFile(dir_ / "out.dat");
    const std::string new_ndx = ReadFile(dir_ / "out.ndx");
    ASSERT_EQ(new_dat.size(), 5u * kRec);  // 1, ALT.BBS, GENERAL, SYSOP, UPLOADS
    ASSERT_EQ(new_ndx.size(), 5u * 14);
    ASSERT_EQ(Others(), (std::set<std::string>{"out.dat", "out.ndx"}));
    const std::vector<OpRecord> ops = clean.ops();
    operations += ops.size();

    for (size_t n = 1; n <= ops.size(); ++n) {
      for (const Fault f : kFaults) {
        if (!Applies(f, ops[n - 1])) continue;
        const OpRecord& op = ops[n - 1];
        SCOPED_TRACE("operation " + std::to_string(n) + " (" + KindName(op.kind) + " " + op.path + ") fails with " +
                     FaultName(f));
        Reset(old_outputs);
        FaultyFiles faulty(posix, static_cast<int>(n), f);
        const InProcessRun r = CompileInProcess(kArgs, dir_.path(), &faulty);
        ++runs;
        ASSERT_TRUE(faulty.injected());
        const Expected want = Expect(ops, n, f, old_outputs);
        ASSERT_EQ(r.status, want.status) << r.console << r.report;

        std::set<std::string> allowed;
        if (want.status == 0) {
          EXPECT_EQ(r.report, "");
          EXPECT_TRUE(Holds(dir_ / "out.dat", new_dat));
          EXPECT_TRUE(Holds(dir_ / "out.ndx", new_ndx));
          allowed = {"out.dat", "out.ndx"};
          if (want.notice != nullptr) {
            EXPECT_NE(r.console.find(want.notice), std::string::npos) << r.console;
          }
          if (want.keep_left) {
            EXPECT_NE(r.console.find("kelvo: cannot delete '" + op.path + "'"), std::string::npos) << r.console;
            allowed.insert(op.path);
          }
        } else {
          EXPECT_TRUE(std::regex_match(r.report, report_form)) << r.report;
          char code[8];
          std::snprintf(code, sizeof code, "%03d", want.status);
          EXPECT_EQ(r.report.substr(14, 3), code);
          // The plain line names the operation that failed first; a
          // temporary output that cannot be made is named as the output.
          std::string named = op.kind == OpKind::kRename ? op.target : op.path;
          if (op.kind == OpKind::kOpen && named.find(".tmp") != std::string::npos && f != Fault::kEacces) {
            named.erase(named.find(".tmp"));
          }
          EXPECT_NE(r.console.find("kelvo: cannot "), std::string::npos) << r.console;
          EXPECT_NE(r.console.find("'" + named + "'"), std::string::npos) << r.console;
          if (want.new_outputs) {
            EXPECT_TRUE(Holds(dir_ / "out.dat", new_dat));
            EXPECT_TRUE(Holds(dir_ / "out.ndx", new_ndx));
            allowed = {"out.dat", "out.ndx"};
          } else if (old_outputs) {
            EXPECT_TRUE(Holds(dir_ / "out.dat", kOldDat));
            EXPECT_TRUE(Holds(dir_ / "out.ndx", kOldNdx));
            allowed = {"out.dat", "out.ndx"};
          }
          allowed.insert(kWork);  // the work file stays after a failure
        }
        for (const auto& name : Others()) EXPECT_TRUE(allowed.count(name) != 0) << "left behind: " << name;
        if (HasFailure()) return;  // one broken case tells enough
      }
    }
  }
  std::printf("[ matrix   ] %zu file operations, %d faulty runs\n", operations, runs);
}

TEST_F(FaultMatrix, BreakBeforeEveryOperation) {
  // A break noted before the new files are put in place ends the run with
  // 255 and "^C", leaving the board's files; one noted while they are put
  // in place (from the opening of their directory on) comes too late to stop
  // anything, and the run ends as the success it is.
  Reset(true);
  NativeFiles posix;
  FaultyFiles clean(posix);
  ASSERT_EQ(CompileInProcess(kArgs, dir_.path(), &clean).status, 0);
  const std::string new_dat = ReadFile(dir_ / "out.dat");
  const std::string new_ndx = ReadFile(dir_ / "out.ndx");
  const std::vector<OpRecord> ops = clean.ops();
  // The first operation of putting the files in place.
  size_t commit = 0;
  while (commit < ops.size() && ops[commit].kind != OpKind::kOpenDir) ++commit;
  ASSERT_LT(commit, ops.size());

  for (size_t n = 1; n <= ops.size(); ++n) {
    SCOPED_TRACE("break before operation " + std::to_string(n) + " (" + KindName(ops[n - 1].kind) + " " +
                 ops[n - 1].path + ")");
    Reset(true);
    volatile std::sig_atomic_t user_break = 0;
    FaultyFiles files(posix);
    files.on_op = [&](int number, const OpRecord&) {
      if (static_cast<size_t>(number) == n) user_break = 1;
    };
    const InProcessRun r = CompileInProcess(kArgs, dir_.path(), &files, &user_break);
    EXPECT_EQ(r.report, "");
    if (n <= commit) {
      ASSERT_EQ(r.status, 255) << r.console;
      EXPECT_TRUE(r.console.ends_with("^C\r\n")) << r.console;
      EXPECT_TRUE(Holds(dir_ / "out.dat", kOldDat));
      EXPECT_TRUE(Holds(dir_ / "out.ndx", kOldNdx));
    } else {
      ASSERT_EQ(r.status, 0) << r.console;
      EXPECT_EQ(r.console.find("^C"), std::string::npos);
      EXPECT_TRUE(Holds(dir_ / "out.dat", new_dat));
      EXPECT_TRUE(Holds(dir_ / "out.ndx", new_ndx));
    }
    for (const auto& name : Others())
      EXPECT_TRUE(name == "out.dat" || name == "out.ndx" || name == kWork) << "left behind: " << name;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kelvo::test
