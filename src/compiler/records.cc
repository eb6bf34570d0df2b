/*
 * Both lookups scan kAreaFields in order and return pointers into that constant table, so callers
 * own nothing.
 */
#include "compiler/records.h"

namespace kelvo {

const FieldInfo* FieldAt(int offset) {
  for (const FieldInfo& f : kAreaFields) {
    if (f.offset == offset) return &f;
  }
  return nullptr;
}

const FieldInfo* FieldNamed(std::string_view name) {
  for (const FieldInfo& f : kAreaFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace kelvo
