/*
 * Keeps a file's name, position and caching choice, and leaves the bytes to a Storage object.
 * Assign picks the storage, Rewrite, CreateNew or Reset opens it, and transfers then move the
 * position until Close sets it back to 0. Reads, writes, seeks and syncs pass CheckOpen first, so
 * on a closed file they latch a failure and leave the storage alone.
 */
#include "runtime/blockfile.h"

#include <vector>

namespace kelvo {

// store_ is declared last in the class, so the name and caching fields already hold their defaults
// when MakeStorage reads them.
BlockFile::BlockFile(Runtime& rt) : rt_(rt), store_(MakeStorage()) {}

// A file let go without being erased keeps every byte written to it.
BlockFile::~BlockFile() { store_->Release(); }

std::unique_ptr<Storage> BlockFile::MakeStorage() const {
  switch (caching_) {
    case Caching::kWhole: return std::make_unique<ImageStorage>(rt_, name_, expected_);
    case Caching::kStream: return std::make_unique<StreamStorage>(rt_, name_);
    case Caching::kNone: break;
  }
  return std::make_unique<HostStorage>(rt_, name_);
}

void BlockFile::Assign(const std::string& name) {
  store_->Release();
  name_ = name;
  pos_ = 0;
  store_ = MakeStorage();
}

void BlockFile::SetCaching(Caching caching, size_t expected) {
  caching_ = caching;
  expected_ = expected;
  if (is_open()) return;
  store_->Release();
  store_ = MakeStorage();
}

bool BlockFile::NotOpen(FileOp op) {
  rt_.Latch(kFileNotOpen, op, name_, "file not open");
  return false;
}

void BlockFile::Rewrite() {
  // The test is needed because Close on a closed file would latch kFileNotOpen.
  if (is_open()) Close();
  pos_ = 0;
  store_->Create(false);
}

int BlockFile::CreateNew() {
  if (is_open()) Close();
  pos_ = 0;
  return store_->Create(true);
}

void BlockFile::Reset() {
  if (is_open()) Close();
  pos_ = 0;
  store_->Open();
}

void BlockFile::BlockRead(void* buf, size_t n) {
  if (!CheckOpen(FileOp::kRead) || n == 0) return;
  pos_ += static_cast<int64_t>(store_->Read(pos_, buf, n));
}

void BlockFile::BlockWrite(const void* buf, size_t n) {
  if (!CheckOpen(FileOp::kWrite) || n == 0) return;
  pos_ = store_->Write(pos_, buf, n);
}

void BlockFile::CopyTo(BlockFile& to, int64_t from, size_t n) {
  Seek(from);
  // The position differs from `from` if the Seek did not land there. With `from` 100, n 50 and
  // `to` at 20, lending ends at 150 and 70.
  if (is_open() && to.is_open() && pos_ == from) {
    if (const SharedImage image = store_->Lend(pos_, n);
        image != nullptr && to.store_->AppendLent(to.pos_, image, static_cast<size_t>(pos_), n)) {
      pos_ += static_cast<int64_t>(n);
      to.pos_ += static_cast<int64_t>(n);
      return;
    }
  }
  // Not the plain case: the two steps, with their own failures.
  std::vector<char> bytes(n);
  // The vector starts as zeros: if only 30 of 50 bytes can be read, this position moves by 30, yet
  // all 50 are written, the last 20 as zeros.
  BlockRead(bytes.data(), n);
  to.BlockWrite(bytes.data(), n);
}

void BlockFile::Seek(int64_t pos) {
  if (!CheckOpen(FileOp::kSeek)) return;
  pos_ = store_->Seek(pos, pos_);
}

int64_t BlockFile::FilePos() { return CheckOpen(FileOp::kSeek) ? pos_ : 0; }

SharedImage BlockFile::Image() {
  // Asks is_open, not CheckOpen, so a closed file latches nothing here.
  return is_open() ? store_->Lend(0, static_cast<size_t>(store_->Size(pos_))) : nullptr;
}

int64_t BlockFile::FileSize() { return CheckOpen(FileOp::kSize) ? store_->Size(pos_) : 0; }

void BlockFile::Sync() {
  if (CheckOpen(FileOp::kWrite)) store_->Sync();
}

void BlockFile::Flush() {
  if (CheckOpen(FileOp::kWrite)) store_->Flush();
}

void BlockFile::Close() {
  if (!CheckOpen(FileOp::kClose)) return;
  store_->Close();
  pos_ = 0;
}

void BlockFile::Erase() { store_->Erase(); }

void BlockFile::WriteBack() { store_->WriteBack(); }

}  // namespace kelvo
