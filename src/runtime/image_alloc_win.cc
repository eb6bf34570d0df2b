#include <windows.h>

#include "runtime/image_alloc.h"

namespace kelvo {

// A large image is taken from the host directly: its pages are committed
// but cost nothing until they are written, so reserving room for 10000
// areas costs a 3-area compile nothing.
template <>
char* ImageAllocator<char>::allocate(size_t n) {
  if (n < kLargeImage) return std::allocator<char>::allocate(n);
  void* p = VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char*>(p);
}

template <>
void ImageAllocator<char>::deallocate(char* p, size_t n) noexcept {
  if (n < kLargeImage) return std::allocator<char>::deallocate(p, n);
  VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace kelvo
