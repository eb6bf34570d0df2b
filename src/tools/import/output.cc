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
#include "tools/json_writer.h"
#include "tools/text.h"

namespace kelvo::import {

namespace {

// Renders a finished Plan three ways without changing it: as control-file text, as message lines
// and as a JSON object. Each of the three functions returns its whole text as one string and
// leaves the writing to its caller. Statuses, names, cut fields and counts are read as they stand,
// so planning must be complete first. Control text ends its lines with this CR LF; messages and
// JSON use a bare LF.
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
    const std::string_view head = CutAtWordView(text, room);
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
  // The unlinked echoes are part of those not linked: an echo that another input also names, or
  // that the board already has, is not linked yet not counted here. So 12 not linked may include
  // only 5 not written.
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

namespace {

void PutJsonPlace(JsonWriter& w, const FileLine& p) {
  w.BeginObject();
  w.HostMember("file", p.file);
  w.NumberMember("line", p.line);
  w.End();
}

void PutJsonInputs(JsonWriter& w, const std::vector<InputRead>& inputs) {
  w.BeginArray(JsonLines(4));
  for (const InputRead& in : inputs) {
    w.BeginObject();
    w.HostMember("file", in.file);
    w.StringMember("form", FormName(in.form));
    w.StringMember("charset", CharsetName(in.charset));
    w.NumberMember("lines", in.lines);
    w.NumberMember("echoes", in.echoes.size());
    w.NumberMember("skipped", in.problems.size());
    if (in.form == Form::kEchoArea || in.form == Form::kAreasBbs) w.NumberMember("settings", in.settings);
    w.End();
  }
  w.End();
}

void PutJsonExisting(JsonWriter& w, const Plan& plan) {
  w.BeginObject();
  w.Key("files");
  w.BeginArray();
  bool all_utf8 = true;
  for (const std::string& name : plan.existing.files) {
    w.HostText(name);
    all_utf8 = all_utf8 && IsUtf8(name);
  }
  w.End();
  if (!all_utf8) {
    // The names' bytes in a list of their own, beside the list of names:
    // null for a name whose text gives them back.
    w.Key("files_hex");
    w.BeginArray();
    for (const std::string& name : plan.existing.files) {
      if (IsUtf8(name)) {
        w.Null();
      } else {
        w.String(HexBytes(name));
      }
    }
    w.End();
  }
  w.NumberMember("areas", plan.existing.areas.size());
  w.End();
}

// What became of the echo: the members its status has.
void PutJsonOutcome(JsonWriter& w, const Echo& e) {
  switch (e.status) {
    case Status::kWritten:
      w.StringMember("name", e.name);
      w.StringMember("name_reason", NameReasonName(e.name_reason));
      w.HostMember("why", e.why);
      w.StringMember("dir", e.dir);
      w.StringMember("echomail", e.echomail);
      w.StringMember("path_from", PathFromName(e.path_from));
      w.StringMember("type", TypeValue(e.type));
      w.HostMember("type_from", e.type_from);
      w.StringMember("msgname", e.msgname);
      w.StringMember("msginfo", e.msginfo);
      w.Key("cut");
      w.BeginArray();
      if (e.msgname.size() < e.tag.size()) w.String("msgname");
      if (e.name_reason == NameReason::kTagCut) w.String("name");
      if (e.msginfo.size() < e.description.size()) w.String("msginfo");
      w.End();
      break;
    case Status::kPresent:
      w.StringMember("present_as", e.present_area);
      w.Key("present_at");
      PutJsonPlace(w, e.present_at);
      w.StringMember("matched_by", e.present_by_name ? "name" : "msgname");
      w.BoolMember("retire", e.retire);
      break;
    case Status::kRefused: w.HostMember("why", e.refusal); break;
    case Status::kOtherBase: w.StringMember("base", *e.other_base); break;
    case Status::kPassthrough:
    case Status::kUnlinked:
    case Status::kNotCarried: break;
  }
}

void PutJsonEchoes(JsonWriter& w, const std::vector<Echo>& echoes) {
  w.BeginArray(JsonLines(4));
  for (const Echo& e : echoes) {
    w.BeginObject();
    w.StringMember("tag", e.tag);
    w.StringMember("status", StatusName(e.status));
    w.StringMember("description", e.description);
    w.BoolMember("linked", e.linked);
    w.Key("from");
    w.BeginArray();
    for (size_t k = 0; k < e.from.size(); ++k) {
      w.BeginObject();
      w.HostMember("file", e.from[k].file);
      w.NumberMember("line", e.from[k].line);
      w.StringMember("form", FormName(e.forms[k]));
      w.End();
    }
    w.End();
    PutJsonOutcome(w, e);
    w.End();
  }
  w.End();
}

// The lines skipped and the notes: a place and what was said of it.
void PutJsonPlaces(JsonWriter& w, const char* list, const std::vector<Problem>& problems, const char* said) {
  w.Break(2);
  w.Key(list);
  w.BeginArray(JsonLines(4));
  for (const Problem& p : problems) {
    w.BeginObject();
    w.HostMember("file", p.where.file);
    w.NumberMember("line", p.where.line);
    w.HostMember(said, p.reason);
    w.End();
  }
  w.End();
}

}  // namespace

void PutJsonReport(const Plan& plan, int status, ByteSink& out) {
  JsonWriter w(out);
  // The lists each on lines of their own, the counts on two lines.
  w.BeginObject({.close = 0});
  w.Break(2);
  w.Key("inputs");
  PutJsonInputs(w, plan.inputs);
  w.Break(2);
  w.Key("existing");
  PutJsonExisting(w, plan);
  w.Break(2);
  w.Key("echoes");
  PutJsonEchoes(w, plan.echoes);
  PutJsonPlaces(w, "skipped", plan.problems, "reason");
  PutJsonPlaces(w, "notes", plan.notes, "note");
  PutJsonPlaces(w, "changed", plan.changes, "note");
  w.Break(2);
  w.NumberMember("carried", plan.carried);
  w.NumberMember("other_base", plan.other_base);
  w.NumberMember("not_carried", plan.not_carried);
  w.NumberMember("listed_written", plan.listed_written);
  w.NumberMember("retire", plan.retire);
  w.Break(2);
  w.NumberMember("written", plan.written);
  w.NumberMember("present", plan.present);
  w.NumberMember("refused", plan.refused);
  w.NumberMember("passthrough", plan.passthrough);
  w.NumberMember("unlinked", plan.unlinked);
  w.NumberMember("hub_linked", plan.hub_linked);
  w.NumberMember("hub_not_linked", plan.hub_not_linked);
  w.NumberMember("status", status);
  w.End();
  w.Finish();
}

}  // namespace kelvo::import
