// Block files: reads and writes of byte counts at byte positions.
//
// Every operation goes to the host at once; a failure latches its code in
// the I/O status and the run goes on.  No operation looks at the status
// first: they all work while an earlier failure is remembered.  An
// operation on a file that is not open latches 103 and does nothing
// (position and size then give 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace kelvo {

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
  void Seek(int64_t pos);
  int64_t FilePos();
  int64_t FileSize();
  void Close();
  // Deletes the named file; it must be closed.
  void Erase();

 private:
  bool CheckOpen(FileOp op);

  Runtime& rt_;
  std::string name_;
  int handle_ = -1;
  int64_t pos_ = 0;
};

}  // namespace kelvo
