#include "compiler/driver.h"

#include <new>

#include "compiler/parser.h"
#include "compiler/sorter.h"
#include "compiler/state.h"
#include "compiler/writer.h"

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

void Compile(const std::vector<std::string>& args, CompileState& st) {
  Runtime& rt = st.rt;
  st.hiNdx = 0;
  st.CurNdx = 0;
  st.outname = OutputBaseName(args.back());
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
  SortNdx(st);
  WriteOutputs(st);
  PublishOutputs(st);
  // A failure after the last spinner step must not pass for success.
  rt.IoCheck(kAtEndOfRun);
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
      return 1;
    }
    Compile(args, st);
    return 0;
  } catch (const RunHalt& halt) {
    // What the run wrote to the work file stays in it, for the sysop to see;
    // the unfinished outputs go.
    if (st.datfile.is_open()) st.datfile.Close();
    st.datfile.WriteBack();
    DiscardOutputs(st);
    if (halt.report) {
      if (rt.first_failure().set) rt.Notice(Describe(rt.first_failure()));
      rt.WriteReport(halt.exit_code, halt.where);
    }
    return halt.exit_code & 0xFF;
  } catch (const std::bad_alloc&) {
    st.datfile.WriteBack();
    DiscardOutputs(st);
    rt.Notice("kelvo: out of memory");
    rt.WriteReport(kMemoryExhausted, kAtAllocate);
    return kMemoryExhausted;
  }
}

}  // namespace kelvo
