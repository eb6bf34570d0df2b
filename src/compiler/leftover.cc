#include "compiler/leftover.h"

#include <cerrno>

#include "runtime/paths.h"

namespace kelvo {

// At most this many links are followed to an output's real place, as the
// host itself follows (a chain of 40 links is followed to its end).
constexpr int kMostLinks = 40;

OutputTarget FollowOutput(HostFiles& files, const std::string& name) {
  FileInfo self;
  // Nothing there yet, or a directory on the way missing ("path not found"
  // on Windows): the name is where the new file goes, and creating it
  // tells what is wrong.
  if (const int r = files.Stat(name, false, self); r < 0) {
    return {name, r == -ENOENT || r == -ENOTDIR || r == -ENOSYS ? 0 : -r, {}};
  }
  if (self.kind != FileInfo::Kind::kLink) return {name, 0, {}};
  FileInfo end;
  const int r = files.Stat(name, true, end);
  if (r == -ELOOP) return {name, 0, "a loop of links"};
  if (r < 0 && r != -ENOENT) return {name, -r, {}};
  if (r == 0 && end.kind != FileInfo::Kind::kRegular) {
    return {name, 0, end.kind == FileInfo::Kind::kDirectory ? "a link to a directory" : "a link to a device"};
  }
  // The link is followed step by step, as the host does, to the name at its
  // end: a file there, or the name to create.
  std::string path = name;
  for (int hops = 0;; ++hops) {
    std::string target;
    if (const int rl = files.ReadLink(path, target); rl == -EINVAL || rl == -ENOENT) {
      return {path, 0, {}};
    } else if (rl < 0) {
      return {name, -rl, {}};
    }
    if (hops == kMostLinks) return {name, 0, "a loop of links"};
    if (target.empty() || IsPathSeparator(target.back())) {
      return {name, 0, "a link to a directory"};
    }
    path = IsAbsolute(target) ? target : JoinPath(SplitPath(path).first, target);
  }
}

bool SamePlace(HostFiles& files, const std::string& a, const std::string& b) {
  const auto [a_dir, a_file] = SplitPath(a);
  const auto [b_dir, b_file] = SplitPath(b);
  if (a_file != b_file) return false;
  if (a_dir == b_dir) return true;
  FileInfo da, db;
  return files.Stat(a_dir, true, da) == 0 && files.Stat(b_dir, true, db) == 0 &&
         da.kind == FileInfo::Kind::kDirectory && da.device == db.device && da.inode == db.inode;
}

std::string RealPlace(HostFiles& files, const std::string& name) {
  const OutputTarget target = FollowOutput(files, name);
  return target.error == 0 ? target.path : name;
}

bool WithoutHolds(int result) {
  return result == -ENOSYS || result == -ENOLCK || result == -EOPNOTSUPP || result == -EINVAL;
}

std::optional<LeftoverName> ParseLeftover(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  const std::string_view rest = name.substr(stem.size());
  const bool index = rest.starts_with(".ndx");
  if (!index && !rest.starts_with(".dat")) return std::nullopt;
  // Both extensions are four characters long, so what remains must start at ".tmp", which the
  // empty file name lets through.
  std::optional<LeftoverName> left = ParseTempName(rest.substr(4), "");
  if (left) left->index = index;
  return left;
}

std::optional<LeftoverName> ParseTempName(std::string_view name, std::string_view file) {
  if (!name.starts_with(file)) return std::nullopt;
  std::string_view rest = name.substr(file.size());
  LeftoverName left;
  if (!rest.starts_with(".tmp")) return std::nullopt;
  rest.remove_prefix(4);
  // "-old" is cut before the search for a dash, or ".tmp123-old" would yield the serial "old" and
  // be refused.
  left.second_name = rest.ends_with("-old");
  if (left.second_name) rest.remove_suffix(4);
  const size_t dash = rest.find('-');
  const std::string_view number = rest.substr(0, dash);
  const std::string_view serial = dash == std::string_view::npos ? "0" : rest.substr(dash + 1);
  const auto digits = [](std::string_view s) {
    // Nine digits at most keep std::stoi below within the range of an int.
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(number) || !digits(serial)) return std::nullopt;
  left.pid = std::stoi(std::string(number));
  return left;
}

}  // namespace kelvo
