#include "runtime/storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/grow.h"

namespace kelvo {

namespace {

constexpr size_t kStreamPiece = 1 << 20;
// At most this many copied bytes wait in a stream's own buffer, which has
// room for them past its first 4 KiB: a buffer that doubled up to a whole
// piece touched 512 KB for a 10000-area index file (see runtime/grow.h);
// two more writes cost less.
constexpr size_t kCopiedPiece = 64 << 10;

}  // namespace

// ---- HostCalls: the host file and its failures, for every storage -------

bool HostCalls::Open(OpenMode mode, FileOp op) {
  const int h = rt_.files().Open(name_, mode);
  if (h < 0) {
    rt_.LatchHost(-h, op, name_);
    return false;
  }
  handle_ = h;
  return true;
}

void HostCalls::Close(bool latch) {
  const int r = rt_.files().Close(handle_);
  handle_ = -1;
  if (latch && r < 0) rt_.LatchHost(-r, FileOp::kClose, name_);
}

void HostCalls::Release() {
  if (handle_ >= 0) Close(false);
}

bool HostCalls::Write(const char* p, size_t n) {
  iovec piece{const_cast<char*>(p), n};
  return Write(&piece, 1, n);
}

bool HostCalls::Write(iovec* pieces, int count, size_t n) {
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

size_t HostCalls::ReadSome(char* p, size_t n, bool& failed) {
  size_t got = 0;
  failed = false;
  while (got < n) {
    const long r = rt_.files().Read(handle_, p + got, n - got);
    if (r < 0) {
      rt_.LatchHost(static_cast<int>(-r), FileOp::kRead, name_);
      failed = true;
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

size_t HostCalls::ReadAll(void* p, size_t n) {
  bool failed;
  const size_t got = ReadSome(static_cast<char*>(p), n, failed);
  if (!failed && got < n) rt_.Latch(kDiskReadError, FileOp::kRead, name_, "unexpected end of file");
  return got;
}

int HostCalls::Create(bool fresh) {
  const int h = rt_.files().Open(name_, fresh ? OpenMode::kCreateNew : OpenMode::kCreate);
  if (fresh && (h == -EEXIST || h == -EACCES || h == -EPERM)) return h;
  if (h < 0) {
    rt_.LatchHost(-h, FileOp::kCreate, name_);
    return 0;
  }
  handle_ = h;
  return 0;
}

int64_t HostCalls::Seek(int64_t pos, int64_t now) {
  const int64_t r = rt_.files().Seek(handle_, pos);
  if (r < 0) {
    rt_.LatchHost(static_cast<int>(-r), FileOp::kSeek, name_);
    return now;
  }
  return r;
}

int64_t HostCalls::Size() {
  const int64_t r = rt_.files().Size(handle_);
  if (r < 0) {
    rt_.LatchHost(static_cast<int>(-r), FileOp::kSize, name_);
    return -1;
  }
  return r;
}

void HostCalls::Remove() {
  const int r = rt_.files().Remove(name_);
  if (r < 0) rt_.LatchHost(-r, FileOp::kRemove, name_);
}

void HostCalls::Sync() {
  if (const int r = rt_.files().Sync(handle_); r < 0) rt_.LatchHost(-r, FileOp::kWrite, name_);
}

// ---- HostStorage ----------------------------------------------------------

int64_t HostStorage::Write(int64_t pos, const void* buf, size_t n) {
  return host_.Write(static_cast<const char*>(buf), n) ? pos + static_cast<int64_t>(n) : pos;
}

int64_t HostStorage::Size(int64_t /*now*/) { return std::max<int64_t>(host_.Size(), 0); }

// ---- ImageStorage ---------------------------------------------------------

// An image takes room in the steps of runtime/grow.h: a page, doubled up to
// kSmallImage in the heap, then the room the file may grow to at once, in
// address space the host maps as it is written, so that a large compile
// copies its image only while it is small.  The small steps are the heap's
// sizes a compile of a few areas goes through: 64 KiB at once cost a 5-area
// compile two more calls to the host for memory and four more page faults.
//
// The bytes move to the larger room in one copy: the vector's own reserve
// moves them one at a time through the image's allocator (its construct
// is what spares a resize the clearing), which cost a fuzzer's small
// compiles 27 thousand instructions each (callgrind, 10.6M of the 256M of
// kelvo_check_fuzz's target over a fixed corpus).
void ImageStorage::Reserve(ImageBytes& image, size_t end) const {
  constexpr size_t kSmallImage = 64 << 10;
  ImageBytes grown;
  grown.reserve(RoomInSteps(end, image.capacity(), {4 << 10, 8 << 10, 16 << 10, 32 << 10, kSmallImage, expected_}));
  grown.resize(image.size());  // the bytes are copied over at once
  if (!image.empty()) std::memcpy(grown.data(), image.data(), image.size());
  image.swap(grown);
}

ImageBytes& ImageStorage::OwnImage() {
  if (image_.use_count() > 1) image_ = std::make_shared<ImageBytes>(*image_);
  return *image_;
}

void ImageStorage::DropImage() {
  if (image_.use_count() > 1) image_ = std::make_shared<ImageBytes>();
  else image_->clear();
}

int ImageStorage::Create(bool /*fresh*/) {
  // The host is not asked: the file exists in memory until WriteBack.
  open_ = true;
  kept_ = false;
  on_host_ = false;
  DropImage();
  dirty_ = true;  // even empty, it is not on the host yet
  return 0;
}

void ImageStorage::Open() {
  if (kept_) {
    // The image is the file as this run closed it; the host is not asked.
    open_ = true;
    kept_ = false;
    return;
  }
  if (!host_.Open(OpenMode::kReadWrite, FileOp::kOpen)) return;
  open_ = true;
  on_host_ = true;
  dirty_ = false;
  DropImage();
  image_->reserve(expected_);
  const int64_t size = host_.Size();
  if (size < 0) return;
  ImageBytes& image = OwnImage();
  image.resize(static_cast<size_t>(size));
  bool failed;
  // Whatever could not be read is not in the file, as far as this run goes.
  image.resize(host_.ReadSome(image.data(), image.size(), failed));
}

size_t ImageStorage::Read(int64_t pos, void* buf, size_t n) {
  const int64_t size = static_cast<int64_t>(image_->size());
  const size_t got = pos < size ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - pos)) : 0;
  if (got > 0) std::memcpy(buf, image_->data() + pos, got);  // at or past the end there is nothing to point at
  if (got < n) host_.Latch(kDiskReadError, FileOp::kRead, "unexpected end of file");
  return got;
}

int64_t ImageStorage::Write(int64_t pos, const void* buf, size_t n) {
  ImageBytes& image = OwnImage();
  const size_t at = static_cast<size_t>(pos);
  const size_t end = at + n;
  const size_t old_size = image.size();
  if (end > image.capacity()) Reserve(image, end);
  if (end > old_size) {
    image.resize(end);  // the new bytes hold anything until written
    // A gap after a seek past the end reads as zeros.
    if (at > old_size) std::memset(image.data() + old_size, 0, at - old_size);
  }
  std::memcpy(image.data() + at, buf, n);
  dirty_ = true;
  return static_cast<int64_t>(end);
}

int64_t ImageStorage::Seek(int64_t pos, int64_t now) {
  if (pos < 0) {
    host_.LatchHost(EINVAL, FileOp::kSeek);
    return now;
  }
  return pos;
}

int64_t ImageStorage::Size(int64_t /*now*/) { return static_cast<int64_t>(image_->size()); }

void ImageStorage::Close() {
  // The image waits: the file may yet be erased.
  if (host_.is_open()) host_.Close(true);
  open_ = false;
  kept_ = true;
}

void ImageStorage::Release() {
  // A file let go without being erased (a run ended by an error or a
  // break) still gets every byte written to it.
  if (open_) {
    host_.Release();
    open_ = false;
    kept_ = true;
  }
  WriteBack();
}

void ImageStorage::WriteBack() {
  if (open_ || !kept_ || !dirty_) return;
  if (!host_.Open(OpenMode::kCreate, FileOp::kCreate)) return;
  on_host_ = true;
  if (host_.Write(image_->data(), image_->size())) dirty_ = false;
  host_.Close(true);
}

void ImageStorage::Erase() {
  kept_ = false;
  dirty_ = false;
  DropImage();
  image_->shrink_to_fit();
  // A file that lived only in memory leaves nothing on the host, and a file
  // of that name there (another run's) is not this run's to delete.
  if (on_host_) host_.Remove();
}

SharedImage ImageStorage::Lend(int64_t pos, size_t n) {
  if (!open_ || pos < 0 || static_cast<size_t>(pos) + n > image_->size()) return nullptr;
  return image_;
}

// ---- StreamStorage --------------------------------------------------------

void StreamStorage::Opened() {
  host_size_ = 0;
  buffer_.clear();  // it grows with what is appended, up to kCopiedPiece
}

int StreamStorage::Create(bool fresh) {
  const int done = host_.Create(fresh);
  if (is_open()) Opened();
  return done;
}

void StreamStorage::Open() {
  if (!host_.Open(OpenMode::kReadWrite, FileOp::kOpen)) return;
  Opened();
  if (const int64_t size = host_.Size(); size >= 0) host_size_ = size;
}

void StreamStorage::AddPiece(bool lent, size_t offset, size_t n) {
  gathered_ += n;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    if (last.lent == lent && last.offset + last.n == offset) {
      last.n += n;
      return;
    }
  }
  // Past the first few, room for the records of a whole piece of a data file.
  ReserveInTwoSteps(pieces_, pieces_.size() + 1, 16, 1024);
  pieces_.push_back({lent, offset, n});
}

void StreamStorage::Flush() {
  if (pieces_.empty()) return;
  iov_.clear();
  iov_.reserve(pieces_.size());
  for (const Piece& piece : pieces_) {
    const char* base = piece.lent ? lender_->data() : buffer_.data();
    iov_.push_back({const_cast<char*>(base + piece.offset), piece.n});
  }
  if (host_.Write(iov_.data(), static_cast<int>(iov_.size()), gathered_)) host_size_ += static_cast<int64_t>(gathered_);
  pieces_.clear();
  buffer_.clear();
  gathered_ = 0;
  lender_.reset();
}

void StreamStorage::FlushPiece() {
  const int64_t at = host_size_;
  const size_t n = gathered_;
  Flush();
  if (host_size_ == at + static_cast<int64_t>(n)) host_.StartWriteBack(at, n);
}

size_t StreamStorage::Read(int64_t /*pos*/, void* buf, size_t n) {
  Flush();
  return host_.ReadAll(buf, n);
}

int64_t StreamStorage::Write(int64_t pos, const void* buf, size_t n) {
  if (pos == end()) {
    const size_t old_size = buffer_.size();
    ReserveInTwoSteps(buffer_, old_size + n, 4096, kCopiedPiece);
    buffer_.resize(old_size + n);
    std::memcpy(buffer_.data() + old_size, buf, n);
    AddPiece(false, old_size, n);
    if (gathered_ >= kStreamPiece || buffer_.size() >= kCopiedPiece) FlushPiece();
    return pos + static_cast<int64_t>(n);
  }
  Flush();
  const int64_t after = host_.Write(static_cast<const char*>(buf), n) ? pos + static_cast<int64_t>(n) : pos;
  // Not an append: find out where the host stands now.
  const int64_t r = host_.files().Size(host_.handle());
  host_size_ = r < 0 ? pos : r;
  const int64_t at = host_.files().Seek(host_.handle(), after);
  return at >= 0 ? at : after;
}

bool StreamStorage::AppendLent(int64_t pos, const SharedImage& image, size_t offset, size_t n) {
  if (!is_open() || pos != end()) return false;
  if (lender_ != nullptr && lender_ != image) Flush();  // the pieces of one write come from one image
  lender_ = image;
  AddPiece(true, offset, n);
  if (gathered_ >= kStreamPiece) FlushPiece();
  return true;
}

int64_t StreamStorage::Seek(int64_t pos, int64_t now) {
  Flush();
  return host_.Seek(pos, now);
}

int64_t StreamStorage::Size(int64_t now) { return std::max(end(), now); }

void StreamStorage::Close() {
  Flush();
  host_.Close(true);
  buffer_.clear();
  buffer_.shrink_to_fit();
}

void StreamStorage::Sync() {
  Flush();
  host_.Sync();
}

void StreamStorage::Release() {
  if (!is_open()) return;
  Flush();
  host_.Release();
}

}  // namespace kelvo
