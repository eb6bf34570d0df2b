/*
 * Each operation here is written down as a numbered record before it runs, and the one whose
 * number matches the chosen one gets the fault. An errno fault returns a negative error number,
 * while the short and partial kinds are worked out inside Read and Write. Otherwise the call goes
 * to the wrapped target. A table of open handles keeps path, mode and position, so that records
 * can describe a handle's state. Open and OpenDir fill that table and Close empties it.
 */
#include "faulty_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvo::test {

// ---- FaultyFiles ----

namespace {

// At most this many bytes move in a partial transfer.
constexpr size_t kPartialBytes = 7;

}  // namespace

// The number is the list's length after the push, so the first operation is 1 and a fail_at_ of 0
// matches none.
bool FaultyFiles::Next(OpRecord rec) {
  ops_.push_back(std::move(rec));
  const int number = static_cast<int>(ops_.size());
  if (on_op) on_op(number, ops_.back());
  return number == fail_at_;
}

int FaultyFiles::InjectedError() {
  const int err = ErrorFor();
  // Set for errno faults only; Read and Write set the flag themselves for the other kinds, once
  // the fault is sure to apply.
  if (err != 0) injected_ = true;
  return err;
}

int FaultyFiles::ErrorFor() const {
  switch (fault_) {
    case Fault::kEnoent: return ENOENT;
    case Fault::kEacces: return EACCES;
    case Fault::kEnospc: return ENOSPC;
    case Fault::kEio: return EIO;
    default: return 0;
  }
}

OpRecord FaultyFiles::On(OpKind kind, int handle) {
  OpRecord rec;
  rec.kind = kind;
  auto it = handles_.find(handle);
  if (it != handles_.end()) {
    rec.path = it->second.path;
    rec.mode = it->second.mode;
    rec.directory = it->second.directory;
    rec.pos = it->second.pos;
    // Asks the target directly, so this look at the size takes no operation number.
    rec.size = it->second.directory ? -1 : target().Size(handle);
  }
  return rec;
}

int FaultyFiles::Open(const std::string& path, OpenMode mode) {
  OpRecord rec;
  rec.kind = OpKind::kOpen;
  rec.path = path;
  rec.mode = mode;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  const int h = target().Open(path, mode);
  // Replaces the whole entry, so a handle number used again starts at position 0 and not ended.
  if (h >= 0) handles_[h] = Handle{path, mode};
  return h;
}

long FaultyFiles::Read(int handle, void* buf, size_t n) {
  OpRecord rec = On(OpKind::kRead, handle);
  rec.count = n;
  Handle* h = handles_.count(handle) ? &handles_[handle] : nullptr;
  size_t ask = n;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
    if (fault_ == Fault::kShortRead && h != nullptr && n > 0) {
      injected_ = true;
      // Half, rounded down: of 9 bytes asked, 4 are read; of 1, none, which is reported as end of
      // file at once.
      ask = n / 2;
      h->ended = true;
      if (ask == 0) return 0;
      const long r = target().Read(handle, buf, ask);
      if (r > 0) h->pos += r;
      return r;
    }
    if (fault_ == Fault::kPartial && n > 1) {
      injected_ = true;
      // Always at least one byte and fewer than asked: 100 gives 7, 5 gives 4. A request of 1
      // can't be split and goes through whole.
      ask = std::min(n - 1, kPartialBytes);
    }
  }
  // Tested after Next, so reads past the false end are still counted. Seek doesn't clear the mark.
  if (h != nullptr && h->ended) return 0;
  const long r = target().Read(handle, buf, ask);
  if (r > 0 && h != nullptr) h->pos += r;
  return r;
}

long FaultyFiles::Write(int handle, const void* buf, size_t n) {
  OpRecord rec = On(OpKind::kWrite, handle);
  rec.count = n;
  rec.bytes.assign(static_cast<const char*>(buf), n);
  Handle* h = handles_.count(handle) ? &handles_[handle] : nullptr;
  size_t ask = n;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
    if (fault_ == Fault::kShortWrite && n > 0) {
      injected_ = true;
      ask = n / 2;
      // Belongs to the whole wrapper, not the handle: later writes to other files fail too, and
      // nothing here resets it.
      disk_full_ = true;
      if (ask == 0) return -ENOSPC;
      const long r = target().Write(handle, buf, ask);
      if (r > 0 && h != nullptr) h->pos += r;
      return r;
    }
    if (fault_ == Fault::kPartial && n > 1) {
      injected_ = true;
      ask = std::min(n - 1, kPartialBytes);
    }
  }
  if (disk_full_) return -ENOSPC;
  const long r = target().Write(handle, buf, ask);
  if (r > 0 && h != nullptr) h->pos += r;
  return r;
}

int64_t FaultyFiles::Seek(int handle, int64_t pos) {
  OpRecord rec = On(OpKind::kSeek, handle);
  rec.seek_to = pos;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  const int64_t r = target().Seek(handle, pos);
  // Follows the position the target reports, not the one asked.
  if (r >= 0 && handles_.count(handle)) handles_[handle].pos = r;
  return r;
}

int64_t FaultyFiles::Size(int handle) {
  if (Next(On(OpKind::kSize, handle))) {
    if (const int err = InjectedError()) return -err;
  }
  return target().Size(handle);
}

int FaultyFiles::Close(int handle) {
  // The record must be made before the erase, which drops the path and position it copies.
  const bool fail = Next(On(OpKind::kClose, handle));
  handles_.erase(handle);
  const int r = target().Close(handle);  // the handle goes either way
  if (fail) {
    if (const int err = InjectedError()) return -err;
  }
  return r;
}

int FaultyFiles::Remove(const std::string& path) {
  OpRecord rec;
  rec.kind = OpKind::kRemove;
  rec.path = path;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  return target().Remove(path);
}

int FaultyFiles::Rename(const std::string& from, const std::string& to) {
  OpRecord rec;
  rec.kind = OpKind::kRename;
  rec.path = from;
  rec.target = to;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  return target().Rename(from, to);
}

int FaultyFiles::Link(const std::string& from, const std::string& to) {
  OpRecord rec;
  rec.kind = OpKind::kLink;
  rec.path = from;
  rec.target = to;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  return target().Link(from, to);
}

int FaultyFiles::OpenDir(const std::string& dir) {
  OpRecord rec;
  rec.kind = OpKind::kOpenDir;
  rec.path = dir;
  rec.directory = true;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  const int h = target().OpenDir(dir);
  // The last value marks a directory, for which On records size -1 without asking the target.
  if (h >= 0) handles_[h] = Handle{dir, OpenMode::kRead, 0, false, true};
  return h;
}

int FaultyFiles::LockDir(int handle, const std::function<void()>& waiting) {
  if (Next(On(OpKind::kLockDir, handle))) {
    if (const int err = InjectedError()) return -err;
  }
  return target().LockDir(handle, waiting);
}

int FaultyFiles::SyncFileSystem(int handle) {
  if (Next(On(OpKind::kSyncFs, handle))) {
    if (const int err = InjectedError()) return -err;
  }
  return target().SyncFileSystem(handle);
}

int FaultyFiles::Sync(int handle) {
  const OpRecord rec = On(OpKind::kSync, handle);
  // Comes before Next, so a skipped sync takes no number and later operations move down by one.
  // SyncFileSystem doesn't consult this hook.
  if (skip_sync && skip_sync(rec)) return 0;
  if (Next(rec)) {
    if (const int err = InjectedError()) return -err;
  }
  return target().Sync(handle);
}

}  // namespace kelvo::test
