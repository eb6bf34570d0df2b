// Memory for a file held whole in memory (the work file's image).
//
// Why it exists: bytes added by a resize are not cleared first, since they
// are written at once, and a large image is placed so that the host can
// back it with large pages: fewer page faults as a 10000-area work file
// fills (measured with `make bench`, see the README's Performance section).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kelvo {

template <class T>
struct ImageAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = ImageAllocator<U>;
  };
  ImageAllocator() = default;
  template <class U>
  ImageAllocator(const ImageAllocator<U>&) noexcept {}

  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <>
char* ImageAllocator<char>::allocate(size_t n);
template <>
void ImageAllocator<char>::deallocate(char* p, size_t n) noexcept;
using ImageBytes = std::vector<char, ImageAllocator<char>>;

// From this capacity on an image is aligned to, and offered for, large pages.
inline constexpr size_t kLargePage = 2u << 20;
inline constexpr size_t kLargeImage = 2 * kLargePage;

// Asks the host for the small pages of the first large page of `image` up
// to `end` in batches, ahead of the writes that would fault them in one by
// one.  `populated` is how far it asked before, for this image.
void PopulateImage(const ImageBytes& image, size_t end, size_t& populated);

}  // namespace kelvo
