// The folded form of a name, by which the preview finds a name's case
// variants in a directory that folds letter case, the names of every entry,
// from which it models a directory, and the names a directory surely does
// not hold, which the undo need not look up.
#include "platform/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"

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
      // An overlong form or a surrogate is not UTF-8: its bytes are no
      // letter, whatever they would decode to.
      {"\xc1\x81", "a", false},             // overlong "A"
      {"\xe0\x83\xa9", "\xc3\x89", false},  // overlong é, É
      // A surrogate before É and before é.
      {"\xed\xa0\x80\xc3\x89", "\xed\xa0\x80\xc3\xa9", false},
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

// Every entry holds a name a new one could meet: links, fifos and names the
// enumeration cannot carry as well as files and directories.
TEST(EntryNames, EveryEntryOfEveryKind) {
  TempDir dir;
  WriteFile(dir / "file", "data");
  WriteFile(dir / ".hidden", "");
  WriteFile(dir / "line\nbreak", "data");
  MakeDir(dir / "sub");
  MakeSymlink("file", dir / "link");
  MakeFifo(dir / "fifo");
  std::vector<std::string> names;
  ASSERT_EQ(DosQueryEntryNames(Z(dir.path()), names), 0u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "fifo", "file",
                                             "line\nbreak", "link", "sub"}));
  EXPECT_NE(DosQueryEntryNames(Z(dir / "missing"), names), 0u);
}

// A name is called absent only where no lookup could find an entry for it:
// not by letter case, trailing dots or blanks, a short alias, or a folding
// or normalizing of names beyond ASCII.
TEST(AbsentNames, OnlyNamesNoLookupCouldFind) {
  TempDir dir;
  WriteFile(dir / "a.txt", "data");
  WriteFile(dir / "Photo.JPG", "data");
  WriteFile(dir / "x..", "data");
  MakeDir(dir / "sub");
  MakeSymlink("a.txt", dir / "link");
  AbsentNames absent;
  ASSERT_EQ(DosQueryAbsentNames(Z(dir.path()), absent), 0u);
  const struct {
    const char* name;
    bool absent;
  } cases[] = {
      {"b.txt", true},        {"photo_2024_0000001.jpg", true},
      {"a.txt", false},       {"A.TXT", false},
      {"a.txt.", false},      {"a.txt ", false},
      {"photo.jpg", false},   {"x", false},
      {"sub", false},         {"link", false},
      {"PHOTO~1.JPG", false}, {"caf\xc3\xa9.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SurelyAbsent(absent, c.name), c.absent) << c.name;
  }
}

TEST(AbsentNames, NothingWhereTheDirectoryHoldsANameBeyondAsciiOrIsUnread) {
  TempDir dir;
  WriteFile(dir / "a.txt", "data");
  WriteFile(dir / "caf\xc3\xa9.txt", "data");
  AbsentNames absent;
  ASSERT_EQ(DosQueryAbsentNames(Z(dir.path()), absent), 0u);
  EXPECT_FALSE(SurelyAbsent(absent, "b.txt"));
  EXPECT_NE(DosQueryAbsentNames(Z(dir / "missing"), absent), 0u);
  EXPECT_FALSE(SurelyAbsent(absent, "b.txt"));
}
