// What changed from one pair to another: the areas matched by their keys,
// their fields shown as the views show them.
#include <algorithm>
#include <cstring>
#include <map>

#include "compiler/area_key.h"
#include "routines/routines.h"
#include "tools/dump/dump.h"
#include "tools/json_writer.h"
#include "tools/text.h"

namespace kelvo::dump {

namespace {

// Compares two pairs and renders what it found as text or JSON. Diff cuts each record's key from
// the start of its name, walks the keys of both sides in KeyOrder, and puts into PairDiff only the
// areas that were added, removed or changed; the rest are merely counted. ChangedFields supplies
// old and new values already rendered, so DiffText and DiffJson need not look into the records
// again. Both must get the pairs the diff was made from, since they take file names and counts
// from those.
AreaKey KeyOf(const _area_r& r) {
  AreaKey key;
  std::memcpy(key.data(), r.name, kKeySize);
  return key;
}

std::string NameOf(const _area_r& r) { return Asc2Str(r.name, sizeof r.name).Str(); }

// The fields of two records of one area that differ; override entries one
// by one, an entry past the last in use as none.
std::vector<FieldChange> ChangedFields(const _area_r& a, const _area_r& b) {
  std::vector<FieldChange> changes;
  for (const FieldInfo& f : kAreaFields) {
    if (FieldBytes(a, f) == FieldBytes(b, f)) continue;
    if (f.kind != FieldKind::kOverrides) {
      changes.push_back({std::string(f.name), 0, FieldText(a, f, FieldStyle::kView), FieldText(b, f, FieldStyle::kView),
                         FieldJson(a, f), FieldJson(b, f)});
      continue;
    }
    const _override_r* ao = Overrides(a, f);
    const _override_r* bo = Overrides(b, f);
    const int used_a = UsedOverrides(ao);
    const int used_b = UsedOverrides(bo);
    for (int k = 0; k < std::max(used_a, used_b); ++k) {
      if (std::memcmp(&ao[k], &bo[k], sizeof(_override_r)) == 0) continue;
      changes.push_back({std::string(f.name), k + 1, k < used_a ? OverrideText(ao[k], FieldStyle::kView) : "none",
                         k < used_b ? OverrideText(bo[k], FieldStyle::kView) : "none",
                         k < used_a ? OverrideJson(ao[k]) : "null", k < used_b ? OverrideJson(bo[k]) : "null"});
    }
  }
  return changes;
}

// Sorts `keys` in the order the compiler sorts areas, keys that sort alike
// by their bytes.  Each key is padded once, not at every comparison (a
// tenth of --diff's instructions under callgrind).
void SortKeys(std::vector<AreaKey>& keys) {
  std::vector<std::pair<AreaKey, AreaKey>> padded;  // padded key, key
  padded.reserve(keys.size());
  for (const AreaKey& k : keys) padded.emplace_back(PaddedKey(k.data()), k);
  std::sort(padded.begin(), padded.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return std::memcmp(a.first.data(), b.first.data(), kKeySize) < 0;
    return a.second < b.second;
  });
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = padded[i].second;
}

// Each key's first record: in a sound pair, its only one.
std::map<AreaKey, size_t> FirstRecords(const Pair& pair) {
  std::map<AreaKey, size_t> first;
  for (size_t i = 0; i < pair.records.size(); ++i) first.emplace(KeyOf(pair.records[i]), i);
  return first;
}

// The areas `pair` holds and the other pair holds too, ranked in the order
// of `pair`; `first` is `pair`'s first record of each key, `in_other` the
// other pair's.
std::map<AreaKey, size_t> CommonRanks(const Pair& pair, const std::map<AreaKey, size_t>& first,
                                      const std::map<AreaKey, size_t>& in_other) {
  std::map<AreaKey, size_t> rank;
  for (const auto& r : pair.records) {
    if (in_other.count(KeyOf(r)) != 0 && first.at(KeyOf(r)) == static_cast<size_t>(&r - pair.records.data())) {
      rank.emplace(KeyOf(r), rank.size());
    }
  }
  return rank;
}

// The keys of both pairs, each once, in the order SortKeys gives.
std::vector<AreaKey> AllKeys(const std::map<AreaKey, size_t>& in_old, const std::map<AreaKey, size_t>& in_new) {
  std::vector<AreaKey> keys;
  for (const auto& [key, pos] : in_old) keys.push_back(key);
  for (const auto& [key, pos] : in_new) {
    if (in_old.count(key) == 0) keys.push_back(key);
  }
  SortKeys(keys);
  return keys;
}

// An area only one pair holds: record `position` of `pair`.
AreaChange OneSided(AreaChange::Kind kind, const AreaKey& key, const Pair& pair, size_t position) {
  AreaChange change{kind, key, NameOf(pair.records[position]), -1, -1, {}};
  if (kind == AreaChange::kAdded) {
    change.new_position = static_cast<int64_t>(position);
  } else {
    change.old_position = static_cast<int64_t>(position);
  }
  return change;
}

// An area both pairs hold, at `old_position` and `new_position`; `moved`
// when it changed places among the areas both hold.  No fields when it is
// the same.
AreaChange Compared(const AreaKey& key, const Pair& old_pair, size_t old_position, const Pair& new_pair,
                    size_t new_position, bool moved) {
  const _area_r& a = old_pair.records[old_position];
  const _area_r& b = new_pair.records[new_position];
  AreaChange change{
      AreaChange::kChanged, key, "", static_cast<int64_t>(old_position), static_cast<int64_t>(new_position), {}};
  // Most areas of two compiles are the same, byte for byte.
  if (std::memcmp(&a, &b, sizeof a) != 0) change.fields = ChangedFields(a, b);
  if (moved) {
    const std::string from = Num(change.old_position), to = Num(change.new_position);
    change.fields.push_back({"position", 0, "record " + from, "record " + to, from, to});
  }
  if (!change.fields.empty()) change.name = NameOf(b);
  return change;
}

void PutPairJson(JsonWriter& w, const Pair& pair, const std::vector<Fault>& faults) {
  w.BeginObject();
  w.HostMember("base", pair.base);
  w.HostMember("dat", pair.dat_name);
  w.HostMember("ndx", pair.ndx_name);
  w.NumberMember("areas", pair.records.size());
  w.BoolMember("sound", faults.empty());
  w.Key("faults");
  w.BeginArray(JsonLines(6));
  for (const Fault& f : faults) f.PutJson(w);
  w.End();
  w.End();
}

// A changed field: the values under the field's name, each on a line of
// its own.
void PutFieldChangeJson(JsonWriter& w, const FieldChange& f) {
  w.BeginObject();
  w.StringMember("field", f.field);
  if (f.entry != 0) {
    w.NumberMember("entry", f.entry);
  }
  w.Break(7);
  w.Key("old");
  w.Raw(f.old_json);
  w.Break(7);
  w.Key("new");
  w.Raw(f.new_json);
  w.End();
}

void PutAreaChangeJson(JsonWriter& w, const AreaChange& a) {
  static constexpr const char* kKinds[] = {"added", "removed", "changed"};
  w.BeginObject();
  w.StringMember("change", kKinds[a.kind]);
  w.StringMember("key", Asc2Str(a.key.data(), kKeySize).View());
  w.StringMember("name", a.name);
  if (a.old_position >= 0) {
    w.NumberMember("old_record", a.old_position);
  }
  if (a.new_position >= 0) {
    w.NumberMember("new_record", a.new_position);
  }
  if (a.kind == AreaChange::kChanged) {
    w.Key("fields");
    w.BeginArray({.items = 6});
    for (const FieldChange& f : a.fields) PutFieldChangeJson(w, f);
    w.End();
  }
  w.End();
}

}  // namespace

PairDiff Diff(const Pair& old_pair, const Pair& new_pair) {
  const std::map<AreaKey, size_t> in_old = FirstRecords(old_pair), in_new = FirstRecords(new_pair);
  // The areas both pairs hold, in each pair's order, to tell areas that
  // changed places from those that only moved with the areas added and
  // removed around them.
  const std::map<AreaKey, size_t> rank_old = CommonRanks(old_pair, in_old, in_new);
  const std::map<AreaKey, size_t> rank_new = CommonRanks(new_pair, in_new, in_old);

  PairDiff diff;
  for (const AreaKey& key : AllKeys(in_old, in_new)) {
    const auto o = in_old.find(key);
    const auto n = in_new.find(key);
    if (o == in_old.end()) {
      diff.areas.push_back(OneSided(AreaChange::kAdded, key, new_pair, n->second));
      ++diff.added;
    } else if (n == in_new.end()) {
      diff.areas.push_back(OneSided(AreaChange::kRemoved, key, old_pair, o->second));
      ++diff.removed;
    } else {
      AreaChange change = Compared(key, old_pair, o->second, new_pair, n->second, rank_old.at(key) != rank_new.at(key));
      if (change.fields.empty()) {
        ++diff.unchanged;
        continue;
      }
      diff.areas.push_back(std::move(change));
      ++diff.changed;
    }
  }
  return diff;
}

std::string DiffText(const Pair& old_pair, const Pair& new_pair, const PairDiff& diff) {
  std::string out;
  for (const AreaChange& a : diff.areas) {
    const std::string area = "area " + Quote(a.name, QuoteStyle::kDouble);
    switch (a.kind) {
      case AreaChange::kAdded:
        out += "+ " + area + " (" + new_pair.dat_name + " record " + Num(a.new_position) + ")\n";
        break;
      case AreaChange::kRemoved:
        out += "- " + area + " (" + old_pair.dat_name + " record " + Num(a.old_position) + ")\n";
        break;
      case AreaChange::kChanged:
        out += "~ " + area + " (" + old_pair.dat_name + " record " + Num(a.old_position) + ", " + new_pair.dat_name +
               " record " + Num(a.new_position) + ")\n";
        for (const FieldChange& f : a.fields) {
          std::string label = f.field + (f.entry != 0 ? " " + Num(f.entry) : "");
          label.resize(std::max<size_t>(label.size() + 1, 14), ' ');
          out += "    " + label + f.old_text + " -> " + f.new_text + "\n";
        }
        break;
    }
  }
  const std::string pairs = old_pair.base + " -> " + new_pair.base + ": ";
  if (diff.Same()) {
    const size_t n = old_pair.records.size();
    return out + pairs + "the same " + Num(static_cast<int64_t>(n)) + (n == 1 ? " area\n" : " areas\n");
  }
  return out + pairs + Num(static_cast<int64_t>(diff.added)) + " added, " + Num(static_cast<int64_t>(diff.removed)) +
         " removed, " + Num(static_cast<int64_t>(diff.changed)) + " changed, " +
         Num(static_cast<int64_t>(diff.unchanged)) + " the same\n";
}

std::string DiffJson(const Pair& old_pair, const std::vector<Fault>& old_faults, const Pair& new_pair,
                     const std::vector<Fault>& new_faults, const PairDiff* diff) {
  std::string out;
  JsonWriter w(out);
  w.BeginObject(JsonLines(2));
  w.Key("old");
  PutPairJson(w, old_pair, old_faults);
  w.Key("new");
  PutPairJson(w, new_pair, new_faults);
  w.Key("same");
  if (diff == nullptr) {
    w.Null();
  } else {
    w.Bool(diff->Same());
    w.Key("summary");
    w.BeginObject();
    w.NumberMember("added", diff->added);
    w.NumberMember("removed", diff->removed);
    w.NumberMember("changed", diff->changed);
    w.NumberMember("unchanged", diff->unchanged);
    w.End();
    w.Key("areas");
    w.BeginArray(JsonLines(4));
    for (const AreaChange& a : diff->areas) PutAreaChangeJson(w, a);
    w.End();
  }
  w.End();
  w.Finish();
  return out;
}

}  // namespace kelvo::dump
