// The rights a new file takes from the board's file it replaces: its
// owner and group, its mode, the host's attribute bits and its extended
// attributes (an access ACL among them), carried to the new file before it
// is synced and takes the old one's name, so that the board, running as
// its own user, can still open its files afterwards.
#pragma once

#include <string>
#include <vector>

#include "runtime/hostfiles.h"

namespace kelvo {

struct CarriedRights {
  // What could not be carried, one "kelvo: ..." line each, for once the new
  // file is in place.
  std::vector<std::string> notes;
  // When the new file would shut out the old file's owner or group, who
  // would lose read access and what to do instead; such a file must not
  // take the old one's place.
  std::string lockout;
  // The mode the new file is to keep once written (KeepMode): the old
  // file's, or the one it was given where a line of `notes` tells of that;
  // -1 when no old file's rights were carried.
  int mode = -1;
};

// "user:group" of a file, by name where the host knows one, and its mode
// ("user:group with mode 0644") when `with_mode`.
std::string Owner(HostFiles& files, const FileInfo& info, bool with_mode);

// Gives the open file `handle`, which is to replace the file `path` (its
// links followed), that file's rights where this process may give them
// (root: any owner; another user: a group of their own).  A new file with
// no old one keeps the rights it was created with.
CarriedRights CarryRights(HostFiles& files, int handle, const std::string& path);

// Gives the open file `handle` the mode `mode` again once its last byte is
// written (or it is cut to size), before it is synced: the kernel clears
// the setuid bit, and the setgid bit with group execute, on a write by a
// process that may not keep them (any user but root), so bits carried
// before the write would not survive it.  One "kelvo: ..." line for
// `path` (the file the bits were kept for) when the file cannot have that
// mode, empty otherwise; nothing to do for a mode of -1.
std::string KeepMode(HostFiles& files, int handle, const std::string& path, int mode);

}  // namespace kelvo
