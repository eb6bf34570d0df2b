// The command-line reader the four programs share: where options end, which
// words are file names, how an option takes its value, the help, version
// and option list, the usage-error lines, and the one "did you mean".
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "compiler/cli.h"
#include "runtime/memfiles.h"
#include "runtime/runtime.h"
#include "tools/check/check.h"
#include "tools/dump/dump.h"
#include "tools/import/import.h"
#include "usage/command_line.h"
#include "usage/nearest.h"

namespace kelvo::test {
namespace {

// Reads `words` as a program with three kinds of option would, and tells
// what it saw, one item per word read: "file:NAME", "flag:WORD" (an option
// without a value: its name, and "=VALUE" when one was given), "value:V"
// for --value, "list:A,B" for --list (the file names up to the next
// option, "." at the end of the words), "missing" for a value that is not
// there.
enum { kValue, kList };
constexpr Option kOptions[] = {{"--value", kValue, true}, {"--list", kList}};

std::string Trace(const std::vector<std::string>& words) {
  StringSink out, err;
  CommandLine line("prog", kOptions, words, out, err);
  std::string seen;
  while (line.Next()) {
    seen += seen.empty() ? "" : " ";
    if (!line.option()) {
      seen += "file:" + line.word();
    } else if (line.id() == kValue) {
      const std::optional<std::string> value = line.Value();
      seen += value ? "value:" + *value : "missing";
    } else if (line.id() == kList) {
      seen += "list:";
      for (bool first = true; line.NextIsFileName(); first = false) seen += (first ? "" : ",") + *line.Value();
      if (line.AtEnd()) seen += ".";
    } else {
      seen += "flag:" + std::string(line.name()) + (line.has_inline_value() ? "=VALUE" : "");
    }
  }
  EXPECT_EQ(out.text + err.text, "");
  return seen;
}

TEST(CommandLine, WordsAreOptionsUntilDoubleDash) {
  struct Case {
    std::vector<std::string> words;
    std::string seen;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a", "--flag", "b"}, "file:a flag:--flag file:b"},
      // After "--" every word is a file name, a second "--" too.
      {{"--", "--flag", "-x", "--"}, "file:--flag file:-x file:--"},
      {{"a", "--"}, "file:a"},
      // "-" alone names a file; an empty word too.
      {{"-", "", "-x"}, "file:- file: flag:-x"},
      // A value is the next word whatever it holds, and options go on after it.
      {{"--value", "--", "--flag"}, "value:-- flag:--flag"},
      {{"--value", "-"}, "value:-"},
      {{"--value=x=y", "--value=", "a"}, "value:x=y value: file:a"},
      {{"a", "--value"}, "file:a missing"},
      // Only a long option gives its value after "=".
      {{"--flag=1", "-o=x"}, "flag:--flag=VALUE flag:-o=x"},
      // A list of files runs up to the next option; "-" is a file in it, "--" ends it.
      {{"--list", "a", "-", "--flag", "b"}, "list:a,- flag:--flag file:b"},
      {{"--list", "a", "--", "--flag"}, "list:a file:--flag"},
      {{"--list", "a", "b"}, "list:a,b."},
      {{"--list"}, "list:."},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " '" + w + "'";
    EXPECT_EQ(Trace(c.words), c.seen) << words;
  }
}

TEST(CommandLine, HelpVersionListAndUsageErrors) {
  StringSink out, err;
  const std::vector<std::string> words = {"--help", "-h", "--version", "--list-options", "--help=x", "--helpme"};
  CommandLine line("prog", kOptions, words, out, err);
  std::vector<bool> answered;
  while (line.Next()) answered.push_back(line.AnsweredQuestion("HELP\n"));
  EXPECT_EQ(answered, (std::vector<bool>{true, true, true, true, false, false}));
  // The list: the program's table in its order, then the questions.
  EXPECT_EQ(out.text, std::string("HELP\nHELP\nprog ") + KELVO_VERSION +
                          "\n--value\n--list\n--list-options\n--help\n-h\n--version\n");
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(line.Misuse("no such thing", 7), 7);
  EXPECT_EQ(err.text, "prog: no such thing\nTry 'prog --help'.\n");
}

// The "did you mean" of an unknown option weighs the long options the
// program takes, its own and the questions, by the part before a "=".
TEST(CommandLine, UnknownOptionNamesTheNearestLongOption) {
  const struct {
    const char* word;
    const char* problem;
  } cases[] = {
      {"--vlaue=3", "unknown option '--vlaue=3'; did you mean '--value'?"},
      {"--lst", "unknown option '--lst'; did you mean '--list'?"},
      {"--list-option", "unknown option '--list-option'; did you mean '--list-options'?"},
      {"--list-opts", "unknown option '--list-opts'; did you mean '--list'?"},
      {"--verison", "unknown option '--verison'; did you mean '--version'?"},
      // A part of 3 characters, the dashes counted.
      {"--h", "unknown option '--h'; did you mean '--help'?"},
      // A short option is no slip of a long one.
      {"-x", "unknown option '-x'"},
      // An option that takes no value, given one: no option is nearer.
      {"--list=a", "unknown option '--list=a'"},
      {"--nothing-like", "unknown option '--nothing-like'"},
      {"--t\x01"
       "b\xFF",
       "unknown option '--t\\x01b\\xFF'"},
  };
  for (const auto& c : cases) {
    StringSink out, err;
    const std::vector<std::string> words = {c.word};
    CommandLine line("prog", kOptions, words, out, err);
    ASSERT_TRUE(line.Next());
    EXPECT_EQ(line.id(), CommandLine::kUnknown) << c.word;
    EXPECT_EQ(line.UnknownOption(), c.problem);
  }
}

// The one rule of every "did you mean": a slip (two in a candidate of 8
// characters or more) or a part of 3 characters or more; nearest first,
// fewer edits first among equals, then the candidates' order.
TEST(Nearest, OneRuleForEveryCandidate) {
  const std::vector<std::string_view> candidates = {"AREA",  "GENERAL", "CHAT",    "FIDONET.SY", "SYSOP",
                                                    "UTILS", "MSGINFO", "MSGNAME", "ECHOMAIL",   "GONE"};
  const struct {
    std::string_view word;
    std::vector<std::string_view> nearest;  // at most three
  } cases[] = {
      {"AREA", {"AREA"}},
      {"ARAE", {"AREA"}},          // a swap is one slip
      {"ARXX", {}},                // two slips in a short word are too many
      {"GENRAL", {"GENERAL"}},     // one left out
      {"GNERLA", {}},              // two slips in a word of 7
      {"ECHOMIAX", {"ECHOMAIL"}},  // two in a word of 8
      {"FIDO", {"FIDONET.SY"}},    // typed in part
      {"FID", {"FIDONET.SY"}},     // three characters are a part
      {"FI", {}},                  // two are not
      {"UTILSX", {"UTILS"}},       // a word that goes on past the candidate
      {"UTIL", {"UTILS"}},
      {"MSGNFO", {"MSGINFO"}},
      {"MSG", {"MSGINFO", "MSGNAME"}},  // equals in the candidates' order
      {"GENE", {"GONE", "GENERAL"}},    // a slip of one edit before a part of three
      {"SYSOPS", {"SYSOP"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> found;
    for (const size_t i : NearestOf(c.word, candidates, 3)) found.push_back(candidates[i]);
    EXPECT_EQ(found, c.nearest) << c.word;
    EXPECT_EQ(Nearest(c.word, candidates), c.nearest.empty() ? "" : c.nearest[0]) << c.word;
  }
  // A part is told from a slip: only a slip is put right unasked.
  EXPECT_TRUE(Near("FIDO", "FIDONET.SY")->part_only);
  EXPECT_FALSE(Near("UTIL", "UTILS")->part_only);
  EXPECT_FALSE(Near("ECHOMA", "ECHOMAIL")->part_only);  // two slips in a word of 8
  // A tie is told: neither of two equally near candidates is the one meant.
  NearestRanking ranking(1);
  for (size_t i = 0; i < candidates.size(); ++i) ranking.Weigh("MSG", candidates[i], i);
  EXPECT_TRUE(ranking.tied());
  EXPECT_EQ(ranking.indices(), std::vector<size_t>{6});
}

// Each program's option table is the one its parse reads and its
// --list-options prints, for the bash completion; the help is laid out by
// hand.  Every option the list names is in the help, and every option the
// help names is one the program takes, but the two that every program
// takes and no help shows: -h and --list-options.
TEST(CommandLine, EachProgramsListAndHelpNameTheSameOptions) {
  using Run = std::function<int(const std::vector<std::string>&, ByteSink&, ByteSink&)>;
  const auto tool = [](auto run) {
    return Run([run](const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
      MemFiles disk;
      return run(args, disk, out, err);
    });
  };
  const struct {
    const char* program;
    Run run;
  } programs[] = {
      {"kelvo",
       [](const std::vector<std::string>& args, ByteSink& out, ByteSink& err) {
         KelvoOptions options;
         return ParseKelvoArgs(args, options, out, err).value_or(-1);
       }},
      {"kelvo-check", tool(check::RunKelvoCheck)},
      {"kelvo-dump", tool(dump::RunKelvoDump)},
      {"kelvo-import", tool(import::RunKelvoImport)},
  };
  for (const auto& p : programs) {
    StringSink list, help, err;
    ASSERT_EQ(p.run({"--list-options"}, list, err), 0) << p.program;
    ASSERT_EQ(p.run({"--help"}, help, err), 0) << p.program;
    EXPECT_EQ(err.text, "") << p.program;
    std::set<std::string> listed;
    for (size_t at = 0, end; (end = list.text.find('\n', at)) != std::string::npos; at = end + 1) {
      listed.insert(list.text.substr(at, end - at));
    }
    // An option in the help stands after a blank, a "[", a "(" or a "|".
    std::set<std::string> helped = {"-h", "--list-options"};
    static const std::regex kOption(R"((?:^|[ \[(|])(--?[a-z][a-z-]*))");
    for (auto m = std::sregex_iterator(help.text.begin(), help.text.end(), kOption); m != std::sregex_iterator(); ++m) {
      helped.insert((*m)[1]);
    }
    EXPECT_EQ(listed, helped) << p.program << "\n" << list.text;
    // And each is an option the program takes: none is unknown to it.
    for (const std::string& option : listed) {
      StringSink out, why;
      p.run({option, "--", "no-such-file"}, out, why);
      EXPECT_EQ(why.text.find("unknown option"), std::string::npos) << p.program << " " << option << ": " << why.text;
    }
  }
}

}  // namespace
}  // namespace kelvo::test
