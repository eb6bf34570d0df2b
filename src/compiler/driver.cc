#include "compiler/driver.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/dropped.h"
#include "compiler/parser.h"
#include "compiler/sorter.h"
#include "compiler/state.h"
#include "compiler/writer.h"
#include "runtime/host.h"

namespace kelvo {

namespace {

constexpr const char* kUsage[] = {
    "Error in command line",
    "Kelvo infile [infile..infile] outfile",
    "no extension on the outname please!",
    "",
    "Example: KELVO msgarea.ctl filearea.ctl newsgrps.ctl area",
    "",
};

std::string Describe(const FailureNote& note) {
  const char* verb = "use";
  switch (note.op) {
    case FileOp::kOpen: verb = "open"; break;
    case FileOp::kCreate: verb = "create"; break;
    case FileOp::kRead: verb = "read"; break;
    case FileOp::kWrite: verb = "write"; break;
    case FileOp::kSeek: verb = "seek in"; break;
    case FileOp::kSize: verb = "size up"; break;
    case FileOp::kClose: verb = "close"; break;
    case FileOp::kRemove: verb = "delete"; break;
    case FileOp::kRename: verb = "replace"; break;
    case FileOp::kFollow: verb = "follow"; break;
  }
  return std::string("cannot ") + verb + " '" + note.file + "': " + note.reason;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                    [](char x, char y) { return UpCase(x) == UpCase(y); });
}

// An accepted output word that is cut ("area.dat", "AREA.NDX") still means
// the pair; one line says which files the run writes.
void TellOutputName(Runtime& rt, const std::string& word, const std::string& outname) {
  if (word == outname) return;
  rt.Notice("kelvo: the output name '" + word + "' is cut at its first \".\": the run writes '" + outname +
            ".dat' and '" + outname + ".ndx'");
}

// A compile that found no area would leave the board with none: where the
// board has areas, its pair stays as it is.  A sysop who wants the empty
// pair removes the old one first.
bool KeepForNoArea(CompileState& st) {
  if (st.hiNdx != 0 || st.rt.io_status() != 0) return false;
  const std::string dat = st.outname + ".dat";
  if (st.rt.files().RegularSize(dat) <= 0) {
    // A run cut short between its renames may have left the board's old
    // areas under a second name only: an empty pair must not be all that
    // is left of them.
    const std::string left = OldDataLeftover(st);
    if (left.empty()) return false;
    st.datfile.Erase();
    st.TellFailure("no area found, and '" + left + "' holds the board's old areas where '" + dat +
                   "' is missing (a run cut short left it), so nothing is written: rename it to '" + st.dat_path +
                   "', or remove it first to write an empty pair");
    return true;
  }
  st.datfile.Erase();  // held in memory: nothing reaches the disk
  st.TellFailure("no area found, so '" + dat + "' and '" + st.outname +
                 ".ndx' are kept as they were (to write an empty pair, remove them first)");
  return true;
}

// The records of the work file, open and whole: its image where it is held
// in memory, otherwise read into one.
SharedImage WorkRecords(CompileState& st) {
  if (!st.datfile.is_open()) return std::make_shared<ImageBytes>();
  if (SharedImage image = st.datfile.Image(); image != nullptr) return image;
  auto bytes = std::make_shared<ImageBytes>(static_cast<size_t>(std::max<int64_t>(st.datfile.FileSize(), 0)));
  st.datfile.Seek(0);
  st.datfile.BlockRead(bytes->data(), bytes->size());
  return bytes;
}

// The exit status of a run that ends without the report.
int Compile(const std::vector<std::string>& args, CompileState& st) {
  Runtime& rt = st.rt;
  st.hiNdx = 0;
  st.CurNdx = 0;
  st.outname = OutputBaseName(args.back());
  TellOutputName(rt, args.back(), st.outname);
  FindOutputs(st);
  st.datfile.Assign(kWorkFileName);
  st.datfile.Rewrite();
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    st.Import.Assign(args[i]);
    st.Import.Reset();
    st.events->OnFileStart(args[i], st.Import.is_open());
    rt.WriteLine("reading " + args[i]);
    ParseLine(st);
    st.events->OnFileEnd(args[i], st.block_open);
    st.Import.Close();
  }
  if (st.block_open) CloseBlock(st);
  // A listener that explains only the reading has no use for the index's
  // order or the pair: the run ends with the same status without them.
  const bool outputs = st.events->WantsOutputs();
  if (!outputs && st.events->WantsRecords()) st.events->OnRecords(WorkRecords(st));
  st.datfile.Close();
  if (outputs) SortNdx(st);
  if (KeepForNoArea(st)) return kExitNoArea;
  if (outputs) {
    // The old pair is looked at while it is still the board's.
    const DroppedAreas dropped = FindDroppedAreas(st);
    WriteOutputs(st);
    PublishOutputs(st);
    if (rt.io_status() == 0 && dropped.count != 0) rt.Notice(DroppedNotice(dropped));
  } else {
    st.datfile.Erase();
  }
  // A failure after the last spinner step must not pass for success.
  rt.IoCheck(kAtEndOfRun);
  return kExitDone;
}

// After the failure that stopped a run part-way is named: where the work
// file stands and how to remove it, since no later run that succeeds does.
// A break ends on its "^C", as it always did.
void TellWorkFile(Runtime& rt) {
  if (rt.files().RegularSize(kWorkFileName) < 0) return;
  const std::string dir = rt.files().CurrentDir();
  const std::string path = dir.empty() ? kWorkFileName : JoinPath(dir, kWorkFileName);
  rt.Notice("kelvo: the work file is left as '" + path + "'" + (dir.empty() ? " in the current directory" : "") +
            "; to remove it from a shell: " + RemoveCommand(path));
}

// Where the last name of the output word starts, the one its cut at the
// first "." is made in: past its last '/' or '\' on every host, as the
// word has always been read ("c:\bbs.new\area" is cut to "c:\bbs").  Not
// the host's rule (runtime/paths.h): on a POSIX host a backslash is a
// character of a name, and the word's cut still takes it for a separator.
size_t WordNameStart(const std::string& word) {
  const size_t slash = word.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The whole run in `st`; its exit status.
int RunIn(const std::vector<std::string>& args, CompileState& st) {
  Runtime& rt = st.rt;
  try {
    rt.WriteLine(kBanner1);
    rt.WriteLine(kBanner2);
    if (args.size() < 2) {
      for (const char* line : kUsage) rt.WriteLine(line);
      return kExitUsage;
    }
    // Before anything is read or written: a word that would name the
    // wrong files must not replace or create them.
    if (const std::string problem = OutputWordProblem(rt.files(), args.back()); !problem.empty()) {
      st.TellFailure(problem);
      return kExitUsage;
    }
    return Compile(args, st);
  } catch (const RunHalt& halt) {
    // What the run wrote to the work file stays in it, for the sysop to see;
    // the unfinished outputs go.
    if (st.datfile.is_open()) st.datfile.Close();
    st.datfile.WriteBack();
    DiscardOutputs(st);
    if (halt.report) {
      if (rt.first_failure().set) st.TellFailure(Describe(rt.first_failure()));
      TellWorkFile(rt);
      rt.WriteReport(halt.exit_code, halt.where);
    }
    return halt.exit_code & 0xFF;
  } catch (const std::bad_alloc&) {
    st.datfile.WriteBack();
    DiscardOutputs(st);
    st.TellFailure("out of memory");
    TellWorkFile(rt);
    rt.WriteReport(kMemoryExhausted, kAtAllocate);
    return kMemoryExhausted;
  }
}

}  // namespace

std::string OutputBaseName(const std::string& word) {
  // The path is used whole: a name cut to a length would write elsewhere.
  const size_t dot = word.find('.', WordNameStart(word));
  return dot == std::string::npos ? word : word.substr(0, dot);
}

std::string OutputWordProblem(HostFiles& files, const std::string& word) {
  const std::string base = OutputBaseName(word);
  const std::string cut = word.substr(base.size());
  const std::string writes = "it would write '" + base + ".dat' and '" + base + ".ndx'";
  const size_t name_at = WordNameStart(base);  // 0 without a directory part
  const std::string dir = base.substr(0, name_at);
  FileInfo info;
  const int stat = files.Stat(word, true, info);
  const bool joined = !word.empty() && IsPathSeparator(word.back());
  if (joined || (stat == 0 && info.kind == FileInfo::Kind::kDirectory)) {
    return "the output name '" + word + "' is a directory: " + writes + "; to write the pair in it, give '" + word +
           (joined ? "" : std::string(1, kPathSeparator)) + "area'";
  }
  if (name_at == base.size()) {
    return "the output name '" + word + "' leaves the pair no name: " + writes + "; give a name, such as '" + dir +
           "area'";
  }
  const bool exists = stat == 0 || files.RegularSize(word) >= 0;
  if (exists && !files.SameFile(word, base + ".dat") && !files.SameFile(word, base + ".ndx")) {
    // Most often the output name forgotten: the last control file took its
    // place.  Its ".dat" form names the pair even where `base` is a file too.
    const bool base_taken = files.Stat(base, true, info) == 0 || files.RegularSize(base) >= 0;
    return "the output name '" + word + "' is an existing file, which kelvo does not read: " + writes +
           "; give the output name as the last word (to write '" + base + ".dat' and '" + base + ".ndx', give '" +
           (base_taken ? base + ".dat" : base) + "')";
  }
  if (!cut.empty() && !EqualsIgnoringCase(cut, ".dat") && !EqualsIgnoringCase(cut, ".ndx")) {
    std::string own = word.substr(name_at);
    std::replace(own.begin(), own.end(), '.', '-');
    return "the output name '" + word + "' is cut at its first \".\": " + writes + "; to write those, give '" + base +
           "', and for a pair of its own a name without \".\", such as '" + dir + own + "'";
  }
  return "";
}

CompileOutcome RunCompile(const std::vector<std::string>& args, Runtime& rt, ParseEvents* events) {
  CompileState st(rt, events);
  const int status = RunIn(args, st);
  return {status, std::move(st.failure)};
}

}  // namespace kelvo
