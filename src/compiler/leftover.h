// Where a run's outputs go, and the names its temporary outputs take there:
// the writer gives and clears them, kelvo-dump --check names those that runs
// cut short left behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo {

// The directory the outputs of `outname` go to ("." for none) and the
// output's name in it.
std::pair<std::string, std::string> OutputPlace(const std::string& outname);

// A name in the output's directory that a run into the output `stem` (the
// output's name without its directory) gives its temporary outputs,
// "<stem>.dat.tmp<pid>" and "<stem>.ndx.tmp<pid>", each perhaps with "-<n>"
// when that name was taken, or the old data file's second name, the data
// file's temporary name and "-old".  A run removes such names once its own
// pair is in place, unless the process that made them still runs.
struct LeftoverName {
  int pid = 0;               // the process that made it
  bool index = false;        // ".ndx.tmp" rather than ".dat.tmp"
  bool second_name = false;  // ends in "-old"
};
std::optional<LeftoverName> ParseLeftover(std::string_view name, std::string_view stem);

}  // namespace kelvo
