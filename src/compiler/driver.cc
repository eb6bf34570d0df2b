#include "compiler/driver.h"

#include <algorithm>
#include <new>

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
  }
  return std::string("kelvo: cannot ") + verb + " '" + note.file + "': " + note.reason;
}

// The output word as the sysop may not have meant it: a word that names a
// file of its own (a control file, with the output name forgotten) is only
// the output name, and a cut suffix ("area.new") does not keep the live
// pair apart.  One line says which files the run writes.
void TellOutputName(Runtime& rt, const std::vector<std::string>& args, const std::string& outname) {
  const std::string& word = args.back();
  const std::string dat = outname + ".dat";
  const std::string ndx = outname + ".ndx";
  const std::string written = "'" + dat + "' and '" + ndx + "'";
  if (word != dat && word != ndx && rt.files().RegularSize(word) >= 0) {
    // Named among the control files too, it is read there.
    if (std::find(args.begin(), args.end() - 1, word) != args.end() - 1) {
      rt.Notice("kelvo: the last word '" + word + "' is the output name, and the run writes " + written);
    } else {
      rt.Notice("kelvo: '" + word + "' is the output name, not a control file: it is not read, and the run writes " +
                written);
    }
  } else if (word != outname) {
    rt.Notice("kelvo: the output name '" + word + "' is cut at its first \".\": the run writes " + written);
  }
}

// A compile that found no area would leave the board with none: where the
// board has areas, its pair stays as it is.  A sysop who wants the empty
// pair removes the old one first.
bool KeepForNoArea(CompileState& st) {
  if (st.hiNdx != 0 || st.rt.io_status() != 0) return false;
  const std::string dat = st.outname + ".dat";
  if (st.rt.files().RegularSize(dat) <= 0) return false;
  st.datfile.Erase();  // held in memory: nothing reaches the disk
  st.rt.Notice("kelvo: no area found, so '" + dat + "' and '" + st.outname +
               ".ndx' are kept as they were (to write an empty pair, remove them first)");
  return true;
}

// The exit status of a run that ends without the report.
int Compile(const std::vector<std::string>& args, CompileState& st) {
  Runtime& rt = st.rt;
  st.hiNdx = 0;
  st.CurNdx = 0;
  st.outname = OutputBaseName(args.back());
  TellOutputName(rt, args, st.outname);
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
  st.datfile.Close();
  // A listener that explains only the reading has no use for the index's
  // order or the pair: the run ends with the same status without them.
  const bool outputs = st.events->WantsOutputs();
  if (outputs) SortNdx(st);
  if (KeepForNoArea(st)) return kExitNoArea;
  if (outputs) {
    // The old pair is looked at while it is still the board's.
    const DroppedAreas dropped = FindDroppedAreas(st);
    WriteOutputs(st);
    PublishOutputs(st);
    if (rt.io_status() == 0 && dropped.count != 0) rt.Notice(DroppedNotice(dropped));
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
  const std::string path = dir.empty() ? kWorkFileName : InPlace(dir, kWorkFileName);
  rt.Notice("kelvo: the work file is left as '" + path + "'" + (dir.empty() ? " in the current directory" : "") +
            "; to remove it from a shell: " + RemoveCommand(path));
}

}  // namespace

std::string OutputBaseName(const std::string& word) {
  // The path is used whole: a name cut to a length would write elsewhere.
  const size_t slash = word.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = word.find('.', start);
  return dot == std::string::npos ? word : word.substr(0, dot);
}

int RunKelvo(const std::vector<std::string>& args, Runtime& rt, ParseEvents* events) {
  CompileState st(rt, events);
  try {
    rt.WriteLine(kBanner1);
    rt.WriteLine(kBanner2);
    if (args.size() < 2) {
      for (const char* line : kUsage) rt.WriteLine(line);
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
      if (rt.first_failure().set) rt.Notice(Describe(rt.first_failure()));
      TellWorkFile(rt);
      rt.WriteReport(halt.exit_code, halt.where);
    }
    return halt.exit_code & 0xFF;
  } catch (const std::bad_alloc&) {
    st.datfile.WriteBack();
    DiscardOutputs(st);
    rt.Notice("kelvo: out of memory");
    TellWorkFile(rt);
    rt.WriteReport(kMemoryExhausted, kAtAllocate);
    return kMemoryExhausted;
  }
}

}  // namespace kelvo
