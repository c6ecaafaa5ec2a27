#include "engine/groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/mtime_order.h"
#include "engine/new_name.h"

namespace {

using Names = std::vector<std::string>;

// The new names a grouped run in the directory dir gives names, listed in
// that order.
Names GroupedNames(const Names& names, const char* dir = "HOLIDAY") {
  const Grouping grouping =
      GroupFiles(static_cast<std::uint32_t>(names.size()),
                 [&](std::uint32_t i) { return std::string_view(names[i]); });
  Names renamed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const GroupedFile& file = grouping.Files[i];
    renamed.emplace_back(
        View(NewNameKeeping(MakeText(dir), grouping.Count, file.Group(),
                            MakeText(names[i]), file.KeptDot(), {})));
  }
  return renamed;
}

Names PlainNames(const Names& names, const char* dir) {
  Names renamed;
  const auto count = static_cast<std::int32_t>(names.size());
  for (std::int32_t i = 0; i < count; ++i) {
    renamed.emplace_back(
        View(NewName(MakeText(dir), count, i + 1,
                     MakeText(names[static_cast<std::size_t>(i)]), {})));
  }
  return renamed;
}

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The design's table, each directory listed in byte order, and the cases
// that decide: chains, an attached file of a file without an extension,
// names without one, keys that differ in case, the width of many groups.
TEST(Groups, TheDesignsTableAndTheCasesThatDecide) {
  const struct {
    Names files;
    Names renamed;
  } cases[] = {
      {{"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2", "IMG_2.JPG"},
       {"HOLIDA_1.CR2", "HOLIDA_1.JPG", "HOLIDA_2.CR2", "HOLIDA_2.JPG"}},
      {{"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.JPG", "IMG_1.JPG.xmp"},
       {"HOLIDA_1.CR2", "HOLIDA_1.CR2.xmp", "HOLIDA_1.JPG",
        "HOLIDA_1.JPG.xmp"}},
      {{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"},
       {"HOLIDA_1.CR2", "HOLIDA_1.JPG", "HOLIDA_1.xmp"}},
      {{"IMG_5.CR2", "IMG_5.JPG.xmp"}, {"HOLIDA_1.CR2", "HOLIDA_2.xmp"}},
      {{"GX010001.LRV", "GX010001.MP4", "GX010001.THM"},
       {"HOLIDA_1.LRV", "HOLIDA_1.MP4", "HOLIDA_1.THM"}},
      {{"C0001.MP4", "C0001M01.XML"}, {"HOLIDA_1.MP4", "HOLIDA_2.XML"}},
      {{"P1.CR2", "P1.JPG", "P2.CR2", "P2.JPG", "P3.CR2", "P3.JPG", "P4.CR2",
        "P4.JPG", "P5.CR2", "P5.JPG"},
       {"HOLIDA_1.CR2", "HOLIDA_1.JPG", "HOLIDA_2.CR2", "HOLIDA_2.JPG",
        "HOLIDA_3.CR2", "HOLIDA_3.JPG", "HOLIDA_4.CR2", "HOLIDA_4.JPG",
        "HOLIDA_5.CR2", "HOLIDA_5.JPG"}},
      {{"a-b.txt", "a.txt", "b.txt"},
       {"HOLIDA_1.txt", "HOLIDA_2.txt", "HOLIDA_3.txt"}},
      // Chains resolve to the first owner.
      {{"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.CR2.xmp.bak"},
       {"HOLIDA_1.CR2", "HOLIDA_1.CR2.xmp", "HOLIDA_1.CR2.xmp.bak"}},
      // An owner needs an extension: "IMG" keys itself, and "IMG.xmp"
      // joins it by key.
      {{"IMG", "IMG.xmp"}, {"HOLIDA_1.", "HOLIDA_1.xmp"}},
      // "IMG_1" and "IMG_1." would both become HOLIDA_1.: two keys.
      {{"IMG_1", "IMG_1."}, {"HOLIDA_1.", "HOLIDA_2."}},
      {{"IMG_1.", "IMG_1.jpg"}, {"HOLIDA_1.", "HOLIDA_2.jpg"}},
      // An empty .X after an owner.
      {{"a.b", "a.b."}, {"HOLIDA_1.b", "HOLIDA_1.b."}},
      // Keys that differ in case, and other stems, stay apart.
      {{"IMG_1.CR2", "img_1.JPG"}, {"HOLIDA_1.CR2", "HOLIDA_2.JPG"}},
      {{"IMG_1-edit.jpg", "IMG_1.jpg"}, {"HOLIDA_1.jpg", "HOLIDA_2.jpg"}},
      // The width comes from the groups: nine groups of two, then ten.
      {{"a.1", "a.2", "b.1", "b.2", "c.1", "c.2", "d.1", "d.2", "e.1", "e.2",
        "f.1", "f.2", "g.1", "g.2", "h.1", "h.2", "i.1", "i.2"},
       {"HOLIDA_1.1", "HOLIDA_1.2", "HOLIDA_2.1", "HOLIDA_2.2", "HOLIDA_3.1",
        "HOLIDA_3.2", "HOLIDA_4.1", "HOLIDA_4.2", "HOLIDA_5.1", "HOLIDA_5.2",
        "HOLIDA_6.1", "HOLIDA_6.2", "HOLIDA_7.1", "HOLIDA_7.2", "HOLIDA_8.1",
        "HOLIDA_8.2", "HOLIDA_9.1", "HOLIDA_9.2"}},
      {{"a.1", "a.2", "b.1", "c.1", "d.1", "e.1", "f.1", "g.1", "h.1", "i.1",
        "j.1"},
       {"HOLID_01.1", "HOLID_01.2", "HOLID_02.1", "HOLID_03.1", "HOLID_04.1",
        "HOLID_05.1", "HOLID_06.1", "HOLID_07.1", "HOLID_08.1", "HOLID_09.1",
        "HOLID_10.1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GroupedNames(c.files), c.renamed)
        << testing::PrintToString(c.files);
  }
}

// Groups are numbered at the place of their first file in the order
// given, wherever the other members stand and whichever owns them.
TEST(Groups, AreNumberedAtTheirFirstFile) {
  EXPECT_EQ(
      GroupedNames({"b.jpg", "IMG_1.CR2.xmp", "a.jpg", "IMG_1.CR2", "b.CR2"}),
      (Names{"HOLIDA_1.jpg", "HOLIDA_2.CR2.xmp", "HOLIDA_3.jpg", "HOLIDA_2.CR2",
             "HOLIDA_1.CR2"}));
}

// In the order of modification times, a group so takes its oldest
// member's time.
TEST(Groups, InMtimeOrderAGroupTakesItsOldestMembersTime) {
  struct Timed {
    std::string Name;
    ModifiedTime Time;
  };
  std::vector<Timed> files = {{"IMG_1.CR2", 300000000000},
                              {"IMG_1.JPG", 100000000000},
                              {"IMG_2.CR2", 200000000000},
                              {"IMG_2.JPG", 200000000001},
                              {"IMG_1.CR2.xmp", 400000000000}};
  std::sort(files.begin(), files.end(), [](const Timed& a, const Timed& b) {
    return OlderFirst(a.Time, a.Name, b.Time, b.Name);
  });
  Names names;
  for (const Timed& file : files) names.push_back(file.Name);
  EXPECT_EQ(names, (Names{"IMG_1.JPG", "IMG_2.CR2", "IMG_2.JPG", "IMG_1.CR2",
                          "IMG_1.CR2.xmp"}));
  EXPECT_EQ(GroupedNames(names),
            (Names{"HOLIDA_1.JPG", "HOLIDA_2.CR2", "HOLIDA_2.JPG",
                   "HOLIDA_1.CR2", "HOLIDA_1.CR2.xmp"}));
}

// Without a shared key or an owner, every name is a plain run's, at every
// width: extensions, none, an empty one, a double one.
TEST(Groups, WithoutSharedKeysTheNamesAreAPlainRuns) {
  std::mt19937 dice(24);
  const char* endings[] = {"", ".", ".jpg", ".tar.gz", ".JPG", ". x", "..a"};
  for (const int count : {1, 9, 10, 99, 100, 1000}) {
    Names names;
    for (int i = 0; i < count; ++i) {
      names.push_back("f" + std::to_string(i) + endings[dice() % 7]);
    }
    names = Sorted(names);
    EXPECT_EQ(GroupedNames(names, "ARCHIVE"), PlainNames(names, "ARCHIVE"))
        << count;
  }
}

// No two files of a directory get one new name, whatever their dots:
// every listable name of up to four of "a", "b" and "." at once.
TEST(Groups, NoTwoFilesGetOneName) {
  Names names = {""};
  for (std::size_t shorter = 0; names[shorter].size() < 4; ++shorter) {
    for (const char* piece : {"a", "b", "."}) {
      names.push_back(names[shorter] + piece);
    }
  }
  std::erase_if(names, [](const std::string& name) {
    return name.empty() || name.front() == '.';
  });
  names = Sorted(names);
  const Names renamed = GroupedNames(names);
  EXPECT_EQ(std::set<std::string>(renamed.begin(), renamed.end()).size(),
            names.size())
      << testing::PrintToString(renamed);
}
