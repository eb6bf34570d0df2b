#include "runtime/memfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvo {

MemFiles::~MemFiles() {
  for (auto& [id, h] : handles_) {
    if (h.backing >= 0) backing_->Close(h.backing);
  }
}

void MemFiles::Clear() {
  for (auto& [id, h] : handles_) {
    if (h.backing >= 0) backing_->Close(h.backing);
  }
  // next_handle_ is not reset, so a handle number kept from before Clear finds nothing rather than
  // a newer file.
  handles_.clear();
  files_.clear();
}

int MemFiles::Open(const std::string& path, OpenMode mode) {
  auto it = files_.find(path);
  switch (mode) {
    case OpenMode::kRead:
      if (it == files_.end() && backing_ != nullptr) {
        // Files that exist outside are only ever read there, never written.
        const int b = backing_->Open(path, OpenMode::kRead);
        if (b < 0) return b;
        const int h = next_handle_++;
        // The position here stays 0 and unused, since the backing host keeps its own for b.
        handles_[h] = Handle{nullptr, b, 0, false};
        return h;
      }
      if (it == files_.end()) return -ENOENT;
      break;
    case OpenMode::kReadWrite:
      if (it == files_.end()) return -ENOENT;
      break;
    case OpenMode::kCreate:
      // An existing file is emptied in place, so its linked names and open handles see it empty
      // too; a handle left beyond the new end reads 0 bytes.
      if (it == files_.end()) it = files_.emplace(path, std::make_shared<std::string>()).first;
      else it->second->clear();
      break;
    case OpenMode::kCreateNew:
      if (it != files_.end()) return -EEXIST;
      it = files_.emplace(path, std::make_shared<std::string>()).first;
      break;
  }
  const int h = next_handle_++;
  handles_[h] = Handle{it->second, -1, 0, mode != OpenMode::kRead};
  return h;
}

// The pointer leads into the map and holds until that handle is erased; opening others does not
// move it.
MemFiles::Handle* MemFiles::Find(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

long MemFiles::Read(int handle, void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->directory) return -EISDIR;
  if (h->backing >= 0) return backing_->Read(h->backing, buf, n);
  const int64_t size = static_cast<int64_t>(h->data->size());
  // Seek may have gone past the end; without this test the difference below would be negative and
  // turn into a huge size_t. With 10 bytes, position 8 and n = 5, take is 2.
  if (h->pos >= size) return 0;
  const size_t take = std::min(n, static_cast<size_t>(size - h->pos));
  std::memcpy(buf, h->data->data() + h->pos, take);
  h->pos += static_cast<int64_t>(take);
  return static_cast<long>(take);
}

namespace {

// Puts `n` bytes at `at` of the file `d`: over the bytes there, and past
// its end appended, a gap before `at` reading as zeros.  The bytes past the
// end are not first zeroed and then copied over: a compile in memory writes
// its whole data file past the end, and kelvo-import's check of what it
// writes spent a tenth of its compile zeroing 11 MB of records (callgrind,
// 10,000 echoes).  Tested against the plain resize-and-copy in
// runtime_test.cc.
void PutAt(std::string& d, size_t at, const char* bytes, size_t n) {
  if (at > d.size()) d.resize(at, '\0');
  const size_t over = std::min(n, d.size() - at);
  if (over > 0) std::memcpy(d.data() + at, bytes, over);
  d.append(bytes + over, n - over);
}

}  // namespace

long MemFiles::Write(int handle, const void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (!h->writable || h->backing >= 0 || h->directory) return -EBADF;
  PutAt(*h->data, static_cast<size_t>(h->pos), static_cast<const char*>(buf), n);
  h->pos += static_cast<int64_t>(n);
  return static_cast<long>(n);
}

long MemFiles::WriteGather(int handle, const iovec* pieces, int count) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (!h->writable || h->backing >= 0 || h->directory) return -EBADF;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  std::string& d = *h->data;
  size_t at = static_cast<size_t>(h->pos);
  // Grown once for the whole gather, not once for each piece: doubled at
  // the least, as a string grows, and a file of a megabyte and more to four
  // times what it needs.  Each growth copies the whole file, and while it
  // does the old bytes and the copy are both in memory: a compile's data
  // file of 10,000 records (11 MB) grown by doubling held 17 MB at its last
  // growth and was copied once more in all; the room not written to is
  // never touched, and takes no memory.
  constexpr size_t kLarge = size_t{1} << 20;
  if (d.capacity() < at + total) {
    d.reserve(std::max({at + total, 2 * d.capacity(), at + total >= kLarge ? 4 * (at + total) : 0}));
  }
  if (at > d.size()) d.resize(at, '\0');  // even for no bytes at all
  for (int i = 0; i < count; ++i) {
    PutAt(d, at, static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    at += pieces[i].iov_len;
  }
  h->pos += static_cast<int64_t>(total);
  return static_cast<long>(total);
}

int64_t MemFiles::Seek(int handle, int64_t pos) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->backing >= 0) return backing_->Seek(h->backing, pos);
  if (pos < 0 || h->directory) return -EINVAL;
  h->pos = pos;
  return pos;
}

int64_t MemFiles::Size(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->backing >= 0) return backing_->Size(h->backing);
  if (h->directory) return 0;
  return static_cast<int64_t>(h->data->size());
}

int MemFiles::Truncate(int handle, int64_t size) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (!h->writable || h->backing >= 0 || h->directory) return -EBADF;
  if (size < 0) return -EINVAL;
  h->data->resize(static_cast<size_t>(size), '\0');
  return 0;
}

int MemFiles::Close(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  // The result is taken before the erase, which destroys what h points to; the handle goes even
  // when the backing close fails.
  const int r = h->backing >= 0 ? backing_->Close(h->backing) : 0;
  handles_.erase(handle);
  return r;
}

int MemFiles::Remove(const std::string& path) { return files_.erase(path) == 1 ? 0 : -ENOENT; }

int MemFiles::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return -ENOENT;
  // This share keeps the bytes alive through the erase. Erasing before storing also lets a file be
  // renamed to its own name without vanishing.
  Bytes data = it->second;
  files_.erase(it);
  files_[to] = data;
  return 0;
}

int MemFiles::Link(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return -ENOENT;
  if (files_.count(to) != 0) return -EEXIST;
  files_[to] = it->second;
  return 0;
}

int MemFiles::OpenDir(const std::string& dir) {
  // Directories are not recorded, so any name that is not a file opens as one.
  if (files_.count(dir) != 0) return -ENOTDIR;
  const int h = next_handle_++;
  handles_[h] = Handle{nullptr, -1, 0, false, true};
  return h;
}

int MemFiles::LockDir(int handle, const std::function<void()>& /*waiting*/) {
  const Handle* h = Find(handle);
  return h == nullptr || !h->directory ? -EBADF : 0;
}

int MemFiles::Sync(int handle) { return Find(handle) == nullptr ? -EBADF : 0; }

int MemFiles::List(const std::string& dir, std::vector<std::string>& names) {
  const std::string prefix = dir == "." ? "" : dir.ends_with('/') ? dir : dir + "/";
  names.clear();
  for (const auto& [name, data] : files_) {
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return 0;
}

int64_t MemFiles::RegularSize(const std::string& path) {
  const std::string* bytes = Contents(path);
  return bytes == nullptr ? -ENOENT : static_cast<int64_t>(bytes->size());
}

bool MemFiles::SameFile(const std::string& a, const std::string& b) {
  auto ia = files_.find(a);
  auto ib = files_.find(b);
  // Compares the pointers, not the contents: two files with equal bytes stay different.
  return ia != files_.end() && ib != files_.end() && ia->second == ib->second;
}

void MemFiles::Put(const std::string& path, const std::string& bytes) {
  // A new string replaces the old one, so open handles and linked names keep the former bytes.
  files_[path] = std::make_shared<std::string>(bytes);
}

void MemFiles::Put(const std::string& path, std::string&& bytes) {
  files_[path] = std::make_shared<std::string>(std::move(bytes));
}

std::string MemFiles::Take(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return std::string();
  std::string bytes = std::move(*it->second);
  files_.erase(it);
  return bytes;
}

std::string MemFiles::Get(const std::string& path) const {
  const std::string* bytes = Contents(path);
  return bytes == nullptr ? std::string() : *bytes;
}

const std::string* MemFiles::Contents(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

std::vector<std::string> MemFiles::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, data] : files_) names.push_back(name);
  return names;
}

}  // namespace kelvo
