/*
 * Answers each file call either from memory or from the disk seam. Open makes that choice once: a
 * handle holds a disk handle for reading, or shares an in-memory file's bytes and keeps its own
 * position. Later calls on the handle follow `disk`, where a value of 0 or more means pass
 * through. Remove and Rename look only at names held in memory, so a name found just on the disk
 * gives -ENOENT.
 */
#include "tools/check/memfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvo::check {

MemoryFiles::~MemoryFiles() {
  for (auto& [h, handle] : handles_) {
    if (handle.disk >= 0) disk_.Close(handle.disk);
  }
}

MemoryFiles::Handle* MemoryFiles::Find(int handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

int MemoryFiles::Open(const std::string& path, OpenMode mode) {
  Handle h;
  const auto it = files_.find(path);
  switch (mode) {
    case OpenMode::kRead:
      // A file made in this run hides a disk file of the same name.
      if (it != files_.end()) {
        h.data = it->second;
      } else {
        // Existing files are only ever read from the disk, never written.
        const int d = disk_.Open(path, OpenMode::kRead);
        if (d < 0) return d;
        h.disk = d;
      }
      break;
    case OpenMode::kReadWrite:
      if (it == files_.end()) return -ENOENT;
      h.data = it->second;
      break;
    case OpenMode::kCreate:
      // A fresh string, not a cleared one: handles still open on the old file keep its bytes.
      h.data = std::make_shared<std::string>();
      files_[path] = h.data;
      break;
    case OpenMode::kCreateNew:
      if (it != files_.end()) return -EEXIST;
      h.data = std::make_shared<std::string>();
      files_[path] = h.data;
      break;
  }
  const int id = next_++;
  handles_.emplace(id, std::move(h));
  return id;
}

long MemoryFiles::Read(int handle, void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->disk >= 0) return disk_.Read(h->disk, buf, n);
  const int64_t size = static_cast<int64_t>(h->data->size());
  // Seek may leave the position past the end; stopping here keeps the subtraction below from
  // wrapping to a huge size.
  if (h->pos >= size) return 0;
  const size_t take = std::min(n, static_cast<size_t>(size - h->pos));
  std::memcpy(buf, h->data->data() + h->pos, take);
  h->pos += static_cast<int64_t>(take);
  return static_cast<long>(take);
}

long MemoryFiles::Write(int handle, const void* buf, size_t n) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->disk >= 0) return -EBADF;  // opened for reading only
  std::string& d = *h->data;
  const size_t end = static_cast<size_t>(h->pos) + n;
  // Writing 2 bytes at position 5 of a 3-byte file makes it 7 bytes long, with bytes 3 and 4 zero.
  if (d.size() < end) d.resize(end, '\0');
  std::memcpy(d.data() + h->pos, buf, n);
  h->pos = static_cast<int64_t>(end);
  return static_cast<long>(n);
}

int64_t MemoryFiles::Seek(int handle, int64_t pos) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->disk >= 0) return disk_.Seek(h->disk, pos);
  if (pos < 0) return -EINVAL;
  h->pos = pos;
  return pos;
}

int64_t MemoryFiles::Size(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  if (h->disk >= 0) return disk_.Size(h->disk);
  return static_cast<int64_t>(h->data->size());
}

int MemoryFiles::Close(int handle) {
  Handle* h = Find(handle);
  if (h == nullptr) return -EBADF;
  const int r = h->disk >= 0 ? disk_.Close(h->disk) : 0;
  handles_.erase(handle);
  return r;
}

int MemoryFiles::Remove(const std::string& path) { return files_.erase(path) > 0 ? 0 : -ENOENT; }

int MemoryFiles::Rename(const std::string& from, const std::string& to) {
  const auto it = files_.find(from);
  if (it == files_.end()) return -ENOENT;
  // The pointer is copied first because the erase ends `it`; a file already named `to` is
  // replaced.
  auto data = it->second;
  files_.erase(it);
  files_[to] = std::move(data);
  return 0;
}

const std::string* MemoryFiles::Contents(const std::string& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

}  // namespace kelvo::check
