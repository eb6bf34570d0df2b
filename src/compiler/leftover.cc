/*
 * Splits and joins output paths, follows symbolic links to the file they end at, and recognises
 * temporary output names. RealPlace asks the host through HostFiles and uses OutputPlace and
 * InPlace to resolve relative links; the other functions take no HostFiles. ParseLeftover checks
 * the stem and extension, then leaves the rest to ParseTempName.
 */
#include "compiler/leftover.h"

#include <cerrno>

#include "runtime/host.h"

namespace kelvo {

// At most this many links are followed to an output's real place, as the
// host itself follows at most about as many.
constexpr int kMostLinks = 40;

std::pair<std::string, std::string> OutputPlace(const std::string& outname) {
  const size_t drive = DriveLength(outname);
  const size_t slash = outname.find_last_of(kPathSeparators);
  if (slash == std::string::npos || slash < drive) {
    if (drive == 0) return {".", outname};
    return {outname.substr(0, drive), outname.substr(drive)};  // "C:area": that drive's current directory
  }
  // A name in the root keeps the root's separator ("/", "C:\").
  const size_t dir_end = slash == drive ? slash + 1 : slash;
  return {outname.substr(0, dir_end), outname.substr(slash + 1)};
}

std::string InPlace(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  const size_t drive = DriveLength(dir);
  // The root ("/", "C:\") ends in its separator; a drive alone ("C:") takes
  // the name as it is.
  if ((drive > 0 && dir.size() == drive) ||
      (dir.size() == drive + 1 && kPathSeparators.find(dir.back()) != std::string_view::npos)) {
    return dir + name;
  }
  return dir + kPathSeparator + name;
}

std::string RealPlace(HostFiles& files, const std::string& name) {
  FileInfo end;
  const int r = files.Stat(name, true, end);
  // ENOENT goes on, since a dangling link still has a place to find; a regular file goes on too,
  // and other results keep the given name.
  if (r == 0 ? end.kind != FileInfo::Kind::kRegular : r != -ENOENT) return name;
  std::string path = name;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::string target;
    // A failed read ends the chain: the path reached so far is the answer.
    if (files.ReadLink(path, target) < 0) return path;
    if (target.empty() || target.back() == '/') return name;
    if (target.front() == '/') {
      path = target;
    } else {
      // For path "out/a.dat" and target "../b.dat" this gives "out/../b.dat".
      const std::string dir = OutputPlace(path).first;
      path = InPlace(dir, target);
    }
  }
  return name;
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
