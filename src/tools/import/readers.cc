// The readers of kelvo-import's inputs: each file's form is found from its
// lines, then each line is read in that form or named and skipped.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/keywords.h"
#include "routines/routines.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/charset.h"
#include "tools/import/import.h"
#include "tools/import/lines.h"

namespace kelvo::import {

namespace {

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlankOrTab(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !IsBlankOrTab(s[j])) ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// The first word of `s`, and whether another follows it: all that finding
// an input's form asks of each line.  The whole list of words of every line,
// made twice over, was two fifths of reading an echo list (callgrind,
// 10,000 echoes).
struct FirstWord {
  std::string_view word;  // empty: the line has none
  bool more = false;
};
FirstWord FirstWordOf(std::string_view s) {
  const size_t i = SkipBlanksAndTabs(s, 0);
  size_t j = i;
  while (j < s.size() && !IsBlankOrTab(s[j])) ++j;
  return FirstWord{s.substr(i, j - i), SkipBlanksAndTabs(s, j) < s.size()};
}

// Blank (or only a Ctrl-Z left by a DOS editor at the end of the file).
bool IsEmptyLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsBlankOrTab(c) || c == '\x1A'; });
}

bool StartsWith(std::string_view s, char c) {
  const size_t i = SkipBlanksAndTabs(s, 0);
  return i < s.size() && s[i] == c;
}

std::string ControlReason(std::string_view what, std::string_view s, size_t at) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(s[at]));
  return std::string(what) + " holds the control character " + buf + " (column " + std::to_string(at + 1) +
         "): a control file cannot hold it";
}

// Why a value that goes into a control line cannot, if so: a control
// character would end the line or the file, or be taken for one.  A TAB
// is an ordinary character inside a value.
std::optional<std::string> ValueProblem(std::string_view what, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsControl(s[i]) && s[i] != '\t') return ControlReason(what, s, i);
  }
  return std::nullopt;
}

// A path from the tosser: no control characters.  Its length is judged
// where it is used.
std::optional<std::string> PathProblem(std::string_view path) { return ValueProblem("the path", path); }

// Whether `text` reads as Latin-1 rather than as code page 437: it holds a
// byte that is a letter in Latin-1 but a sign, block or box line in code
// page 437 (0xC0 to 0xDF and 0xF0 to 0xFF, less the signs of
// multiplication and division) inside a word, next to an ASCII letter
// ("Gr\xFC\xDFe"), and no byte from 0x80 to 0x9F, which Latin-1 keeps for
// control codes and code page 437 gives its accented letters
// ("Gr\x81\xE1e").  Bytes 0xE0 to 0xEF are letters in both (a grave to i
// diaeresis, the Greek letters and sharp s), so they tell nothing; a byte
// among blanks or other such bytes is the code page's own drawing
// ("\xC4\xC4 News \xC4\xC4").
bool ReadsAsLatin1(std::string_view text) {
  bool latin1_letter = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && c <= 0x9F) return false;
    if (c < 0xC0 || (c >= 0xE0 && c <= 0xEF) || c == 0xD7 || c == 0xF7) continue;
    if ((i > 0 && IsAsciiLetter(text[i - 1])) || (i + 1 < text.size() && IsAsciiLetter(text[i + 1]))) {
      latin1_letter = true;
    }
  }
  return latin1_letter;
}

bool PathLike(std::string_view word) {
  if (word.find('\\') != std::string_view::npos || word.find('/') != std::string_view::npos) return true;
  if (word.size() >= 2 && word[1] == ':' && IsAsciiLetter(word[0])) return true;
  return word == "P" || word == "p" || word[0] == '#' || word[0] == '$';
}

// zone:net/node[.point][@domain]
bool IsAddress(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (!digits() || i >= s.size() || s[i++] != ':') return false;
  if (!digits() || i >= s.size() || s[i++] != '/') return false;
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && s[i] == '@') {
    ++i;
    const size_t from = i;
    while (i < s.size() &&
           (IsAsciiLetter(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == '_' || s[i] == '-')) {
      ++i;
    }
    if (i == from) return false;
  }
  return i == s.size();
}

class Reader {
 public:
  Reader(const std::string& file, std::string_view bytes, std::optional<Charset> charset)
      : lines_(SplitLines(bytes)), charset_given_(charset.has_value()) {
    result_.file = file;
    result_.lines = static_cast<int>(lines_.size());
    result_.charset = charset ? *charset : LooksLikeUtf8(bytes) ? Charset::kUtf8 : Charset::kCp437;
  }

  InputRead Read() {
    result_.form = Detect();
    // A line gives at most one echo: room for all at once, not copied as
    // it grows (and not twice the room at the end).
    result_.echoes.reserve(lines_.size());
    switch (result_.form) {
      case Form::kEchoList: ReadEchoList(); break;
      case Form::kHubReply: ReadHubReply(); break;
      case Form::kAreasBbs: ReadAreasBbs(); break;
      case Form::kEchoArea: ReadEchoArea(); break;
    }
    return std::move(result_);
  }

 private:
  // A hub reply's area line, or a line that was meant as one and is not.
  struct HubHead {
    enum Kind { kNone, kArea, kBad } kind = kNone;
    bool linked = false;
    std::string_view tag;
    size_t rest = 0;  // where the text after the address begins
    std::string reason;
  };

  static HubHead Bad(std::string reason) {
    HubHead h;
    h.kind = HubHead::kBad;
    h.reason = std::move(reason);
    return h;
  }

  // "+TAG (address) ...", "-TAG (address) ..." or " TAG (address) ...".
  // Blanks and tabs before the mark and between it and the tag are layout.
  // A line is taken as meant for an area line only when a mark (or, for an
  // unlinked echo, an indent) and a word and a parenthesis come first: the
  // message around the list is free text.
  static HubHead ParseHubHead(std::string_view s) {
    const size_t m0 = SkipBlanksAndTabs(s, 0);
    if (m0 >= s.size()) return {};
    const bool linked = s[m0] == '+';
    const bool marked = linked || s[m0] == '-';
    if (!marked && m0 == 0) return {};
    const size_t k = SkipBlanksAndTabs(s, marked ? m0 + 1 : m0);
    size_t m = k;
    while (m < s.size() && !IsBlankOrTab(s[m])) ++m;
    const std::string_view tag = s.substr(k, m - k);
    const size_t p = SkipBlanksAndTabs(s, m);
    if (tag.empty() || p == m || p >= s.size() || s[p] != '(') return {};
    const size_t close = s.find(')', p);
    const std::string_view address = close == std::string_view::npos ? s.substr(p + 1) : s.substr(p + 1, close - p - 1);
    if (close == std::string_view::npos || !IsAddress(address)) {
      if (!linked) return {};
      return Bad(close == std::string_view::npos
                     ? "the address after " + Quote(tag, QuoteStyle::kSingle) + " has no ')'"
                     : Quote(address, QuoteStyle::kSingle) + " is not a network address (zone:net/node)");
    }
    HubHead h;
    h.kind = HubHead::kArea;
    h.linked = linked;
    h.tag = tag;
    h.rest = close + 1;
    return h;
  }

  // An EchoArea line anywhere makes a tosser configuration; else a hub's
  // area line anywhere a hub reply; else the AREAS.BBS count decides.  One
  // pass over the lines weighs all three.
  Form Detect() const {
    bool hub = false;
    // AREAS.BBS: after its origin line, most lines begin with a path.
    size_t data = 0, paths = 0;
    bool first = true;
    for (const Line& l : lines_) {
      const FirstWord w = FirstWordOf(l.text);
      if (EqualsNoCase(w.word, "EchoArea")) return Form::kEchoArea;
      hub = hub || ParseHubHead(l.text).kind == HubHead::kArea;
      if (IsEmptyLine(l.text) || StartsWith(l.text, ';')) continue;
      if (first) {
        first = false;
        continue;
      }
      ++data;
      if (w.more && PathLike(w.word)) ++paths;
    }
    if (hub) return Form::kHubReply;
    return data > 0 && paths * 2 > data ? Form::kAreasBbs : Form::kEchoList;
  }

  void Skip(const Line& l, std::string reason) {
    result_.problems.push_back(Problem{FileLine{result_.file, l.number}, std::move(reason)});
  }

  // The common checks of a tag; false (and the line named) when refused.
  bool TagOk(const Line& l, std::string_view tag) {
    if (auto why = TagProblem(tag)) {
      Skip(l, *why);
      return false;
    }
    return true;
  }

  // A description in the board's code page; each character that has no
  // place there is '?' and named.
  std::string Description(const Line& l, std::string_view tag, std::string_view text) {
    if (!charset_given_ && result_.charset == Charset::kCp437 && result_.latin1_line == 0 && ReadsAsLatin1(text)) {
      result_.latin1_line = l.number;
    }
    std::vector<Unmapped> lost;
    std::string d = ToCp437(text, result_.charset, lost);
    for (const Unmapped& u : lost) {
      result_.changes.push_back(Problem{FileLine{result_.file, l.number},
                                        std::string(tag) + ": the description's " +
                                            (u.broken ? "byte " + u.shown + " is no part of a UTF-8 character"
                                                      : u.shown + " has no place in code page 437, the board's") +
                                            ": written as '?'"});
    }
    return d;
  }

  EchoLine Start(const Line& l, std::string_view tag) {
    EchoLine e;
    Fill(e, l, tag);
    return e;
  }
  // The echo of line `l`, put in place among the echoes read: for a line
  // that is sure to be taken.
  EchoLine& Add(const Line& l, std::string_view tag) { return Fill(result_.echoes.emplace_back(), l, tag); }
  EchoLine& Fill(EchoLine& e, const Line& l, std::string_view tag) {
    e.tag = std::string(tag);
    e.where = FileLine{result_.file, l.number};
    e.form = result_.form;
    return e;
  }

  void ReadEchoList() {
    for (const Line& l : lines_) {
      if (IsEmptyLine(l.text) || StartsWith(l.text, ';')) continue;
      // An indent is layout.
      const std::string_view s = l.text.substr(SkipBlanksAndTabs(l.text, 0));
      size_t j = 0;
      while (j < s.size() && !IsBlankOrTab(s[j])) ++j;
      const std::string_view tag = s.substr(0, j);
      if (!TagOk(l, tag)) continue;
      const std::string_view description = TrimBlanksAndTabs(s.substr(j));
      if (auto why = ValueProblem("the description", description)) {
        Skip(l, *why);
        continue;
      }
      EchoLine& e = Add(l, tag);
      if (!description.empty()) e.description = Description(l, tag, description);
    }
  }

  void ReadAreasBbs() {
    bool origin = true;
    for (const Line& l : lines_) {
      if (IsEmptyLine(l.text) || StartsWith(l.text, ';')) continue;
      const std::vector<std::string_view> w = Words(l.text);
      if (origin) {
        origin = false;
        if (w.size() >= 2 && PathLike(w[0])) {
          Skip(l,
               "the first line of an AREAS.BBS file is its origin line, but this one reads as an area line: "
               "it is not taken as one");
        }
        continue;
      }
      if (w.size() < 2 || !PathLike(w[0])) {
        Skip(l, "not a \"path TAG [links...]\" line");
        continue;
      }
      if (!TagOk(l, w[1])) continue;
      std::string_view path = w[0];
      EchoLine e = Start(l, w[1]);
      if (path == "P" || path == "p" || path[0] == '#') {
        e.passthrough = true;
      } else {
        // The tosser's mark of a Squish base; a path without it is a
        // directory of *.MSG files.
        e.type = MsgType::kMsg;
        if (path[0] == '$') {
          path.remove_prefix(1);
          e.type = MsgType::kSquish;
          if (path.empty()) {
            Skip(l, "the path is only a '$'");
            continue;
          }
        }
        if (auto why = PathProblem(path)) {
          Skip(l, *why);
          continue;
        }
        e.path = std::string(path);
      }
      result_.echoes.push_back(std::move(e));
    }
  }

  // The words of a tosser configuration's line: a word that begins with a
  // double quote runs to the next one, blanks and all, and is taken without
  // its quotes ("-d \"Talk among sysops\"").  False when a quote is never
  // closed.
  static bool ConfigWords(std::string_view s, std::vector<std::string_view>& words) {
    size_t i = 0;
    while (i < s.size()) {
      i = SkipBlanksAndTabs(s, i);
      if (i >= s.size()) break;
      if (s[i] == '"') {
        const size_t close = s.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        words.push_back(s.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      size_t j = i;
      while (j < s.size() && !IsBlankOrTab(s[j])) ++j;
      words.push_back(s.substr(i, j - i));
      i = j;
    }
    return true;
  }

  // A tosser configuration: its EchoArea lines are the echoes; every other
  // keyword (Address, LinkName, NetmailArea, BadArea, Include...) is a
  // setting of the tosser's own, counted and passed over.  Of those,
  // EchoAreaDefaults gives the base of the EchoArea lines after it that
  // name none themselves ("EchoAreaDefaults -b Jam"; OFF, or no base,
  // ends it).
  void ReadEchoArea() {
    std::vector<std::string_view> defaults;  // "EchoArea", "", "" and the base's flags
    for (const Line& l : lines_) {
      if (IsEmptyLine(l.text) || StartsWith(l.text, ';') || StartsWith(l.text, '#')) continue;
      const std::string_view first = FirstWordOf(l.text).word;
      const bool is_defaults = EqualsNoCase(first, "EchoAreaDefaults");
      if (!is_defaults && !EqualsNoCase(first, "EchoArea")) {
        ++result_.settings;
        continue;
      }
      std::vector<std::string_view> w;
      if (!ConfigWords(l.text, w)) {
        Skip(l, std::string(is_defaults ? "an EchoAreaDefaults" : "an EchoArea") +
                    " line whose double quote is never closed");
        continue;
      }
      if (is_defaults) {
        ++result_.settings;
        defaults = BaseFlags(w, 1);
        continue;
      }
      // A word in quotes may be empty: "" is no tag and no path either.
      if (w.size() < 3 || w[1].empty() || w[2].empty()) {
        Skip(l, w.size() < 2 || w[1].empty() ? "an EchoArea line with no tag" : "an EchoArea line with no path");
        continue;
      }
      if (!TagOk(l, w[1])) continue;
      EchoLine e = Start(l, w[1]);
      if (EqualsNoCase(w[2], "passthrough")) {
        e.passthrough = true;
      } else {
        if (auto why = PathProblem(w[2])) {
          Skip(l, *why);
          continue;
        }
        e.path = std::string(w[2]);
        // "-$" marks a Squish base, "-b" names the base; with neither it is
        // a directory of *.MSG files.
        e.type = MsgType::kMsg;
      }
      // The defaults' base first, so that the line's own flags win.
      if (defaults.size() > 3 && !e.passthrough && BaseFlags(w, 3).size() == 3) EchoAreaFlags(l, defaults, e);
      if (EchoAreaFlags(l, w, e)) result_.echoes.push_back(std::move(e));
    }
  }

  // The flags that name a base ("-$", "-b KIND") among words[from...], after
  // three words that stand for an EchoArea line's keyword, tag and path.
  static std::vector<std::string_view> BaseFlags(const std::vector<std::string_view>& words, size_t from) {
    std::vector<std::string_view> flags = {"EchoArea", "", ""};
    for (size_t i = from; i < words.size(); ++i) {
      if (words[i] == "-$") {
        flags.push_back(words[i]);
      } else if (EqualsNoCase(words[i], "-b") && i + 1 < words.size()) {
        flags.push_back(words[i]);
        flags.push_back(words[++i]);
      }
    }
    return flags;
  }

  // The flags after an EchoArea line's path into `e`: the base ("-$",
  // "-b KIND") and the description ("-d TEXT").  False when the line is
  // named and skipped.
  bool EchoAreaFlags(const Line& l, const std::vector<std::string_view>& w, EchoLine& e) {
    for (size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "-$") {
        if (!e.passthrough) e.type = MsgType::kSquish;
      } else if (EqualsNoCase(w[i], "-b") && i + 1 < w.size()) {
        const std::string_view base = w[++i];
        if (e.passthrough) continue;
        if (EqualsNoCase(base, "Squish")) {
          e.type = MsgType::kSquish;
        } else if (EqualsNoCase(base, "Msg")) {
          e.type = MsgType::kMsg;
        } else if (EqualsNoCase(base, "Passthrough")) {
          e.passthrough = true;
          e.path.reset();
          e.type.reset();
        } else {
          e.other_base = std::string(base);
        }
      } else if (EqualsNoCase(w[i], "-d")) {
        if (i + 1 >= w.size()) {
          Skip(l, std::string(w[1]) + ": -d is followed by no description");
          return false;
        }
        const std::string_view text = TrimBlanksAndTabs(w[++i]);
        if (auto why = ValueProblem("the description", text)) {
          Skip(l, *why);
          return false;
        }
        if (!text.empty()) e.description = Description(l, w[1], text);
      }
    }
    return true;
  }

  // Area lines, each with its description in quotes, which may go on over
  // the lines after it up to the line that ends with the closing quote.
  // The list runs from the first area line to the end of the last; the
  // lines around it are the message that carries it.
  void ReadHubReply() {
    std::vector<HubHead> heads;
    heads.reserve(lines_.size());
    for (const Line& l : lines_) heads.push_back(ParseHubHead(l.text));
    bool in_list = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      const HubHead& h = heads[i];
      if (h.kind == HubHead::kBad) {
        Skip(l, h.reason);
        continue;
      }
      if (h.kind == HubHead::kNone) {
        if (in_list && !IsEmptyLine(l.text)) pending_.push_back(i);
        continue;
      }
      // Lines between two echoes that belong to neither are named.
      for (size_t p : pending_) Skip(lines_[p], "not an area line, inside the list of areas");
      pending_.clear();
      in_list = true;
      i = HubEcho(i, heads);
    }
    // What follows the last area is the end of the message.
    pending_.clear();
  }

  // Reads the echo whose area line is line `i`; gives the last line it took.
  size_t HubEcho(size_t i, const std::vector<HubHead>& heads) {
    const Line& l = lines_[i];
    const HubHead& h = heads[i];
    const std::string_view s = l.text;
    const size_t q = SkipBlanksAndTabs(s, h.rest);
    bool ok = TagOk(l, h.tag);
    if (q >= s.size()) {
      if (ok) {
        EchoLine e = Start(l, h.tag);
        e.linked = h.linked;
        result_.echoes.push_back(std::move(e));
      }
      return i;
    }
    if (s[q] != '"') {
      if (ok) Skip(l, std::string(h.tag) + ": the address is followed by no description in double quotes");
      return i;
    }
    std::string description;
    auto add = [&](std::string_view part) {
      part = TrimBlanksAndTabs(part);
      if (part.empty()) return;
      if (!description.empty()) description += ' ';
      description += part;
    };
    std::string_view part = s.substr(q + 1);
    size_t at = i;
    for (;;) {
      const std::string_view trimmed = TrimBlanksAndTabs(part);
      if (!trimmed.empty() && trimmed.back() == '"') {
        add(trimmed.substr(0, trimmed.size() - 1));
        break;
      }
      add(part);
      if (at + 1 >= lines_.size() || heads[at + 1].kind != HubHead::kNone) {
        if (ok) {
          Skip(l, std::string(h.tag) + ": the description is never closed: no line ends in '\"' before the " +
                      (at + 1 >= lines_.size() ? "end of the file" : "next area line"));
        }
        return at;
      }
      part = lines_[++at].text;
    }
    if (!ok) return at;
    if (auto why = ValueProblem("the description", description)) {
      Skip(l, *why);
      return at;
    }
    EchoLine e = Start(l, h.tag);
    e.linked = h.linked;
    if (!description.empty()) e.description = Description(l, h.tag, description);
    result_.echoes.push_back(std::move(e));
    return at;
  }

  std::vector<Line> lines_;
  const bool charset_given_;
  std::vector<size_t> pending_;
  InputRead result_;
};

}  // namespace

std::string_view FormName(Form form) {
  switch (form) {
    case Form::kEchoList: return "echo list";
    case Form::kHubReply: return "hub reply";
    case Form::kAreasBbs: return "AREAS.BBS";
    case Form::kEchoArea: return "EchoArea";
  }
  return "?";
}

std::string Where(const FileLine& p) { return p.file + ":" + std::to_string(p.line); }

std::optional<std::string> TagProblem(std::string_view tag) {
  if (tag.empty()) return "no tag";
  if (IsBlankOrTab(tag[0])) return "the tag begins with a blank: an AREA line cannot hold it";
  for (size_t i = 0; i < tag.size(); ++i) {
    if (IsControl(tag[i])) return ControlReason("the tag", tag, i);
  }
  if (tag.size() > kMaxTag) {
    return "the tag is " + std::to_string(tag.size()) + " characters long: a line holds " +
           std::to_string(ShortString::kLimit) + ", an AREA line's name at most " + std::to_string(kMaxTag);
  }
  return std::nullopt;
}

InputRead ReadInput(const std::string& file, std::string_view bytes, std::optional<Charset> charset) {
  return Reader(file, bytes, charset).Read();
}

std::optional<std::string> NotText(std::string_view bytes) {
  struct Signature {
    size_t at;
    std::string_view bytes;
    const char* what;
  };
  static constexpr Signature kSignatures[] = {
      {0, "PK\x03\x04", "a ZIP archive"},
      {0, "PK\x05\x06", "a ZIP archive"},
      {0, "PK\x07\x08", "a ZIP archive"},
      {0, "\x60\xEA", "an ARJ archive"},
      {0, "Rar!\x1A\x07", "a RAR archive"},
      {0, "7z\xBC\xAF\x27\x1C", "a 7-Zip archive"},
      {0, "\x1F\x8B", "a gzip file"},
      {0, "BZh", "a bzip2 file"},
      {0,
       "\xFD"
       "7zXZ",
       "an xz file"},
      {0, "ZOO ", "a ZOO archive"},
      {2, "-lh", "an LHA archive"},
      {2, "-lz", "an LHA archive"},
      {257, "ustar", "a tar archive"},
  };
  for (const Signature& sig : kSignatures) {
    if (bytes.size() >= sig.at + sig.bytes.size() && bytes.substr(sig.at, sig.bytes.size()) == sig.bytes) {
      // "BZh" begins words too: a bzip2 file has its block size digit next.
      if (sig.bytes == "BZh" && (bytes.size() < 4 || bytes[3] < '1' || bytes[3] > '9')) continue;
      return std::string(sig.what);
    }
  }
  // An ARC or PAK archive: a Ctrl-Z, then the method of its first member.
  if (bytes.size() >= 29 && bytes[0] == '\x1A' && bytes[1] >= 1 && bytes[1] <= 20) return "an ARC archive";
  if (bytes.find('\0') != std::string_view::npos) return "binary data (it holds NUL bytes)";
  // Text has a control character now and then (a Ctrl-Z at its end, an
  // escape sequence); one in twenty of the first bytes is no text.
  const std::string_view head = bytes.substr(0, 4096);
  size_t controls = 0;
  for (const char c : head) {
    if (IsControl(c) && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\x1A') ++controls;
  }
  if (controls * 20 > head.size()) {
    return "binary data (" + std::to_string(controls) + " of its first " + std::to_string(head.size()) +
           " bytes are control characters)";
  }
  return std::nullopt;
}

namespace {

// Whether the line may begin with AREA or END AREA: only one whose first
// character after its blanks is an A or an E can.  The rest are passed over
// unmatched; matched against every keyword, each line of an echo list was a
// fortieth of kelvo-import's work (callgrind, 10,000 echoes).
bool MayOpenOrCloseABlock(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const char c = static_cast<char>(text[first] | 0x20);
  return c == 'a' || c == 'e';
}

int FirstBlock(std::string_view bytes, bool every_line) {
  int area = 0;
  for (const Line& l : SplitLines(bytes)) {
    if (!every_line && !MayOpenOrCloseABlock(l.text)) continue;
    ShortString line(l.text);
    TrimLeading(line);
    const uint8_t k = CheckKeyword(line);
    if (k == kArea && area == 0) area = l.number;
    if (k == kEndArea && area != 0) return area;
  }
  return 0;
}

}  // namespace

int ControlFileBlock(std::string_view bytes) { return FirstBlock(bytes, false); }
int ControlFileBlockPlain(std::string_view bytes) { return FirstBlock(bytes, true); }

}  // namespace kelvo::import
