#include "compiler/replace.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "compiler/leftover.h"
#include "runtime/host.h"

namespace kelvo {

namespace {

// "user:group" of a file, by name where the host knows one, and its mode
// when `with_mode`.
std::string Owner(HostFiles& files, const FileInfo& info, bool with_mode) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", info.mode);
  const std::string owner = files.UserName(info.uid) + ":" + files.GroupName(info.gid);
  return with_mode ? owner + " with mode " + mode : owner;
}

// Writes all of `bytes`; 0 or -errno (-ENOSPC for a write that took nothing).
int WriteAll(HostFiles& files, int handle, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const long n = files.Write(handle, bytes.data() + at, bytes.size() - at);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    at += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string CarryRights(HostFiles& files, int handle, const std::string& path) {
  FileInfo old, now;
  if (handle < 0 || files.Stat(path, true, old) < 0 || old.kind != FileInfo::Kind::kRegular) return {};
  if (files.StatHandle(handle, now) < 0) return {};
  int refused = 0;
  if (now.uid != old.uid || now.gid != old.gid) {
    refused = -files.ChangeOwner(handle, old.uid, old.gid);
    if (refused != 0 && now.gid != old.gid) files.ChangeOwner(handle, -1, old.gid);
  }
  // After the owner: a change of owner may clear bits of the mode.  A file
  // system with one mode for all its files (FAT) refuses a change, not the
  // mode it already has.
  if (now.mode != old.mode) {
    if (int r = files.ChangeMode(handle, old.mode); r < 0 && refused == 0) refused = -r;
  }
  // A host with attributes beside the mode (read-only, hidden) hands those
  // on as well: a hidden pair the board keeps out of sight stays so.
  if (now.attributes != old.attributes) {
    if (int r = files.ChangeAttributes(handle, old.attributes); r < 0 && refused == 0) refused = -r;
  }
  if (refused == 0 || files.StatHandle(handle, now) < 0) return {};
  if (now.uid == old.uid && now.gid == old.gid && now.mode == old.mode && now.attributes == old.attributes) return {};
  const bool modes = now.mode != old.mode;
  return "kelvo: '" + path + "' now belongs to " + Owner(files, now, modes) + ", not " + Owner(files, old, modes) +
         " as before: " + files.ErrorText(refused);
}

ReplaceOutcome ReplaceWhole(HostFiles& files, const std::string& path, std::string_view bytes) {
  ReplaceOutcome out;
  const auto fail = [&](int err, const char* verb, const std::string& file) {
    out.error = err;
    out.failure = std::string("cannot ") + verb + " '" + file + "': " + files.ErrorText(err);
    return out;
  };
  const std::string real = RealPlace(files, path);
  FileInfo before;
  const bool existed = files.Stat(real, false, before) == 0;
  if (existed && before.kind == FileInfo::Kind::kDirectory) return fail(EISDIR, "replace", real);
  const std::string stem = real + ".tmp" + std::to_string(ProcessId());
  std::string temp;
  int handle = -1;
  for (int n = 0; handle < 0; ++n) {
    temp = n == 0 ? stem : stem + "-" + std::to_string(n);
    handle = files.Open(temp, OpenMode::kCreateNew);
    if (handle == -EEXIST && n < 1000) continue;
    if (handle < 0) return fail(-handle, "create", temp);
  }
  std::string rights = CarryRights(files, handle, real);
  int r = WriteAll(files, handle, bytes);
  if (r == 0) r = files.Sync(handle);
  const int closed = files.Close(handle);
  if (r == 0) r = closed;
  if (r < 0) {
    files.Remove(temp);
    return fail(-r, "write", temp);
  }
  const unsigned long others = existed && before.kind == FileInfo::Kind::kRegular && before.links > 1 ? before.links - 1 : 0;
  if (int moved = files.Rename(temp, real); moved < 0) {
    files.Remove(temp);
    return fail(-moved, "replace", real);
  }
  // The new name on the disk: a power cut must find the old file or the
  // new one under it, never neither.
  const std::string dir = OutputPlace(real).first;
  if (const int dh = files.OpenDir(dir); dh >= 0) {
    const int synced = files.Sync(dh);
    files.Close(dh);
    if (synced < 0) return fail(-synced, "write", dir);
  }
  if (!rights.empty()) out.notes.push_back(rights);
  if (others > 0) {
    out.notes.push_back("kelvo: '" + real + "' was replaced under this name only; its " + std::to_string(others) +
                        (others == 1 ? " other name keeps" : " other names keep") + " the old file (a hard link)");
  }
  return out;
}

}  // namespace kelvo
