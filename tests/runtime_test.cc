// The run-time frame: host error codes, the report, the inert console, the
// user break and memory exhaustion, in-process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "compiler/leftover.h"
#include "compiler/state.h"
#include "runtime/host.h"
#include "runtime/image_alloc.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

// The same host error can map to different codes, because the operation counts too: EIO gives 161
// on a read, 160 on a write and 162 on an open.
TEST(HostErrorCode, MapsHostErrorsOntoTheBoardsCodes) {
  struct Case {
    int err;
    FileOp op;
    int code;
  };
  const std::vector<Case> cases = {
      {ENOENT, FileOp::kOpen, 2},   {ENOTDIR, FileOp::kOpen, 3},  {ENAMETOOLONG, FileOp::kOpen, 3},
      {EMFILE, FileOp::kOpen, 4},   {ENFILE, FileOp::kCreate, 4}, {EACCES, FileOp::kOpen, 5},
      {EPERM, FileOp::kRemove, 5},  {EISDIR, FileOp::kOpen, 5},   {EROFS, FileOp::kCreate, 5},
      {EBADF, FileOp::kRead, 6},    {EBADF, FileOp::kClose, 6},   {ENOSPC, FileOp::kWrite, 101},
      {EFBIG, FileOp::kWrite, 101}, {EIO, FileOp::kRead, 161},    {EIO, FileOp::kWrite, 160},
      {EIO, FileOp::kOpen, 162},    {ENXIO, FileOp::kOpen, 151},  {EINVAL, FileOp::kSeek, 156},
      {ENOMEM, FileOp::kOpen, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostErrorCode(c.err, c.op), c.code) << "errno " << c.err;
  }
}

TEST(Report, ThreeDigitsOfTheLowByteAndAFixedLocation) {
  struct Case {
    int code;
    Location where;
    std::string want;
  };
  // Only the low byte of the code is printed: 0x165 is 357, whose low byte 0x65 is 101. Codes are
  // padded to three digits and both halves of the location to four upper-case hex digits.
  const std::vector<Case> cases = {
      {2, {0x0001, 0x01A4}, "Runtime error 002 at 0001:01A4.\r\n"},
      {103, {0x0001, 0x0042}, "Runtime error 103 at 0001:0042.\r\n"},
      {203, {0xABCD, 0x00EF}, "Runtime error 203 at ABCD:00EF.\r\n"},
      {0x165, {0, 0}, "Runtime error 101 at 0000:0000.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Runtime::Report(c.code, c.where), c.want);
}

// Holds the files and the two sinks that each test hands to a Runtime of its own, so a test can
// pass a break flag or leave it out.
class ConsoleTest : public ::testing::Test {
 protected:
  NativeFiles files_;
  StringSink console_, report_;
};

TEST_F(ConsoleTest, WritesAreInertWhileAFailureIsLatched) {
  Runtime rt(files_, console_, report_, false);
  rt.Write("a");
  rt.WriteLine("b");
  // From here on Write and WriteLine drop their text, while Notice still gets through. Latching
  // itself neither throws nor writes a report; the failure surfaces at IoCheck, which throws a
  // RunHalt carrying the latest code.
  rt.Latch(5, FileOp::kOpen, "first", "Permission denied");
  rt.Write("c");
  rt.WriteLine("d");
  rt.Notice("kelvo: seen anyway");
  EXPECT_EQ(console_.text, "ab\r\nkelvo: seen anyway\r\n");
  EXPECT_EQ(report_.text, "");
  // A later failure replaces the code; the note keeps the first.
  rt.Latch(103, FileOp::kClose, "second", "file not open");
  EXPECT_EQ(rt.io_status(), 103);
  EXPECT_EQ(rt.first_failure().file, "first");
  try {
    rt.IoCheck(kAtEndOfRun);
    ADD_FAILURE();
  } catch (const RunHalt& halt) {
    EXPECT_EQ(halt.exit_code, 103);
    EXPECT_TRUE(halt.report);
  }
}

TEST_F(ConsoleTest, IoCheckPassesWhileAllIsWell) {
  Runtime rt(files_, console_, report_, false);
  EXPECT_NO_THROW(rt.IoCheck(kAtEndOfRun));
}

TEST_F(ConsoleTest, BreakIsActedOnAfterAWriteThatReachedTheConsole) {
  volatile std::sig_atomic_t user_break = 0;
  Runtime rt(files_, console_, report_, false, &user_break);
  rt.WriteLine("before");
  // Setting the flag directly stands in for a signal. The next write still puts out its own text,
  // then ^C and a line end follow, and the halt carries 255 with no report wanted.
  user_break = 1;
  try {
    rt.Write("text");
    ADD_FAILURE();
  } catch (const RunHalt& halt) {
    EXPECT_EQ(halt.exit_code, 255);
    EXPECT_FALSE(halt.report);
  }
  EXPECT_EQ(console_.text, "before\r\ntext^C\r\n");
}

TEST_F(ConsoleTest, BreakWaitsWhileWritesAreInert) {
  volatile std::sig_atomic_t user_break = 1;
  Runtime rt(files_, console_, report_, false, &user_break);
  // The break is already pending, but with a failure latched the line never reaches the console,
  // so WriteLine has no point at which to act on it and returns normally.
  rt.Latch(2, FileOp::kOpen, "x", "No such file or directory");
  EXPECT_NO_THROW(rt.WriteLine("line"));
  EXPECT_EQ(console_.text, "");
}

// A gathered write into a file in memory leaves what the pieces written one
// after the other would: over the old bytes, past the end, and after a
// seek past the end (a gap of zeros).
TEST(MemFiles, GatheredWriteIsThePiecesInTurn) {
  struct Case {
    std::string before;
    int64_t at;
    std::vector<std::string> pieces;
  };
  // Worked through: "ab" and "cd" at 2 turn "0123456789" into "01abcd6789"; "abcdef" and "g" at 2
  // turn "0123" into "01abcdefg"; "xy" and "z" at 5 turn "01" into "01", three zero bytes and
  // "xyz".
  const Case cases[] = {
      {"", 0, {"abc", "", "de"}},
      {"0123456789", 2, {"ab", "cd"}},
      {"0123", 2, {"abcdef", "g"}},
      {"01", 5, {"xy", "z"}},
      {"0123", 1, {}},
  };
  for (const Case& c : cases) {
    MemFiles gathered, one_by_one;
    // Slot 0 belongs to the gathered file and slot 1 to the other, following the order of the loop
    // below.
    int handles[2];
    int k = 0;
    for (MemFiles* mem : {&gathered, &one_by_one}) {
      mem->Put("f", c.before);
      handles[k] = mem->Open("f", OpenMode::kReadWrite);
      ASSERT_GE(handles[k], 0);
      ASSERT_EQ(mem->Seek(handles[k], c.at), c.at);
      ++k;
    }
    std::vector<iovec> iov;
    long total = 0;
    for (const std::string& p : c.pieces) {
      // An iovec has a non-const base pointer even when it is only read from, hence the cast. It
      // points into the case's own strings, which outlive the call.
      iov.push_back({const_cast<char*>(p.data()), p.size()});
      total += static_cast<long>(p.size());
      // An empty piece stays in the gathered list but is skipped here, so a zero-length entry must
      // neither end the gathered write early nor change its total.
      if (!p.empty()) {
        ASSERT_EQ(one_by_one.Write(handles[1], p.data(), p.size()), static_cast<long>(p.size()));
      }
    }
    EXPECT_EQ(gathered.WriteGather(handles[0], iov.data(), static_cast<int>(iov.size())), total);
    EXPECT_EQ(gathered.Get("f"), one_by_one.Get("f")) << c.before << " at " << c.at;
    // One more byte shows where each write left the position. With no pieces the position must
    // still be 1, so "0123" becomes "0!23" in both files.
    const char next = '!';
    gathered.Write(handles[0], &next, 1);
    one_by_one.Write(handles[1], &next, 1);
    EXPECT_EQ(gathered.Get("f"), one_by_one.Get("f")) << "the position after the write";
  }
  MemFiles mem;
  mem.Put("r", "x");
  const int r = mem.Open("r", OpenMode::kRead);
  const iovec one{const_cast<char*>("y"), 1};
  EXPECT_EQ(mem.WriteGather(r, &one, 1), -EBADF) << "a file opened for reading is not written";
  // A handle that was never opened gives the same negated errno as one opened only for reading.
  EXPECT_EQ(mem.WriteGather(r + 100, &one, 1), -EBADF);
}

// Writes append past the end rather than zero the new bytes and copy over
// them: what the file holds after each of many writes and gathered writes
// at random places (over the bytes there, across the end, past it with a
// gap) is what the plain way makes of it, the file resized with zeros and
// the bytes copied in.
TEST(MemFiles, WritesLeaveWhatThePlainResizeAndCopyLeaves) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  auto plain = [](std::string& d, size_t at, std::string_view bytes) {
    if (d.size() < at + bytes.size()) d.resize(at + bytes.size(), '\0');
    std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (int round = 0; round < 20; ++round) {
    MemFiles mem;
    const int h = mem.Open("f", OpenMode::kCreateNew);
    ASSERT_GE(h, 0);
    std::string model;
    size_t pos = 0;
    for (int step = 0; step < 200; ++step) {
      // Mostly near the end, now and then far past it or back inside.
      const size_t at = next(4) == 0 ? next(static_cast<uint32_t>(model.size() + 64)) : pos;
      ASSERT_EQ(mem.Seek(h, static_cast<int64_t>(at)), static_cast<int64_t>(at));
      std::vector<std::string> pieces(next(4));
      if (pieces.empty()) pieces.resize(1);
      for (std::string& p : pieces) {
        p.resize(next(3) == 0 ? next(3000) : next(40));
        for (char& c : p) c = static_cast<char>('a' + next(26));
      }
      size_t total = 0;
      if (next(2) == 0) {
        std::vector<iovec> iov;
        for (std::string& p : pieces) iov.push_back({p.data(), p.size()});
        for (const std::string& p : pieces) total += p.size();
        ASSERT_EQ(mem.WriteGather(h, iov.data(), static_cast<int>(iov.size())), static_cast<long>(total));
      } else {
        for (const std::string& p : pieces) {
          ASSERT_EQ(mem.Write(h, p.data(), p.size()), static_cast<long>(p.size()));
          total += p.size();
        }
      }
      size_t w = at;
      for (const std::string& p : pieces) {
        plain(model, w, p);
        w += p.size();
      }
      pos = at + total;
      ASSERT_EQ(*mem.Contents("f"), model) << "round " << round << ", step " << step;
    }
  }
}

// A file lent to memory is read as any other, and Take gives its bytes back
// whole and removes it.
TEST(MemFiles, ALentFileIsReadAndGivenBack) {
  MemFiles mem;
  std::string text(100000, 'x');
  text[5] = 'y';
  const std::string copy = text;
  mem.Put("lent", std::move(text));
  const int h = mem.Open("lent", OpenMode::kRead);
  ASSERT_GE(h, 0);
  char buf[8];
  ASSERT_EQ(mem.Read(h, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), copy.substr(0, 8));
  EXPECT_EQ(mem.Close(h), 0);
  EXPECT_EQ(mem.Take("lent"), copy);
  EXPECT_FALSE(mem.Has("lent"));
  EXPECT_EQ(mem.Take("lent"), "") << "nothing to give back";
}

// Elements other than bytes take the image's memory by their size: small
// vectors from the heap, large ones from the host, each keeping its
// elements as it grows past the step between the two and shrinks back.
TEST(ImageAllocator, ElementsKeepTheirValuesAcrossTheStepToLargeImages) {
  struct Record {
    uint32_t number;
    char text[1116];
  };
  std::vector<Record, ImageAllocator<Record>> records;
  const size_t large = 2 * kLargeImage / sizeof(Record);
  for (size_t k = 0; k < large; ++k) {
    Record r;
    r.number = static_cast<uint32_t>(k);
    r.text[sizeof r.text - 1] = static_cast<char>(k);
    records.push_back(r);
  }
  records.resize(3);
  records.shrink_to_fit();
  records.resize(large);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(records[k].number, k);
    EXPECT_EQ(records[k].text[sizeof records[k].text - 1], static_cast<char>(k));
  }
}

TEST(InProcessRun, BreakBeforeTheFirstLineEndsAfterTheBanner) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  // The flag is up before the run starts, so the first write that reaches the console, the banner,
  // is also the last ordinary one.
  volatile std::sig_atomic_t user_break = 1;
  NativeFiles files;
  StringSink console, report;
  Runtime rt(files, console, report, false, &user_break);
  int status;
  {
    InDir in(dir.path());
    status = RunKelvo({"a.ctl", "out"}, rt);
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(console.text, std::string(kBanner1) + "\r\n^C\r\n");
  EXPECT_EQ(report.text, "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.ctl"});  // the run ended before any file
}

// Breaks the run when the parser opens its `at`-th area.
class BreakAtArea : public ParseEvents {
 public:
  BreakAtArea(volatile std::sig_atomic_t& flag, int at) : flag_(flag), at_(at) {}
  // Raises the flag only; the parser carries on until the runtime next acts on a break. The count
  // goes up before the test, so `at` is 1-based and the flag is set once.
  void OnAreaOpen(const ShortString&, bool, bool) override {
    if (++seen_ == at_) flag_ = 1;
  }

 private:
  volatile std::sig_atomic_t& flag_;
  int at_;
  int seen_ = 0;
};

TEST(InProcessRun, BreakDuringParsingLeavesTheRecordsWrittenInTheWorkFile) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area", "Area two", "End Area", "Area three", "End Area"}));
  volatile std::sig_atomic_t user_break = 0;
  BreakAtArea events(user_break, 2);
  NativeFiles files;
  StringSink console, report;
  Runtime rt(files, console, report, false, &user_break);
  int status;
  {
    InDir in(dir.path());
    status = RunKelvo({"a.ctl", "out"}, rt, &events);
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(console.text, std::string(kBanner1) + "\r\n" + kBanner2 + "\r\nreading a.ctl\r\n^C\r\n");
  // Areas one and two were closed before the break was acted on.
  EXPECT_EQ(ReadFile(dir / kWorkFileName).size(), 2 * 1120u);
  EXPECT_FALSE(Exists(dir / "out.dat"));
}

// Memory running out anywhere in the run is run-time error 203.
class OutOfMemoryFiles : public NativeFiles {
 public:
  int Open(const std::string& path, OpenMode mode) override {
    // Throwing from the open of the control file imitates exhaustion at a known point; other paths
    // open normally. The name must match the argument given to the run exactly.
    if (path == "a.ctl") throw std::bad_alloc();
    return NativeFiles::Open(path, mode);
  }
};

TEST(InProcessRun, MemoryExhaustionIsRunTimeError203) {
  ScratchDir dir;
  WriteFile(dir / "a.ctl", Ctl({"Area one", "End Area"}));
  OutOfMemoryFiles files;
  const auto r = CompileInProcess({"a.ctl", "out"}, dir.path(), &files);
  EXPECT_EQ(r.status, 203);
  EXPECT_EQ(r.report, "Runtime error 203 at 0002:00C6.\r\n");
  EXPECT_NE(r.console.find("kelvo: out of memory\r\n"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace kelvo::test
