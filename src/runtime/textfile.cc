#include "runtime/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/grow.h"

namespace kelvo {

namespace {

// The buffer's first size, the first of its two steps (runtime/grow.h).
constexpr size_t kFirstFill = 4096;

}  // namespace

TextFile::TextFile(Runtime& rt, size_t buffer_size) : rt_(rt), most_(buffer_size == 0 ? 1 : buffer_size) {
  fill_size_ = std::min(most_, kFirstFill);
  buf_.reset(new char[fill_size_ + kSlack]);
}

TextFile::~TextFile() {
  if (handle_ >= 0) rt_.files().Close(handle_);
}

void TextFile::Assign(const std::string& name) {
  if (handle_ >= 0) rt_.files().Close(handle_);
  handle_ = -1;
  name_ = name;
  pos_ = end_ = 0;
  consumed_ = 0;
}

void TextFile::Reset() {
  if (handle_ >= 0) {
    rt_.files().Close(handle_);
    handle_ = -1;
  }
  pos_ = end_ = 0;
  consumed_ = 0;
  // A break is acted on at every file operation too, so that a file that
  // never ends, or a slow pipe, cannot keep the run from stopping.
  rt_.CheckBreak();
  const int h = rt_.files().Open(name_, OpenMode::kRead);
  if (h == -EINTR) rt_.CheckBreak();
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kOpen, name_);
    return;
  }
  handle_ = h;
}

bool TextFile::Fill() {
  if (pos_ < end_) return true;
  if (handle_ < 0) return false;
  consumed_ += static_cast<int64_t>(end_);
  const bool was_full = end_ == fill_size_;
  pos_ = end_ = 0;
  rt_.CheckBreak();
  if (was_full && fill_size_ < most_) {
    // The last read filled the buffer: a large file, read in the largest
    // pieces from here on, the second step (doubling would touch each size
    // in turn anew: 14 page faults more for a 10000-area set).
    buf_.reset();
    fill_size_ = RoomInSteps(fill_size_ + 1, fill_size_, {kFirstFill, most_});
    buf_.reset(new char[fill_size_ + kSlack]);
  }
  const long n = rt_.files().Read(handle_, buf_.get(), fill_size_);
  if (n == -EINTR) rt_.CheckBreak();
  if (n < 0) {
    rt_.LatchHost(static_cast<int>(-n), FileOp::kRead, name_);
    return false;
  }
  end_ = static_cast<size_t>(n);
  std::memset(buf_.get() + end_, 0, kSlack);
  const void* z = std::memchr(buf_.get(), kCtrlZ, end_);
  ctrl_z_ = z != nullptr ? static_cast<size_t>(static_cast<const char*>(z) - buf_.get()) : end_;
  return n > 0;
}

int TextFile::Peek() { return Fill() ? static_cast<unsigned char>(buf_[pos_]) : -1; }

std::string_view TextFile::ReadCopied(LineInfo* info) {
  LineInfo local;
  LineInfo& li = info != nullptr ? *info : local;
  li = LineInfo{};
  li.offset = Position();
  // Copy: up to 255 bytes, stopping before a CR, an LF or a Ctrl-Z.
  size_t n = 0;
  while (n < ShortString::kLimit && Fill()) {
    const size_t avail = end_ - pos_;
    const size_t room = ShortString::kLimit - n;
    const char* start = buf_.get() + pos_;
    // The line runs to the first CR, LF or Ctrl-Z, found a block at a time.
    size_t take = std::min(avail, room);
    if (const void* cr = std::memchr(start, '\r', take))
      take = static_cast<size_t>(static_cast<const char*>(cr) - start);
    if (const void* lf = std::memchr(start, '\n', take))
      take = static_cast<size_t>(static_cast<const char*>(lf) - start);
    if (const void* z = std::memchr(start, kCtrlZ, take))
      take = static_cast<size_t>(static_cast<const char*>(z) - start);
    std::memcpy(copy_ + n, start, take);
    n += take;
    pos_ += take;
    if (take < avail && take < room) break;  // stopped at a CR, an LF or a Ctrl-Z
  }
  const std::string_view line(copy_, n);
  // Skip: the rest of the line up to and including its CR or LF (and one LF
  // right after a CR); a Ctrl-Z or the end of the data ends the skip.
  if (rt_.io_status() != 0) return line;
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      li.end = LineInfo::End::kEndOfData;
      return line;
    }
    if (c == kCtrlZ) {
      li.end = LineInfo::End::kCtrlZ;
      return line;
    }
    ++pos_;
    if (c == '\n') {
      li.end = LineInfo::End::kLf;
      return line;
    }
    if (c == '\r') break;
    ++li.dropped;
  }
  li.end = LineInfo::End::kCr;
  if (Peek() == '\n') {
    ++pos_;
    li.end = LineInfo::End::kCrLf;
  }
  return line;
}

bool TextFile::EofSlow() {
  if (rt_.io_status() != 0) return true;
  if (handle_ < 0) {
    rt_.Latch(kFileNotOpenForInput, FileOp::kRead, name_, "file not open for input");
    return true;
  }
  const int c = Peek();
  return c < 0 || c == kCtrlZ;
}

void TextFile::Close() {
  if (handle_ < 0) {
    rt_.Latch(kFileNotOpen, FileOp::kClose, name_, "file not open");
    return;
  }
  const int r = rt_.files().Close(handle_);
  handle_ = -1;
  pos_ = end_ = 0;
  if (r < 0) rt_.LatchHost(-r, FileOp::kClose, name_);
}

}  // namespace kelvo
