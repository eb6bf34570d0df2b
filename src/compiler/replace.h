// Replacing one file whole, the way the compiler replaces its outputs: for
// the tools that rewrite a sysop's own files (a control file fixed or
// appended to).
//
// The new bytes go to a temporary file in the directory of the file they
// replace (where its symbolic links finally lead), take the old file's
// rights (CarryRights), are put on the disk, and are renamed over it; the directory is
// synced after the rename.  On any failure the old file stays as it was and
// the temporary is removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/rights.h"
#include "runtime/hostfiles.h"

namespace kelvo {

struct ReplaceOutcome {
  // 0 when the new file is in place; otherwise the host's error number of
  // the step that failed, and `failure` says which ("cannot write
  // 'ctl/msgarea.ctl.tmp123': No space left on device").
  int error = 0;
  std::string failure;
  // Lines for the console once the file is in place (rights that could not
  // be carried, other names that keep the old file), each beginning
  // "kelvo: ".
  std::vector<std::string> notes;
  bool ok() const { return error == 0; }
};

// Replaces the file `path` with `bytes` (creates it when there is none).
ReplaceOutcome ReplaceWhole(HostFiles& files, const std::string& path, std::string_view bytes);

}  // namespace kelvo
