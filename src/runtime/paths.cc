#include "runtime/paths.h"

namespace kelvo {

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t drive = DriveLength(path);
  const size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos || slash < drive) {
    if (drive == 0) return {".", path};
    return {path.substr(0, drive), path.substr(drive)};  // "C:area": that drive's current directory
  }
  // A name in the root keeps the root's separator ("/", "C:\").
  const size_t dir_end = slash == drive ? slash + 1 : slash;
  return {path.substr(0, dir_end), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  const size_t drive = DriveLength(dir);
  // The root ("/", "C:\") ends in its separator; a drive alone ("C:") takes
  // the name as it is.
  if ((drive > 0 && dir.size() == drive) || (dir.size() == drive + 1 && IsPathSeparator(dir.back()))) {
    return dir + name;
  }
  return dir + kPathSeparator + name;
}

}  // namespace kelvo
