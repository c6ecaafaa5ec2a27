/*
 * Checks an ordering of file names in which runs of digits compare by their value. NaturalLess
 * serves as the predicate for std::sort, and NaturalCompare is read by its sign. The tests go from
 * whole sorted lists, through single pairs compared both ways, to every pair of a large generated
 * set, where the rules of a total order are checked.
 */
#include "engine/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The list is taken by value, so the caller's input stays as written and can be printed on
// failure. std::sort is not stable; the result is determined only because different names never
// compare equal.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return NaturalLess(a, b); });
  return names;
}

}  // namespace

TEST(NaturalOrder, TheDesignsTable) {
  // In the row with v1.9.1.tar, the names agree up to "v1.9.", then the digit 1 ranks below the
  // letter t, so the longer version number comes first.
  const struct {
    std::vector<std::string> input;
    std::vector<std::string> order;
  } cases[] = {
      {{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"},
       {"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"}},
      {{"IMG_1.jpg", "IMG_01.jpg", "IMG_001.jpg"},
       {"IMG_001.jpg", "IMG_01.jpg", "IMG_1.jpg"}},
      {{"file (1).pdf", "file.pdf", "file (10).pdf", "file (2).pdf"},
       {"file.pdf", "file (1).pdf", "file (2).pdf", "file (10).pdf"}},
      {{"2024-1-10.jpg", "2024-01-10.jpg", "2024-1-5.jpg", "2024-10-1.jpg"},
       {"2024-1-5.jpg", "2024-01-10.jpg", "2024-1-10.jpg", "2024-10-1.jpg"}},
      {{"v1.10.tar", "v1.9.tar", "v1.9.1.tar"},
       {"v1.9.1.tar", "v1.9.tar", "v1.10.tar"}},
      {{"f100000000000000000000.txt", "f99999999999999999999.txt"},
       {"f99999999999999999999.txt", "f100000000000000000000.txt"}},
      {{"b1.txt", "B2.txt", "a10.txt"}, {"B2.txt", "a10.txt", "b1.txt"}},
      {{"IMG_1.JPG.xmp", "IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp",
        "IMG_1-edit.jpg", "IMG_10.CR2"},
       {"IMG_1.CR2", "IMG_1.JPG", "IMG_1.JPG.xmp", "IMG_1.xmp",
        "IMG_1-edit.jpg", "IMG_10.CR2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sorted(c.input), c.order) << testing::PrintToString(c.input);
  }
}

// The cases that decide a rank: the end, the dot, the bytes below and
// above the digits (bytes above 127 too), zero, and numbers past 64 bits.
TEST(NaturalOrder, TheRanksOfTheElements) {
  // Leading zeros decide only when nothing later does: "a010" is below "a10", yet "a10" is below
  // "a010x". For the value zero the direction turns round, and "a0" is below "a00".
  const struct {
    std::string lower;
    std::string higher;
  } cases[] = {
      {"a", "a."},
      {"a.", "a-"},
      {"a-", "a/"},
      {"a/", "a0"},
      {"a!", "a1"},
      {"a9", "a:"},
      {"a99", "aA"},
      {"aZ", "a_"},
      {"a_", "aa"},
      {"az", "a\x80"},
      {"a\x7f", "a\xff"},
      {"a1", "a\xc3\xa9"},
      {"a0", "a1"},
      {"a000", "a1"},
      {"a0", "a00"},
      {"a", "a0"},
      {"a9", "a10"},
      {"a09", "a10"},
      {"a010", "a10"},
      {"a10", "a010x"},
      {"a1b2", "a1b10"},
      {"a1.b", "a1b"},
      {"", "."},
      {"", "0"},
      {"18446744073709551615", "18446744073709551616"},
      {"99999999999999999999999999", "100000000000000000000000000"},
      {"0000000000000000000000000001", "2"},
  };
  for (const auto& c : cases) {
    EXPECT_LT(NaturalCompare(c.lower, c.higher), 0)
        << c.lower << " < " << c.higher;
    EXPECT_GT(NaturalCompare(c.higher, c.lower), 0)
        << c.higher << " > " << c.lower;
  }
}

// Antisymmetric, zero only for the same bytes, and transitive, over every
// name of up to three pieces drawn from the tricky ones.
TEST(NaturalOrder, IsATotalOrder) {
  const std::string pieces[] = {"0", "00", "1",    "01",
                                "9", "10", "a",    ".",
                                "-", " ",  "\xff", "18446744073709551616"};
  std::vector<std::string> names;
  // Twelve pieces give 12 + 144 + 1728 = 1884 strings, some of them equal: "0" + "0" is also the
  // piece "00".
  for (const std::string& first : pieces) {
    names.push_back(first);
    for (const std::string& second : pieces) {
      names.push_back(first + second);
      for (const std::string& third : pieces) {
        names.push_back(first + second + third);
      }
    }
  }
  // Plain byte order brings equal strings together for std::unique. A duplicate left in would fail
  // the strict comparison of sorted names below.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const int ab = NaturalCompare(a, b);
      // The two results must be exact negatives, which is stricter than having opposite signs.
      ASSERT_EQ(ab, -NaturalCompare(b, a)) << a << " " << b;
      ASSERT_EQ(ab == 0, a == b) << a << " " << b;
    }
  }
  const std::vector<std::string> sorted = Sorted(names);
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    // Each name is compared with all later ones, because neighbours in order would not prove
    // transitivity.
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      ASSERT_LT(NaturalCompare(sorted[i], sorted[j]), 0)
          << sorted[i] << " " << sorted[j];
    }
  }
}
