#include "runtime/blockfile.h"

#include <cerrno>

namespace kelvo {

BlockFile::~BlockFile() {
  if (handle_ >= 0) rt_.files().Close(handle_);
}

void BlockFile::Assign(const std::string& name) {
  if (handle_ >= 0) rt_.files().Close(handle_);
  handle_ = -1;
  name_ = name;
  pos_ = 0;
}

void BlockFile::Rewrite() {
  if (handle_ >= 0) Close();
  const int h = rt_.files().Open(name_, OpenMode::kCreate);
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return;
  }
  handle_ = h;
  pos_ = 0;
}

bool BlockFile::CreateNew() {
  if (handle_ >= 0) Close();
  const int h = rt_.files().Open(name_, OpenMode::kCreateNew);
  if (h == -EEXIST) return false;
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return true;
  }
  handle_ = h;
  pos_ = 0;
  return true;
}

void BlockFile::Reset() {
  if (handle_ >= 0) Close();
  const int h = rt_.files().Open(name_, OpenMode::kReadWrite);
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kOpen, name_);
    return;
  }
  handle_ = h;
  pos_ = 0;
}

bool BlockFile::CheckOpen(FileOp op) {
  if (handle_ >= 0) return true;
  rt_.Latch(kFileNotOpen, op, name_, "file not open");
  return false;
}

void BlockFile::BlockRead(void* buf, size_t n) {
  if (!CheckOpen(FileOp::kRead) || n == 0) return;
  // The caller's buffer keeps its old bytes where the file has none, so
  // read into the buffer only what the host gives.
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    const long r = rt_.files().Read(handle_, p + got, n - got);
    if (r < 0) {
      pos_ += static_cast<int64_t>(got);
      rt_.LatchHost(static_cast<int>(-r), FileOp::kRead, name_);
      return;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  pos_ += static_cast<int64_t>(got);
  if (got < n) rt_.Latch(kDiskReadError, FileOp::kRead, name_, "unexpected end of file");
}

void BlockFile::BlockWrite(const void* buf, size_t n) {
  if (!CheckOpen(FileOp::kWrite) || n == 0) return;
  const char* p = static_cast<const char*>(buf);
  size_t put = 0;
  while (put < n) {
    const long r = rt_.files().Write(handle_, p + put, n - put);
    if (r < 0) {
      pos_ += static_cast<int64_t>(put);
      rt_.LatchHost(static_cast<int>(-r), FileOp::kWrite, name_);
      return;
    }
    if (r == 0) break;
    put += static_cast<size_t>(r);
  }
  pos_ += static_cast<int64_t>(put);
  if (put < n) rt_.Latch(kDiskWriteError, FileOp::kWrite, name_, "disk full");
}

void BlockFile::Seek(int64_t pos) {
  if (!CheckOpen(FileOp::kSeek)) return;
  const int64_t r = rt_.files().Seek(handle_, pos);
  if (r < 0) {
    rt_.LatchHost(static_cast<int>(-r), FileOp::kSeek, name_);
    return;
  }
  pos_ = r;
}

int64_t BlockFile::FilePos() {
  if (!CheckOpen(FileOp::kSeek)) return 0;
  return pos_;
}

int64_t BlockFile::FileSize() {
  if (!CheckOpen(FileOp::kSize)) return 0;
  const int64_t r = rt_.files().Size(handle_);
  if (r < 0) {
    rt_.LatchHost(static_cast<int>(-r), FileOp::kSize, name_);
    return 0;
  }
  return r;
}

void BlockFile::Close() {
  if (!CheckOpen(FileOp::kClose)) return;
  const int r = rt_.files().Close(handle_);
  handle_ = -1;
  pos_ = 0;
  if (r < 0) rt_.LatchHost(-r, FileOp::kClose, name_);
}

void BlockFile::Erase() {
  const int r = rt_.files().Remove(name_);
  if (r < 0) rt_.LatchHost(-r, FileOp::kRemove, name_);
}

}  // namespace kelvo
