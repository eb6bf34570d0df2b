#include "compiler/state.h"

namespace kelvo {

size_t AreaKeyHash::operator()(const AreaKey& k) const noexcept {
  // FNV-1a over the ten bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : k) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

CompileState::CompileState(Runtime& runtime, ParseEvents* hook)
    : rt(runtime), events(hook != nullptr ? hook : &quiet_), Import(runtime), datfile(runtime),
      ndxfile(runtime), areafile(runtime) {
  // The work file is held whole in memory and the outputs are written in
  // large pieces: the parser and the writer then cost a handful of host
  // calls, not several for every area.
  datfile.SetCaching(BlockFile::Caching::kWhole, size_t{kMaxAreas} * kRecordSize);
  ndxfile.SetCaching(BlockFile::Caching::kStream);
  areafile.SetCaching(BlockFile::Caching::kStream);
  entries.reserve(kMaxAreas);
  by_key.reserve(kMaxAreas);
}

}  // namespace kelvo
