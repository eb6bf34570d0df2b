// From the lines read to the echoes written: merged by tag, checked against
// the board's existing areas, and given names, directories and values that
// a control file holds whole.
#include <algorithm>
#include <charconv>
#include <map>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "tools/import/chars_and_limits.h"
#include "tools/import/import.h"

namespace kelvo::import {

namespace {

// The key as text, for messages: the upper-cased name's first ten
// characters.
std::string KeyText(std::string_view tag) { return Upper(tag.substr(0, std::min<size_t>(tag.size(), kKeySize))); }

bool IsDosNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// Names DOS gives to devices: a directory cannot be called so.
bool IsDeviceName(std::string_view name) {
  // Each begins with one of these: the set is asked about few names.
  if (name.empty() || std::string_view("CPANL").find(name[0]) == std::string_view::npos) return false;
  static const std::set<std::string_view> kDevices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",  "COM4",
                                                      "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",  "LPT3",
                                                      "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};
  return kDevices.count(name) != 0;
}

// `base` with the number `n` in its last characters, within `width`.
std::string Numbered(const std::string& base, size_t n, size_t width) {
  if (n == 0) return base.substr(0, width);
  char digits[24];
  const size_t count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  std::string name(base, 0, std::min(base.size(), width - std::min(width, count)));
  name.append(digits, count);
  return name;
}

// The plan's tables (by tag, path, directory, key) take their entries from
// an arena each, freed at once with the table: each entry allocated and
// freed on its own was a sixth of the plan's work at 10,000 echoes
// (callgrind: malloc and free).
using Arena = std::pmr::monotonic_buffer_resource;

// The directory names taken, and for each name made from a tag the number
// to try next: tags that share their first eight DOS characters do not each
// try the numbers the others took.
struct DirsTaken {
  explicit DirsTaken(Arena* arena) : used(arena), next(arena) {}
  std::pmr::unordered_set<std::string> used;
  std::pmr::unordered_map<std::string, size_t> next;
};

// A directory name of at most 8 characters that DOS takes: the tag's
// letters, digits, '_' and '-', upper-cased; a number in its last places
// where that name is taken.
std::string DosDir(std::string_view tag, DirsTaken& dirs) {
  char chars[8];
  size_t length = 0;
  for (const char c : tag) {
    if (IsDosNameChar(Upper(c)) && length < sizeof chars) chars[length++] = Upper(c);
  }
  const std::string base = length == 0 ? std::string("ECHO") : std::string(chars, length);
  std::pmr::unordered_set<std::string>& used = dirs.used;
  for (size_t& n = dirs.next[base];; ++n) {
    std::string name = Numbered(base, n, 8);
    if (IsDeviceName(name) || !used.insert(name).second) continue;
    ++n;
    return name;
  }
}

// The last name of a path, upper-cased, without the separator after it.
std::string LastComponent(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const size_t sep = path.find_last_of("\\/:");
  return Upper(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool TagFitsPath(std::string_view tag) {
  return tag != "." && tag != ".." && tag.find_first_of("/\\:") == std::string_view::npos;
}

std::string Expand(std::string_view tmpl, const Echo& e) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl.substr(i, 5) == "{tag}") {
      out += e.tag;
      i += 5;
    } else if (tmpl.substr(i, 5) == "{dir}") {
      out += e.dir;
      i += 5;
    } else {
      // The text up to the next placeholder, at once.
      const size_t next = std::min(tmpl.find('{', i + 1), tmpl.size());
      out.append(tmpl.substr(i, next - i));
      i = next;
    }
  }
  return out;
}

// Who took a message base or a tag first: an area of the board or an echo.
// It is put in words only when another comes to the same one: most never
// meet another, and words for each were a fifth of the plan's work
// (callgrind, 10,000 echoes).
struct Holder {
  const ExistingArea* area = nullptr;  // else
  const Echo* echo = nullptr;
};
std::string Named(const Holder& h) {
  return h.area != nullptr ? "area " + h.area->name + " (" + Where(h.area->where) + ")"
                           : h.echo->tag + " (" + Where(h.echo->from.front()) + ")";
}
// SameKey of a path or a tag -> who took it first.
using Taken = std::pmr::unordered_map<std::string, Holder>;

struct Sources {
  std::optional<FileLine> description_at;
  std::optional<FileLine> tosser_at;
  bool passthrough = false;
};

}  // namespace

std::string_view StatusName(Status s) {
  switch (s) {
    case Status::kWritten: return "written";
    case Status::kPresent: return "present";
    case Status::kRefused: return "refused";
    case Status::kPassthrough: return "passthrough";
    case Status::kUnlinked: return "unlinked";
    case Status::kOtherBase: return "other-base";
    case Status::kNotCarried: return "not-carried";
  }
  return "?";
}

std::string_view NameReasonName(NameReason r) {
  switch (r) {
    case NameReason::kTag: return "tag";
    case NameReason::kTagCut: return "tag-cut";
    case NameReason::kKeyShared: return "key-shared";
  }
  return "?";
}

std::string_view PathFromName(PathFrom p) {
  switch (p) {
    case PathFrom::kTosser: return "tosser";
    case PathFrom::kTemplate: return "template";
  }
  return "?";
}

std::optional<std::string> CheckAccess(std::string_view access) {
  for (const char c : access) {
    if (IsControl(c)) return "holds a control character";
  }
  if (access.empty() || access.front() == ' ' || access.back() == ' ') {
    return "must be a privilege name, then locks, with no blank around it";
  }
  const size_t line = 4 + KeywordText(kMsgAccess).size() + 1 + access.size();
  if (line > ShortString::kLimit) return "is too long for a control line";
  ShortString rest(access);
  const uint8_t k = CheckKeyword(rest);
  if (k == kNoKeyword || k > kHidden) return "does not begin with a privilege name (Twit ... Sysop, Hidden)";
  const size_t name = KeywordText(k).size();
  if (access.size() > name && access[name] != '/' && access[name] != ' ') {
    return "has letters joined to the privilege name " + std::string(KeywordText(k));
  }
  int32_t seen = 0;
  for (const char c : rest.View()) {
    if (c == '/' || c == ' ') continue;
    const int32_t bit = BitSetting(std::string_view(&c, 1));
    if (bit == 0)
      return "has the lock character " + Quote(std::string_view(&c, 1), QuoteStyle::kSingle) + ", which counts nothing";
    if ((seen & bit) != 0) {
      return "gives the lock " + Quote(std::string_view(&c, 1), QuoteStyle::kSingle) +
             " twice (Y and Z count as I and J): lock values add and would carry";
    }
    seen |= bit;
  }
  return std::nullopt;
}

std::optional<std::string> CheckTemplate(std::string_view t) {
  for (const char c : t) {
    if (IsControl(c)) return "holds a control character";
  }
  if (t.empty() || t.front() == ' ' || t.back() == ' ') return "must be a path with no blank around it";
  bool placeholder = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      if (t.substr(i, 5) != "{tag}" && t.substr(i, 5) != "{dir}") return "knows only {tag} and {dir}";
      placeholder = true;
      i += 4;
    } else if (t[i] == '}') {
      return "has a '}' that closes nothing";
    }
  }
  if (!placeholder) return "needs {tag} or {dir}, or every echo would get the same path";
  return std::nullopt;
}

namespace {

// Marks `e` refused for `reason`, and says so at `at`.
void Refuse(Plan& plan, Echo& e, const FileLine& at, std::string reason) {
  e.status = Status::kRefused;
  e.refusal = std::move(reason);
  plan.problems.push_back(Problem{at, e.refusal});
}

// Takes one line's description and tosser area into the echo of its tag:
// the first of each is kept, a later one that differs is noted.
void MergeLine(Plan& plan, Echo& e, Sources& src, const EchoLine& line) {
  e.from.push_back(line.where);
  e.forms.push_back(line.form);
  e.linked = e.linked || line.linked;
  e.hub_only = e.hub_only && line.form == Form::kHubReply;
  e.hub_listed = e.hub_listed || line.form == Form::kHubReply;
  if (line.description) {
    if (!src.description_at) {
      e.description = *line.description;
      src.description_at = line.where;
    } else if (*line.description != e.description) {
      plan.notes.push_back(Problem{line.where, e.tag + ": this description differs from the one at " +
                                                   Where(*src.description_at) + ", which is kept"});
    }
  }
  const bool tosser = line.form == Form::kAreasBbs || line.form == Form::kEchoArea;
  if (!tosser) return;
  e.tosser = true;
  if (!src.tosser_at) {
    e.path = line.path;
    e.tosser_type = line.type;
    e.other_base = line.other_base;
    if (line.type) e.type_from = "tosser (" + Where(line.where) + ")";
    src.passthrough = line.passthrough;
    src.tosser_at = line.where;
  } else if (line.path != e.path || line.passthrough != src.passthrough) {
    plan.notes.push_back(Problem{line.where, e.tag + ": the tosser's area here differs from the one at " +
                                                 Where(*src.tosser_at) + ", which is kept"});
  }
}

// One echo for each tag (case aside), in the order the tags first come, with
// the inputs' problems and changes gathered in reading order.  The sources
// say where each echo's kept values came from, echo by echo.
std::vector<Sources> MergeByTag(Plan& plan) {
  size_t lines = 0;
  for (const InputRead& in : plan.inputs) lines += in.echoes.size();
  Arena arena;
  std::pmr::unordered_map<std::string, size_t> by_tag(&arena);
  by_tag.reserve(lines);
  plan.echoes.reserve(lines);
  std::vector<Sources> sources;
  sources.reserve(lines);
  for (const InputRead& in : plan.inputs) {
    if (in.latin1_line > 0) {
      plan.notes.push_back(Problem{FileLine{in.file, in.latin1_line},
                                   "the descriptions' bytes above 127 read as letters in Latin-1 and as signs and "
                                   "box lines in code page 437, as which they are taken: if the file is Latin-1, "
                                   "give --charset latin1"});
    }
    for (const Problem& p : in.problems) plan.problems.push_back(p);
    for (const Problem& p : in.changes) plan.changes.push_back(p);
    for (const EchoLine& line : in.echoes) {
      auto [it, fresh] = by_tag.try_emplace(Upper(line.tag), plan.echoes.size());
      if (fresh) {
        plan.echoes.emplace_back();
        plan.echoes.back().tag = line.tag;
        sources.emplace_back();
      }
      MergeLine(plan, plan.echoes[it->second], sources[it->second], line);
    }
  }
  return sources;
}

bool HasTosserConfig(const Plan& plan) {
  return std::any_of(plan.inputs.begin(), plan.inputs.end(),
                     [](const InputRead& in) { return in.form == Form::kAreasBbs || in.form == Form::kEchoArea; });
}

// Whether the tosser's configuration, where one was read (`config`), leaves
// the echo out: it neither carries it nor is the board linked to it.  Such
// an echo is not written, unless --all-listed writes every echo listed.
bool LeftOutByTosser(bool config, const Echo& e) { return config && !e.tosser && !e.linked; }

// Leaves out the echoes the board has already, by area name or by MSGNAME:
// an area with a message side.  A file area of the same name holds no echo;
// its key is taken all the same, and the echo gets a name of its own (see
// ChooseNames).  Echoes that pass through the tosser or that it keeps in a
// base the board cannot read are left out too; so, unless --all-listed, are
// the echoes the board is not linked to by a hub's reply alone, and where a
// tosser configuration says which echoes the board carries, the echoes an
// echo list alone names.
void SetAsideEchoesNotWritten(Plan& plan, const std::vector<Sources>& sources, const Options& options) {
  std::unordered_map<std::string, size_t> by_name, by_msgname;
  for (size_t i = 0; i < plan.existing.areas.size(); ++i) {
    const ExistingArea& a = plan.existing.areas[i];
    if (a.msgpath.empty()) continue;
    by_name.try_emplace(a.name, i);
    if (!a.msgname.empty()) by_msgname.try_emplace(a.msgname, i);
  }
  const bool config = HasTosserConfig(plan);
  for (size_t i = 0; i < plan.echoes.size(); ++i) {
    Echo& e = plan.echoes[i];
    auto n = by_name.end();
    auto m = by_msgname.end();
    if (!by_name.empty() || !by_msgname.empty()) {
      const std::string upper = Upper(e.tag);
      n = by_name.find(upper);
      m = by_msgname.find(upper.substr(0, std::min(upper.size(), kMsgNameChars)));
    }
    if (n != by_name.end() || m != by_msgname.end()) {
      const ExistingArea& a = plan.existing.areas[n != by_name.end() ? n->second : m->second];
      e.status = Status::kPresent;
      e.present_area = a.name;
      e.present_at = a.where;
      e.present_by_name = n != by_name.end();
      e.retire = e.hub_listed && !e.linked;
    } else if (sources[i].passthrough) {
      e.status = Status::kPassthrough;
      plan.notes.push_back(
          Problem{*sources[i].tosser_at, e.tag + " passes through the tosser and is stored nowhere here: not written"});
    } else if (e.other_base) {
      e.status = Status::kOtherBase;
    } else if (e.hub_only && !e.linked && !options.all_listed) {
      // The hub offers it; the board is not linked to it.
      e.status = Status::kUnlinked;
    } else if (!options.all_listed && LeftOutByTosser(config, e)) {
      e.status = Status::kNotCarried;
    }
  }
}

// The echomail path of `e`: the tosser's, else the path template's.  A
// template path must be a path and no other area's message base; any path
// must fit the record.  Refused (said at `at`) where it cannot be written.
// `paths` holds the message bases taken (SameKey of the path -> whose).
void ChoosePath(Plan& plan, Echo& e, const FileLine& at, const Options& options, Taken& paths) {
  if (e.path) {
    e.echomail = *e.path;
    e.path_from = PathFrom::kTosser;
    // Two echoes the tosser stores in one base would be one base on the
    // board too.
    const auto [it, fresh] = paths.try_emplace(SameKey(e.echomail), Holder{nullptr, &e});
    if (!fresh) {
      return Refuse(plan, e, at,
                    e.tag + ": the tosser's path " + Quote(e.echomail, QuoteStyle::kSingle) +
                        " is the message base of " + Named(it->second));
    }
  } else {
    e.path_from = PathFrom::kTemplate;
    if (options.path_template.find("{tag}") != std::string::npos && !TagFitsPath(e.tag)) {
      return Refuse(plan, e, at,
                    e.tag +
                        ": the tag cannot stand in a path ({tag} of the path template): it holds a path "
                        "separator or is a dot name");
    }
    e.echomail = Expand(options.path_template, e);
    const auto [it, fresh] = paths.try_emplace(SameKey(e.echomail), Holder{nullptr, &e});
    if (!fresh) {
      return Refuse(plan, e, at,
                    e.tag + ": the path " + Quote(e.echomail, QuoteStyle::kSingle) +
                        " of the path template is the message base of " + Named(it->second));
    }
  }
  if (e.echomail.size() > kMsgPathChars) {
    Refuse(plan, e, at,
           e.tag + ": the path " + Quote(e.echomail, QuoteStyle::kSingle) + " is " + std::to_string(e.echomail.size()) +
               " characters long: the area record holds " + std::to_string(kMsgPathChars));
  }
}

// Directories, then paths, for the echoes to be written.  A message base is
// one area's alone: the directories and paths the board's areas use are
// taken already.
void ChooseDirsAndPaths(Plan& plan, const std::vector<Sources>& sources, const Options& options) {
  Arena arena;
  DirsTaken dirs(&arena);
  Taken paths(&arena);  // SameKey of a path -> whose
  dirs.used.reserve(plan.existing.areas.size() + plan.echoes.size());
  paths.reserve(plan.existing.areas.size() + plan.echoes.size());
  for (const ExistingArea& a : plan.existing.areas) {
    if (a.msgpath.empty()) continue;
    dirs.used.insert(LastComponent(a.msgpath));
    paths.try_emplace(SameKey(a.msgpath), Holder{&a, nullptr});
  }
  for (size_t i = 0; i < plan.echoes.size(); ++i) {
    Echo& e = plan.echoes[i];
    if (e.status != Status::kWritten) continue;
    e.dir = DosDir(e.tag, dirs);
    ChoosePath(plan, e, sources[i].tosser_at ? *sources[i].tosser_at : e.from.front(), options, paths);
  }
}

// Who has each key the board finds areas by: the echoes to be written and
// the existing areas, by their place in the plan; and each written echo's
// key, worked out once.
struct KeyOwners {
  Arena arena;
  std::pmr::unordered_map<AreaKey, std::pmr::vector<size_t>, AreaKeyHash> echoes{&arena};
  std::pmr::unordered_map<AreaKey, std::pmr::vector<size_t>, AreaKeyHash> areas{&arena};
  std::vector<AreaKey> key_of;  // by echo; a written echo's board key
};

void OwnersOfKeys(const Plan& plan, KeyOwners& owners) {
  owners.key_of.resize(plan.echoes.size());
  owners.echoes.reserve(plan.echoes.size());
  owners.areas.reserve(plan.existing.areas.size());
  for (size_t i = 0; i < plan.echoes.size(); ++i) {
    if (plan.echoes[i].status != Status::kWritten) continue;
    owners.key_of[i] = BoardKeyOfName(plan.echoes[i].tag);
    owners.echoes[owners.key_of[i]].push_back(i);
  }
  for (size_t i = 0; i < plan.existing.areas.size(); ++i) {
    owners.areas[plan.existing.areas[i].board_key].push_back(i);
  }
}

// The tag as the name, cut to the field: its key is its own.
void NameAfterTag(Echo& e) {
  e.name = e.tag.substr(0, std::min(e.tag.size(), kNameChars));
  e.name_reason = e.tag.size() > kNameChars ? NameReason::kTagCut : NameReason::kTag;
  const std::string key = Quote(KeyText(e.tag), QuoteStyle::kSingle);
  e.why.reserve(40 + key.size());  // grown once, not twice
  e.why = "its first ten characters ";
  e.why += key;
  e.why += " are its own";
  if (e.tag.size() > kNameChars) e.why += "; cut to the " + std::to_string(kNameChars) + " characters a name holds";
}

// How many of the others that share a key a reason names; the rest are
// counted.  Thousands of tags may share their first ten characters, and
// each of their blocks carries its reason above it.
constexpr size_t kOthersNamed = 3;

// "file:line" put on `out`.
void PutWhere(std::string& out, const FileLine& p) {
  out += p.file;
  out += ':';
  out += std::to_string(p.line);
}

// The others that have the key of echo `i`, for its reason in words, put
// on `out`: the first few by name and place, then how many more.
void PutOthersWithKey(std::string& out, const Plan& plan, size_t i, const KeyOwners& owners) {
  const Echo& e = plan.echoes[i];
  const AreaKey& key = owners.key_of[i];
  size_t named = 0;
  auto next = [&] {
    if (named > 0) out += ", ";
    ++named;
  };
  const std::pmr::vector<size_t>& echoes = owners.echoes.at(key);
  for (size_t k = 0; k < echoes.size() && named < kOthersNamed; ++k) {
    const size_t j = echoes[k];
    if (j == i) continue;
    next();
    out += plan.echoes[j].tag;
    out += " (";
    PutWhere(out, plan.echoes[j].from.front());
    out += ')';
  }
  size_t total = echoes.size() - 1;
  const auto areas = owners.areas.find(key);
  if (areas != owners.areas.end()) {
    const std::string upper = Upper(e.tag);
    total += areas->second.size();
    for (size_t k = 0; k < areas->second.size() && named < kOthersNamed; ++k) {
      const ExistingArea& area = plan.existing.areas[areas->second[k]];
      next();
      out += "area ";
      out += area.name;
      out += " (";
      PutWhere(out, area.where);
      out += ')';
      // The area of the echo's own name, that holds no echo.
      if (area.msgpath.empty() && area.name == upper) {
        out += area.file_side ? ", a file area with no message side" : ", which has no message side";
      }
    }
  }
  if (total > named) {
    out += " and ";
    out += std::to_string(total - named);
    out += " more";
  }
}

// A name of its own for echo `i`, whose key another has: the tag with the
// first number that gives a key not `taken`, said above its block.  The
// numbered names depend on the tag's first ten characters alone, so `next`
// keeps, for each such start, the number to try next: a thousand tags that
// share it do not each try the numbers the others took.  The reason and
// the note are each put together in one string given room at once: grown
// piece by piece, they were a fifth of the plan's work for 10,000 tags that
// share their first ten characters (callgrind).
void NameByNumber(Plan& plan, size_t i, const KeyOwners& owners, std::pmr::unordered_set<AreaKey, AreaKeyHash>& taken,
                  std::pmr::unordered_map<std::string, size_t>& next) {
  Echo& e = plan.echoes[i];
  const std::string upper = Upper(e.tag);
  size_t& n = next.try_emplace(upper.substr(0, std::min<size_t>(upper.size(), kKeySize)), 1).first->second;
  for (;; ++n) {
    std::string name = Numbered(upper, n, kKeySize);
    if (!taken.insert(BoardKeyOfName(name)).second) continue;
    e.name = std::move(name);
    break;
  }
  e.name_reason = NameReason::kKeyShared;
  // Room for the reason with the others named, about (more grows it).
  e.why.reserve(80 + (kOthersNamed + 1) * (e.tag.size() + e.from.front().file.size() + 20));
  e.why = "its first ten characters ";
  e.why += Quote(KeyText(e.tag), QuoteStyle::kSingle);
  e.why += " are also those of ";
  PutOthersWithKey(e.why, plan, i, owners);
  std::string note;
  note.reserve(e.tag.size() + e.name.size() + e.why.size() + 80);
  note += e.tag;
  note += " is named ";
  note += e.name;
  note += ": ";
  note += e.why;
  note += ", and names that agree in their first ten characters are one area.";
  e.notes_above.push_back(std::move(note));
}

// Names: the tag where its key is its own, else a short name of its own.
// Keys are compared as the board finds areas, by the index file's key: an
// existing area whose key differs from a tag's only after a NUL or in
// trailing blanks is still the area the board finds by that name.  The tags
// named after themselves take their keys before any number is chosen.
void ChooseNames(Plan& plan) {
  KeyOwners owners;
  OwnersOfKeys(plan, owners);
  std::vector<size_t> own, shared;
  for (size_t i = 0; i < plan.echoes.size(); ++i) {
    Echo& e = plan.echoes[i];
    if (e.status != Status::kWritten) continue;
    const AreaKey& key = owners.key_of[i];
    if (owners.echoes.at(key).size() == 1 && (owners.areas.empty() || owners.areas.count(key) == 0)) {
      NameAfterTag(e);
      own.push_back(i);
    } else {
      shared.push_back(i);
    }
  }
  // The keys taken matter only to the numbers chosen.
  if (shared.empty()) return;
  Arena arena;
  std::pmr::unordered_set<AreaKey, AreaKeyHash> taken(&arena);
  taken.reserve(owners.areas.size() + plan.echoes.size());
  for (const auto& [key, list] : owners.areas) taken.insert(key);
  for (const size_t i : own) taken.insert(owners.key_of[i]);
  std::pmr::unordered_map<std::string, size_t> next(&arena);
  for (const size_t i : shared) NameByNumber(plan, i, owners, taken, next);
}

// The message type: the tosser's, else --type's or the default.
void ChooseType(Echo& e, const Options& options) {
  if (e.tosser_type) {
    e.type = *e.tosser_type;
  } else {
    e.type = options.type;
    e.type_from = options.type_given ? "--type" : "default";
  }
}

// MsgName and MsgInfo, each cut to its field with the whole text in a
// comment, and the cut said: the sysop may want to choose the words.
void CutToFields(Plan& plan, Echo& e) {
  const FileLine at = e.from.front();
  e.msgname = e.tag.substr(0, std::min(e.tag.size(), kMsgNameChars));
  if (e.msgname.size() < e.tag.size()) {
    e.in_full.push_back("The tag in full (MsgName holds " + std::to_string(kMsgNameChars) + " characters): " + e.tag);
    plan.changes.push_back(Problem{at, e.tag + ": the tag is " + std::to_string(e.tag.size()) +
                                           " characters long, an area name and MsgName hold " +
                                           std::to_string(kMsgNameChars) + ": cut to " + e.msgname +
                                           " (in full in a comment)"});
  }
  e.msginfo = CutAtWord(e.description, kMsgInfoChars);
  if (e.msginfo.size() < e.description.size()) {
    e.in_full.push_back("The description in full (MsgInfo holds " + std::to_string(kMsgInfoChars) +
                        " characters): " + e.description);
    plan.changes.push_back(Problem{at, e.tag + ": the description is " + std::to_string(e.description.size()) +
                                           " characters long, MsgInfo holds " + std::to_string(kMsgInfoChars) +
                                           ": cut at a word (in full in a comment)"});
  }
}

void SortByTag(Plan& plan) {
  std::stable_sort(plan.echoes.begin(), plan.echoes.end(),
                   [](const Echo& a, const Echo& b) { return Upper(a.tag) < Upper(b.tag); });
}

void CountByStatus(Plan& plan) {
  const bool config = HasTosserConfig(plan);
  for (const Echo& e : plan.echoes) {
    switch (e.status) {
      case Status::kWritten: ++plan.written; break;
      case Status::kPresent: ++plan.present; break;
      case Status::kRefused: ++plan.refused; break;
      case Status::kPassthrough: ++plan.passthrough; break;
      case Status::kUnlinked: ++plan.unlinked; break;
      case Status::kOtherBase: ++plan.other_base; break;
      case Status::kNotCarried: ++plan.not_carried; break;
    }
    if (e.hub_listed) ++(e.linked ? plan.hub_linked : plan.hub_not_linked);
    if (e.tosser) ++plan.carried;
    if (e.retire) ++plan.retire;
    if (e.status == Status::kWritten && LeftOutByTosser(config, e)) ++plan.listed_written;
  }
}

// Two echoes whose tags the record holds alike (cut to MsgName's field,
// letters in either case) would be one echo to the tosser: the later one
// is refused, as is one alike to the MsgName of a board area that has a
// message base (one without writes nowhere, whatever its tag).
void RefuseSharedTags(Plan& plan) {
  Arena arena;
  Taken tags(&arena);  // SameKey of a MsgName -> whose
  tags.reserve(plan.existing.areas.size() + plan.echoes.size());
  for (const ExistingArea& a : plan.existing.areas) {
    if (!a.msgname.empty() && !a.msgpath.empty()) tags.try_emplace(SameKey(a.msgname), Holder{&a, nullptr});
  }
  for (Echo& e : plan.echoes) {
    if (e.status != Status::kWritten) continue;
    const std::string_view held = std::string_view(e.tag).substr(0, std::min(e.tag.size(), kMsgNameChars));
    const auto [it, fresh] = tags.try_emplace(SameKey(held), Holder{nullptr, &e});
    if (!fresh) {
      Refuse(plan, e, e.from.front(),
             e.tag + ": the tag as MsgName holds it, " + Quote(held, QuoteStyle::kSingle) + ", is the echo tag of " +
                 Named(it->second));
    }
  }
}

}  // namespace

Plan MakePlan(std::vector<InputRead> inputs, Existing existing, const Options& options) {
  Plan plan;
  plan.inputs = std::move(inputs);
  plan.existing = std::move(existing);
  const std::vector<Sources> sources = MergeByTag(plan);
  SetAsideEchoesNotWritten(plan, sources, options);
  RefuseSharedTags(plan);
  ChooseDirsAndPaths(plan, sources, options);
  ChooseNames(plan);
  for (Echo& e : plan.echoes) {
    if (e.status != Status::kWritten) continue;
    ChooseType(e, options);
    CutToFields(plan, e);
  }
  if (options.sort) SortByTag(plan);
  CountByStatus(plan);
  return plan;
}

}  // namespace kelvo::import
