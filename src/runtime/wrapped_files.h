// A HostFiles that passes every call on to another one: the base of the
// hosts that watch or limit what a run does with a host's files (kelvo-check's
// budget, the tests' fault injector).
//
// Why it exists: a wrapper that forwarded only the calls it had in mind
// answered every other one with HostFiles' default (-ENOSYS, "no such
// file", the C library's error text) although the host behind it could
// tell, and a call added to HostFiles later did the same through every
// wrapper.  Deriving from this, a wrapper overrides only what it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/hostfiles.h"

namespace kelvo {

class WrappedFiles : public HostFiles {
 public:
  explicit WrappedFiles(HostFiles& target) : target_(target) {}

  int Open(const std::string& path, OpenMode mode) override { return target_.Open(path, mode); }
  long Read(int handle, void* buf, size_t n) override { return target_.Read(handle, buf, n); }
  long Write(int handle, const void* buf, size_t n) override { return target_.Write(handle, buf, n); }
  long WriteGather(int handle, const iovec* pieces, int count) override {
    return target_.WriteGather(handle, pieces, count);
  }
  int64_t Seek(int handle, int64_t pos) override { return target_.Seek(handle, pos); }
  int64_t Size(int handle) override { return target_.Size(handle); }
  int Truncate(int handle, int64_t size) override { return target_.Truncate(handle, size); }
  int Close(int handle) override { return target_.Close(handle); }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int Link(const std::string& from, const std::string& to) override { return target_.Link(from, to); }
  int OpenDir(const std::string& dir) override { return target_.OpenDir(dir); }
  int LockDir(int handle, const std::function<void()>& waiting) override { return target_.LockDir(handle, waiting); }
  int Sync(int handle) override { return target_.Sync(handle); }
  int SyncFileSystem(int handle) override { return target_.SyncFileSystem(handle); }
  void StartWriteBack(int handle, int64_t offset, int64_t n) override { target_.StartWriteBack(handle, offset, n); }
  int Stat(const std::string& path, bool follow, FileInfo& info) override { return target_.Stat(path, follow, info); }
  int StatHandle(int handle, FileInfo& info) override { return target_.StatHandle(handle, info); }
  int ReadLink(const std::string& path, std::string& target) override { return target_.ReadLink(path, target); }
  int ChangeMode(int handle, unsigned mode) override { return target_.ChangeMode(handle, mode); }
  int ChangeAttributes(int handle, uint32_t attributes) override {
    return target_.ChangeAttributes(handle, attributes);
  }
  int ChangeOwner(int handle, long uid, long gid) override { return target_.ChangeOwner(handle, uid, gid); }
  std::string UserName(long uid) override { return target_.UserName(uid); }
  std::string GroupName(long gid) override { return target_.GroupName(gid); }
  int List(const std::string& dir, std::vector<std::string>& names) override { return target_.List(dir, names); }
  bool Running(int pid) override { return target_.Running(pid); }
  int HoldFile(const std::string& path) override { return target_.HoldFile(path); }
  int Held(const std::string& path) override { return target_.Held(path); }
  int RemoveLeftover(const std::string& path) override { return target_.RemoveLeftover(path); }
  int RemoveHeld(int dir_handle, const std::string& name, int hold) override {
    return target_.RemoveHeld(dir_handle, name, hold);
  }
  bool Frozen(const std::string& path) override { return target_.Frozen(path); }
  bool StickyRefuses(const std::string& path, long owner) override { return target_.StickyRefuses(path, owner); }
  int ReadAttributes(const std::string& path, std::vector<std::pair<std::string, std::string>>& attrs) override {
    return target_.ReadAttributes(path, attrs);
  }
  int WriteAttribute(int handle, const std::string& name, const std::string& value) override {
    return target_.WriteAttribute(handle, name, value);
  }
  bool InGroup(long uid, long gid) override { return target_.InGroup(uid, gid); }
  int64_t RegularSize(const std::string& path) override { return target_.RegularSize(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return target_.SameFile(a, b); }
  std::string CurrentDir() override { return target_.CurrentDir(); }
  std::string ErrorText(int err) override { return target_.ErrorText(err); }

 protected:
  // The host the calls go to.
  HostFiles& target() const { return target_; }

 private:
  HostFiles& target_;
};

}  // namespace kelvo
