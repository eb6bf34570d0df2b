#include "compiler/dropped.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "compiler/area_key.h"
#include "compiler/records.h"
#include "compiler/sorter.h"
#include "routines/routines.h"

namespace kelvo {

namespace {

// Up to `most` bytes of the file `path` from `offset`; fewer where it ends
// or cannot be read.
std::string ReadPart(HostFiles& files, const std::string& path, int64_t offset, size_t most) {
  std::string bytes;
  const int h = files.Open(path, OpenMode::kRead);
  if (h < 0) return bytes;
  // Room for what the file holds, not for the most it may: a small pair
  // stays small.
  const int64_t size = files.Size(h);
  if (size > offset && files.Seek(h, offset) == offset) {
    bytes.resize(static_cast<size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(most))));
    most = bytes.size();
    size_t got = 0;
    while (got < most) {
      const long n = files.Read(h, bytes.data() + got, most - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  files.Close(h);
  return bytes;
}

// The area's name as its old record holds it, or the index's key where the
// record cannot be read; bytes that would not show on a console as '?'.
std::string OldName(HostFiles& files, const std::string& dat, const _andx& entry) {
  std::string name;
  if (entry.offset >= 0 && entry.offset % kRecordSize == 0) {
    const std::string rec = ReadPart(files, dat, entry.offset + offsetof(_area_r, name), sizeof _area_r::name);
    if (rec.size() == sizeof _area_r::name) name = Asc2Str(rec.data(), static_cast<int>(rec.size())).Str();
  }
  if (name.empty()) name = Asc2Str(entry.name, kKeySize).Str();
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return name;
}

}  // namespace

KeySet::KeySet(std::vector<AreaKey> keys) : keys_(std::move(keys)) {
  // Two area keys may write one key to the index (blanks cut to one): the
  // first holds its place.
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (table_.Find(keys_[i]) == 0) table_.Add(keys_[i], static_cast<uint16_t>(i + 1));
  }
}

bool KeySet::HasPlain(const AreaKey& key) const {
  std::vector<AreaKey> sorted = keys_;
  std::sort(sorted.begin(), sorted.end());
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

DroppedAreas FindDroppedAreas(CompileState& st) {
  DroppedAreas dropped;
  HostFiles& files = st.rt.files();
  const std::string ndx = st.outname + ".ndx";
  // One entry past the most a pair holds tells a file that is no index.
  const std::string bytes = ReadPart(files, ndx, 0, size_t{kMaxAreas + 1} * kIndexEntrySize);
  if (bytes.empty() || bytes.size() % kIndexEntrySize != 0 || bytes.size() > size_t{kMaxAreas} * kIndexEntrySize) {
    return dropped;
  }
  // The old index holds each key as the writer writes it: the new keys in
  // the same form.
  std::vector<AreaKey> keys;
  keys.reserve(st.hiNdx);
  for (int k = 1; k <= st.hiNdx; ++k) keys.push_back(TrimmedKey(st.Ndx[k]->name));
  const KeySet kept(std::move(keys));
  const std::string dat = st.outname + ".dat";
  for (size_t at = 0; at < bytes.size(); at += kIndexEntrySize) {
    _andx entry;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    AreaKey key;
    std::memcpy(key.data(), entry.name, kKeySize);
    if (kept.Has(key)) continue;
    if (++dropped.count <= kDroppedShown) dropped.names.push_back(OldName(files, dat, entry));
  }
  return dropped;
}

std::string DroppedNotice(const DroppedAreas& dropped) {
  if (dropped.count == 0) return "";
  std::string text = "kelvo: " + std::to_string(dropped.count) +
                     (dropped.count == 1 ? " area of the old pair is" : " areas of the old pair are") +
                     " not in the new one: ";
  for (size_t i = 0; i < dropped.names.size(); ++i) text += (i == 0 ? "" : ", ") + dropped.names[i];
  if (dropped.count > dropped.names.size())
    text += " and " + std::to_string(dropped.count - dropped.names.size()) + " more";
  return text;
}

}  // namespace kelvo
