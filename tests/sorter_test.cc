// The key alignment and the index sort, against a plain recursive form of
// the same partition steps.
#include <gtest/gtest.h>

#include <pthread.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compiler/area_key.h"
#include "compiler/sorter.h"
#include "compiler/state.h"
#include "routines/routines.h"
#include "runtime/host.h"

namespace kelvo {
namespace {

// The padded key by the string helpers, as the board's writer pads it: the
// plain form that PaddedKey must agree with.
ShortString PadKey(const ShortString& text) {
  ShortString key(text);
  if (!key.Empty() && key.At(1) >= '0' && key.At(1) <= '9') Pleft(key, kKeySize, ' ');
  else Pright(key, kKeySize, ' ');
  return key;
}

TEST(PadKey, AlignsDigitFirstTextsRightAndOthersLeft) {
  struct Case {
    std::string text;
    std::string padded;
  };
  const Case cases[] = {
      {"", "          "},           {"7", "         7"},          {"007", "       007"}, {"9Z", "        9Z"},
      {"123456789", " 123456789"},  {"1234567890", "1234567890"}, {"1 2", "       1 2"}, {"A", "A         "},
      {"#CHAT", "#CHAT     "},      {"A  B", "A  B      "},       {" 7", " 7        "},  // a blank is no digit
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
  };
  for (const auto& c : cases) {
    const ShortString padded = PadKey(ShortString(c.text));
    EXPECT_EQ(padded.Str(), c.padded) << "text '" << c.text << "'";
  }
}

// The writer pads and trims keys with char steps of its own, as it does it
// once for every area; they must give what the string helpers give.
TEST(PaddedAndTrimmedKeys, GiveWhatTheStringHelpersGive) {
  std::mt19937 gen(7);
  const char bytes[] = {' ', ' ', '0', '7', 'A', 'z', '#', '\0', '\xE9'};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof bytes) - 1);
  for (int round = 0; round < 20000; ++round) {
    char key[kKeySize];
    for (char& c : key) c = bytes[pick(gen)];
    const std::string label(key, kKeySize);

    const ShortString padded = PadKey(Asc2Str(key, kKeySize));
    ASSERT_EQ(padded.Length(), kKeySize) << label;
    const AreaKey fast_padded = PaddedKey(key);
    ASSERT_EQ(std::string(fast_padded.data(), kKeySize), padded.Str()) << label;

    ShortString trimmed = Asc2Str(key, kKeySize);
    TrimAll(trimmed);
    const AreaKey fast_trimmed = TrimmedKey(key);
    ASSERT_EQ(std::string(fast_trimmed.data(), kKeySize),
              trimmed.Str() + std::string(kKeySize - trimmed.Length(), '\0'))
        << label;
  }
}

using Slots = std::vector<_andx*>;  // slot 0 unused, as in the index

int Compare(const _andx* a, const char* pivot) { return std::memcmp(a->name, pivot, kKeySize); }

struct Trace {
  int met = 0;    // times the cursors ended on the same slot
  int depth = 0;  // current recursion depth
  int max_depth = 0;
};

// The partition-exchange sort as a recursion, step for step.  The cursors
// that end on one slot leave two parts that share it.
void ReferenceSort(Slots& s, int lo, int hi, Trace& t) {
  t.max_depth = std::max(t.max_depth, ++t.depth);
  int i = lo;
  int j = hi;
  char pivot[kKeySize];
  std::memcpy(pivot, s[(lo + hi) / 2]->name, kKeySize);
  for (;;) {
    while (Compare(s[i], pivot) < 0) ++i;
    while (std::memcmp(pivot, s[j]->name, kKeySize) < 0) --j;
    if (i <= j) {
      std::swap(s[i], s[j]);
      ++i;
      --j;
    }
    if (j <= i) break;
  }
  if (i == j) ++t.met;
  if (lo < j) ReferenceSort(s, lo, j, t);
  if (i < hi) ReferenceSort(s, i, hi, t);
  --t.depth;
}

// Runs `fn` on a thread whose stack is `bytes` long: far too small for a
// recursion thousands of levels deep.
void OnSmallStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The input position an entry carries in its offset (read by value: the
// field of a packed entry may sit at any address).
int Input(const _andx* e) { return int{e->offset}; }

class QuickSortNdxTest : public ::testing::Test {
 protected:
  QuickSortNdxTest() : rt_(files_, console_, report_, false), st_(std::make_unique<CompileState>(rt_)) {}

  // Entries with the given 10-byte keys (shorter texts are blank-filled),
  // in this order in slots 1..n.
  void Load(const std::vector<std::string>& keys) {
    entries_.assign(keys.size(), _andx{});
    st_->Ndx.resize(keys.size() + 1);
    for (size_t k = 0; k < keys.size(); ++k) {
      std::memset(entries_[k].name, ' ', kKeySize);
      std::memcpy(entries_[k].name, keys[k].data(), std::min<size_t>(keys[k].size(), kKeySize));
      entries_[k].offset = static_cast<int32_t>(k);  // the input position, to tell equal keys apart
      st_->Ndx[k + 1] = &entries_[k];
    }
    st_->hiNdx = static_cast<uint16_t>(keys.size());
  }

  Slots Current() const { return Slots(st_->Ndx.begin(), st_->Ndx.begin() + st_->hiNdx + 1); }

  // Sorts with both forms and checks that they give the same order of
  // entries; returns what the recursive form went through.  With
  // `stack_bytes`, the sort under test runs on a stack that small.
  Trace SortBoth(const std::string& label, size_t stack_bytes = 0) {
    Slots expected = Current();
    Trace trace;
    if (st_->hiNdx > 0) ReferenceSort(expected, 1, st_->hiNdx, trace);
    if (st_->hiNdx > 0) {
      auto sort = [this] { QuickSortNdx(*st_, 1, st_->hiNdx); };
      if (stack_bytes > 0) OnSmallStack(stack_bytes, sort);
      else sort();
    }
    const Slots got = Current();
    for (size_t k = 1; k < got.size(); ++k) {
      if (got[k] != expected[k]) {
        ADD_FAILURE() << label << ": slot " << k << " holds input " << Input(got[k]) << ", the steps give input "
                      << Input(expected[k]);
        break;
      }
    }
    for (size_t k = 2; k < got.size(); ++k)
      EXPECT_LE(std::memcmp(got[k - 1]->name, got[k]->name, kKeySize), 0) << label << ": not sorted at slot " << k;
    return trace;
  }

  // The input positions in sorted order.
  std::vector<int> Order() const {
    std::vector<int> order;
    for (int k = 1; k <= st_->hiNdx; ++k) order.push_back(Input(st_->Ndx[k]));
    return order;
  }

  NativeFiles files_;
  StringSink console_, report_;
  Runtime rt_;
  std::unique_ptr<CompileState> st_;
  std::vector<_andx> entries_;
};

TEST_F(QuickSortNdxTest, WorkedExampleOrder) {
  Load({"GENERAL", "         7", "#CHAT", "        10", "A", "       007", "        9Z", "1234567890", "B2", "_SYSOP",
        "       100"});
  SortBoth("worked example");
  EXPECT_EQ(Order(), (std::vector<int>{1, 3, 6, 5, 10, 2, 7, 4, 8, 0, 9}));
}

TEST_F(QuickSortNdxTest, EqualKeysLandWhereTheStepsPutThem) {
  // Hand-worked: the pivot is slot 1's key, both cursors stop at once and
  // the two entries change places.
  Load({"ECHO", "ECHO"});
  SortBoth("two equal");
  EXPECT_EQ(Order(), (std::vector<int>{1, 0}));

  // Three equal keys: slots 1 and 3 change places and the cursors meet on
  // slot 2, which both parts then share: the lower part swaps slots 1 and
  // 2, then the upper part swaps slots 2 and 3.
  Load({"X", "X", "X"});
  SortBoth("three equal");
  EXPECT_EQ(Order(), (std::vector<int>{1, 0, 2}));
}

TEST_F(QuickSortNdxTest, SameOrderAsTheRecursiveStepsOnTablesWithEqualKeys) {
  // Few distinct keys among many entries, so that runs of equal keys meet
  // every branch of the partition; some tables end with cursors that meet
  // on one slot, which is where an off-by-one in the loop's end shows.
  std::mt19937 gen(20240611);
  int met = 0;
  bool unstable = false;
  for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 100, 257, 1000}) {
    for (int alphabet : {1, 2, 3, 5, 26}) {
      for (int round = 0; round < 4; ++round) {
        std::vector<std::string> keys;
        std::uniform_int_distribution<int> pick(0, alphabet - 1);
        for (int k = 0; k < n; ++k) keys.push_back(std::string(1, static_cast<char>('A' + pick(gen))));
        Load(keys);
        met += SortBoth("n=" + std::to_string(n) + " alphabet=" + std::to_string(alphabet)).met;
        if (HasFailure()) return;
        // Equal keys keep their input order only by chance.
        std::vector<int> stable(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) stable[static_cast<size_t>(k)] = k;
        std::stable_sort(stable.begin(), stable.end(),
                         [&](int a, int b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
        if (Order() != stable) unstable = true;
      }
    }
  }
  EXPECT_GT(met, 0) << "no table ended with the cursors on one slot";
  EXPECT_TRUE(unstable) << "no table moved equal keys out of their input order";
}

TEST_F(QuickSortNdxTest, KeysThatDifferLateOrInBytesAbove127) {
  // Keys compare as ten unsigned bytes: differences in the last two bytes,
  // at the seam of the first eight, and bytes on both sides of 127 count.
  std::mt19937 gen(20261216);
  const char bytes[] = {'\0', ' ', 'A', '\x7F', '\x80', '\xFF'};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof bytes) - 1);
  for (int round = 0; round < 20; ++round) {
    // Odd rounds repeat keys; even rounds have each key once, which is
    // where the radix sort alone decides.
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (int k = 0; k < 300; ++k) {
      std::string key(kKeySize, 'K');
      for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{9}}) key[at] = bytes[pick(gen)];
      if (round % 2 == 0 && !seen.insert(key).second) continue;
      keys.push_back(key);
    }
    Load(keys);
    SortBoth("round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST_F(QuickSortNdxTest, OrderedAndReversedInputs) {
  std::vector<std::string> rising, falling;
  for (int k = 0; k < 500; ++k) {
    char key[11];
    std::snprintf(key, sizeof key, "K%04d", k);
    rising.push_back(key);
  }
  falling.assign(rising.rbegin(), rising.rend());
  Load(rising);
  SortBoth("rising");
  Load(falling);
  SortBoth("falling");
}

TEST_F(QuickSortNdxTest, TenThousandKeysThatRiseThenFall) {
  // The middle pivot of such input splits off a part of two entries at a
  // time, so the recursive form goes about half the entries deep; the sort
  // keeps its pending ranges on its own stack and runs in 64 KiB of call
  // stack, where thousands of frames cannot fit.
  std::vector<std::string> keys;
  for (int k = 0; k < kMaxAreas / 2; ++k) keys.push_back("K" + std::to_string(10000 + 2 * k));
  for (int k = kMaxAreas / 2 - 1; k >= 0; --k) keys.push_back("K" + std::to_string(10000 + 2 * k + 1));
  Load(keys);
  const Trace trace = SortBoth("rise then fall", 64 * 1024);
  EXPECT_GT(trace.max_depth, kMaxAreas / 3);
  const std::vector<int> order = Order();
  ASSERT_EQ(order.size(), static_cast<size_t>(kMaxAreas));
  for (int k = 0; k < kMaxAreas; ++k) {
    const std::string want = "K" + std::to_string(10000 + k);
    ASSERT_EQ(std::string(st_->Ndx[k + 1]->name, want.size()), want) << "slot " << k + 1;
  }
}

}  // namespace
}  // namespace kelvo
