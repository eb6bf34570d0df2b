// The command line of kelvo-dump.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "routines/routines.h"
#include "runtime/host.h"
#include "tools/cp437.h"
#include "tools/dump/dump.h"
#include "usage/command_line.h"

namespace kelvo::dump {

namespace {

// The statuses told at the end are the ones the code returns as kExitSound, kExitFaults,
// kExitFailed and kExitUsage, so a changed return in Run or RunDiff needs a change in this text
// too.
constexpr const char* kUsage =
    "usage: kelvo-dump [options] BASE\n"
    "       kelvo-dump --diff [--json] OLD NEW\n"
    "\n"
    "Reads BASE.dat and BASE.ndx (BASE is cut before its first \".\", as kelvo cuts\n"
    "its output name; a BASE that ends in .dat or .ndx and names a file means that\n"
    "file and its partner), checks that the pair is sound and shows it.  Faults go\n"
    "to standard error, one a line: \"BASE.ndx: entry 12: ...\", \"BASE.dat: record\n"
    "3: ...\"; positions count from 0, so record n starts at byte n * 1120.\n"
    "\n"
    "views (one at a time; the default is a table, one line per area):\n"
    "  --area NAME   every field of the area NAME, matched as an AREA line matches\n"
    "  --json        every field of every area as JSON\n"
    "  --ctl         control-file text that kelvo compiles into the same pair\n"
    "  --check       only the checks, and a one-line verdict; also names what runs\n"
    "                of kelvo cut short left beside the pair\n"
    "                (the work file temp$$$.$$$ too, and the command to remove it)\n"
    "  --diff        the areas added, removed and changed from the pair OLD to the\n"
    "                pair NEW, and each changed field (with --json: as JSON)\n"
    "  --echoareas   the echomail areas as a tosser's EchoArea lines\n"
    "  --areas-bbs   the echomail areas as a tosser's AREAS.BBS file\n"
    "options:\n"
    "  --dat         read only BASE.dat      --ndx   read only BASE.ndx\n"
    "  --wide        do not cut table lines to the terminal's width (80 when\n"
    "                standard output is not a terminal), nor names and tags\n"
    "  --ascii       show the table's bytes above 127 as '?' even on a terminal\n"
    "                whose locale is UTF-8 (where they are code page 437's\n"
    "                characters)\n"
    "  --help        this text               --version  the program's version\n"
    "\n"
    "exit status: 0 the pair is sound; 1 a check failed, the area was not found,\n"
    "or --ctl met something a control file cannot express; 2 usage or I/O error.\n"
    "--diff: 0 the pairs hold the same areas; 1 they differ; 2 usage or I/O error,\n"
    "or a pair that is not sound.\n";

// These ids tie a row of kOptions to its case in ParseArgs: an id with a row but no case there
// ends in the default branch and is told as an unknown option. Help and version have no id, being
// answered before the switch.
enum OptionId {
  kOptArea,
  kOptJson,
  kOptCtl,
  kOptCheck,
  kOptDiff,
  kOptEchoAreas,
  kOptAreasBbs,
  kOptDat,
  kOptNdx,
  kOptWide,
  kOptAscii
};

// Only --area has the third member set, and only its case in ParseArgs asks the command line for a
// value; the two must change together.
constexpr Option kOptions[] = {
    {"--area", kOptArea, true},    {"--json", kOptJson},   {"--ctl", kOptCtl},
    {"--check", kOptCheck},        {"--diff", kOptDiff},   {"--echoareas", kOptEchoAreas},
    {"--areas-bbs", kOptAreasBbs}, {"--dat", kOptDat},     {"--ndx", kOptNdx},
    {"--wide", kOptWide},          {"--ascii", kOptAscii},
};

// Whether standard output is a terminal that shows UTF-8, as its locale
// says: there the table gives the board's text as the board shows it.
bool Utf8Terminal() {
  // Descriptor 1 is standard output. When it is no terminal the environment is not looked at. A
  // variable that is not set reaches LocaleIsUtf8 as a null pointer, since that is what getenv
  // gives.
  return IsTerminal(1) && LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

// The 80 is a floor as well as the default: a width of 132 stays 132, while 60, or 0 where none is
// known, becomes 80. The result is thus never 0, which Run passes in its place for --wide.
int TableWidth() {
  const int width = TerminalWidth(1);
  return width > 80 ? width : 80;
}

// Each text on a line of its own.
void PutLines(ByteSink& sink, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) sink.Put(line + "\n");
}
void PutFaults(ByteSink& sink, const std::vector<Fault>& faults) {
  for (const Fault& f : faults) sink.Put(f.Text() + "\n");
}

// "BASE: 3 faults", --check's verdict on an unsound pair.
std::string FaultCount(const Pair& pair, const std::vector<Fault>& faults) {
  // Callers come here only with at least one fault, so the choice is between "1 fault" and, say,
  // "3 faults"; a sound pair gets its own wording from them.
  return pair.base + ": " + std::to_string(faults.size()) + (faults.size() == 1 ? " fault\n" : " faults\n");
}

// Loads and checks one pair of a diff; why, when it cannot be read.
std::optional<std::string> LoadForDiff(HostFiles& files, const std::string& word, Pair& pair,
                                       std::vector<Fault>& faults) {
  // A returned text means the pair could not be read, and `faults` is then left as it was. Faults
  // found in a pair that was read are no failure here: the result is empty and the caller must
  // look at `faults` itself.
  if (auto failure = LoadPair(files, NamesOf(files, word), true, true, pair)) return failure;
  faults = Validate(pair);
  return std::nullopt;
}

// Fields of an unsound pair may be anywhere: each such pair is told as
// --check tells it, and nothing is compared.
void TellUnsound(const Pair& old_pair, const std::vector<Fault>& old_faults, const Pair& new_pair,
                 const std::vector<Fault>& new_faults, bool json, ByteSink& out, ByteSink& err) {
  // Gathers the bases of the unsound pairs for the closing message: "old" alone, or "old and new"
  // when both have faults.
  std::string unsound;
  for (const auto* p : {&old_pair, &new_pair}) {
    // Comparing addresses tells which fault list belongs to the pair in hand; it works because the
    // loop walks pointers to the two parameters themselves, not copies.
    const std::vector<Fault>& faults = p == &old_pair ? old_faults : new_faults;
    if (faults.empty()) continue;
    PutFaults(err, faults);
    // With --json the verdict line is held back, so that standard output carries nothing but the
    // JSON put at the end.
    if (!json) out.Put(FaultCount(*p, faults));
    unsound += (unsound.empty() ? "" : " and ") + p->base;
  }
  err.Put("kelvo-dump: " + unsound + (unsound.find(" and ") == std::string::npos ? " is" : " are") +
          " not sound; the pairs are not compared\n");
  // The null pointer stands where RunDiff passes its comparison: none was made, but the JSON is
  // still given both pairs and their faults.
  if (json) out.Put(DiffJson(old_pair, old_faults, new_pair, new_faults, nullptr));
}

// Goes from the cheapest refusal to the comparison: same pair, unreadable pair, unsound pair, then
// Diff. The first three all return kExitFailed, which leaves kExitFaults to mean just one thing
// here, that the pairs differ.
int RunDiff(const std::string& old_word, const std::string& new_word, bool json, HostFiles& files, ByteSink& out,
            ByteSink& err) {
  // Two words for one pair ("area" and "area.new", cut alike, or a link
  // to it) would say the same areas whatever either compile did.
  const PairNames old_names = NamesOf(files, old_word), new_names = NamesOf(files, new_word);
  // Both files must be the same for the refusal; two pairs that share only one file are still read
  // and compared.
  if (files.SameFile(old_names.dat, new_names.dat) && files.SameFile(old_names.ndx, new_names.ndx)) {
    err.Put("kelvo-dump: '" + old_word + "' and '" + new_word + "' give the same pair, '" + new_names.dat + "' and '" +
            new_names.ndx + "': there is nothing to compare\n");
    return kExitFailed;
  }
  Pair old_pair, new_pair;
  std::vector<Fault> old_faults, new_faults;
  std::optional<std::string> failure = LoadForDiff(files, old_word, old_pair, old_faults);
  // The new pair is read only when the old one could be, so at most one failure is told.
  if (!failure) failure = LoadForDiff(files, new_word, new_pair, new_faults);
  if (failure) {
    err.Put("kelvo-dump: " + *failure + "\n");
    return kExitFailed;
  }
  if (!old_faults.empty() || !new_faults.empty()) {
    TellUnsound(old_pair, old_faults, new_pair, new_faults, json, out, err);
    return kExitFailed;
  }
  // Reached only with both fault lists empty; Diff relies on that, as the fields of an unsound
  // pair may not be where it looks.
  const PairDiff diff = Diff(old_pair, new_pair);
  out.Put(json ? DiffJson(old_pair, old_faults, new_pair, new_faults, &diff) : DiffText(old_pair, new_pair, diff));
  return diff.Same() ? kExitSound : kExitFaults;
}

enum class View { kTable, kArea, kJson, kCtl, kCheck, kEchoAreas, kAreasBbs };

// What the command line asks for.
struct CliOptions {
  // Holds the last view option read. ParseArgs counts the view options beside it, because this
  // field alone could not show that an earlier one was overwritten.
  View view = View::kTable;
  std::string area;  // for --area
  // Both files are wanted until an option says otherwise. --dat clears want_ndx and --ndx clears
  // want_dat, so giving both options leaves nothing to read, which Mismatch refuses.
  bool want_dat = true;
  bool want_ndx = true;
  bool wide = false;
  bool ascii = false;
  bool diff = false;
  // The words that are not options, in the order given; with --diff the first is OLD and the
  // second NEW.
  std::vector<std::string> bases;
};

// Sees that the options read go together; the problem when they do not.
std::optional<std::string> Mismatch(const CliOptions& cli, int views) {
  // Every path through this branch returns, so the rules for a single pair further down are never
  // applied to a diff.
  if (cli.diff) {
    if (cli.bases.size() != 2) return "--diff needs two bases, OLD and NEW";
    if (views > 1 || cli.view == View::kArea || cli.view == View::kCtl || cli.view == View::kCheck) {
      return "--diff goes only with --json";
    }
    if (!cli.want_dat || !cli.want_ndx) return "--diff reads both files of each pair";
    return std::nullopt;
  }
  // Run takes bases[0] without looking at the size, and relies on this test and the one for
  // --diff.
  if (cli.bases.size() != 1) return cli.bases.empty() ? "no BASE given" : "more than one BASE given";
  if (views > 1) return "--area, --json, --ctl, --check, --echoareas and --areas-bbs do not go together";
  if (!cli.want_dat && !cli.want_ndx) return "--dat and --ndx do not go together";
  if (!cli.want_dat && (cli.view == View::kArea || cli.view == View::kCtl || cli.view == View::kEchoAreas ||
                        cli.view == View::kAreasBbs)) {
    // The test above lets only four views in, so the last arm can be --areas-bbs without asking.
    // The table, --json and --check are not among them and work from the index alone.
    const char* name = cli.view == View::kArea        ? "--area"
                       : cli.view == View::kCtl       ? "--ctl"
                       : cli.view == View::kEchoAreas ? "--echoareas"
                                                      : "--areas-bbs";
    return std::string(name) + " needs the .dat file";
  }
  return std::nullopt;
}

// Reads `args` into `cli` and sees that they go together.  Where the
// program ends at once (help, version, a usage error) it says so and gives
// the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& cli, ByteSink& out, ByteSink& err) {
  CommandLine line("kelvo-dump", kOptions, args, out, err);
  int views = 0;
  // Counts options, not different views: --json given twice makes 2, which Mismatch refuses like
  // two views.
  const auto view = [&](View v) {
    cli.view = v;
    ++views;
  };
  while (line.Next()) {
    if (!line.option()) {
      cli.bases.push_back(line.word());
      continue;
    }
    // Asked before the switch and before Mismatch, so a question is answered even when the words
    // read so far would not make a valid command.
    if (line.AnsweredQuestion(kUsage)) return kExitSound;
    switch (line.id()) {
      case kOptJson: view(View::kJson); break;
      case kOptCtl: view(View::kCtl); break;
      case kOptCheck: view(View::kCheck); break;
      case kOptDiff: cli.diff = true; break;
      case kOptEchoAreas: view(View::kEchoAreas); break;
      case kOptAreasBbs: view(View::kAreasBbs); break;
      case kOptArea: {
        const std::optional<std::string> name = line.Value();
        if (!name) return line.Misuse("--area needs a name", kExitUsage);
        cli.area = *name;
        view(View::kArea);
        break;
      }
      case kOptDat: cli.want_ndx = false; break;
      case kOptNdx: cli.want_dat = false; break;
      case kOptWide: cli.wide = true; break;
      case kOptAscii: cli.ascii = true; break;
      default: return line.Misuse(line.UnknownOption(), kExitUsage);
    }
  }
  // Can be judged only after the last word, since options and bases may come in any order.
  if (const std::optional<std::string> problem = Mismatch(cli, views)) return line.Misuse(*problem, kExitUsage);
  return std::nullopt;
}

// --area's view: every record of the area's key; when there is none, the
// message that says so and names the nearest keys.
std::optional<std::string> ShowArea(const Pair& pair, const std::string& area, ByteSink& out) {
  // One key may belong to several records, so the result is a list of positions. The text returned
  // when it is empty has no program name in front; Run adds it.
  const std::vector<size_t> found = FindArea(pair, area);
  if (found.empty()) {
    std::string text = pair.dat_name + ": no area " + Quote(area, QuoteStyle::kDouble);
    const std::vector<size_t> near = NearestAreas(pair, area);
    for (size_t k = 0; k < near.size(); ++k) {
      // The joining words depend on the place: three near keys give "; did you mean "A", "B" or
      // "C"?", two give "A" or "B", and one takes only the opening words.
      text += k == 0 ? "; did you mean " : k + 1 < near.size() ? ", " : " or ";
      text += Quote(Asc2Str(pair.records[near[k]].name, kKeySize).View(), QuoteStyle::kDouble);
    }
    return near.empty() ? text : text + "?";
  }
  // The extra newline goes before every record but the first, so it separates records and does not
  // trail the last.
  for (size_t k = 0; k < found.size(); ++k) out.Put((k ? "\n" : "") + DetailView(pair, found[k]));
  return std::nullopt;
}

// --check of a pair with its data file: the faults and the verdict, the
// records checked as they are read; `notes` told after the faults.
int RunCheck(HostFiles& files, const PairNames& names, bool want_ndx, const std::vector<std::string>& notes,
             ByteSink& out, ByteSink& err) {
  Pair pair;
  std::vector<Fault> faults;
  size_t records = 0;
  // On a failure there is no verdict and whatever `faults` holds is not told. The notes still are,
  // as they were gathered before the pair was read.
  if (auto failure = CheckPair(files, names, want_ndx, pair, faults, records)) {
    err.Put("kelvo-dump: " + *failure + "\n");
    PutLines(err, notes);
    return kExitFailed;
  }
  PutFaults(err, faults);
  PutLines(err, notes);
  // The record count comes from CheckPair, not from pair.records as in Run, because the records
  // are checked while being read.
  out.Put(faults.empty() ? pair.base + ": sound, " + std::to_string(std::max(records, pair.entries.size())) + " areas\n"
                         : FaultCount(pair, faults));
  return faults.empty() ? kExitSound : kExitFaults;
}

// Shows the pair, or with --diff what changed between two.
int Run(const CliOptions& cli, HostFiles& files, ByteSink& out, ByteSink& err) {
  if (cli.diff) return RunDiff(cli.bases[0], cli.bases[1], cli.view == View::kJson, files, out, err);
  const PairNames names = NamesOf(files, cli.bases[0]);
  // What runs cut short left beside the pair changes nothing in it: it is
  // told, and the status stays the pair's own.
  const std::vector<std::string> notes =
      cli.view == View::kCheck ? LeftoverNotes(files, names.base) : std::vector<std::string>{};
  // Must stand before LoadPair: this check reads the data file by itself. Only --check with --ndx
  // goes on to the code below.
  if (cli.view == View::kCheck && cli.want_dat) return RunCheck(files, names, cli.want_ndx, notes, out, err);
  Pair pair;
  if (auto failure = LoadPair(files, names, cli.want_dat, cli.want_ndx, pair)) {
    err.Put("kelvo-dump: " + *failure + "\n");
    PutLines(err, notes);
    return kExitFailed;
  }
  // Done for every view, and the faults go out ahead of it; an unsound pair is still shown, and
  // the status tells of its faults.
  const std::vector<Fault> faults = Validate(pair);
  PutFaults(err, faults);
  PutLines(err, notes);
  const int status = faults.empty() ? kExitSound : kExitFaults;

  switch (cli.view) {
    // A width of 0 means no cutting. With --ascii the terminal is not asked about UTF-8 at all.
    case View::kTable: out.Put(TableView(pair, cli.wide ? 0 : TableWidth(), !cli.ascii && Utf8Terminal())); break;
    case View::kJson: PutJsonView(pair, faults, out); break;
    // Only an index read alone gets here, so the greater count is that of the entries: 0 records
    // and 12 entries give "12 areas".
    case View::kCheck:
      out.Put(faults.empty() ? pair.base + ": sound, " +
                                   std::to_string(std::max(pair.records.size(), pair.entries.size())) + " areas\n"
                             : FaultCount(pair, faults));
      break;
    case View::kArea:
      // An area not found gives kExitFaults even for a sound pair; when it is found, the status
      // stays that of the checks.
      if (auto why = ShowArea(pair, cli.area, out)) {
        err.Put("kelvo-dump: " + *why + "\n");
        return kExitFaults;
      }
      break;
    case View::kEchoAreas:
    case View::kAreasBbs: {
      const CtlResult lines =
          TosserLines(pair, cli.view == View::kEchoAreas ? TosserForm::kEchoArea : TosserForm::kAreasBbs);
      // The problems are told first, but the text is put out in any case; only the status shows
      // that something was left out or altered. --ctl does the same.
      PutLines(err, lines.problems);
      out.Put(lines.text);
      if (!lines.problems.empty()) return kExitFaults;
      break;
    }
    case View::kCtl: {
      const CtlResult ctl = Decompile(pair);
      PutLines(err, ctl.problems);
      out.Put(ctl.text);
      if (!ctl.problems.empty()) return kExitFaults;
      break;
    }
  }
  return status;
}

}  // namespace

// ParseArgs leaves the status empty only when there is work for Run, so it has a value by the last
// line. StatusAfterOutput has to come after all other output, as its result is the program's final
// status.
int RunKelvoDump(const std::vector<std::string>& args, HostFiles& files, ByteSink& out, ByteSink& err) {
  CliOptions cli;
  std::optional<int> status = ParseArgs(args, cli, out, err);
  if (!status) status = Run(cli, files, out, err);
  return StatusAfterOutput("kelvo-dump", *status, out, err, kExitFailed);
}

}  // namespace kelvo::dump
