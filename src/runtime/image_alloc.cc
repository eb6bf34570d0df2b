#include "runtime/image_alloc.h"

#include <sys/mman.h>

#include <cstdint>

namespace kelvo {

namespace {

size_t Rounded(size_t n) { return (n + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

// A large image is mapped from the host directly: its room is only address
// space until it is written, so reserving room for 10000 areas costs a
// 3-area compile nothing (no clearing, no faults, no allocator's
// bookkeeping of the whole).
template <>
char* ImageAllocator<char>::allocate(size_t n) {
  if (n < kLargeImage) return std::allocator<char>::allocate(n);
  const size_t rounded = Rounded(n);
  // Mapped with a large page to spare, so that the image can start on a
  // large-page boundary; the spare ends are given back.
  void* map = ::mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) ::munmap(map, aligned - start);
  if (const size_t tail = kLargePage - (aligned - start); tail > 0)
    ::munmap(reinterpret_cast<char*>(aligned + rounded), tail);
  char* p = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint.  The first large page too: an image is large only once it
  // holds more than a few dozen records, and a large page costs such a run
  // less than the small pages it would touch one by one.
  ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

template <>
void ImageAllocator<char>::deallocate(char* p, size_t n) noexcept {
  if (n < kLargeImage) return std::allocator<char>::deallocate(p, n);
  ::munmap(p, Rounded(n));
}

}  // namespace kelvo
