// The command line of kelvo-dump.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/driver.h"
#include "routines/routines.h"
#include "runtime/host.h"
#include "tools/dump/dump.h"
#include "tools/usage.h"

namespace kelvo::dump {

namespace {

// Printed by --help alone; usage errors get their text from UsageError. The option names stand
// here, in the branches of ParseArgs and in the list given to UnknownOption, so a new option has
// to go into all three.
constexpr const char* kUsage =
    "usage: kelvo-dump [options] BASE\n"
    "       kelvo-dump --diff [--json] OLD NEW\n"
    "\n"
    "Reads BASE.dat and BASE.ndx (BASE is cut before its first \".\", as kelvo cuts\n"
    "its output name), checks that the pair is sound and shows it.  Faults go to\n"
    "standard error, one a line: \"BASE.ndx: entry 12: ...\", \"BASE.dat: record 3:\n"
    "...\"; positions count from 0, so record n starts at byte n * 1120.\n"
    "\n"
    "views (one at a time; the default is a table, one line per area):\n"
    "  --area NAME   every field of the area NAME, matched as an AREA line matches\n"
    "  --json        every field of every area as JSON\n"
    "  --ctl         control-file text that kelvo compiles into the same pair\n"
    "  --check       only the checks, and a one-line verdict; also names what runs\n"
    "                of kelvo cut short left beside the pair\n"
    "  --diff        the areas added, removed and changed from the pair OLD to the\n"
    "                pair NEW, and each changed field (with --json: as JSON)\n"
    "options:\n"
    "  --dat         read only BASE.dat      --ndx   read only BASE.ndx\n"
    "  --wide        do not cut table lines to the terminal's width (80 when\n"
    "                standard output is not a terminal)\n"
    "  --help        this text               --version  the program's version\n"
    "\n"
    "exit status: 0 the pair is sound; 1 a check failed, the area was not found,\n"
    "or --ctl met something a control file cannot express; 2 usage or I/O error.\n"
    "--diff: 0 the pairs hold the same areas; 1 they differ; 2 usage or I/O error,\n"
    "or a pair that is not sound.\n";

// A width of 80 or less gives 80 and 132 stays 132, so the result is never 0, the value Run passes
// to leave lines uncut.
int TableWidth() {
  const int width = TerminalWidth(1);
  return width > 80 ? width : 80;
}

// Loads and checks one pair of a diff; false, with the reason told, when
// it cannot be read.
bool LoadForDiff(HostFiles& files, const std::string& word, Pair& pair, std::vector<Fault>& faults, std::ostream& err) {
  // A value from LoadPair is the reason it failed; an empty optional means the pair was read. Both
  // files are asked for, as ParseArgs refuses --diff with --dat or --ndx.
  if (auto failure = LoadPair(files, OutputBaseName(word), true, true, pair)) {
    err << "kelvo-dump: " << *failure << "\n";
    return false;
  }
  // Faults do not make the load fail: the caller gets true and must look at `faults` before it
  // trusts any field.
  faults = Validate(pair);
  return true;
}

// Three gates come before the comparison: the words must give different pairs, both pairs must
// load, and both must be without faults. Each gate returns kExitUsage, so that kExitFaults is left
// to mean one thing here, that the pairs differ.
int RunDiff(const std::string& old_word, const std::string& new_word, bool json, HostFiles& files, std::ostream& out,
            std::ostream& err) {
  // Two words for one pair ("area" and "area.new", cut alike, or a link
  // to it) would say the same areas whatever either compile did.
  const std::string old_base = OutputBaseName(old_word), new_base = OutputBaseName(new_word);
  // Both files have to coincide: pairs that share just one of the two are still compared.
  if (files.SameFile(old_base + ".dat", new_base + ".dat") && files.SameFile(old_base + ".ndx", new_base + ".ndx")) {
    err << "kelvo-dump: '" << old_word << "' and '" << new_word << "' give the same pair, '" << new_base
        << ".dat' and '" << new_base << ".ndx': there is nothing to compare\n";
    return kExitUsage;
  }
  Pair old_pair, new_pair;
  std::vector<Fault> old_faults, new_faults;
  // The old pair is loaded first, and when that fails the new one is not tried, so one reason is
  // told.
  if (!LoadForDiff(files, old_word, old_pair, old_faults, err) ||
      !LoadForDiff(files, new_word, new_pair, new_faults, err)) {
    return kExitUsage;
  }
  if (!old_faults.empty() || !new_faults.empty()) {
    // Fields of an unsound pair may be anywhere: each such pair is told as
    // --check tells it, and nothing is compared.
    std::string unsound;
    for (const auto* p : {&old_pair, &new_pair}) {
      // The address tells which pair `p` is, and so which fault list belongs to it.
      const std::vector<Fault>& faults = p == &old_pair ? old_faults : new_faults;
      if (faults.empty()) continue;
      for (const Fault& f : faults) err << f.Text() << "\n";
      // Left out with --json, where standard output must hold nothing but the JSON written below.
      if (!json) out << p->base << ": " << faults.size() << (faults.size() == 1 ? " fault\n" : " faults\n");
      unsound += (unsound.empty() ? "" : " and ") + p->base;
    }
    err << "kelvo-dump: " << unsound << (unsound.find(" and ") == std::string::npos ? " is" : " are")
        << " not sound; the pairs are not compared\n";
    // The null diff stands for a comparison that was not made; the JSON still carries the faults
    // of both pairs.
    if (json) out << DiffJson(old_pair, old_faults, new_pair, new_faults, nullptr);
    return kExitUsage;
  }
  const PairDiff diff = Diff(old_pair, new_pair);
  out << (json ? DiffJson(old_pair, old_faults, new_pair, new_faults, &diff) : DiffText(old_pair, new_pair, diff));
  return diff.Same() ? kExitSound : kExitFaults;
}

}  // namespace

namespace {

// --diff is no view but a flag of its own in CliOptions, because it can go together with kJson.
enum class View { kTable, kArea, kJson, kCtl, kCheck };

// What the command line asks for.
struct CliOptions {
  View view = View::kTable;
  std::string area;  // for --area
  // Cleared by --ndx, as want_ndx is by --dat: each option switches off the other file.
  bool want_dat = true;
  bool want_ndx = true;
  bool wide = false;
  bool diff = false;
  std::vector<std::string> bases;
};

// Reads `args` into `cli` and sees that they go together.  Where the
// program ends at once (help, version, a usage error) it says so and gives
// the exit status.
std::optional<int> ParseArgs(const std::vector<std::string>& args, CliOptions& cli, std::ostream& out,
                             std::ostream& err) {
  // Counts view options as they are met, since cli.view keeps only the last one. The same option
  // twice counts as two, so "--json --json" is refused.
  int views = 0;
  auto usage_error = [&](const std::string& why) {
    err << UsageError("kelvo-dump", why);
    return kExitUsage;
  };
  // Arguments act in order: --help ends the run where it stands, so "--json --ctl --help" prints
  // the help, while an unknown option before --help is an error first.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return kExitSound;
    } else if (a == "--version") {
      out << "kelvo-dump " << KELVO_VERSION << "\n";
      return kExitSound;
    } else if (a == "--json") {
      cli.view = View::kJson, ++views;
    } else if (a == "--ctl") {
      cli.view = View::kCtl, ++views;
    } else if (a == "--check") {
      cli.view = View::kCheck, ++views;
    } else if (a == "--diff") {
      cli.diff = true;
    } else if (a == "--area" || a.rfind("--area=", 0) == 0) {
      if (a == "--area") {
        if (i + 1 >= args.size()) return usage_error("--area needs a name");
        // The next argument is taken whatever it looks like: "--area --json" asks for an area
        // named "--json".
        cli.area = args[++i];
      } else {
        // 7 is the length of "--area=".
        cli.area = a.substr(7);
      }
      cli.view = View::kArea, ++views;
    } else if (a == "--dat") {
      cli.want_ndx = false;
    } else if (a == "--ndx") {
      cli.want_dat = false;
    } else if (a == "--wide") {
      cli.wide = true;
    } else if (a == "--") {
      // Advances the outer loop's own index to the end, so words after "--" are bases even when
      // they begin with '-'.
      for (++i; i < args.size(); ++i) cli.bases.push_back(args[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error(UnknownOption(
          a, {"--area", "--json", "--ctl", "--check", "--diff", "--dat", "--ndx", "--wide", "--help", "--version"}));
    } else {
      // A lone "-" also ends up here, as the test above wants more than one character.
      cli.bases.push_back(a);
    }
  }
  // Combinations are judged only after the loop, since options may come in any order.
  if (cli.diff) {
    if (cli.bases.size() != 2) return usage_error("--diff needs two bases, OLD and NEW");
    // The count is needed beside the view: "--ctl --json" leaves kJson in cli.view, and only views
    // == 2 shows the clash.
    if (views > 1 || cli.view == View::kArea || cli.view == View::kCtl || cli.view == View::kCheck) {
      return usage_error("--diff goes only with --json");
    }
    if (!cli.want_dat || !cli.want_ndx) return usage_error("--diff reads both files of each pair");
    return std::nullopt;
  }
  if (cli.bases.size() != 1) return usage_error(cli.bases.empty() ? "no BASE given" : "more than one BASE given");
  if (views > 1) return usage_error("--area, --json, --ctl and --check do not go together");
  // Both flags are false only when both options were given.
  if (!cli.want_dat && !cli.want_ndx) return usage_error("--dat and --ndx do not go together");
  if (!cli.want_dat && (cli.view == View::kArea || cli.view == View::kCtl)) {
    return usage_error(std::string(cli.view == View::kArea ? "--area" : "--ctl") + " needs the .dat file");
  }
  return std::nullopt;
}

// Shows the pair, or with --diff what changed between two.
int Run(const CliOptions& cli, HostFiles& files, std::ostream& out, std::ostream& err) {
  // ParseArgs has made sure of two bases with --diff and of one without, so these indexes hold.
  if (cli.diff) return RunDiff(cli.bases[0], cli.bases[1], cli.view == View::kJson, files, out, err);
  const View view = cli.view;
  const std::string& area = cli.area;
  const std::string base = OutputBaseName(cli.bases[0]);
  // What runs cut short left beside the pair changes nothing in it: it is
  // told, and the status stays the pair's own.
  const std::vector<std::string> notes = view == View::kCheck ? LeftoverNotes(files, base) : std::vector<std::string>{};
  Pair pair;
  if (auto failure = LoadPair(files, base, cli.want_dat, cli.want_ndx, pair)) {
    err << "kelvo-dump: " << *failure << "\n";
    for (const std::string& n : notes) err << n << "\n";
    return kExitUsage;
  }
  const std::vector<Fault> faults = Validate(pair);
  for (const Fault& f : faults) err << f.Text() << "\n";
  for (const std::string& n : notes) err << n << "\n";
  // Faults do not stop the view: it is shown all the same, and the status tells of them.
  int status = faults.empty() ? kExitSound : kExitFaults;

  switch (view) {
    case View::kTable: out << TableView(pair, cli.wide ? 0 : TableWidth()); break;
    case View::kJson: out << JsonView(pair, faults); break;
    case View::kCheck:
      if (faults.empty()) {
        // The larger count serves when --dat or --ndx asked for just one of the files.
        out << pair.base << ": sound, " << std::max(pair.records.size(), pair.entries.size()) << " areas\n";
      } else {
        out << pair.base << ": " << faults.size() << (faults.size() == 1 ? " fault\n" : " faults\n");
      }
      break;
    case View::kArea: {
      const std::vector<size_t> found = FindArea(pair, area);
      if (found.empty()) {
        err << "kelvo-dump: " << pair.dat_name << ": no area " << Quote(area);
        const std::vector<size_t> near = NearestAreas(pair, area);
        for (size_t k = 0; k < near.size(); ++k) {
          // Three names read "; did you mean A, B or C": k = 1 gets the comma as 2 < 3, and k = 2
          // gets the "or".
          err << (k == 0                ? "; did you mean "
                  : k + 1 < near.size() ? ", "
                                        : " or ")
              << Quote(Asc2Str(pair.records[near[k]].name, kKeySize).View());
        }
        err << (near.empty() ? "\n" : "?\n");
        // An area not found gives this status even when the pair has no faults.
        return kExitFaults;
      }
      for (size_t k = 0; k < found.size(); ++k) out << (k ? "\n" : "") << DetailView(pair, found[k]);
      break;
    }
    case View::kCtl: {
      const CtlResult ctl = Decompile(pair);
      for (const std::string& p : ctl.problems) err << p << "\n";
      out << ctl.text;
      // The text is written even with problems, so the status is what tells a script that it does
      // not give back every byte.
      if (!ctl.problems.empty()) status = kExitFaults;
      break;
    }
  }
  return status;
}

}  // namespace

int RunDump(const std::vector<std::string>& args, HostFiles& files, std::ostream& out, std::ostream& err) {
  CliOptions cli;
  // Tests whether there is a status, not its value: --help gives 0 and still ends the run here.
  if (const std::optional<int> ended = ParseArgs(args, cli, out, err)) return *ended;
  return Run(cli, files, out, err);
}

}  // namespace kelvo::dump
