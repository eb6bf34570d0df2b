/*
 * Builds the new content in a temporary file beside the target and swaps it in with one rename, so
 * the name leads to either the old bytes or the new ones. The order matters: rights go on before
 * the first byte, the mode is checked again after the last, and sync and close come before the
 * rename. Host calls report failure as a negative error number, which is turned positive for the
 * outcome.
 */
#include "compiler/replace.h"

#include <cerrno>
#include <string>
#include <utility>

#include "compiler/leftover.h"
#include "runtime/host.h"

namespace kelvo {

namespace {

// Writes all of `bytes`; 0 or -errno (-ENOSPC for a write that took nothing).
int WriteAll(HostFiles& files, int handle, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const long n = files.Write(handle, bytes.data() + at, bytes.size() - at);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    // A write may take only part: after 4096 of 10000 bytes, the next call starts at 4096 and asks
    // for 5904.
    at += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

ReplaceOutcome ReplaceWhole(HostFiles& files, const std::string& path, std::string_view bytes) {
  ReplaceOutcome out;
  // Takes the error number as a positive value, so callers negate a host result first.
  const auto fail = [&](int err, const char* verb, const std::string& file) {
    out.error = err;
    out.failure = std::string("cannot ") + verb + " '" + file + "': " + files.ErrorText(err);
    return out;
  };
  const OutputTarget target = FollowOutput(files, path);
  if (target.error != 0) return fail(target.error, "follow", path);
  const std::string& real = target.path;
  FileInfo before;
  const bool existed = files.Stat(real, false, before) == 0;
  if (existed && before.kind == FileInfo::Kind::kDirectory) return fail(EISDIR, "replace", real);
  if (existed && files.Frozen(real)) return fail(EPERM, "replace", real);
  const std::string stem = real + ".tmp" + std::to_string(ProcessId());
  std::string temp;
  int handle = -1;
  // Process 123 tries "x.tmp123", then "x.tmp123-1" and so on up to "-1000". Only a name already
  // taken moves on to the next; another error ends the search at once.
  for (int n = 0; handle < 0; ++n) {
    temp = n == 0 ? stem : stem + "-" + std::to_string(n);
    handle = files.Open(temp, OpenMode::kCreateNew);
    if (handle == -EEXIST && n < 1000) continue;
    if (handle < 0) return fail(-handle, "create", temp);
  }
  CarriedRights rights = CarryRights(files, handle, real);
  if (!rights.lockout.empty()) {
    files.Close(handle);
    files.Remove(temp);
    out.error = EACCES;
    out.failure = "cannot replace '" + real + "': " + rights.lockout;
    return out;
  }
  int r = WriteAll(files, handle, bytes);
  if (r == 0) {
    // The write cleared the setuid and setgid bits the file was given.
    if (std::string note = KeepMode(files, handle, real, rights.mode); !note.empty()) {
      rights.notes.push_back(std::move(note));
    }
    r = files.Sync(handle);
  }
  // Closed even after a failed write, but an earlier error is the one reported.
  const int closed = files.Close(handle);
  if (r == 0) r = closed;
  if (r < 0) {
    files.Remove(temp);
    return fail(-r, "write", temp);
  }
  // Uses the link count read before the rename: 3 links leave 2 other names on the old file.
  const unsigned long others =
      existed && before.kind == FileInfo::Kind::kRegular && before.links > 1 ? before.links - 1 : 0;
  if (int moved = files.Rename(temp, real); moved < 0) {
    files.Remove(temp);
    return fail(-moved, "replace", real);
  }
  // The new name on the disk: a power cut must find the old file or the
  // new one under it, never neither.
  const std::string dir = SplitPath(real).first;
  if (const int dh = files.OpenDir(dir); dh >= 0) {
    const int synced = files.Sync(dh);
    files.Close(dh);
    if (synced < 0) return fail(-synced, "write", dir);
  }
  out.notes = std::move(rights.notes);
  if (others > 0) {
    out.notes.push_back("kelvo: '" + real + "' was replaced under this name only; its " + std::to_string(others) +
                        (others == 1 ? " other name keeps" : " other names keep") + " the old file (a hard link)");
  }
  return out;
}

}  // namespace kelvo
