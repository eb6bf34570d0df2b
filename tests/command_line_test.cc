// The command-line reader the four programs share: where options end, which
// words are file names, how an option takes its value, and the help,
// version and usage-error lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "tools/usage.h"

namespace kelvo::test {
namespace {

// Reads `words` as a program with three kinds of option would, and tells
// what it saw, one item per word read: "file:NAME", "flag:WORD" (an option
// without a value: its name, and "=VALUE" when one was given), "value:V"
// for --value, "list:A,B" for --list (the file names up to the next
// option, "." at the end of the words), "missing" for a value that is not
// there.
std::string Trace(const std::vector<std::string>& words) {
  StringSink out, err;
  CommandLine line("prog", words, out, err);
  std::string seen;
  while (line.Next()) {
    seen += seen.empty() ? "" : " ";
    if (!line.option()) {
      seen += "file:" + line.word();
    } else if (line.name() == "--value") {
      const std::optional<std::string> value = line.Value();
      seen += value ? "value:" + *value : "missing";
    } else if (line.word() == "--list") {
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

TEST(CommandLine, HelpVersionAndUsageErrors) {
  StringSink out, err;
  const std::vector<std::string> words = {"--help", "-h", "--version", "--help=x", "--helpme"};
  CommandLine line("prog", words, out, err);
  std::vector<bool> answered;
  while (line.Next()) answered.push_back(line.AnsweredHelpOrVersion("HELP\n"));
  EXPECT_EQ(answered, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(out.text, std::string("HELP\nHELP\nprog ") + KELVO_VERSION + "\n");
  EXPECT_EQ(err.text, "");

  EXPECT_EQ(line.Misuse(UnknownOption("--hlep", {"--help", "--version"}), 7), 7);
  EXPECT_EQ(err.text, "prog: unknown option '--hlep'; did you mean '--help'?\nTry 'prog --help'.\n");
}

}  // namespace
}  // namespace kelvo::test
