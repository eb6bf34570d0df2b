// Block files: reads and writes of byte counts at byte positions.
//
// Every operation goes to the host at once; a failure latches its code in
// the I/O status and the run goes on.  No operation looks at the status
// first: they all work while an earlier failure is remembered.  An
// operation on a file that is not open latches 103 and does nothing
// (position and size then give 0).
//
// Two kinds of caching cut the host calls to a handful per file; a failure
// of those calls latches its code as the single calls would, only later (at
// the open, a flush or the close):
// - kWhole holds the file whole in memory: Rewrite makes it there without
//   asking the host, and reads, writes, seeks and sizes work on that image.
//   The image stays after the close, so opening the same file again reads
//   nothing, and the image goes to the host in one piece only when the file
//   is let go without being erased: by WriteBack, a new name or the end of
//   the variable.  A file that is erased in the end never reaches the host
//   at all, and nothing of that name there is touched.  For the work file,
//   read and written at random, at most 11.2 MB, and deleted at the end of
//   every run that succeeds, so that two runs in one directory never meet
//   in it.
// - kStream gathers appended bytes and writes them in large pieces.  For the
//   outputs, which are only ever appended to.  Bytes copied to it from a
//   kWhole image are not copied at all until they are written: the piece
//   refers to the image, which keeps what it held for the stream even when
//   its own file changes in the meantime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "runtime/hostfiles.h"
#include "runtime/runtime.h"

namespace kelvo {

// Memory for an image: bytes added by a resize are not cleared first, since
// they are written at once, and a large image is placed so that the host
// can back it with large pages (fewer faults as it fills).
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

class BlockFile {
 public:
  explicit BlockFile(Runtime& rt) : rt_(rt) {}
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Names the file and makes it closed; never fails.
  void Assign(const std::string& name);
  const std::string& name() const { return name_; }
  bool is_open() const { return handle_ >= 0; }
  enum class Caching { kNone, kWhole, kStream };
  // Caching from the next create or open on.  For kWhole, `expected` is how
  // large the file may grow, so that the image is not copied again and again
  // as it grows (untouched room costs nothing).
  void SetCaching(Caching caching, size_t expected = 0) {
    caching_ = caching;
    expected_ = expected;
  }

  // Creates the file, or empties an existing one, open for reading and
  // writing at position 0.  Closes the file first if it is open.
  void Rewrite();
  // Creates a file that must not exist yet (for temporary names); false,
  // with nothing latched, when the name is taken.
  bool CreateNew();
  // Opens an existing file for reading and writing at position 0.
  void Reset();

  // Reads `n` bytes at the position; fewer (the end of the file) latches
  // 100 and leaves the rest of `buf` as it was.
  void BlockRead(void* buf, size_t n);
  // Writes `n` bytes at the position; fewer written latches 101.
  void BlockWrite(const void* buf, size_t n);
  // Reads `n` bytes at the position into `buf` and writes them to `to`, as
  // BlockRead and BlockWrite would; from a kWhole image the bytes go to
  // `to` straight from the image (to a kStream file by reference, see
  // above), and `buf` is left alone.
  void BlockCopy(BlockFile& to, void* buf, size_t n);
  void Seek(int64_t pos);
  int64_t FilePos();
  int64_t FileSize();
  void Close();
  // Deletes the named file; it must be closed.  A kWhole image that never
  // reached the host goes with it.
  void Erase();
  // Puts a kWhole image that has not reached the host yet into the file
  // (created anew, or emptied), so that the file holds what the run wrote
  // to it.  Nothing to do for a file without such an image.
  void WriteBack();

 private:
  using Image = std::shared_ptr<ImageBytes>;
  // A run of gathered bytes: in the stream's own buffer, or in the image
  // lent by the file they were copied from.
  struct Piece {
    bool lent;
    size_t offset;
    size_t n;
  };

  bool CheckOpen(FileOp op);
  // Writes what is cached and releases the handle, latching nothing new
  // for the close itself.
  void Release();
  void Opened(int handle);
  // Reads the whole file into the image.
  void Load();
  // The image, to be changed: a stream that was lent its bytes keeps them
  // as they were.
  ImageBytes& OwnImage();
  // An empty image in place of the old one.
  void DropImage();
  // Asks the host for the small pages of a large image up to `end` in
  // batches, ahead of the writes that would fault them in one by one.
  void Populate(size_t end);
  // kStream: appends `n` bytes of `from` at `offset` as BlockWrite would,
  // by reference when they are appended.
  void Borrow(const Image& from, size_t offset, size_t n);
  void AddPiece(bool lent, size_t offset, size_t n);
  // Writes a changed image, or the gathered appends, to the host.
  void Flush();
  // Writes `n` bytes, or the `count` pieces holding `n` bytes, at the
  // host's position; false when it latched.  The pieces are used up.
  bool HostWrite(const char* p, size_t n);
  bool HostWrite(iovec* pieces, int count, size_t n);
  bool whole() const { return caching_ == Caching::kWhole; }
  // The handle of a kWhole file that exists only as its image.
  static constexpr int kInMemory = 0x7FFFFFFF;

  Runtime& rt_;
  std::string name_;
  int handle_ = -1;
  int64_t pos_ = 0;
  Caching caching_ = Caching::kNone;
  size_t expected_ = 0;
  bool dirty_ = false;        // kWhole: the image holds bytes the host has not got
  Image image_ = std::make_shared<ImageBytes>();  // kWhole: the file
  bool kept_ = false;         // kWhole: image_ is what this run wrote before closing
  bool on_host_ = false;      // kWhole: the host has a file of this run's for it
  const char* populated_at_ = nullptr;  // kWhole: the image Populate last saw
  size_t populated_ = 0;                // kWhole: how far it asked for its pages
  int64_t host_size_ = 0;     // kStream: the file's size without the gathered bytes
  ImageBytes buffer_;         // kStream: appended bytes that were copied
  std::vector<Piece> pieces_;  // kStream: the bytes not yet written, in order
  size_t gathered_ = 0;        // kStream: how many bytes pieces_ holds
  std::shared_ptr<const ImageBytes> lender_;  // kStream: the image lent pieces are in
  std::vector<iovec> iov_;     // kStream: room for the pieces of a write
};

}  // namespace kelvo
