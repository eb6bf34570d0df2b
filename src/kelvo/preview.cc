/*
 * Wraps the compile with an optional check beforehand and an optional dry run in its place.
 * RunKelvoProgram first lets a strict run stop on findings, then compiles either straight through
 * the given disk or through a DryRunFiles laid over it. After a dry run that succeeds, the new
 * pair is read back through that layer and compared with the pair on disk. StatusAfterReport comes
 * last, once the report has been written, since it looks at whether that sink failed.
 */
#include "kelvo/preview.h"

#include <cerrno>

#include "compiler/driver.h"
#include "tools/check/check.h"
#include "tools/check/formats.h"
#include "tools/dump/dump.h"
#include "usage/command_line.h"

namespace kelvo::preview {

namespace {

// Lines ended as every console line of kelvo's is, with CR LF.
void PutConsole(ByteSink& console, const std::string& text) {
  std::string lines;
  for (const char c : text) {
    // Expects bare LF: "a\nb" goes out as "a\r\nb", but text already ending in CR LF would get a
    // second CR.
    if (c == '\n') lines += '\r';
    lines += c;
  }
  console.Put(lines);
}

// Whether `path` is there at all: any answer but "no such file" says so.
bool Present(HostFiles& disk, const std::string& path) {
  // Open gives a handle from 0 up or a negated errno, so a file refused with -EACCES still counts
  // as present.
  const int h = disk.Open(path, OpenMode::kRead);
  if (h >= 0) disk.Close(h);
  return h != -ENOENT;
}

std::string Areas(size_t n) { return std::to_string(n) + (n == 1 ? " area" : " areas"); }

}  // namespace

// The last word is the output name and is left out of the check. `args` must not be empty, or
// `end() - 1` is invalid; the caller asks for two words or more.
bool CheckedClean(const std::vector<std::string>& args, HostFiles& disk, ByteSink& console) {
  const std::vector<std::string> controls(args.begin(), args.end() - 1);
  const check::CheckResult result = check::CheckFiles(controls, disk);
  PutConsole(console, check::FormatText(result, false));
  if (result.findings.empty()) return true;
  const size_t n = result.findings.size();
  PutConsole(console, "kelvo: --strict: the checks found " + std::to_string(n) + (n == 1 ? " problem" : " problems") +
                          ", so nothing is compiled\n");
  return false;
}

std::string DryRunReport(const std::string& outname, HostFiles& disk, HostFiles& memory, ByteSink& console) {
  dump::Pair after;
  if (const auto failure = dump::LoadPair(memory, outname, true, true, after)) {
    PutConsole(console, "kelvo: " + *failure + "\n");
    return "";
  }
  const std::string would_hold = "the new pair would hold " + Areas(after.records.size()) + "\n";
  // Both files must be absent to count as a new pair; if just one is there, the load below decides
  // what is said.
  if (!Present(disk, after.dat_name) && !Present(disk, after.ndx_name)) {
    return outname + ": no pair yet: it would be created with " + Areas(after.records.size()) + "\n";
  }
  dump::Pair before;
  if (const auto failure = dump::LoadPair(disk, outname, true, true, before)) {
    PutConsole(console, "kelvo: " + *failure + "\n");
    return outname + ": the pair cannot be read, so it is not compared; " + would_hold;
  }
  // Faults go to the console one per line, while the returned report carries just their number and
  // the new area count.
  const std::vector<dump::Fault> faults = dump::Validate(before);
  if (!faults.empty()) {
    std::string lines;
    for (const dump::Fault& f : faults) lines += "kelvo: " + f.Text() + "\n";
    PutConsole(console, lines);
    return outname + ": the pair is not sound (" + std::to_string(faults.size()) +
           (faults.size() == 1 ? " fault" : " faults") + "), so it is not compared; " + would_hold;
  }
  return dump::DiffText(before, after, dump::Diff(before, after));
}

int RunKelvoProgram(const KelvoOptions& options, HostFiles& disk, ByteSink& console, ByteSink& report, bool terminal,
                    const volatile std::sig_atomic_t* user_break) {
  // Fewer than two words are the driver's to answer, with its usage text.
  const bool compiles = options.files.size() >= 2;
  // Tested before any Runtime exists, so findings end the run before compiling starts, dry run or
  // not.
  if (options.strict && compiles && !CheckedClean(options.files, disk, console)) return kExitFindings;
  if (!options.dry_run) {
    Runtime rt(disk, console, report, terminal, user_break);
    return RunKelvo(options.files, rt);
  }
  DryRunFiles memory(disk);
  Runtime rt(memory, console, report, terminal, user_break);
  const int status = RunKelvo(options.files, rt);
  // A run that fails, or keeps the pair for want of areas, changes nothing:
  // its own lines and status say so.
  if (status == kExitDone && compiles) {
    report.Put(DryRunReport(OutputBaseName(options.files.back()), disk, memory, console));
  }
  return status;
}

int StatusAfterReport(int status, const ByteSink& report, ByteSink& console) {
  if (!report.failed()) return status;
  PutConsole(console, LostOutputLine("kelvo") + "\n");
  // An earlier failure keeps its own status; only kExitDone is replaced when the report was lost.
  return status != kExitDone ? status : kDiskWriteError;
}

}  // namespace kelvo::preview
