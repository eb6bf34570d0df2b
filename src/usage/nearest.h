// How far apart two texts are, and the nearest of a few candidates to a
// word: the programs' "did you mean" suggestions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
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

// Whether `word` is near enough to `candidate` to be the one that was
// meant, and how near.  The one rule of every "did you mean" (options,
// keywords, privilege names, finding codes, area names):
//
//   - a slip or two of the keyboard: at most one edit (a character put
//     in, left out, changed, or swapped with the next), two for a
//     candidate of 8 characters or more, where two slips still leave most
//     of it standing;
//   - or a part of it: a word of 3 characters or more that the candidate
//     begins with, or that begins with the candidate (a name typed in part,
//     a key cut short), counts as one slip whatever the rest.
//
// A part is a good guess to suggest, but no slip to put right unasked.
// An empty word and an empty candidate are near nothing.  Case counts:
// callers compare names the board upper-cases upper-cased.
struct Nearness {
  int distance;    // the slips the rule counts, a part counted as one
  int edits;       // the edits themselves: among equally near, fewer first
  bool part_only;  // near only as a part: more edits away than the slips allowed
  bool operator==(const Nearness&) const = default;
};

inline std::optional<Nearness> Near(std::string_view word, std::string_view candidate) {
  if (word.empty() || candidate.empty()) return std::nullopt;
  const int allowed = candidate.size() >= 8 ? 2 : 1;
  const size_t shorter = std::min(word.size(), candidate.size());
  if (shorter >= 3 && word.substr(0, shorter) == candidate.substr(0, shorter)) {
    // The rest of the longer is put in or left out: no fewer edits will do.
    const int edits = static_cast<int>(std::max(word.size(), candidate.size()) - shorter);
    return Nearness{std::min(edits, 1), edits, edits > allowed};
  }
  const int edits = EditDistanceWithin(word, candidate, allowed);
  if (edits > allowed) return std::nullopt;
  return Nearness{edits, edits, false};
}

// The candidates nearest a word, as they are weighed one by one: at most
// `most` of them, nearest first (fewer slips, then fewer edits), equally
// near ones in the order weighed.  Each weighing is one Near and, for a
// near candidate, a place found among the few kept, so that a search of
// the whole area table stays one pass.
class NearestRanking {
 public:
  explicit NearestRanking(size_t most) : most_(most) {}

  // Weighs the candidate `candidate`, known to the caller as `index`,
  // against `word` (a caller may weigh each candidate against a word of
  // its own).
  void Weigh(std::string_view word, std::string_view candidate, size_t index) {
    const std::optional<Nearness> near = Near(word, candidate);
    if (!near) return;
    if (!best_ || Before(*near, *best_)) {
      best_ = near;
      tied_ = false;
    } else if (*near == *best_) {
      tied_ = true;
    }
    auto at = ranked_.begin();
    while (at != ranked_.end() && !Before(*near, at->near)) ++at;
    if (static_cast<size_t>(at - ranked_.begin()) >= most_) return;
    ranked_.insert(at, Ranked{*near, index});
    if (ranked_.size() > most_) ranked_.pop_back();
  }

  // The indices of the nearest candidates, nearest first.
  std::vector<size_t> indices() const {
    std::vector<size_t> found;
    for (const Ranked& r : ranked_) found.push_back(r.index);
    return found;
  }
  // How near the nearest is; nothing when none is near.
  std::optional<Nearness> best() const { return best_; }
  // Whether another candidate is as near as the nearest: no one of them is
  // the one that was meant.
  bool tied() const { return tied_; }

 private:
  struct Ranked {
    Nearness near;
    size_t index;
  };
  static bool Before(const Nearness& a, const Nearness& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.edits < b.edits;
  }

  size_t most_;
  std::vector<Ranked> ranked_;
  std::optional<Nearness> best_;
  bool tied_ = false;
};

// The positions in `candidates` of those nearest `word`, at most `most`,
// nearest first, as NearestRanking ranks them.
inline std::vector<size_t> NearestOf(std::string_view word, std::span<const std::string_view> candidates, size_t most) {
  NearestRanking ranking(most);
  for (size_t i = 0; i < candidates.size(); ++i) ranking.Weigh(word, candidates[i], i);
  return ranking.indices();
}

// The candidate nearest `word`; empty when none is near.
inline std::string_view Nearest(std::string_view word, std::span<const std::string_view> candidates) {
  const std::vector<size_t> found = NearestOf(word, candidates, 1);
  return found.empty() ? std::string_view() : candidates[found[0]];
}

}  // namespace kelvo
