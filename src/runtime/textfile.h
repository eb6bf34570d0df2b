// Text files, read line by line, with the board's line rules.
//
// A CR, an LF or a CR LF pair ends a line, so files saved on this host (LF),
// on the board's (CR LF) and with lone CRs all read line by line.  A Ctrl-Z
// ends the file and is never consumed, so nothing after it is ever read.
// At most 255 bytes of a line are kept; the rest of a longer line is read
// and dropped.  The file is read from the host in large pieces and lines
// are cut from that buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/runtime.h"
#include "runtime/shortstr.h"

namespace kelvo {

inline constexpr char kCtrlZ = 26;

// How a line read by ReadLine ended, for tools that explain what the reader did.
struct LineInfo {
  enum class End { kCr, kCrLf, kLf, kCtrlZ, kEndOfData };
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

  // Bytes behind the end of a line ReadLine gives that may be read, all of
  // them set: a short move of any tail of the line (a keyword's value) and
  // the keyword matcher's look at a line's head stay inside them.
  static constexpr size_t kSlack = kShortMove;

  // Reads the next line, unless the text is at its end (what Eof says, and
  // then nothing is read and the answer is false).  `line` is then the
  // line, at most 255 bytes, valid until the next read, with kSlack bytes
  // behind it.  Most lines are read where they lie in the read buffer; one
  // that a refill, a Ctrl-Z or the end of the data cuts, or one longer than
  // 255 bytes, is copied first.
  bool ReadLine(std::string_view& line, LineInfo* info = nullptr) {
    if (ReadInPlace(line, info)) return true;  // such a line is never at the end
    if (Eof()) return false;
    line = ReadCopied(info);
    return true;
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
  // Reads the next line when it lies in the read buffer whole, before any
  // Ctrl-Z, with its line end and the byte after it, as most lines do.
  // Otherwise nothing is read and the answer is false.
  bool ReadInPlace(std::string_view& line, LineInfo* info) {
    const size_t stop = std::min(end_, ctrl_z_);
    if (stop <= pos_ + 1 || handle_ < 0 || rt_.io_status() != 0) return false;
    const char* start = buf_.get() + pos_;
    // Up to 255 bytes and the line end, with the byte after it in view.
    const size_t look = std::min(stop - pos_ - 1, size_t{ShortString::kLimit} + 1);
    const size_t take = FindLineEnd(start, look);
    if (take == look) return false;
    line = std::string_view(start, take);
    LineInfo::End end = LineInfo::End::kLf;
    size_t skip = 1;
    if (start[take] == '\r') {
      const bool lf = start[take + 1] == '\n';
      end = lf ? LineInfo::End::kCrLf : LineInfo::End::kCr;
      skip += lf ? 1 : 0;
    }
    if (info != nullptr) *info = LineInfo{end, 0, Position()};
    pos_ += take + skip;
    return true;
  }
  // Reads the next line into `copy_`, a refill at a time.  Only after Eof
  // answered false.
  std::string_view ReadCopied(LineInfo* info);
  bool EofSlow();
  // Refills an empty buffer; false at the end of the data or on a failure.
  bool Fill();
  // The next byte without consuming it, or -1 at the end of the data.
  int Peek();
  // Where the first CR or LF of the `n` bytes at `p` is, or n.  Reads up to
  // 16 bytes past them: a line read in place ends before the last byte read,
  // so they lie in the slack behind the buffer.
  static_assert(kSlack >= 16);
  static size_t FindLineEnd(const char* p, size_t n) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t i = 0; i < n; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(ends));
      if (found != 0) return std::min(n, i + static_cast<size_t>(std::countr_zero(found)));
    }
    return n;
#else
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\r' || p[i] == '\n') return i;
    }
    return n;
#endif
  }

  Runtime& rt_;
  std::string name_;
  int handle_ = -1;
  // What a read fills, then kSlack bytes set to zero.  It starts small and
  // takes `most_` once a read fills it: a small control file never touches
  // more than a few kilobytes.
  std::unique_ptr<char[]> buf_;
  char copy_[ShortString::kLimit + kSlack] = {};  // a copied line, its slack set
  size_t fill_size_;                              // how much a read asks for
  size_t most_;                                   // how much a read may ever ask for
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t ctrl_z_ = 0;     // where the buffer's first Ctrl-Z is, or end_
  int64_t consumed_ = 0;  // bytes of the file before buf_[0]
};

}  // namespace kelvo
