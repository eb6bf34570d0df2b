/*
 * Walks the words with two positions: word_, the word being judged, and read_, the last one
 * consumed, which runs ahead when an option takes the next word as its value. Next must have
 * returned true before the current word is asked about, since word() indexes words_ unchecked.
 * Error texts are built as strings first, then put to a sink.
 */
#include "usage/command_line.h"

#include "usage/nearest.h"
#include "usage/quote.h"

namespace kelvo {

namespace {

// The options every program takes, after its own in its list: the ones
// that ask about the program and end it.
constexpr std::string_view kQuestions[] = {"--list-options", "--help", "-h", "--version"};

}  // namespace

std::string UsageError(std::string_view program, std::string_view problem) {
  std::string text(program);
  text += ": ";
  text += problem;
  text += "\nTry '";
  text += program;
  text += " --help'.\n";
  return text;
}

std::string LostOutputLine(std::string_view program) {
  return std::string(program) + ": cannot write to standard output";
}

int StatusAfterOutput(std::string_view program, int status, const ByteSink& out, ByteSink& err, int failed) {
  if (!out.failed()) return status;
  err.Put(LostOutputLine(program) + "\n");
  return failed;
}

bool CommandLine::Next() {
  // read_ starts at the largest size_t, so the first increment wraps to 0.
  word_ = ++read_;
  // Only the first "--" met here is skipped; a second is handed out as a file name.
  if (options_ && word_ < words_.size() && words_[word_] == "--") {
    options_ = false;
    word_ = ++read_;
  }
  return word_ < words_.size();
}

const Option* CommandLine::Found() const {
  for (const Option& o : options_table_) {
    // A flag must match whole: "--json=1" does not find a "--json" that takes no value, so id()
    // gives kUnknown.
    if (o.takes_value ? o.name == name() : o.name == word()) return &o;
  }
  return nullptr;
}

int CommandLine::id() const {
  const Option* found = Found();
  return found != nullptr ? found->id : kUnknown;
}

std::optional<std::string> CommandLine::Value() {
  // "--out=" gives an empty string, not nullopt.
  if (const size_t sign = ValueSign(); sign != std::string::npos) return word().substr(sign + 1);
  if (AtEnd()) return std::nullopt;
  // Only read_ moves, so word() still gives the option; a second call would take a further word.
  return words_[++read_];
}

std::vector<std::string_view> CommandLine::Names() const {
  std::vector<std::string_view> names;
  for (const Option& o : options_table_) names.push_back(o.name);
  names.insert(names.end(), std::begin(kQuestions), std::end(kQuestions));
  return names;
}

bool CommandLine::AnsweredQuestion(std::string_view help) {
  if (word() == "--help" || word() == "-h") {
    out_.Put(help);
  } else if (word() == "--version") {
    out_.Put(std::string(program_) + " " + KELVO_VERSION + "\n");
  } else if (word() == "--list-options") {
    std::string list;
    for (const std::string_view name : Names()) (list += name) += '\n';
    out_.Put(list);
  } else {
    return false;
  }
  return true;
}

std::string CommandLine::UnknownOption() const {
  std::string text = "unknown option " + Quote(word(), QuoteStyle::kSingle);
  if (!word().starts_with("--")) return text;
  std::vector<std::string_view> long_names = Names();
  std::erase_if(long_names, [](std::string_view n) { return !n.starts_with("--"); });
  // For "--json=1" on a flag "--json" the nearest name is the one typed, so nothing is suggested.
  if (const std::string_view near = Nearest(name(), long_names); !near.empty() && near != name()) {
    text += "; did you mean '" + std::string(near) + "'?";
  }
  return text;
}

int CommandLine::Misuse(std::string_view problem, int status) {
  err_.Put(UsageError(program_, problem));
  return status;
}

}  // namespace kelvo
