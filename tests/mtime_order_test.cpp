/*
 * Checks that OlderFirst, used as a comparator for std::sort, puts files in order of modification
 * time and settles equal times by name. Sorted runs the sort and returns only the names, which the
 * test compares with one expected order.
 */
#include "engine/mtime_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Nanoseconds count forward even before the epoch, so At(-300000000, 1) is later than
// At(-300000000, 0).
constexpr ModifiedTime At(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1000000000 + nanoseconds;
}

struct Timed {
  std::string Name;
  ModifiedTime Time;
};

std::vector<std::string> Sorted(std::vector<Timed> files) {
  std::sort(files.begin(), files.end(), [](const Timed& a, const Timed& b) {
    return OlderFirst(a.Time, a.Name, b.Time, b.Name);
  });
  std::vector<std::string> names;
  for (const Timed& file : files) names.push_back(file.Name);
  return names;
}

}  // namespace

// Oldest first to the nanosecond, before the epoch too; equal times in
// byte order of the names, whatever order they were listed in.
TEST(MtimeOrder, OldestFirstThenByName) {
  // Four files share one time. Their first bytes 0x42, 0x61, 0x62 and 0xC3 must compare as
  // unsigned, or the last would come first.
  const std::vector<Timed> files = {
      {"b.jpg", At(1700000000, 5)},          {"a.jpg", At(1700000000, 5)},
      {"B.jpg", At(1700000000, 5)},          {"late.jpg", At(1700000001, 0)},
      {"ns.jpg", At(1700000000, 999999999)}, {"early.jpg", At(1700000000, 4)},
      {"1960.jpg", At(-300000000, 0)},       {"1960b.jpg", At(-300000000, 1)},
      {"\xc3\xa9.jpg", At(1700000000, 5)},
  };
  const std::vector<std::string> order = {
      "1960.jpg", "1960b.jpg",    "early.jpg", "B.jpg",   "a.jpg",
      "b.jpg",    "\xc3\xa9.jpg", "ns.jpg",    "late.jpg"};
  EXPECT_EQ(Sorted(files), order);
  std::vector<Timed> reversed(files.rbegin(), files.rend());
  EXPECT_EQ(Sorted(reversed), order);
}
