// The folded form of a name, by which the preview finds a name's case
// variants in a directory that folds letter case.
#include "platform/queries.h"

#include <gtest/gtest.h>

#include <string>

TEST(FoldedName, EqualExactlyForNamesThatDifferInLetterCase) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Photo.JPG", "photo.jpg", true},
      {"photo_1.jpg", "photo_2.jpg", false},
      {"a", "a ", false},
      {"", "", true},
      // UTF-8: every letter with a simple upper-case form.
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},  // Été, éTÉ
      {"\xcf\x82", "\xcf\x83", true},                    // final sigma
      {"\xe2\x84\xaa", "k", true},                       // Kelvin sign
      {"stra\xc3\x9f"
       "e",
       "STRASSE", false},                      // no full folding
      {"cafe\xcc\x81", "caf\xc3\xa9", false},  // no normalization
      {"\xd0\x96", "\xd0\xb6", true},          // Ж, ж
      // Not UTF-8: the ASCII letters alone; Latin-1 É and é stay apart.
      {"CAF\xe9", "caf\xe9", true},
      {"caf\xe9", "caf\xc9", false},
      // Never equal across the two kinds.
      {"\xc3\xa9", "\xc3\x89\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldedName(c.a) == FoldedName(c.b), c.same)
        << "'" << c.a << "' '" << c.b << "'";
  }
}

TEST(FoldedName, OnlyAsciiNamesCompareAlikeOnEveryFileSystem) {
  EXPECT_TRUE(NameComparesAlike("DOCS_001.txt"));
  EXPECT_TRUE(NameComparesAlike(""));
  EXPECT_FALSE(NameComparesAlike("caf\xc3\xa9_1.txt"));
  EXPECT_FALSE(NameComparesAlike("caf\xe9"));
}
