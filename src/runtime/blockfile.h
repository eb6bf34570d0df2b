// Block files: reads and writes of byte counts at byte positions, the way
// the compiler reaches its work file and its two outputs.
//
// No operation returns a failure.  A failing one latches its code in the
// run's I/O status (runtime.h), replacing any earlier code, and the run
// goes on; the run looks at the status only when the spinner turns and at
// its end.  No operation
// looks at the status first: they all work while an earlier failure is
// remembered.  An operation on a file that is not open latches 103 and does
// nothing (position and size then give 0).  Where the bytes live is the storage's business (runtime/
// storage.h): a plain host file, an image held whole in memory, or a stream
// of appends written in large pieces; the caching changes when the host is
// called, never what the run sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "runtime/storage.h"

namespace kelvo {

class BlockFile {
 public:
  explicit BlockFile(Runtime& rt);
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Names the file and makes it closed; never fails.
  void Assign(const std::string& name);
  const std::string& name() const { return name_; }
  bool is_open() const { return store_->is_open(); }
  // The host's handle of the open file, for what only the host can change
  // (its owner and rights); -1 when the host has none open.
  int handle() const { return store_->handle(); }
  // kNone: a plain host file; kWhole: an image in memory (ImageStorage),
  // for which `expected` is how large the file may grow; kStream: appends
  // gathered (StreamStorage).  Takes effect for a closed file at once,
  // otherwise at the next Assign.
  enum class Caching { kNone, kWhole, kStream };
  void SetCaching(Caching caching, size_t expected = 0);

  // Creates the file, or empties an existing one, open for reading and
  // writing at position 0.  Closes the file first if it is open.
  void Rewrite();
  // Creates a file that must not exist yet (for temporary names): 0, also
  // when the create failed and that is latched; -EEXIST when the name is
  // taken, -EACCES or -EPERM when the directory may not be written, with
  // nothing latched.
  int CreateNew();
  // Opens an existing file for reading and writing at position 0.
  void Reset();

  // Reads `n` bytes at the position; fewer (the end of the file) latches
  // 100 and leaves the rest of `buf` as it was.
  void BlockRead(void* buf, size_t n);
  // Writes `n` bytes at the position; fewer written latches 101.
  void BlockWrite(const void* buf, size_t n);
  // Copies the `n` bytes at `from` of this file to `to` at its position, as
  // a Seek, a BlockRead and to's BlockWrite would (bytes that cannot be read
  // go out as zeros).  From an image to a stream the bytes are lent, not
  // copied.
  void CopyTo(BlockFile& to, int64_t from, size_t n);
  void Seek(int64_t pos);
  int64_t FilePos();
  int64_t FileSize();
  // Puts every byte written so far on the disk, so that it survives a power
  // cut (for an image in memory: nothing to do).  A failure is a failed
  // write.
  void Sync();
  // Hands every byte written so far to the host without putting it on the
  // disk, so that what the host does to the file next (its mode given
  // again) is not undone by a later write of the bytes held back.
  void Flush();
  void Close();
  // Deletes the named file; it must be closed.  An image that never
  // reached the host goes with it, and the host is not asked.
  void Erase();
  // Puts an image that has not reached the host yet into the file (created
  // anew, or emptied), so that the file holds what the run wrote to it.
  // Nothing to do for a file without such an image.
  void WriteBack();
  // The image that holds the whole open file, shared: it keeps its bytes
  // after the file changes or goes.  nullptr when the file is not open or
  // not held whole in memory.
  SharedImage Image();

 private:
  // True when the file is open; otherwise latches 103 for `op`.  The test
  // is in line: every Seek, size and transfer of a record asks it (about
  // nine times an area), and the call cost more than the test: 2.6M of the
  // 74.1M instructions of a 10000-area compile went to it out of line, 71.6M
  // in all with it in line (callgrind).
  bool CheckOpen(FileOp op) { return is_open() || NotOpen(op); }
  bool NotOpen(FileOp op);
  std::unique_ptr<Storage> MakeStorage() const;

  Runtime& rt_;
  std::string name_;
  int64_t pos_ = 0;
  Caching caching_ = Caching::kNone;
  size_t expected_ = 0;
  std::unique_ptr<Storage> store_;
};

}  // namespace kelvo
