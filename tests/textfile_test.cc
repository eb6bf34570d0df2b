// Text files: the line rules, the buffer boundaries, and what reading does
// around a failure.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "flaky_posix_files.h"
#include "runtime/host.h"
#include "runtime/textfile.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  // Reads `bytes` as a control file is read: a line for as long as the
  // reader gives one.  The slack behind each line is read too, so that the
  // sanitizers see a line whose slack lies outside the reader's memory.
  std::vector<std::string> ReadAll(const std::string& bytes, size_t buffer_size) {
    const auto file = Open(bytes, buffer_size);
    TextFile& f = *file;
    std::vector<std::string> lines;
    std::string_view line;
    while (f.ReadLine(line)) {
      lines.emplace_back(line);
      const char* behind = line.data() + line.size();
      slack_sum_ += std::accumulate(behind, behind + TextFile::kSlack, 0);
      if (lines.size() > 1000) break;  // a reader that never ends
    }
    f.Close();
    return lines;
  }

  // `bytes` as a file, open for reading through `rt` in pieces of
  // `buffer_size`.
  std::unique_ptr<TextFile> Open(const std::string& bytes, size_t buffer_size, Runtime& rt) {
    const std::string path = dir_ / ("in" + std::to_string(++opened_) + ".ctl");
    WriteFile(path, bytes);
    auto f = std::make_unique<TextFile>(rt, buffer_size);
    f->Assign(path);
    f->Reset();
    return f;
  }
  std::unique_ptr<TextFile> Open(const std::string& bytes, size_t buffer_size) { return Open(bytes, buffer_size, rt_); }

  int opened_ = 0;
  int slack_sum_ = 0;  // what the slack held, so that reading it is not optimised away

  ScratchDir dir_;
  NativeFiles files_;
  StringSink console_, report_;
  Runtime rt_{files_, console_, report_, false};
};

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(TextFileTest, LineRulesAtEveryBufferSize) {
  const std::string x255(255, 'x');
  std::string lf_lines;
  for (int i = 0; i < 100; ++i) lf_lines += "ab\n";
  const std::vector<LineCase> cases = {
      {"lone CR ends a line", "A\rB", {"A", "B"}},
      {"CR LF is one line end, no empty line at the end", "A\r\nB\r\n", {"A", "B"}},
      {"CR CR LF gives an empty line", "A\r\r\nB", {"A", "", "B"}},
      {"CR LF CR LF", "\r\n\r\n", {"", ""}},
      {"last line ends in CR", "A\r", {"A"}},
      {"LF CR: two line ends", "A\n\rB", {"A", "", "B"}},
      {"CR LF then LF: an empty line", "A\r\n\nB\r\n", {"A", "", "B"}},
      {"lone LF ends a line", "A\nB\nC", {"A", "B", "C"}},
      {"LF-only file reads line by line", lf_lines, std::vector<std::string>(100, "ab")},
      {"LF LF gives an empty line", "A\n\nB\n", {"A", "", "B"}},
      {"mixed ends", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"TAB and NUL are kept", std::string("A\tB\0C\r\n", 7), {std::string("A\tB\0C", 5)}},
      {"Ctrl-Z mid-line ends the line and the file",
       "AB\x1a"
       "CD\r\nEF\r\n",
       {"AB"}},
      {"Ctrl-Z at the start of a line",
       "A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"Ctrl-Z right after CR: no LF taken", "A\r\x1a\nB", {"A"}},
      {"Ctrl-Z alone", "\x1a", {}},
      {"empty file", "", {}},
      {"300-byte line: 255 kept, the rest skipped", std::string(300, 'x') + "\r\nnext\r\n", {x255, "next"}},
      {"255-byte line exactly", x255 + "\r\nN", {x255, "N"}},
      {"256-byte line then Ctrl-Z in the skipped part",
       x255 + "y\x1a"
              "Z\r\n",
       {x255}},
      {"long line's skip stops at Ctrl-Z", x255 + "yyyy\x1a", {x255}},
      {"long line's skip takes CR and one LF only", x255 + "yy\r\n\nB", {x255, "", "B"}},
      {"long line ending in LF", std::string(300, 'x') + "\nnext\n", {x255, "next"}},
      {"256-byte line ending in LF", x255 + "y\nN", {x255, "N"}},
      {"Ctrl-Z right after LF",
       "A\n\x1a"
       "B\n",
       {"A"}},
      {"long line to the end of the data", std::string(600, 'q'), {std::string(255, 'q')}},
  };
  for (const size_t buffer : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{256}, size_t{65536}}) {
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAll(c.bytes, buffer), c.lines) << c.name << ", buffer " << buffer;
      EXPECT_EQ(rt_.io_status(), 0) << c.name << ", buffer " << buffer;
    }
  }
}

// The line rules read plainly, a byte at a time, as the reader must give
// them whatever its buffer and wherever a line lies in it.
std::vector<std::string> ReadByTheRules(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size() && bytes[i] != kCtrlZ) {
    std::string line;
    auto ends_line = [&](size_t at) { return bytes[at] == '\r' || bytes[at] == '\n'; };
    while (i < bytes.size() && !ends_line(i) && bytes[i] != kCtrlZ && line.size() < 255) line += bytes[i++];
    while (i < bytes.size() && bytes[i] != kCtrlZ) {
      const char c = bytes[i++];
      if (c == '\n') break;
      if (c != '\r') continue;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

// Lines of every length up to past 255 at every place of buffers of many
// sizes, so that line ends fall on, before and after every boundary the
// reader looks in steps of; what an earlier, longer read left in the
// buffer (line ends among it) must never count.
TEST_F(TextFileTest, RandomFilesReadAsTheRulesSay) {
  std::mt19937 rng(20261216);
  const std::vector<std::string> ends = {"\r\n", "\r\n", "\r", "\r\r\n", "\n\r", "\n", "\n\n"};
  for (int file = 0; file < 60; ++file) {
    std::string bytes;
    const int count = static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) {
      const size_t length = rng() % 4 == 0 ? 240 + rng() % 40 : rng() % 70;
      for (size_t j = 0; j < length; ++j) bytes += "  Ab\n\tz"[rng() % 7];
      bytes += ends[rng() % ends.size()];
    }
    if (rng() % 5 == 0) bytes.insert(rng() % (bytes.size() + 1), 1, kCtrlZ);
    if (rng() % 2 == 0 && !bytes.empty()) bytes.pop_back();  // no end on the last line
    const auto expected = ReadByTheRules(bytes);
    for (const size_t buffer : {size_t{1}, size_t{16}, size_t{17}, size_t{63}, size_t{64}, size_t{65}, size_t{256},
                                size_t{257}, size_t{300}, size_t{4096}}) {
      EXPECT_EQ(ReadAll(bytes, buffer), expected) << "file " << file << ", buffer " << buffer;
    }
  }
}

TEST_F(TextFileTest, CtrlZIsNeverConsumed) {
  const auto file = Open(
      "A\x1a"
      "B\r\n",
      2);
  TextFile& f = *file;
  std::string_view line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "A");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.ReadLine(line));
    EXPECT_EQ(f.Position(), 1);  // still in front of the Ctrl-Z
  }
  EXPECT_EQ(rt_.io_status(), 0);
}

TEST_F(TextFileTest, EofNeverConsumesAByte) {
  const auto file = Open("AB\r\n", 1);
  TextFile& f = *file;
  EXPECT_FALSE(f.Eof());
  EXPECT_FALSE(f.Eof());
  std::string_view line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "AB");
  EXPECT_TRUE(f.Eof());
}

TEST_F(TextFileTest, LineInfoTellsTheEndAndTheDroppedBytes) {
  const std::string bytes =
      "A\r"
      "B\r\n" +
      std::string(300, 'x') +
      "\r\n"
      "L\n"
      "C\x1a";
  struct Want {
    std::string text;
    LineInfo::End end;
    int64_t dropped, offset;
  };
  const std::vector<Want> want = {{"A", LineInfo::End::kCr, 0, 0},
                                  {"B", LineInfo::End::kCrLf, 0, 2},
                                  {std::string(255, 'x'), LineInfo::End::kCrLf, 45, 5},
                                  {"L", LineInfo::End::kLf, 0, 307},
                                  {"C", LineInfo::End::kCtrlZ, 0, 309}};
  // Lines cut across refills, and lines that lie whole in the buffer.
  for (const size_t buffer : {size_t{5}, size_t{65536}}) {
    const auto file = Open(bytes, buffer);
    TextFile& f = *file;
    std::string_view line;
    LineInfo info;
    for (const auto& w : want) {
      ASSERT_TRUE(f.ReadLine(line, &info));
      EXPECT_EQ(line, w.text) << buffer;
      EXPECT_EQ(info.end, w.end) << w.text << ", buffer " << buffer;
      EXPECT_EQ(info.dropped, w.dropped) << w.text << ", buffer " << buffer;
      EXPECT_EQ(info.offset, w.offset) << w.text << ", buffer " << buffer;
    }
    EXPECT_TRUE(f.Eof());
  }
}

TEST_F(TextFileTest, FailedOpenThenReadEofAndClose) {
  TextFile f(rt_);
  f.Assign(dir_ / "missing.ctl");
  f.Reset();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(rt_.io_status(), 2);
  std::string_view line;
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(rt_.io_status(), 2);  // inert: no 104 on top of the failure
  f.Close();
  EXPECT_EQ(rt_.io_status(), 103);  // closing what never opened replaces the code
  // The first failure is what the run names.
  EXPECT_TRUE(rt_.first_failure().set);
  EXPECT_EQ(rt_.first_failure().op, FileOp::kOpen);
  EXPECT_EQ(rt_.first_failure().file, dir_ / "missing.ctl");
}

TEST_F(TextFileTest, OpenFailureCodes) {
  WriteFile(dir_ / "plain", "x");
  struct Case {
    std::string name;
    int code;
  };
  const std::vector<Case> cases = {
      {dir_ / "missing.ctl", 2},  // file not found
      // A missing directory: ENOENT on a POSIX host, ERROR_PATH_NOT_FOUND on Windows.
      {dir_ / "nodir/x.ctl", kMissingDirectoryCode},
      {dir_ / "plain/x.ctl", 3},  // a file used as a directory: path not found
      {dir_.path(), 5},           // a directory: access denied
#ifdef _WIN32
      {"", 3},  // an empty name: ERROR_PATH_NOT_FOUND
#else
      {"", 2},  // an empty name
#endif
  };
  for (const auto& c : cases) {
    StringSink con, rep;
    Runtime rt(files_, con, rep, false);
    TextFile f(rt);
    f.Assign(c.name);
    f.Reset();
    EXPECT_FALSE(f.is_open()) << c.name;
    EXPECT_EQ(rt.io_status(), c.code) << c.name;
  }
}

TEST_F(TextFileTest, NotOpenGives104AndClose103) {
  struct Case {
    const char* op;
    int code;
  };
  for (const auto& c : std::vector<Case>{{"read", 104}, {"eof", 104}, {"close", 103}}) {
    StringSink con, rep;
    Runtime rt(files_, con, rep, false);
    TextFile f(rt);
    f.Assign(dir_ / "never-opened");
    std::string_view line;
    const std::string op = c.op;
    if (op == "read") {
      EXPECT_FALSE(f.ReadLine(line));
    } else if (op == "eof") {
      EXPECT_TRUE(f.Eof());
    } else {
      f.Close();
    }
    EXPECT_EQ(rt.io_status(), c.code) << op;
  }
}

TEST_F(TextFileTest, LatchedStatusMakesReadingInertButOpenStillWorks) {
  rt_.Latch(101, FileOp::kWrite, "elsewhere", "disk full");
  const auto file = Open("AREA one\r\n", 4);
  TextFile& f = *file;
  EXPECT_TRUE(f.is_open());  // opening works whatever the status
  EXPECT_TRUE(f.Eof());
  std::string_view line;
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_EQ(f.Position(), 0);  // nothing was read
  f.Close();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(rt_.io_status(), 101);
}

TEST_F(TextFileTest, ReopenStartsAgainFromTheTop) {
  const auto file = Open("one\r\ntwo\r\n", 3);
  TextFile& f = *file;
  std::string_view line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "one");
  f.Reset();  // open while open: closed first
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(rt_.io_status(), 0);
}

TEST_F(TextFileTest, ReadFailureLatchesItsCodeAndEndsTheData) {
  FlakyPosixFiles faulty;
  faulty.reads_before_failure = 1;  // the first piece arrives, the second fails
  StringSink con, rep;
  Runtime rt(faulty, con, rep, false);
  const auto file = Open("ABCDEFG\r\nH\r\n", 4, rt);
  TextFile& f = *file;
  std::string_view line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "ABCD");
  EXPECT_EQ(rt.io_status(), 161);  // read fault
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(rt.first_failure().op, FileOp::kRead);
}

TEST_F(TextFileTest, ReadFailureAtTheFirstPieceMakesEofTrue) {
  FlakyPosixFiles faulty;
  faulty.reads_before_failure = 0;
  StringSink con, rep;
  Runtime rt(faulty, con, rep, false);
  const auto file = Open("ABC\r\n", 64 * 1024, rt);
  TextFile& f = *file;
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(rt.io_status(), 161);
}

}  // namespace
}  // namespace kelvo::test
