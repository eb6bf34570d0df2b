// The host's rules for the names of files: which characters end a
// directory's part of a path, which paths stand from the root, and where a
// path's directory ends and its last name begins.  A Windows host takes
// '/' and '\' and knows drives ("C:"); a POSIX host takes '/' alone, and a
// backslash or a colon there is a character of a name like any other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo {

// The characters that end a directory's part of a path, and the one put
// between a directory and a name.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPathSeparator = '/';
#endif

inline bool IsPathSeparator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// How many characters of `path` name a drive ("C:"): such a path without a
// separator after the drive is taken in that drive's current directory.
// Always 0 on a host without drives.
inline size_t DriveLength(std::string_view path) {
#ifdef _WIN32
  const bool letter = path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' ? 2 : 0;
#else
  (void)path;
  return 0;
#endif
}

// Whether `path` is read from a root of its own rather than in the
// directory it is found in: from the root ("/", on Windows "\" too), or on
// a drive ("C:\x", and "C:x", in that drive's current directory).
inline bool IsAbsolute(std::string_view path) {
  return (!path.empty() && IsPathSeparator(path.front())) || DriveLength(path) > 0;
}

// The directory of `path` ("." for none; the root keeps its separator, "/"
// or "C:\"; a drive alone is "C:") and the last name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path);
// The name `name` in the directory `dir` as SplitPath gives it: the inverse
// of SplitPath.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kelvo
