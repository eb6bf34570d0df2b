// How far apart two texts are, for the tools' "did you mean" suggestions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace kelvo {

// The edit distance with transpositions (optimal string alignment): the
// fewest characters put in, left out, changed or swapped with the next
// that turn `a` into `b`.  Three rows of the table are kept, on the stack
// for the short words the tools compare (keywords, keys), so that a search
// of a whole table of keywords allocates nothing.
inline int EditDistance(std::string_view a, std::string_view b) {
  constexpr size_t kOnStack = 32;
  const size_t width = b.size() + 1;
  int stack[3 * (kOnStack + 1)];
  std::vector<int> heap;
  int* cells = stack;
  if (b.size() > kOnStack) {
    heap.resize(3 * width);
    cells = heap.data();
  }
  // Row i of the table is row i % 3 of the cells.
  auto at = [cells, width](size_t i, size_t j) -> int& { return cells[(i % 3) * width + j]; };
  for (size_t j = 0; j <= b.size(); ++j) at(0, j) = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    at(i, 0) = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int d = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, at(i - 2, j - 2) + 1);
      at(i, j) = d;
    }
  }
  return at(a.size(), b.size());
}

// EditDistance(a, b) when it is at most `limit`, else limit + 1: the test
// of a "did you mean", which only asks whether a word is a slip or two away.
//
// Why it exists: kelvo-check asks it of every unknown keyword against every
// keyword, and the whole table cost it a tenth of its work per input (10 %
// of kelvo_check_fuzz's samples, 28.6M of 256M instructions over a fixed
// corpus under callgrind).  Only the cells within `limit` of the diagonal
// are reckoned (any other is more than `limit`), every value above the
// limit counts as limit + 1, and the search stops once two rows in a row
// are past it; a pair whose bytes differ too much is not reckoned at all
// (kelvo_check_fuzz spent 7 % of its samples here even so).  EditDistance
// is the test's oracle.
inline int EditDistanceWithin(std::string_view a, std::string_view b, int limit) {
  const size_t m = b.size();
  const size_t band = static_cast<size_t>(limit);
  const int past = limit + 1;
  if (limit < 0) return 0;
  if ((a.size() > m ? a.size() - m : m - a.size()) > band) return past;
  // Each byte value that one text holds and the other lacks takes an edit
  // of its own (a change can put one in and take another out), so a pair
  // that differs in more of them than `limit` is past it without the table:
  // most unknown words against most keywords.  Byte values share the 64
  // bits of a mask by their low six bits, which only makes the count less.
  const auto bytes_of = [](std::string_view text) {
    uint64_t mask = 0;
    for (const char c : text) mask |= uint64_t{1} << (static_cast<unsigned char>(c) & 63);
    return mask;
  };
  const uint64_t in_a = bytes_of(a);
  const uint64_t in_b = bytes_of(b);
  if (std::max(std::popcount(in_a & ~in_b), std::popcount(in_b & ~in_a)) > limit) return past;
  if (m > 64) return std::min(EditDistance(a, b), past);
  const size_t width = m + 2;  // a cell past the band on the right
  int cells[3 * 66];
  auto at = [&cells, width](size_t i, size_t j) -> int& { return cells[(i % 3) * width + j]; };
  for (size_t j = 0; j <= m; ++j) at(0, j) = std::min(static_cast<int>(j), past);
  at(0, m + 1) = past;
  int previous_best = 0;  // the least value of the row before
  for (size_t i = 1; i <= a.size(); ++i) {
    const size_t lo = i > band ? i - band : 1;
    const size_t hi = std::min(m, i + band);
    at(i, lo - 1) = lo == 1 ? std::min(static_cast<int>(i), past) : past;
    int best = at(i, lo - 1);
    for (size_t j = lo; j <= hi; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int d = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, at(i - 2, j - 2) + 1);
      d = std::min(d, past);
      at(i, j) = d;
      best = std::min(best, d);
    }
    at(i, hi + 1) = past;
    // Rows further on grow from this row, or by a swap from the one before.
    if (best >= past && previous_best >= limit) return past;
    previous_best = best;
  }
  return at(a.size(), m);
}

// The word of `known` nearest to `word`, when it is near enough to be the
// one that was meant (one edit in a short word, two in a word of six
// letters or more); empty when none is.  The first of equally near words
// wins.
inline std::string_view NearestWord(std::string_view word, std::span<const std::string_view> known) {
  std::string_view best;
  int best_distance = 0;
  for (const std::string_view k : known) {
    const int allowed = k.size() >= 6 ? 2 : 1;
    const int d = EditDistanceWithin(word, k, allowed);
    if (d > allowed || (!best.empty() && d >= best_distance)) continue;
    best = k;
    best_distance = d;
  }
  return best;
}

inline std::string_view NearestWord(std::string_view word, std::initializer_list<std::string_view> known) {
  return NearestWord(word, std::span<const std::string_view>(known.begin(), known.size()));
}

}  // namespace kelvo
