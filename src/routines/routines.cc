#include "routines/routines.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo {

void CaseConvert(ShortString& s, bool upper) {
  char* d = s.MutableData();
  int i = 0;
  if (upper) {
    // Eight characters at a time, then the rest one by one.
    for (; i + 8 <= s.Length(); i += 8) {
      uint64_t w;
      std::memcpy(&w, d + i, 8);
      w = UpCaseWord(w);
      std::memcpy(d + i, &w, 8);
    }
  }
  for (; i < s.Length(); ++i) {
    if (upper) d[i] = UpCase(d[i]);
    else if (d[i] >= 'A' && d[i] <= 'Z') d[i] = static_cast<char>(d[i] + 32);
  }
}

void Pright(ShortString& s, int width, char fill) {
  s = Copy(s, 1, width);
  while (s.Length() < width && s.Push(fill)) {
  }
}

void Pleft(ShortString& s, int width, char fill) {
  if (width <= s.Length()) return;
  const ShortString pad(std::string(static_cast<size_t>(width - s.Length()), fill));
  Insert(pad, s, 1);
}

ShortString Fword(ShortString& s, char delim) {
  // With no delimiter there is no word and `s` stays as it is.
  const void* at = std::memchr(s.Data(), delim, static_cast<size_t>(s.Length()));
  if (at == nullptr) return ShortString();
  const int n = static_cast<int>(static_cast<const char*>(at) - s.Data());
  ShortString word(std::string_view(s.Data(), static_cast<size_t>(n)));
  Delete(s, 1, n);
  return word;
}

void TrimLeading(ShortString& s) {
  const int n = LeadingBlanks(s.Data(), s.Length());
  if (n > 0) Delete(s, 1, n);
}

void TrimTrailing(ShortString& s) {
  int n = s.Length();
  while (n > 0 && s.At(n) == ' ') --n;
  s.SetLength(n);
}

void TrimCenter(ShortString& s) {
  // One pass gives what deleting the first blank of the first pair, again
  // and again, gives: each run of blanks becomes one blank.
  char* d = s.MutableData();
  int out = 0;
  for (int i = 0; i < s.Length(); ++i) {
    if (d[i] == ' ' && out > 0 && d[out - 1] == ' ') continue;
    d[out++] = d[i];
  }
  s.SetLength(out);
}

void TrimAll(ShortString& s) {
  TrimLeading(s);
  TrimTrailing(s);
  TrimCenter(s);
}

ShortString Asc2Str(const char* field, int n) {
  n = std::clamp(n, 0, ShortString::kLimit);
  const void* nul = std::memchr(field, 0, static_cast<size_t>(n));
  const int len = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - field) : n;
  return ShortString(std::string_view(field, static_cast<size_t>(len)));
}

const char* Spinner::Text(int n) {
  static const char* const kBars[4] = {"|\b", "/\b", "-\b", "\\\b"};
  return kBars[(n - 1) % 4];
}

void Spinner::Flicker(Runtime& rt) {
  ++counter_;
  // Animation belongs on a terminal; a log file gets none of it.  The break
  // and the I/O check run at every step either way.
  if (rt.terminal()) rt.Write(Text(counter_));
  else if (rt.io_status() == 0) rt.CheckBreak();  // where the write would have reached the console
  const bool wrap = counter_ == 9;
  rt.IoCheck(kAtSpinner);
  if (wrap) counter_ = 0;
}

}  // namespace kelvo
