// Text files, read line by line, with the board's line rules.
//
// Only a CR ends a line (a CR LF pair counts as one end); a lone LF is an
// ordinary byte of the line.  A Ctrl-Z ends the file and is never consumed,
// so nothing after it is ever read.  At most 255 bytes of a line are kept;
// the rest of a longer line is read and dropped.  The file is read from the
// host in large pieces and lines are cut from that buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/shortstr.h"

namespace kelvo {

inline constexpr char kCtrlZ = 26;

// How a line read by ReadLn ended, for tools that explain what the reader did.
struct LineInfo {
  enum class End { kCr, kCrLf, kCtrlZ, kEndOfData };
  End end = End::kEndOfData;
  // Bytes of the line past the 255 kept, read and dropped.
  int64_t dropped = 0;
  // Offset in the file of the line's first byte.
  int64_t offset = 0;
};

class TextFile {
 public:
  explicit TextFile(Runtime& rt, size_t buffer_size = 64 * 1024);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Names the file and makes it closed; never fails.
  void Assign(const std::string& name);
  const std::string& name() const { return name_; }
  bool is_open() const { return handle_ >= 0; }

  // Opens for reading, closing first if open.  Works whatever the I/O
  // status; a failure latches the host's code and leaves the file closed.
  void Reset();
  // Reads the next line into `line`.  Inert (empty line) while the I/O
  // status is set; 104 when the file is not open.
  void ReadLn(ShortString& line, LineInfo* info = nullptr) {
    // Most lines lie in the buffer whole, before any Ctrl-Z, with their CR
    // and the byte after it: one search and one copy give what the rules
    // give.  Anything else goes the long way.
    const size_t stop = std::min(end_, ctrl_z_);
    if (stop > pos_ + 1 && handle_ >= 0 && rt_.io_status() == 0) {
      const char* start = buf_.data() + pos_;
      // Up to 255 bytes and the CR, with the byte after it in view.
      const size_t look = std::min(stop - pos_ - 1, size_t{ShortString::kLimit} + 1);
      if (const void* cr = std::memchr(start, '\r', look)) {
        const size_t take = static_cast<size_t>(static_cast<const char*>(cr) - start);
        // Most lines are short: a copy of a fixed 64 bytes (with what follows
        // the line, harmlessly) takes no branches on the length.
        if (take <= 64 && end_ - pos_ >= 64) std::memcpy(line.MutableData(), start, 64);
        else std::memcpy(line.MutableData(), start, take);
        line.SetLength(static_cast<int>(take));
        const bool lf = start[take + 1] == '\n';
        if (info != nullptr) *info = LineInfo{lf ? LineInfo::End::kCrLf : LineInfo::End::kCr, 0, Position()};
        pos_ += take + 1 + (lf ? 1 : 0);
        return;
      }
    }
    ReadLnSlow(line, info);
  }
  // True at the end of the data or before a Ctrl-Z; true at once while the
  // I/O status is set; 104 when not open.  Consumes nothing.
  bool Eof() {
    if (pos_ < end_ && handle_ >= 0 && rt_.io_status() == 0) return buf_[pos_] == kCtrlZ;
    return EofSlow();
  }
  // Releases an open file; closing a file that is not open latches 103.
  void Close();
  // Offset of the next byte that would be read.
  int64_t Position() const { return consumed_ + static_cast<int64_t>(pos_); }

 private:
  bool EofSlow();
  void ReadLnSlow(ShortString& line, LineInfo* info);
  // Refills an empty buffer; false at the end of the data or on a failure.
  bool Fill();
  // The next byte without consuming it, or -1 at the end of the data.
  int Peek();

  Runtime& rt_;
  std::string name_;
  int handle_ = -1;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t ctrl_z_ = 0;     // where the buffer's first Ctrl-Z is, or end_
  int64_t consumed_ = 0;  // bytes of the file before buf_[0]
};

}  // namespace kelvo
