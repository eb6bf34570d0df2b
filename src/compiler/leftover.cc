#include "compiler/leftover.h"

namespace kelvo {

std::pair<std::string, std::string> OutputPlace(const std::string& outname) {
  const size_t slash = outname.find_last_of('/');
  if (slash == std::string::npos) return {".", outname};
  return {slash == 0 ? "/" : outname.substr(0, slash), outname.substr(slash + 1)};
}

std::optional<LeftoverName> ParseLeftover(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  std::string_view rest = name.substr(stem.size());
  LeftoverName left;
  if (rest.starts_with(".dat.tmp")) {
    left.index = false;
  } else if (rest.starts_with(".ndx.tmp")) {
    left.index = true;
  } else {
    return std::nullopt;
  }
  rest.remove_prefix(8);
  left.second_name = rest.ends_with("-old");
  if (left.second_name) rest.remove_suffix(4);
  const size_t dash = rest.find('-');
  const std::string_view number = rest.substr(0, dash);
  const std::string_view serial = dash == std::string_view::npos ? "0" : rest.substr(dash + 1);
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(number) || !digits(serial)) return std::nullopt;
  left.pid = std::stoi(std::string(number));
  return left;
}

}  // namespace kelvo
