// Memory for a file held whole in memory: the work file's image, and the
// records of a pair kelvo-dump reads whole.
//
// Why it exists: bytes added by a resize are not cleared first, since they
// are written at once, and a large image is placed so that the host can
// back it with large pages, all of it: each small page a run first touches
// costs a fault of its own, and on a virtual machine another in the host
// (measured with paired runs: a 10000-area compile wrote its records into
// the image in 3.5 ms with the first 2 MB in small pages, in 1.1 ms with
// large pages throughout; at 1000 areas 1.5 ms against 0.12 ms).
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
// An image shared, not copied, with those that read it after its file goes.
using SharedImage = std::shared_ptr<const ImageBytes>;

// Any other element, in the memory of as many bytes: kelvo-dump's records
// of a pair read whole.  Why: kelvo-dump --diff reads two 11 MB data files
// of 10,000 records each into fresh memory, and a vector of the standard
// allocator first clears it all: 5,600 small-page faults, 15 ms of its 40
// (make bench, perf stat -e page-faults).
template <class T>
T* ImageAllocator<T>::allocate(size_t n) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "the bytes are aligned as new aligns them");
  return reinterpret_cast<T*>(ImageAllocator<char>().allocate(n * sizeof(T)));
}
template <class T>
void ImageAllocator<T>::deallocate(T* p, size_t n) noexcept {
  ImageAllocator<char>().deallocate(reinterpret_cast<char*>(p), n * sizeof(T));
}

// From this capacity on an image is aligned to, and offered for, large pages.
inline constexpr size_t kLargePage = 2u << 20;
inline constexpr size_t kLargeImage = 2 * kLargePage;

}  // namespace kelvo
