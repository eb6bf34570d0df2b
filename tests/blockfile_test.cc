// Block files: byte positions, the codes their failures latch, and the rule
// that they go on working while an earlier failure is remembered.  Every
// test runs with each kind of caching: caching changes when the host is
// called, never what the run sees.  A file that is closed and then let go
// (WriteBack) holds every byte written to it, whatever the caching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "flaky_posix_files.h"
#include "runtime/blockfile.h"
#include "runtime/host.h"
#include "test_util.h"

namespace kelvo::test {
namespace {

using Caching = BlockFile::Caching;

class BlockFileTest : public ::testing::TestWithParam<Caching> {
 protected:
  // A block file with the caching under test.
  BlockFile& Make() {
    made_.push_back(std::make_unique<BlockFile>(rt_));
    made_.back()->SetCaching(GetParam());
    return *made_.back();
  }

  ScratchDir dir_;
  NativeFiles files_;
  StringSink console_, report_;
  Runtime rt_{files_, console_, report_, false};
  std::vector<std::unique_ptr<BlockFile>> made_;
};

INSTANTIATE_TEST_SUITE_P(Caching, BlockFileTest, ::testing::Values(Caching::kNone, Caching::kWhole, Caching::kStream),
                         [](const auto& info) {
                           switch (info.param) {
                             case Caching::kNone: return std::string("None");
                             case Caching::kWhole: return std::string("Whole");
                             case Caching::kStream: return std::string("Stream");
                           }
                           return std::string("Unknown");
                         });

TEST_P(BlockFileTest, WriteSeekReadAtBytePositions) {
  BlockFile& f = Make();
  f.Assign(dir_ / "w.bin");
  f.Rewrite();
  ASSERT_TRUE(f.is_open());
  f.BlockWrite("0123456789", 10);
  EXPECT_EQ(f.FilePos(), 10);
  EXPECT_EQ(f.FileSize(), 10);
  f.Seek(3);
  EXPECT_EQ(f.FileSize(), 10);
  EXPECT_EQ(f.FilePos(), 3);  // size leaves the position alone
  char buf[4] = {};
  f.BlockRead(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  EXPECT_EQ(f.FilePos(), 7);
  f.Seek(2);
  f.BlockWrite("ab", 2);  // in place
  f.Seek(20);             // beyond the end is allowed
  EXPECT_EQ(f.FilePos(), 20);
  f.BlockWrite("Z", 1);
  EXPECT_EQ(f.FileSize(), 21);
  f.Close();
  f.WriteBack();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(rt_.io_status(), 0);
  EXPECT_EQ(ReadFile(dir_ / "w.bin"), std::string("01ab456789") + std::string(10, '\0') + "Z");
}

TEST_P(BlockFileTest, RewriteEmptiesAndResetKeeps) {
  const std::string path = dir_ / "e.bin";
  WriteFile(path, "old contents");
  BlockFile& f = Make();
  f.Assign(path);
  f.Reset();
  EXPECT_EQ(f.FileSize(), 12);
  EXPECT_EQ(f.FilePos(), 0);
  f.BlockWrite("OLD", 3);
  f.Rewrite();  // open while open: closed first, then emptied
  EXPECT_EQ(f.FileSize(), 0);
  f.Close();
  if (GetParam() == BlockFile::Caching::kWhole) {
    // The emptied image reaches the host only when it is written back.
    EXPECT_EQ(ReadFile(path), "old contents");
    f.WriteBack();
  }
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(rt_.io_status(), 0);
}

TEST_P(BlockFileTest, ShortReadLatches100AndKeepsTheRestOfTheBuffer) {
  const std::string path = dir_ / "s.bin";
  WriteFile(path, "ABCDE");
  BlockFile& f = Make();
  f.Assign(path);
  f.Reset();
  f.Seek(2);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  f.BlockRead(buf, 8);
  EXPECT_EQ(rt_.io_status(), 100);
  EXPECT_EQ(std::string(buf, 8), "CDE#####");
  EXPECT_EQ(f.FilePos(), 5);
}

TEST_P(BlockFileTest, ZeroCountsDoNothing) {
  const std::string path = dir_ / "z.bin";
  WriteFile(path, "AB");
  BlockFile& f = Make();
  f.Assign(path);
  f.Reset();
  f.Seek(2);
  char c = '#';
  f.BlockRead(&c, 0);  // at the end, but nothing asked
  f.BlockWrite("X", 0);
  EXPECT_EQ(rt_.io_status(), 0);
  EXPECT_EQ(c, '#');
  EXPECT_EQ(f.FileSize(), 2);
  f.BlockRead(&c, 1);  // at the end
  EXPECT_EQ(rt_.io_status(), 100);
}

TEST_P(BlockFileTest, WriteFailuresLatch101ByTheWriteBackAtTheLatest) {
  // A full disk.
  {
    StringSink con, rep;
    Runtime rt(files_, con, rep, false);
    BlockFile f(rt);
    f.SetCaching(GetParam());
    f.Assign("/dev/full");
    f.Rewrite();
    ASSERT_TRUE(f.is_open());
    f.BlockWrite("data", 4);
    f.Close();
    f.WriteBack();
    EXPECT_EQ(rt.io_status(), 101);
    EXPECT_EQ(rt.first_failure().op, FileOp::kWrite);
  }
  // The host writes fewer bytes than asked and then nothing.
  {
    FlakyPosixFiles faulty;
    faulty.writes_before_failure = 0;
    StringSink con, rep;
    Runtime rt(faulty, con, rep, false);
    BlockFile f(rt);
    f.SetCaching(GetParam());
    f.Assign(dir_ / "short.bin");
    f.Rewrite();
    f.BlockWrite("data", 4);
    f.Close();
    f.WriteBack();
    EXPECT_EQ(rt.io_status(), 101);
  }
}

TEST_P(BlockFileTest, ReadingAnEmptyFileLatches100) {
  const std::string path = dir_ / "empty.bin";
  WriteFile(path, "");
  BlockFile& f = Make();
  f.Assign(path);
  f.Reset();
  char buf[4] = {'#', '#', '#', '#'};
  f.BlockRead(buf, 4);
  EXPECT_EQ(rt_.io_status(), 100);
  EXPECT_EQ(std::string(buf, 4), "####");
  f.Seek(50);  // and past the end
  f.BlockRead(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(f.FilePos(), 50);
}

TEST_P(BlockFileTest, AFileLeftOpenKeepsEveryByteWritten) {
  // A run that ends by an error or a break closes nothing; what it wrote
  // must be in the file all the same.
  const std::string path = dir_ / "left-open.bin";
  {
    BlockFile f(rt_);
    f.SetCaching(GetParam());
    f.Assign(path);
    f.Rewrite();
    f.BlockWrite("RECORD-1", 8);
    f.BlockWrite("RECORD-2", 8);
  }
  EXPECT_EQ(ReadFile(path), "RECORD-1RECORD-2");
  // Naming another file while one is open is the same.
  BlockFile& g = Make();
  g.Assign(path);
  g.Reset();
  g.Seek(16);
  g.BlockWrite("RECORD-3", 8);
  g.Assign(dir_ / "other.bin");
  EXPECT_EQ(ReadFile(path), "RECORD-1RECORD-2RECORD-3");
  EXPECT_EQ(rt_.io_status(), 0);
}

TEST_P(BlockFileTest, NotOpenLatches103AndDoesNothingElse) {
  struct Case {
    const char* op;
    std::function<int64_t(BlockFile&)> run;
  };
  char buf[4] = {'#', '#', '#', '#'};
  const std::vector<Case> cases = {
      {"read",
       [&](BlockFile& f) {
         f.BlockRead(buf, 4);
         return int64_t{0};
       }},
      {"write",
       [](BlockFile& f) {
         f.BlockWrite("abcd", 4);
         return int64_t{0};
       }},
      {"seek",
       [](BlockFile& f) {
         f.Seek(5);
         return int64_t{0};
       }},
      {"position", [](BlockFile& f) { return f.FilePos(); }},
      {"size", [](BlockFile& f) { return f.FileSize(); }},
      {"close",
       [](BlockFile& f) {
         f.Close();
         return int64_t{0};
       }},
  };
  WriteFile(dir_ / "exists.bin", "12345678");
  for (const auto& c : cases) {
    for (const int16_t before : {int16_t{0}, int16_t{2}}) {
      StringSink con, rep;
      Runtime rt(files_, con, rep, false);
      if (before != 0) rt.Latch(before, FileOp::kOpen, "x", "earlier");
      BlockFile f(rt);
      f.SetCaching(GetParam());
      f.Assign(dir_ / "exists.bin");
      EXPECT_EQ(c.run(f), 0) << c.op;
      EXPECT_EQ(rt.io_status(), 103) << c.op << " after status " << before;
      EXPECT_FALSE(f.is_open()) << c.op;
    }
  }
  EXPECT_EQ(std::string(buf, 4), "####");
  EXPECT_EQ(ReadFile(dir_ / "exists.bin"), "12345678");
}

TEST_P(BlockFileTest, OpenCreateAndEraseFailureCodes) {
  WriteFile(dir_ / "plain", "x");
  struct Case {
    const char* op;
    std::string name;
    int code;
  };
  const std::vector<Case> cases = {
      {"reset", dir_ / "missing.bin", 2},
      {"reset", dir_ / "plain/x", 3},
      {"reset", dir_.path(), 5},
      {"rewrite", dir_ / "plain/x", 3},
      {"rewrite", dir_.path(), 5},
      // A missing directory: ENOENT on a POSIX host, ERROR_PATH_NOT_FOUND on Windows.
      {"rewrite", dir_ / "nodir/x", kMissingDirectoryCode},
      {"erase", dir_ / "missing.bin", 2},
      {"erase", dir_ / "plain/x", 3},
      {"erase", dir_.path(), 5},
  };
  for (const auto& c : cases) {
    StringSink con, rep;
    Runtime rt(files_, con, rep, false);
    BlockFile f(rt);
    f.SetCaching(GetParam());
    f.Assign(c.name);
    const std::string op = c.op;
    if (op == "reset") f.Reset();
    else if (op == "rewrite") f.Rewrite();
    else f.Erase();
    if (GetParam() == BlockFile::Caching::kWhole && op != "reset") {
      // An image made by Rewrite lives in memory: neither its making nor
      // its erasing asks the host, so nothing there can fail them.
      EXPECT_EQ(rt.io_status(), 0) << op << " " << c.name;
      EXPECT_EQ(f.is_open(), op == "rewrite") << op << " " << c.name;
      continue;
    }
    EXPECT_EQ(rt.io_status(), c.code) << op << " " << c.name;
    EXPECT_FALSE(f.is_open()) << op << " " << c.name;
  }
}

TEST_P(BlockFileTest, EveryOperationWorksWhileAFailureIsLatched) {
  rt_.Latch(2, FileOp::kOpen, "missing.ctl", "No such file or directory");
  const std::string path = dir_ / "live.bin";
  BlockFile& f = Make();
  f.Assign(path);
  f.Rewrite();
  ASSERT_TRUE(f.is_open());
  f.BlockWrite("ABCDEF", 6);
  f.Seek(1);
  char buf[3] = {};
  f.BlockRead(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "BCD");
  EXPECT_EQ(f.FilePos(), 4);
  EXPECT_EQ(f.FileSize(), 6);
  f.Close();
  f.WriteBack();
  EXPECT_EQ(ReadFile(path), "ABCDEF");
  f.Reset();
  EXPECT_TRUE(f.is_open());
  f.Close();
  f.Erase();
  EXPECT_FALSE(Exists(path));
  // Successes leave the earlier code as it was...
  EXPECT_EQ(rt_.io_status(), 2);
  // ...and a failure of its own replaces it, while the first stays noted.
  f.Erase();
  EXPECT_EQ(rt_.io_status(), 2);
  f.Close();
  EXPECT_EQ(rt_.io_status(), 103);
  f.Assign(dir_ / "also-missing");
  f.Reset();
  EXPECT_EQ(rt_.io_status(), 2);
  EXPECT_EQ(rt_.first_failure().file, "missing.ctl");
}

// Copying a record from the work file to an output: the bytes as a read
// and a write would move them, and at the end of the file the same short
// read, with the buffer's old bytes written after what was there.
TEST_P(BlockFileTest, CopyToMovesWhatASeekAReadAndAWriteWould) {
  const std::string from_path = dir_ / "from.bin";
  WriteFile(from_path, "0123456789");
  BlockFile& from = Make();
  from.Assign(from_path);
  from.Reset();
  BlockFile to(rt_);
  to.SetCaching(Caching::kStream);
  to.Assign(dir_ / "to.bin");
  to.Rewrite();
  from.CopyTo(to, 6, 4);
  EXPECT_EQ(from.FilePos(), 10);
  from.CopyTo(to, 2, 3);
  EXPECT_EQ(rt_.io_status(), 0);
  from.CopyTo(to, 8, 4);  // past the end: what cannot be read goes out as zeros
  EXPECT_EQ(rt_.io_status(), 100);
  to.Close();
  EXPECT_EQ(ReadFile(dir_ / "to.bin"), std::string("6789"
                                                   "234"
                                                   "89\0\0",
                                                   11));
}

// A host that writes at most `limit` bytes a call, so that a gathered write
// comes back short in the middle of a piece and has to go on from there.
class TrickleFiles : public NativeFiles {
 public:
  explicit TrickleFiles(size_t limit) : limit_(limit) {}
  long WriteGather(int handle, const iovec* pieces, int count) override {
    ++calls;
    std::vector<iovec> cut;
    size_t left = limit_;
    for (int i = 0; i < count && left > 0; ++i) {
      const size_t n = std::min(left, pieces[i].iov_len);
      cut.push_back({pieces[i].iov_base, n});
      left -= n;
    }
    return NativeFiles::WriteGather(handle, cut.data(), static_cast<int>(cut.size()));
  }
  int calls = 0;

 private:
  size_t limit_;
};

// Records copied from a held image to an output are written from the image
// itself, later: what the output gets is still what the image held at the
// copy, whatever becomes of the image (or of its file) in between, and
// whatever pieces the host takes at a time.
TEST(LentBytes, AreWrittenAsTheyWereAtTheCopy) {
  for (const size_t limit : {size_t{1} << 30, size_t{3}, size_t{1}}) {
    SCOPED_TRACE(limit);
    ScratchDir dir;
    WriteFile(dir / "a.bin", "0123456789");
    WriteFile(dir / "b.bin", "abcdefghij");
    TrickleFiles files(limit);
    StringSink console, report;
    Runtime rt{files, console, report, false};
    BlockFile a(rt), b(rt), out(rt);
    a.SetCaching(Caching::kWhole);
    b.SetCaching(Caching::kWhole);
    out.SetCaching(Caching::kStream);
    for (auto [f, name] : {std::pair{&a, "a.bin"}, std::pair{&b, "b.bin"}}) {
      f->Assign(dir / name);
      f->Reset();
    }
    out.Assign(dir / "out.bin");
    out.Rewrite();
    a.CopyTo(out, 2, 4);  // "2345", lent
    a.Seek(3);
    a.BlockWrite("XY", 2);   // the image changes under the lent bytes
    a.CopyTo(out, 0, 4);     // "012X", lent from the changed image
    out.BlockWrite("|", 1);  // copied, between lent pieces
    b.CopyTo(out, 7, 3);     // "hij", from another image
    a.Close();
    a.Erase();  // the image goes, the lent bytes stay
    EXPECT_EQ(out.FileSize(), 12);
    out.Close();
    EXPECT_EQ(rt.io_status(), 0);
    EXPECT_EQ(ReadFile(dir / "out.bin"), "2345012X|hij");
    EXPECT_FALSE(Exists(dir / "a.bin"));
    if (limit == 1) {
      EXPECT_EQ(files.calls, 12);  // one call a byte
    }
  }
}

// More pieces than the host takes in one call, and a host that stops
// taking bytes: the rest is written by further calls, or the run learns
// that the disk is full.
TEST(LentBytes, ManyPiecesAndAFullDisk) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
  WriteFile(dir / "in.bin", bytes);
  FlakyPosixFiles files;
  StringSink console, report;
  Runtime rt{files, console, report, false};
  BlockFile in(rt), out(rt);
  in.SetCaching(Caching::kWhole);
  out.SetCaching(Caching::kStream);
  in.Assign(dir / "in.bin");
  in.Reset();
  out.Assign(dir / "out.bin");
  out.Rewrite();
  // Every other byte, backwards: no two pieces join.
  std::string expected;
  for (int i = 2999; i >= 0; i -= 2) {
    in.CopyTo(out, i, 1);
    expected += bytes[static_cast<size_t>(i)];
  }
  out.Close();
  EXPECT_EQ(rt.io_status(), 0);
  EXPECT_EQ(ReadFile(dir / "out.bin"), expected);

  files.writes_before_failure = 0;  // every write now puts nothing
  out.Rewrite();
  in.CopyTo(out, 0, 1);
  out.Close();
  EXPECT_EQ(rt.io_status(), 101);
}

// The work file is held whole and deleted at the end of every run that
// succeeds: such a run never writes it, so it never waits for it or fails
// for want of room for it.  A file that is let go keeps what was written.
// The disk is asked to start on each full piece of a stream as soon as it
// is written, on exactly the bytes of that piece; the last piece, which
// the sync waits for anyway, and a small file are not asked about.
class WriteBackFiles : public NativeFiles {
 public:
  void StartWriteBack(int handle, int64_t offset, int64_t n) override {
    started.push_back({offset, n});
    NativeFiles::StartWriteBack(handle, offset, n);
  }
  std::vector<std::pair<int64_t, int64_t>> started;
};

TEST(StreamWriteBack, StartsOnEachFullPieceWithMoreToCome) {
  ScratchDir dir;
  const std::string record(1120, 'r');
  for (const int records : {3, 2000}) {
    WriteBackFiles files;
    StringSink console, report;
    Runtime rt{files, console, report, false};
    BlockFile out(rt);
    out.SetCaching(Caching::kStream);
    out.Assign(dir / "out.bin");
    out.Rewrite();
    for (int i = 0; i < records; ++i) out.BlockWrite(record.data(), record.size());
    out.Sync();
    out.Close();
    EXPECT_EQ(rt.io_status(), 0);
    const int64_t size = static_cast<int64_t>(records) * 1120;
    EXPECT_EQ(static_cast<int64_t>(ReadFile(dir / "out.bin").size()), size);
    if (records == 3) {
      EXPECT_TRUE(files.started.empty());
      continue;
    }
    // The pieces asked about follow one another from the start, and the
    // tail after them is left to the sync.
    ASSERT_FALSE(files.started.empty());
    int64_t next = 0;
    for (const auto& [offset, n] : files.started) {
      EXPECT_EQ(offset, next);
      EXPECT_GE(n, int64_t{64} << 10);  // a piece, not a record at a time
      next = offset + n;
    }
    EXPECT_LT(next, size);
  }
}

TEST(WholeImage, ReachesTheHostOnlyWhenLetGoWithoutBeingErased) {
  ScratchDir dir;
  FlakyPosixFiles faulty;
  faulty.writes_before_failure = 0;  // any write to the host would latch 101
  StringSink con, rep;
  Runtime rt(faulty, con, rep, false);
  const std::string path = dir / "work.bin";
  {
    BlockFile f(rt);
    f.SetCaching(BlockFile::Caching::kWhole);
    f.Assign(path);
    f.Rewrite();
    f.BlockWrite("RECORD-1", 8);
    f.Close();
    EXPECT_FALSE(Exists(path)) << "neither the making nor the closing reaches the host";
    f.Reset();
    char buf[8] = {};
    f.BlockRead(buf, 8);
    EXPECT_EQ(std::string(buf, 8), "RECORD-1") << "reopened from the image";
    f.Close();
    f.Erase();
  }
  EXPECT_EQ(rt.io_status(), 0);
  EXPECT_FALSE(Exists(path));

  NativeFiles files;
  Runtime rt2(files, con, rep, false);
  {
    BlockFile f(rt2);
    f.SetCaching(BlockFile::Caching::kWhole);
    f.Assign(path);
    f.Rewrite();
    f.BlockWrite("RECORD-1", 8);
    f.Close();
    f.WriteBack();
    EXPECT_EQ(ReadFile(path), "RECORD-1");
    f.WriteBack();  // nothing new: nothing written again
    f.Reset();
    f.Seek(8);
    f.BlockWrite("RECORD-2", 8);
    f.Close();
    ::unlink(path.c_str());  // someone takes the file away
    f.Reset();               // the image is the file for this run: the host is not asked
    EXPECT_EQ(rt2.io_status(), 0);
  }  // let go at the end of the variable
  EXPECT_EQ(ReadFile(path), "RECORD-1RECORD-2");
}

}  // namespace
}  // namespace kelvo::test
