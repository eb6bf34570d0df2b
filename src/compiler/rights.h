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
};

// Gives the open file `handle`, which is to replace the file `path` (its
// links followed), that file's rights where this process may give them
// (root: any owner; another user: a group of their own).  A new file with
// no old one keeps the rights it was created with.
CarriedRights CarryRights(HostFiles& files, int handle, const std::string& path);

}  // namespace kelvo
