#include "runtime/image_alloc.h"

#include <sys/mman.h>

namespace kelvo {

template <>
char* ImageAllocator<char>::allocate(size_t n) {
  if (n < kLargeImage) return std::allocator<char>::allocate(n);
  const size_t rounded = (n + kLargePage - 1) / kLargePage * kLargePage;
  char* p = static_cast<char*>(::operator new(rounded, std::align_val_t{kLargePage}));
#ifdef MADV_HUGEPAGE
  // Only a hint, and not for the first large page: a small run uses a few
  // small pages there, where a large one would have to be cleared whole.
  // A larger run has those small pages put in place in batches instead
  // (PopulateImage).
  ::madvise(p + kLargePage, rounded - kLargePage, MADV_HUGEPAGE);
#endif
  return p;
}

template <>
void ImageAllocator<char>::deallocate(char* p, size_t n) noexcept {
  if (n < kLargeImage) return std::allocator<char>::deallocate(p, n);
  ::operator delete(p, std::align_val_t{kLargePage});
}

void PopulateImage(const ImageBytes& image, size_t end, size_t& populated) {
#ifdef MADV_POPULATE_WRITE
  // The first large page of a large image is in small pages; a fault for
  // each costs more than asking for 16 at a time.  Only a hint: an older
  // host refuses it and the pages come one by one.
  constexpr size_t kBatch = 64 << 10;
  if (image.capacity() < kLargeImage) return;
  while (populated < end && populated < kLargePage) {
    ::madvise(const_cast<char*>(image.data()) + populated, kBatch, MADV_POPULATE_WRITE);
    populated += kBatch;
  }
#else
  (void)image;
  (void)end;
  (void)populated;
#endif
}

}  // namespace kelvo
