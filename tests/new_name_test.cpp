#include "engine/new_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string NewNameOf(const char* dir_name, int total, int index,
                      const std::string& listed_name, TrailingDrop drop = {}) {
  return std::string(View(
      NewName(MakeText(dir_name), total, index, MakeText(listed_name), drop)));
}

}  // namespace

TEST(NewName, NameRules) {
  struct NameCase {
    const char* dir_name;
    int total;
    int index;
    const char* listed_name;
    const char* new_name;
  };
  const NameCase cases[] = {
      // Every width, with the cut of the directory name it asks for.
      {"DOCS", 5, 5, "MAKEFILE", "DOCS_5."},
      {"PATH_THREE", 9, 1, "a.b", "PATH_T_1.b"},
      {"PATH_THREE", 12, 3, "README.TXT", "PATH__03.TXT"},
      {"SALES", 250, 7, "A.DOC", "SALE_007.DOC"},
      {"SALES", 250, 42, "B.DOC", "SALE_042.DOC"},
      {"SALES", 250, 250, "C.DOC", "SALE_250.DOC"},
      {"ARCHIVE", 1000, 1, "x.jpg", "ARC_0001.jpg"},
      {"ARCHIVE", 9999, 999, "x.jpg", "ARC_0999.jpg"},
      {"X", 10000, 1, "f.EXT", "X_00001.EXT"},
      {"X", 10000, 10000, "f.EXT", "X_10000.EXT"},
      {"XYZ", 99999, 99999, "f.e", "XY_99999.e"},
      // An index with more digits than the total's keeps them all.
      {"D", 5, 12, "a.b", "D_12.b"},
      // Extensions: after the last dot, case kept, long ones whole.
      {"D", 1, 1, "A.B.C", "D_1.C"},
      {"D", 1, 1, ".X", "D_1.X"},
      {"D", 1, 1, "name.", "D_1."},
      {"D", 1, 1, "photo.jpeg", "D_1.jpeg"},
      {"D", 1, 1, "archive.tar.gz", "D_1.gz"},
      {"D", 1, 1, "noext", "D_1."},
      // The root directory has no name.
      {"", 12, 1, "a.TXT", "_01.TXT"},
      // A dot-directory's prefix drops its leading dots after the cut: no
      // new name is hidden. Dots alone leave none, as the root's.
      {".photos", 3, 2, "p.jpg", "photo_2.jpg"},
      {".photos", 12, 2, "p.jpg", "phot_02.jpg"},
      {"..a.b", 3, 1, "p.jpg", "a.b_1.jpg"},
      {".ab", 3, 1, "p.jpg", "ab_1.jpg"},
      {"......x", 3, 1, "p.jpg", "_1.jpg"},
      {"...", 3, 1, "p.jpg", "_1.jpg"},
      // UTF-8: a cut never splits a character.
      {"\xc3\x84\xc3\x84\xc3\x84", 12, 1, "a.txt", "\xc3\x84\xc3\x84_01.txt"},
      {"\xc3\x84\xc3\x84\xc3\x84", 5, 1, "a.txt",
       "\xc3\x84\xc3\x84\xc3\x84_1.txt"},
      {"a\xe2\x82\xac\xe2\x82\xac", 100, 1, "a.txt", "a\xe2\x82\xac_001.txt"},
      {"\xf0\x9f\x93\xb7photos", 10000, 1, "a.txt", "_00001.txt"},
      // ... nor a character a reader sees: a letter with its accent, a
      // flag, an emoji sequence, a Hangul syllable of jamo.
      {"caf\xc3\xa9s", 12, 1, "a.txt", "caf\xc3\xa9_01.txt"},  // NFC
      {"cafe\xcc\x81s", 12, 1, "a.txt", "caf_01.txt"},         // NFD
      {"Ame\xcc\x81lie", 12, 1, "a.txt", "Ame\xcc\x81_01.txt"},
      {"Ame\xcc\x81lie", 100, 1, "a.txt", "Am_001.txt"},
      {"\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", 5, 1,
       "a.txt", "_1.txt"},
      {"ab\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 5, 1, "a.txt",
       "ab_1.txt"},
      {"\xea\xb0\x80\xe1\x86\xa8\xeb\x82\x98", 5, 1, "a.txt",
       "\xea\xb0\x80\xe1\x86\xa8_1.txt"},
      {"\xea\xb0\x80\xe1\x86\xa8\xeb\x82\x98", 12, 1, "a.txt", "_01.txt"},
      // Bytes that are no UTF-8 are cut by bytes.
      {"\xc3\xc3\xc3\xc3", 12, 1, "a.txt", "\xc3\xc3\xc3\xc3_01.txt"},
      {"ab\xe2\x82", 10000, 1, "a", "ab_00001."},
      {"a\xc3\x84\xff", 10000, 1, "a", "a\xc3_00001."},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(NewNameOf(c.dir_name, c.total, c.index, c.listed_name),
              c.new_name)
        << c.dir_name << " " << c.total << " " << c.listed_name;
  }
}

TEST(NewName, DropsWhatTheDiskDropsFromTheEnd) {
  struct StoredCase {
    const char* listed_name;
    bool dots;
    bool blanks;
    const char* stored;
  };
  const StoredCase cases[] = {
      // A disk that keeps names keeps every new name.
      {"a", false, false, "DOCS_1."},
      {"a. ", false, false, "DOCS_1. "},
      // Dots alone: a blank after the dot shields it.
      {"a", true, false, "DOCS_1"},
      {"a. ", true, false, "DOCS_1. "},
      {"a.txt", true, false, "DOCS_1.txt"},
      // Dots and blanks, in any mix, up to the index.
      {"a. ", true, true, "DOCS_1"},
      {"a.  ", true, true, "DOCS_1"},
      {"a.a ", true, true, "DOCS_1.a"},
      // Blanks alone.
      {"a. ", false, true, "DOCS_1."},
      {"a.a b", true, true, "DOCS_1.a b"},
  };
  for (const StoredCase& c : cases) {
    EXPECT_EQ(NewNameOf("DOCS", 1, 1, c.listed_name, {c.dots, c.blanks}),
              c.stored)
        << "\"" << c.listed_name << "\" " << c.dots << c.blanks;
  }
}

TEST(NewName, ANameLongerThan255CharactersIsCutAndMarked) {
  struct LongCase {
    int extension;  // characters after the dot
    bool cut;
  };
  // "DOCS_1." takes 7 characters.
  for (const LongCase c : {LongCase{247, false}, LongCase{248, false},
                           LongCase{249, true}, LongCase{252, true}}) {
    const std::string extension(static_cast<std::size_t>(c.extension), 'e');
    const ShortText name =
        NewName(MakeText("DOCS"), 1, 1, MakeText("a." + extension), {});
    EXPECT_EQ(std::string(View(name)), ("DOCS_1." + extension).substr(0, 255))
        << c.extension;
    EXPECT_EQ(name.Cut, c.cut) << c.extension;
  }
}

TEST(NewName, TheCutMarkOfAListedNameGoesWithItsExtension) {
  struct MarkCase {
    const char* listed_name;
    bool cut;
  };
  for (const MarkCase c : {MarkCase{"a.txt", true}, MarkCase{"noext", false}}) {
    ShortText listed = MakeText(c.listed_name);
    listed.Cut = true;
    EXPECT_EQ(NewName(MakeText("D"), 1, 1, listed, {}).Cut, c.cut)
        << c.listed_name;
  }
}

TEST(NewName, CutDirNameIsItsOwnCut) {
  for (const char* dir_name : {"PATH_THREE", "cafe\xcc\x81s", "\xc3\xc3\xc3"}) {
    for (int width = 1; width <= 5; ++width) {
      const ShortText once = CutDirName(MakeText(dir_name), width);
      EXPECT_LE(once.Length, 7 - width) << dir_name << " " << width;
      EXPECT_EQ(View(CutDirName(once, width)), View(once))
          << dir_name << " " << width;
    }
  }
}

TEST(IndexWidth, DigitsOfTheTotal) {
  // The totals lie on both sides of each power of ten, where the width grows by a digit. Zero
  // still gets one digit.
  const int totals[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999};
  const int widths[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  for (std::size_t i = 0; i < std::size(totals); ++i) {
    EXPECT_EQ(IndexWidthOf(totals[i]), widths[i]) << totals[i];
  }
}
