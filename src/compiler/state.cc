#include "compiler/state.h"

#include <cstring>

#include "runtime/grow.h"

namespace kelvo {

AreaTable::AreaTable() : places_(size_t{1} << kFirstBits), keys_(1) {}

size_t AreaTable::Home(const AreaKey& key) const { return static_cast<size_t>(KeyHash(key) >> (64 - bits_)); }

void AreaTable::Grow() {
  ++bits_;
  places_.assign(size_t{1} << bits_, 0);
  const size_t mask = places_.size() - 1;
  for (size_t slot = 1; slot < keys_.size(); ++slot) {
    size_t at = Home(keys_[slot]);
    while (places_[at] != 0) at = (at + 1) & mask;
    places_[at] = static_cast<uint16_t>(slot);
  }
}

uint16_t AreaTable::Find(const AreaKey& key) const {
  const size_t mask = places_.size() - 1;
  for (size_t at = Home(key);; at = (at + 1) & mask) {
    const uint16_t slot = places_[at];
    if (slot == 0 || SameKey(keys_[slot], key)) return slot;
  }
}

void AreaTable::Add(const AreaKey& key, uint16_t slot) {
  // Past the first few, room for every key at once, as address space only
  // (a doubling vector took 60 more page faults at 10000 areas).
  ReserveInTwoSteps(keys_, size_t{slot} + 1, kFirstKeys, size_t{kMaxAreas} + 1);
  if (keys_.size() <= slot) keys_.resize(size_t{slot} + 1);
  keys_[slot] = key;
  // At most 61% full, as the full-sized table of 16384 places is.
  if ((keys_.size() - 1) * 8 >= places_.size() * 5) Grow();
  const size_t mask = places_.size() - 1;
  size_t at = Home(key);
  while (places_[at] != 0) at = (at + 1) & mask;
  places_[at] = slot;
}

CompileState::CompileState(Runtime& runtime, ParseEvents* hook)
    : rt(runtime),
      events(hook != nullptr ? hook : &quiet_),
      Import(runtime),
      datfile(runtime),
      ndxfile(runtime),
      areafile(runtime) {
  // The work file is held whole in memory and the outputs are written in
  // large pieces: the parser and the writer then cost a handful of host
  // calls, not several for every area.
  datfile.SetCaching(BlockFile::Caching::kWhole, size_t{kMaxAreas} * kRecordSize);
  ndxfile.SetCaching(BlockFile::Caching::kStream);
  areafile.SetCaching(BlockFile::Caching::kStream);
}

void CompileState::TellFailure(const std::string& why) {
  if (failure.empty()) failure = why;
  rt.Notice("kelvo: " + why);
}

}  // namespace kelvo
