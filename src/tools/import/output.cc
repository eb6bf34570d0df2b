// What kelvo-import writes: the control-file blocks, the JSON report and
// the messages on standard error.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/keywords.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"
#include "tools/import/printable.h"
#include "tools/text.h"

namespace kelvo::import {

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kIndent = "    ";

// The most a comment line holds: what the compiler reads of a line.
constexpr size_t kWholeLine = ShortString::kLimit;
// Comments written to be read.
constexpr size_t kReadable = 78;

// Puts comment lines holding `text` on `out`, each at most `width`
// characters long, cut between words where there are any.
void PutComment(std::string& out, std::string_view text, size_t width) {
  const size_t room = width - 2;  // after "; "
  const std::string printable = Printable(text);
  text = TrimBlanksAndTabs(printable);
  for (;;) {
    const std::string_view head = text.size() > room ? CutAtWordView(text, room) : text;
    out += "; ";
    out += head;
    out += kEol;
    if (head.size() == text.size()) break;
    text = TrimBlanksAndTabs(text.substr(head.size()));
  }
}

// One control line: the indent, the keyword and, if any, a blank and the
// value.
struct ControlLine {
  std::string_view indent;
  int keyword;
  std::string_view value;
};

// Puts `lines` on `out`, each ended by CR LF, grown once for all of them:
// seven lines of a block put piece by piece were nearly all of the text's
// work (callgrind, 10,000 echoes).
void PutLines(std::string& out, std::initializer_list<ControlLine> lines) {
  size_t n = 0;
  for (const ControlLine& l : lines) {
    n += l.indent.size() + KeywordText(l.keyword).size() + (l.value.empty() ? 0 : 1 + l.value.size()) + kEol.size();
  }
  size_t at = out.size();
  out.resize(at + n);
  const auto put = [&out, &at](std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(out.data() + at, piece.data(), piece.size());
    at += piece.size();
  };
  for (const ControlLine& l : lines) {
    put(l.indent);
    put(KeywordText(l.keyword));
    if (!l.value.empty()) {
      put(" ");
      put(l.value);
    }
    put(kEol);
  }
}

// About the length of the blocks of `e` (a little more): what the text is
// given room for at once, so that it is not copied as it grows.
size_t BlockLength(const Echo& e, const Options& options) {
  size_t n = 120 + e.name.size() + e.echomail.size() + e.msgname.size() + e.msginfo.size() + options.access.size();
  // A comment's lines each add "; " and CR LF to a cut of at least half
  // the line.
  for (const auto* notes : {&e.notes_above, &e.in_full}) {
    for (const std::string& c : *notes) n += c.size() + c.size() / 16 + 8;
  }
  return n;
}

std::string_view TypeValue(MsgType t) { return t == MsgType::kMsg ? "*.MSG" : "Squish"; }

std::string Echoes(size_t n) { return std::to_string(n) + (n == 1 ? " echo" : " echoes"); }

// What the hub replies list, linked and not: "" when none was read.
std::string HubCounts(const Plan& plan) {
  if (plan.hub_linked + plan.hub_not_linked == 0) return "";
  std::string s =
      "the hub replies list " + Echoes(plan.hub_linked) + " linked and " + Echoes(plan.hub_not_linked) + " not linked";
  if (plan.unlinked > 0) {
    s += ", of which " + std::to_string(plan.unlinked) + " not written (--all-listed writes them)";
  }
  return s + ".";
}

// What the tosser configurations carry and the lists name besides: "" when
// no configuration was read.
std::string TosserCounts(const Plan& plan) {
  int settings = 0;
  bool config = false;
  for (const InputRead& in : plan.inputs) {
    if (in.form != Form::kAreasBbs && in.form != Form::kEchoArea) continue;
    config = true;
    settings += in.settings;
  }
  if (!config) return "";
  std::string s = "the tosser configuration carries " + Echoes(plan.carried);
  if (plan.other_base > 0) {
    s += ", of which " + std::to_string(plan.other_base) + " in message bases the board cannot hold: not written";
  }
  if (plan.not_carried > 0) {
    s += "; the lists name " + Echoes(plan.not_carried) + " more that it does not carry: not written (--all-listed " +
         "writes them)";
  }
  if (plan.listed_written > 0) {
    s += "; the lists name " + Echoes(plan.listed_written) + " more that it does not carry: written (--all-listed)";
  }
  if (settings > 0) {
    s += "; " + std::to_string(settings) + (settings == 1 ? " line" : " lines") + " of other keywords " +
         (settings == 1 ? "is" : "are") + " its settings";
  }
  return s + ".";
}

// The board's areas that a hub reply lists as not linked, one line each.
std::string RetireBlock(const Plan& plan) {
  if (plan.retire == 0) return "";
  const bool one = plan.retire == 1;
  std::string text = "kelvo-import: " + std::to_string(plan.retire) + (one ? " area" : " areas") + " of the board " +
                     (one ? "is an echo" : "are echoes") + " the hub replies list as not linked: retire " +
                     (one ? "it, or link it" : "them, or link them") + " again:\n";
  for (const Echo& e : plan.echoes) {
    if (!e.retire) continue;
    text += "kelvo-import:   " + Printable(e.tag) + ": area " + Printable(e.present_area) + " (" +
            Printable(Where(e.present_at)) + "), not linked at " + Printable(Where(e.from.front())) + "\n";
  }
  return text;
}

}  // namespace

std::string ControlText(const Plan& plan, const Options& options) {
  std::string out;
  std::string header = "Area blocks for " + std::to_string(plan.written) + (plan.written == 1 ? " echo" : " echoes") +
                       ", written by kelvo-import from";
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    header += (i == 0 ? " " : ", ") + plan.inputs[i].file + " (" + std::string(FormName(plan.inputs[i].form)) + ")";
  }
  header += ".";
  for (std::string counts : {HubCounts(plan), TosserCounts(plan)}) {
    if (counts.empty()) continue;
    counts[0] = Upper(counts[0]);
    header += " " + counts;
  }
  size_t length = header.size() * 2;
  for (const Echo& e : plan.echoes) {
    if (e.status == Status::kWritten) length += BlockLength(e, options);
  }
  out.reserve(length);
  PutComment(out, header, kReadable);
  for (const Echo& e : plan.echoes) {
    if (e.status != Status::kWritten) continue;
    out += kEol;
    for (const std::string& c : e.notes_above) PutComment(out, c, kReadable);
    for (const std::string& c : e.in_full) PutComment(out, c, kWholeLine);
    const ControlLine area{"", kArea, e.name}, echomail{kIndent, kEchomail, e.echomail},
        msgname{kIndent, kMsgName, e.msgname}, msginfo{kIndent, kMsgInfo, e.msginfo},
        type{kIndent, kType, TypeValue(e.type)}, access{kIndent, kMsgAccess, options.access}, end{"", kEndArea, ""};
    // No MsgInfo line for an echo with no description.
    if (e.msginfo.empty()) {
      PutLines(out, {area, echomail, msgname, type, access, end});
    } else {
      PutLines(out, {area, echomail, msgname, msginfo, type, access, end});
    }
  }
  return out;
}

std::string Messages(const Plan& plan) {
  // In reading order: by input, then line.
  std::map<std::string, size_t> order;
  for (size_t i = 0; i < plan.inputs.size(); ++i) order.try_emplace(plan.inputs[i].file, i);
  std::vector<std::tuple<size_t, int, size_t, std::string>> lines;
  auto add = [&](const FileLine& p, std::string text) {
    const auto it = order.find(p.file);
    lines.emplace_back(it == order.end() ? order.size() : it->second, p.line, lines.size(), std::move(text));
  };
  for (const Problem& p : plan.problems) add(p.where, Where(p.where) + ": " + p.reason);
  for (const Echo& e : plan.echoes) {
    if (e.status != Status::kPresent) continue;
    add(e.from.front(), Where(e.from.front()) + ": " + e.tag + " is already on the board as area " + e.present_area +
                            " (" + Where(e.present_at) + ", " +
                            (e.present_by_name ? "the same name" : "the same MsgName") + "): not written");
  }
  for (const Problem& n : plan.notes) add(n.where, Where(n.where) + ": note: " + n.reason);
  for (const Problem& n : plan.changes) add(n.where, Where(n.where) + ": note: " + n.reason);
  std::string text;
  std::stable_sort(lines.begin(), lines.end());
  for (const auto& l : lines) text += Printable(std::get<3>(l)) + "\n";
  if (const std::string hub = HubCounts(plan); !hub.empty()) text += "kelvo-import: " + hub + "\n";
  if (const std::string tosser = TosserCounts(plan); !tosser.empty()) text += "kelvo-import: " + tosser + "\n";
  return text + RetireBlock(plan);
}

std::string JsonReport(const Plan& plan, int status) {
  auto place = [](const FileLine& p) {
    return "{" + JsonHostMember("file", p.file) + ", \"line\": " + std::to_string(p.line) + "}";
  };
  std::string j = "{\n  \"inputs\": [";
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    const InputRead& in = plan.inputs[i];
    j += std::string(i ? "," : "") + "\n    {" + JsonHostMember("file", in.file) +
         ", \"form\": " + JsonString(FormName(in.form)) + ", \"charset\": " + JsonString(CharsetName(in.charset)) +
         ", \"lines\": " + std::to_string(in.lines) + ", \"echoes\": " + std::to_string(in.echoes.size()) +
         ", \"skipped\": " + std::to_string(in.problems.size()) +
         (in.form == Form::kEchoArea || in.form == Form::kAreasBbs ? ", \"settings\": " + std::to_string(in.settings)
                                                                   : "") +
         "}";
  }
  j += plan.inputs.empty() ? "],\n" : "\n  ],\n";
  j += "  \"existing\": {\"files\": [";
  bool all_utf8 = true;
  for (size_t i = 0; i < plan.existing.files.size(); ++i) {
    j += (i ? ", " : "") + JsonHostText(plan.existing.files[i]);
    all_utf8 = all_utf8 && IsUtf8(plan.existing.files[i]);
  }
  j += "]";
  if (!all_utf8) {
    // The names' bytes in a list of their own, beside the list of names:
    // null for a name whose text gives them back.
    j += ", \"files_hex\": [";
    for (size_t i = 0; i < plan.existing.files.size(); ++i) {
      const std::string& name = plan.existing.files[i];
      j += std::string(i ? ", " : "") + (IsUtf8(name) ? "null" : "\"" + HexBytes(name) + "\"");
    }
    j += "]";
  }
  j += ", \"areas\": " + std::to_string(plan.existing.areas.size()) + "},\n";
  j += "  \"echoes\": [";
  for (size_t i = 0; i < plan.echoes.size(); ++i) {
    const Echo& e = plan.echoes[i];
    j += std::string(i ? "," : "") + "\n    {\"tag\": " + JsonString(e.tag) +
         ", \"status\": " + JsonString(StatusName(e.status));
    j += ", \"description\": " + JsonString(e.description);
    j += ", \"linked\": " + std::string(e.linked ? "true" : "false");
    j += ", \"from\": [";
    for (size_t k = 0; k < e.from.size(); ++k) {
      j += std::string(k ? ", " : "") + "{" + JsonHostMember("file", e.from[k].file) +
           ", \"line\": " + std::to_string(e.from[k].line) + ", \"form\": " + JsonString(FormName(e.forms[k])) + "}";
    }
    j += "]";
    switch (e.status) {
      case Status::kWritten:
        j += ", \"name\": " + JsonString(e.name) + ", \"name_reason\": " + JsonString(NameReasonName(e.name_reason)) +
             ", " + JsonHostMember("why", e.why) + ", \"dir\": " + JsonString(e.dir) +
             ", \"echomail\": " + JsonString(e.echomail) + ", \"path_from\": " + JsonString(PathFromName(e.path_from)) +
             ", \"type\": " + JsonString(TypeValue(e.type)) + ", " + JsonHostMember("type_from", e.type_from) +
             ", \"msgname\": " + JsonString(e.msgname) + ", \"msginfo\": " + JsonString(e.msginfo);
        j += ", \"cut\": [";
        {
          bool first = true;
          if (e.msgname.size() < e.tag.size()) j += "\"msgname\"", first = false;
          if (e.name_reason == NameReason::kTagCut) j += std::string(first ? "" : ", ") + "\"name\"", first = false;
          if (e.msginfo.size() < e.description.size()) j += std::string(first ? "" : ", ") + "\"msginfo\"";
        }
        j += "]";
        break;
      case Status::kPresent:
        j += ", \"present_as\": " + JsonString(e.present_area) + ", \"present_at\": " + place(e.present_at) +
             ", \"matched_by\": " + JsonString(e.present_by_name ? "name" : "msgname") +
             ", \"retire\": " + (e.retire ? "true" : "false");
        break;
      case Status::kRefused: j += ", " + JsonHostMember("why", e.refusal); break;
      case Status::kOtherBase: j += ", \"base\": " + JsonString(*e.other_base); break;
      case Status::kPassthrough:
      case Status::kUnlinked:
      case Status::kNotCarried: break;
    }
    j += "}";
  }
  j += plan.echoes.empty() ? "],\n" : "\n  ],\n";
  // The lines skipped and the notes: a place and what was said of it.
  const auto places = [&j](const char* list, const std::vector<Problem>& problems, const char* said) {
    j += std::string("  \"") + list + "\": [";
    for (size_t i = 0; i < problems.size(); ++i) {
      const Problem& p = problems[i];
      j += std::string(i ? "," : "") + "\n    {" + JsonHostMember("file", p.where.file) +
           ", \"line\": " + std::to_string(p.where.line) + ", " + JsonHostMember(said, p.reason) + "}";
    }
    j += problems.empty() ? "],\n" : "\n  ],\n";
  };
  places("skipped", plan.problems, "reason");
  places("notes", plan.notes, "note");
  places("changed", plan.changes, "note");
  j += "  \"carried\": " + std::to_string(plan.carried) + ", \"other_base\": " + std::to_string(plan.other_base) +
       ", \"not_carried\": " + std::to_string(plan.not_carried) +
       ", \"listed_written\": " + std::to_string(plan.listed_written) + ", \"retire\": " + std::to_string(plan.retire) +
       ",\n";
  j += "  \"written\": " + std::to_string(plan.written) + ", \"present\": " + std::to_string(plan.present) +
       ", \"refused\": " + std::to_string(plan.refused) + ", \"passthrough\": " + std::to_string(plan.passthrough) +
       ", \"unlinked\": " + std::to_string(plan.unlinked) + ", \"hub_linked\": " + std::to_string(plan.hub_linked) +
       ", \"hub_not_linked\": " + std::to_string(plan.hub_not_linked) + ", \"status\": " + std::to_string(status) +
       "\n}\n";
  return j;
}

}  // namespace kelvo::import
