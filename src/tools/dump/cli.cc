// The command line of kelvo-dump.
#include <sys/ioctl.h>
#include <unistd.h>

#include "compiler/driver.h"
#include "tools/dump/dump.h"

namespace kelvo::dump {

namespace {

constexpr const char* kUsage =
    "usage: kelvo-dump [options] BASE\n"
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
    "  --check       only the checks, and a one-line verdict\n"
    "options:\n"
    "  --dat         read only BASE.dat      --ndx   read only BASE.ndx\n"
    "  --wide        do not cut table lines to the terminal's width (80 when\n"
    "                standard output is not a terminal)\n"
    "  --help        this text               --version  the program's version\n"
    "\n"
    "exit status: 0 the pair is sound; 1 a check failed, the area was not found,\n"
    "or --ctl met something a control file cannot express; 2 usage or I/O error.\n";

int TableWidth() {
  winsize ws{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 80) {
    return ws.ws_col;
  }
  return 80;
}

}  // namespace

int RunDump(const std::vector<std::string>& args, HostFiles& files, std::ostream& out, std::ostream& err) {
  enum class View { kTable, kArea, kJson, kCtl, kCheck };
  View view = View::kTable;
  int views = 0;
  bool want_dat = true, want_ndx = true, wide = false;
  std::string area, base_word;
  int bases = 0;
  auto usage_error = [&](const std::string& why) {
    err << "kelvo-dump: " << why << "\n" << kUsage;
    return kExitUsage;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return kExitSound;
    } else if (a == "--version") {
      out << "kelvo-dump " << KELVO_VERSION << "\n";
      return kExitSound;
    } else if (a == "--json") {
      view = View::kJson, ++views;
    } else if (a == "--ctl") {
      view = View::kCtl, ++views;
    } else if (a == "--check") {
      view = View::kCheck, ++views;
    } else if (a == "--area" || a.rfind("--area=", 0) == 0) {
      if (a == "--area") {
        if (i + 1 >= args.size()) return usage_error("--area needs a name");
        area = args[++i];
      } else {
        area = a.substr(7);
      }
      view = View::kArea, ++views;
    } else if (a == "--dat") {
      want_ndx = false;
    } else if (a == "--ndx") {
      want_dat = false;
    } else if (a == "--wide") {
      wide = true;
    } else if (a == "--") {
      for (++i; i < args.size(); ++i) base_word = args[i], ++bases;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else {
      base_word = a, ++bases;
    }
  }
  if (bases != 1) return usage_error(bases == 0 ? "no BASE given" : "more than one BASE given");
  if (views > 1) return usage_error("--area, --json, --ctl and --check do not go together");
  if (!want_dat && !want_ndx) return usage_error("--dat and --ndx do not go together");
  if (!want_dat && (view == View::kArea || view == View::kCtl)) {
    return usage_error(std::string(view == View::kArea ? "--area" : "--ctl") + " needs the .dat file");
  }

  Pair pair;
  if (auto failure = LoadPair(files, OutputBaseName(base_word), want_dat, want_ndx, pair)) {
    err << "kelvo-dump: " << *failure << "\n";
    return kExitUsage;
  }
  const std::vector<std::string> faults = Validate(pair);
  for (const std::string& f : faults) err << f << "\n";
  int status = faults.empty() ? kExitSound : kExitFaults;

  switch (view) {
    case View::kTable: out << TableView(pair, wide ? 0 : TableWidth()); break;
    case View::kJson: out << JsonView(pair, faults); break;
    case View::kCheck:
      if (faults.empty()) {
        out << pair.base << ": sound, " << std::max(pair.records.size(), pair.entries.size()) << " areas\n";
      } else {
        out << pair.base << ": " << faults.size() << (faults.size() == 1 ? " fault\n" : " faults\n");
      }
      break;
    case View::kArea: {
      const std::vector<size_t> found = FindArea(pair, area);
      if (found.empty()) {
        err << "kelvo-dump: " << pair.dat_name << ": no area " << Quote(area) << "\n";
        return kExitFaults;
      }
      for (size_t k = 0; k < found.size(); ++k) out << (k ? "\n" : "") << DetailView(pair, found[k]);
      break;
    }
    case View::kCtl: {
      const CtlResult ctl = Decompile(pair);
      for (const std::string& p : ctl.problems) err << p << "\n";
      out << ctl.text;
      if (!ctl.problems.empty()) status = kExitFaults;
      break;
    }
  }
  return status;
}

}  // namespace kelvo::dump
