// Where a run's outputs go, and the names its temporary outputs take there:
// the writer gives and clears them, kelvo-dump --check names those that runs
// cut short left behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/hostfiles.h"
#include "runtime/paths.h"

namespace kelvo {

// The work file a run writes its records to before the pair: one that
// stops part-way leaves it, and kelvo-dump --check names it.
inline constexpr const char* kWorkFileName = "temp$$$.$$$";

// Where the output file `name` really is: the file a symbolic link of that
// name finally leads to (a chain of links followed to its end, a relative
// link read from its own directory), so that the board's links stay and
// the files they lead to are replaced.  A link that leads to nothing yet
// leads to the file to create, as writing through it would.  The name
// itself when it is no link, and when its link leads to no plain file (a
// device, a directory, a loop): that is never written through.
std::string RealPlace(HostFiles& files, const std::string& name);

// Where the output file `name` is, as RealPlace finds it, and what stood
// in the way.
struct OutputTarget {
  std::string path;  // the file to replace (or create)
  // A host error met while following the name, other than "no such file"
  // (a directory on the way that may not be searched): where the name
  // leads cannot be known, so nothing may be written for it.
  int error = 0;
  // The name is a link that is not followed (`why`: "a loop of links", "a
  // link to a directory" ...): the name itself takes the new file.
  std::string unfollowed;
};
OutputTarget FollowOutput(HostFiles& files, const std::string& name);

// Whether the names `a` and `b` (as FollowOutput gives them) are one place
// for a file, though spelled apart ("real/area.dat", "./real/area.dat",
// "real//area.dat", or a name from the root): the same last name in one
// directory, which the host tells by what the directories are, not by how
// they are written.  False where a directory cannot be looked at.
bool SamePlace(HostFiles& files, const std::string& a, const std::string& b);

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
// The same for the names a run gives the temporaries of one output file
// `file` (a name without its directory): "<file>.tmp<pid>", perhaps with
// "-<n>", and "-old" for the old data file's second name.  `index` is left
// false.
std::optional<LeftoverName> ParseTempName(std::string_view name, std::string_view file);

// Whether `result`, HostFiles::Held's or RemoveLeftover's failure, says that
// the host keeps no holds on files (none at all, or a file system without
// locks): there the process number in a leftover's name has to tell.  Any
// other failure (a file the run may not open) leaves it unknown whether a
// run holds the file.
bool WithoutHolds(int result);

}  // namespace kelvo
