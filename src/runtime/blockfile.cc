#include "runtime/blockfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>

namespace kelvo {

namespace {

constexpr size_t kStreamPiece = 1 << 20;
// Room for the write that takes the gathered bytes past a piece.
constexpr size_t kStreamSlack = 64 << 10;

// From this size on an image is aligned to, and offered for, large pages.
constexpr size_t kLargePage = 2u << 20;
constexpr size_t kLargeImage = 2 * kLargePage;

}  // namespace

template <>
char* ImageAllocator<char>::allocate(size_t n) {
  if (n < kLargeImage) return std::allocator<char>::allocate(n);
  const size_t rounded = (n + kLargePage - 1) / kLargePage * kLargePage;
  char* p = static_cast<char*>(::operator new(rounded, std::align_val_t{kLargePage}));
#ifdef MADV_HUGEPAGE
  // Only a hint, and not for the first large page: a small run uses a few
  // small pages there, where a large one would have to be cleared whole.
  // A larger run has those small pages put in place in batches instead
  // (BlockFile::Populate).
  ::madvise(p + kLargePage, rounded - kLargePage, MADV_HUGEPAGE);
#endif
  return p;
}

template <>
void ImageAllocator<char>::deallocate(char* p, size_t n) noexcept {
  if (n < kLargeImage) return std::allocator<char>::deallocate(p, n);
  ::operator delete(p, std::align_val_t{kLargePage});
}

BlockFile::~BlockFile() { Release(); }

void BlockFile::Populate(size_t end) {
#ifdef MADV_POPULATE_WRITE
  // The first large page of a large image is in small pages; a fault for
  // each costs more than asking for 16 at a time.  Only a hint: an older
  // host refuses it and the pages come one by one.
  constexpr size_t kBatch = 64 << 10;
  const ImageBytes& image = *image_;
  if (image.capacity() < kLargeImage) return;
  if (populated_at_ != image.data()) {  // a new image
    populated_at_ = image.data();
    populated_ = 0;
  }
  while (populated_ < end && populated_ < kLargePage) {
    ::madvise(const_cast<char*>(image.data()) + populated_, kBatch, MADV_POPULATE_WRITE);
    populated_ += kBatch;
  }
#else
  (void)end;
#endif
}

// A file let go without being erased (a run ended by an error or a break)
// still gets every byte written to it: nothing the run wrote may stay
// behind in a cache.
void BlockFile::Release() {
  if (handle_ == kInMemory) {
    handle_ = -1;
    kept_ = true;
  }
  if (handle_ < 0) {
    WriteBack();
    return;
  }
  Flush();
  rt_.files().Close(handle_);
  handle_ = -1;
}

void BlockFile::WriteBack() {
  if (handle_ >= 0 || !whole() || !kept_ || !dirty_) return;
  const int h = rt_.files().Open(name_, OpenMode::kCreate);
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return;
  }
  handle_ = h;
  on_host_ = true;
  dirty_ = true;
  Flush();
  const int r = rt_.files().Close(handle_);
  handle_ = -1;
  if (r < 0) rt_.LatchHost(-r, FileOp::kClose, name_);
}

void BlockFile::Assign(const std::string& name) {
  Release();
  name_ = name;
  pos_ = 0;
  DropImage();
  kept_ = false;
  dirty_ = false;
  on_host_ = false;
}

void BlockFile::Opened(int handle) {
  handle_ = handle;
  if (handle != kInMemory) on_host_ = true;
  pos_ = 0;
  host_size_ = 0;
  if (kept_) return;  // the image, written back or not, is the file
  dirty_ = false;
  DropImage();
  if (whole()) image_->reserve(expected_);
  if (caching_ == Caching::kStream) buffer_.reserve(kStreamPiece + kStreamSlack);
}

ImageBytes& BlockFile::OwnImage() {
  if (image_.use_count() > 1) image_ = std::make_shared<ImageBytes>(*image_);
  return *image_;
}

void BlockFile::DropImage() {
  if (image_.use_count() > 1) image_ = std::make_shared<ImageBytes>();
  else image_->clear();
}

void BlockFile::Rewrite() {
  if (handle_ >= 0) Close();
  kept_ = false;
  if (whole()) {
    // The host is not asked: the file exists in memory until WriteBack.
    on_host_ = false;
    Opened(kInMemory);
    dirty_ = true;  // even empty, it is not on the host yet
    return;
  }
  const int h = rt_.files().Open(name_, OpenMode::kCreate);
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return;
  }
  Opened(h);
}

bool BlockFile::CreateNew() {
  if (handle_ >= 0) Close();
  kept_ = false;
  const int h = rt_.files().Open(name_, OpenMode::kCreateNew);
  if (h == -EEXIST) return false;
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return true;
  }
  Opened(h);
  return true;
}

void BlockFile::Reset() {
  if (handle_ >= 0) Close();
  if (whole() && kept_) {
    // The image is the file as this run closed it; the host is not asked.
    Opened(kInMemory);
    kept_ = false;
    return;
  }
  const int h = rt_.files().Open(name_, OpenMode::kReadWrite);
  if (h < 0) {
    // A kept image stays: it is still what the run wrote to the file.
    rt_.LatchHost(-h, FileOp::kOpen, name_);
    return;
  }
  const bool known = kept_ && whole();
  Opened(h);
  kept_ = false;
  if (known) return;  // the image is the file as this run closed it
  if (whole()) Load();
  if (caching_ == Caching::kStream) {
    const int64_t size = rt_.files().Size(handle_);
    if (size < 0) rt_.LatchHost(static_cast<int>(-size), FileOp::kSize, name_);
    else host_size_ = size;
  }
}

void BlockFile::Load() {
  const int64_t size = rt_.files().Size(handle_);
  if (size < 0) {
    rt_.LatchHost(static_cast<int>(-size), FileOp::kSize, name_);
    return;
  }
  ImageBytes& image = OwnImage();
  image.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < image.size()) {
    const long r = rt_.files().Read(handle_, image.data() + got, image.size() - got);
    if (r < 0) {
      rt_.LatchHost(static_cast<int>(-r), FileOp::kRead, name_);
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // Whatever could not be read is not in the file, as far as this run goes.
  image.resize(got);
}

bool BlockFile::HostWrite(const char* p, size_t n) {
  iovec piece{const_cast<char*>(p), n};
  return HostWrite(&piece, 1, n);
}

bool BlockFile::HostWrite(iovec* pieces, int count, size_t n) {
  size_t put = 0;
  int first = 0;
  while (put < n) {
    const long r = rt_.files().WriteGather(handle_, pieces + first, count - first);
    if (r < 0) {
      rt_.LatchHost(static_cast<int>(-r), FileOp::kWrite, name_);
      return false;
    }
    if (r == 0) break;
    put += static_cast<size_t>(r);
    // A short write: on from the first byte not written.
    size_t done = static_cast<size_t>(r);
    while (first < count && done >= pieces[first].iov_len) done -= pieces[first++].iov_len;
    if (done > 0) {
      pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
      pieces[first].iov_len -= done;
    }
  }
  if (put < n) {
    rt_.Latch(kDiskWriteError, FileOp::kWrite, name_, "disk full");
    return false;
  }
  return true;
}

void BlockFile::Flush() {
  if (caching_ == Caching::kStream) {
    if (pieces_.empty()) return;
    iov_.clear();
    for (const Piece& piece : pieces_) {
      const char* base = piece.lent ? lender_->data() : buffer_.data();
      iov_.push_back({const_cast<char*>(base + piece.offset), piece.n});
    }
    const bool ok = HostWrite(iov_.data(), static_cast<int>(iov_.size()), gathered_);
    if (ok) {
      rt_.files().Finished(handle_, host_size_, static_cast<int64_t>(gathered_));
      host_size_ += static_cast<int64_t>(gathered_);
    }
    pieces_.clear();
    buffer_.clear();
    gathered_ = 0;
    lender_.reset();
    return;
  }
  if (!dirty_) return;
  dirty_ = false;
  const int64_t at = rt_.files().Seek(handle_, 0);
  if (at < 0) {
    rt_.LatchHost(static_cast<int>(-at), FileOp::kSeek, name_);
    return;
  }
  HostWrite(image_->data(), image_->size());
}

bool BlockFile::CheckOpen(FileOp op) {
  if (handle_ >= 0) return true;
  rt_.Latch(kFileNotOpen, op, name_, "file not open");
  return false;
}

void BlockFile::BlockRead(void* buf, size_t n) {
  if (!CheckOpen(FileOp::kRead) || n == 0) return;
  if (!whole()) Flush();
  // The caller's buffer keeps its old bytes where the file has none.
  size_t got = 0;
  if (whole()) {
    const int64_t size = static_cast<int64_t>(image_->size());
    got = pos_ < size ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - pos_)) : 0;
    if (got > 0) std::memcpy(buf, image_->data() + pos_, got);  // at or past the end there is nothing to point at
  } else {
    char* p = static_cast<char*>(buf);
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
  }
  pos_ += static_cast<int64_t>(got);
  if (got < n) rt_.Latch(kDiskReadError, FileOp::kRead, name_, "unexpected end of file");
}

void BlockFile::BlockCopy(BlockFile& to, void* buf, size_t n) {
  if (!whole() || handle_ < 0 || n == 0 || pos_ < 0 || static_cast<size_t>(pos_) + n > image_->size()) {
    // Not the plain case: the two steps, with their own failures.
    BlockRead(buf, n);
    to.BlockWrite(buf, n);
    return;
  }
  to.Borrow(image_, static_cast<size_t>(pos_), n);
  pos_ += static_cast<int64_t>(n);
}

void BlockFile::Borrow(const Image& from, size_t offset, size_t n) {
  if (caching_ != Caching::kStream || handle_ < 0 || pos_ != host_size_ + static_cast<int64_t>(gathered_)) {
    BlockWrite(from->data() + offset, n);  // not an append: a plain write
    return;
  }
  if (lender_ != nullptr && lender_ != from) Flush();  // the pieces of one write come from one image
  lender_ = from;
  AddPiece(true, offset, n);
  pos_ += static_cast<int64_t>(n);
  if (gathered_ >= kStreamPiece) Flush();
}

void BlockFile::AddPiece(bool lent, size_t offset, size_t n) {
  gathered_ += n;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.lent == lent && last.offset + last.n == offset) {
      last.n += n;
      return;
    }
  }
  pieces_.push_back({lent, offset, n});
}

void BlockFile::BlockWrite(const void* buf, size_t n) {
  if (!CheckOpen(FileOp::kWrite) || n == 0) return;
  const char* p = static_cast<const char*>(buf);
  if (whole()) {
    ImageBytes& image = OwnImage();
    const size_t end = static_cast<size_t>(pos_) + n;
    const size_t old_size = image.size();
    if (end > old_size) {
      Populate(end);
      image.resize(end);  // the new bytes hold anything until written
      // A gap after a seek past the end reads as zeros.
      if (static_cast<size_t>(pos_) > old_size) std::memset(image.data() + old_size, 0, static_cast<size_t>(pos_) - old_size);
    }
    std::memcpy(image.data() + pos_, p, n);
    pos_ = static_cast<int64_t>(end);
    dirty_ = true;
    return;
  }
  if (caching_ == Caching::kStream && pos_ == host_size_ + static_cast<int64_t>(gathered_)) {
    const size_t old_size = buffer_.size();
    buffer_.resize(old_size + n);
    std::memcpy(buffer_.data() + old_size, p, n);
    AddPiece(false, old_size, n);
    pos_ += static_cast<int64_t>(n);
    if (gathered_ >= kStreamPiece) Flush();
    return;
  }
  Flush();
  const int64_t before = pos_;
  if (HostWrite(p, n)) pos_ += static_cast<int64_t>(n);
  if (caching_ == Caching::kStream) {
    // Not an append: find out where the host stands now.
    const int64_t r = rt_.files().Size(handle_);
    host_size_ = r < 0 ? before : r;
    const int64_t at = rt_.files().Seek(handle_, pos_);
    if (at >= 0) pos_ = at;
  }
}

void BlockFile::Seek(int64_t pos) {
  if (!CheckOpen(FileOp::kSeek)) return;
  if (whole()) {
    if (pos < 0) {
      rt_.LatchHost(EINVAL, FileOp::kSeek, name_);
      return;
    }
    pos_ = pos;
    return;
  }
  Flush();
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
  if (whole()) return static_cast<int64_t>(image_->size());
  if (caching_ == Caching::kStream) return std::max(host_size_ + static_cast<int64_t>(gathered_), pos_);
  const int64_t r = rt_.files().Size(handle_);
  if (r < 0) {
    rt_.LatchHost(static_cast<int>(-r), FileOp::kSize, name_);
    return 0;
  }
  return r;
}

void BlockFile::Close() {
  if (!CheckOpen(FileOp::kClose)) return;
  if (handle_ == kInMemory) {
    handle_ = -1;
    pos_ = 0;
    kept_ = true;
    return;
  }
  // A kWhole image waits: the file may yet be erased.
  if (!whole()) Flush();
  const int r = rt_.files().Close(handle_);
  handle_ = -1;
  pos_ = 0;
  if (r < 0) rt_.LatchHost(-r, FileOp::kClose, name_);
  // The image is what this run wrote to the file: opening the file again
  // gives it back without reading.
  kept_ = whole();
  if (!kept_) {
    buffer_.clear();
    buffer_.shrink_to_fit();
  }
}

void BlockFile::Erase() {
  kept_ = false;
  dirty_ = false;
  DropImage();
  image_->shrink_to_fit();
  // A file that lived only in memory leaves nothing on the host, and a
  // file of that name there (another run's) is not this run's to delete.
  if (whole() && !on_host_) return;
  const int r = rt_.files().Remove(name_);
  if (r < 0) rt_.LatchHost(-r, FileOp::kRemove, name_);
}

}  // namespace kelvo
