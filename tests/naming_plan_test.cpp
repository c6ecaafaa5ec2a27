#include "engine/naming_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The new names a plan of total files gives the first, listed, names (the
// rest listed as "z"), as they are read back in index order.
Names PlannedNames(const char* dir_name, int total, TrailingDrop drop,
                   const Names& listed) {
  NamingPlan plan;
  FoundEntry entry;
  for (int i = 0; i < total; ++i) {
    Assign(entry.Name, static_cast<std::size_t>(i) < listed.size()
                           ? listed[static_cast<std::size_t>(i)]
                           : "z");
    plan.List(entry);
  }
  EXPECT_EQ(plan.Count(), total);
  plan.Number(MakeText(dir_name), drop);
  Names read;
  PlannedFile file;
  while (read.size() < listed.size() && plan.NextFile(file)) {
    EXPECT_EQ(View(file.OldName), listed[read.size()]);
    read.emplace_back(View(file.NewName));
    EXPECT_EQ(file.Index, static_cast<int>(read.size()));
  }
  return read;
}

}  // namespace

TEST(NamingPlan, GivesEachListedFileItsNewName) {
  const std::string long_extension(250, 'e');
  struct PlanCase {
    const char* dir_name;
    int total;
    TrailingDrop drop;
    Names listed;
    Names planned;
  };
  const PlanCase cases[] = {
      // Widths 1 to 5, each with the cut of the directory name it asks for.
      {"PHOTOS_2024",
       3,
       {},
       {"a.JPG", "b.jpg", "c"},
       {"PHOTOS_1.JPG", "PHOTOS_2.jpg", "PHOTOS_3."}},
      {"PHOTOS_2024", 12, {}, {"x.tar.gz", "y"}, {"PHOTO_01.gz", "PHOTO_02."}},
      {"PHOTOS_2024", 100, {}, {"x.jpeg"}, {"PHOT_001.jpeg"}},
      {"PHOTOS_2024",
       1000,
       {},
       {".hidden", "x."},
       {"PHO_0001.hidden", "PHO_0002."}},
      {"PHOTOS_2024", 99999, {}, {"x.raw"}, {"PH_00001.raw"}},
      // A short name is not cut; the root directory has none.
      {"AB", 99999, {}, {"x.raw"}, {"AB_00001.raw"}},
      {"", 12, {}, {"a.TXT", "b.txt"}, {"_01.TXT", "_02.txt"}},
      // A cut never splits what a reader sees as one character.
      {"cafe\xcc\x81s", 12, {}, {"a.txt"}, {"caf_01.txt"}},
      // What the disk drops from a name's end, the plan drops.
      {"DOCS",
       3,
       {true, false},
       {"a", "b. ", "c.txt"},
       {"DOCS_1", "DOCS_2. ", "DOCS_3.txt"}},
      {"DOCS",
       3,
       {true, true},
       {"a", "b. ", "c.t "},
       {"DOCS_1", "DOCS_2", "DOCS_3.t"}},
      // A name too long to fit is cut at 255 characters.
      {"DOCS",
       2,
       {},
       {"a." + long_extension, "b"},
       {("DOCS_1." + long_extension).substr(0, 255), "DOCS_2."}},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(PlannedNames(c.dir_name, c.total, c.drop, c.listed), c.planned)
        << c.dir_name << " " << c.total;
  }
}

TEST(NamingPlan, KeepsTheCutMarksTheListedIdentitiesAndTheMoves) {
  struct Listing {
    std::string name;
    bool cut;
    FileId id;
    std::uint64_t birth;
    std::uint64_t size;
    std::uint32_t mode;
    std::int64_t modified;
  };
  // The third on another device than the first (a bind mount), sizes
  // beyond 32 bits, a modification before the epoch.
  const Listing listing[] = {
      {"a.txt", false, {1, 2}, 3, 10, 0644, 11},
      {"b-long.txt", true, {1, 6}, 0, 5'000'000'000, 07777, -1},
      {"c." + std::string(250, 'e'), false, {~0ULL, 5}, 0, 1, 0, 0},
      {"d", false, {1, 8}, 9, ~0ULL, 0400, 1'700'000'000'000'000'000},
  };
  NamingPlan plan;
  for (const Listing& l : listing) {
    FoundEntry entry;
    entry.Name = MakeText(l.name);
    entry.Name.Cut = l.cut;
    entry.Key.Id = l.id;
    entry.Key.Birth = l.birth;
    entry.ExactSize = l.size;
    entry.HostMode = l.mode;
    entry.Modified = l.modified;
    plan.List(entry);
  }
  plan.Number(MakeText("DOCS"), {});
  // The journal holds all but the second.
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (file.Index != 2) plan.KeepJournaled(file);
  }

  // Pass 1 moves the first and the last.
  file = PlannedFile{};
  while (plan.NextFile(file)) {
    if (file.Index == 1 || file.Index == 4) plan.KeepMoved(file);
  }
  EXPECT_EQ(plan.MovedCount(), 2);

  const bool new_cut[] = {false, true, true, false};
  file = PlannedFile{};
  int read = 0;
  while (plan.NextFile(file)) {
    const Listing& l = listing[read];
    EXPECT_EQ(View(file.OldName), l.name) << read;
    EXPECT_EQ(file.OldName.Cut, l.cut) << read;
    EXPECT_EQ(file.NewName.Cut, new_cut[read]) << read;
    EXPECT_EQ(file.Journaled, read != 1) << read;
    EXPECT_EQ(file.Key.Id, l.id) << read;
    EXPECT_EQ(file.Key.Birth, l.birth) << read;
    EXPECT_EQ(file.Size, l.size) << read;
    EXPECT_EQ(file.HostMode, l.mode) << read;
    EXPECT_EQ(file.Modified, l.modified) << read;
    EXPECT_EQ(file.Moved, read == 0 || read == 3) << read;
    ++read;
  }
  EXPECT_EQ(read, 4);
}

// The run takes the listing in the host's order (hashed, reversed): the
// plan numbers in byte order all the same, and what it keeps of a file
// (the listed identity, the journal's and pass 1's marks) stays with it.
TEST(NamingPlan, NumbersInByteOrderWhateverOrderTheFilesAreListedIn) {
  const Names listings[] = {{"c.jpg", "a.JPG", "b", "B.txt"},
                            {"b", "B.txt", "a.JPG", "c.jpg"},
                            {"c.jpg", "b", "a.JPG", "B.txt"}};
  for (const Names& listed : listings) {
    NamingPlan plan;
    FoundEntry entry;
    for (const std::string& name : listed) {
      Assign(entry.Name, name);
      entry.Key.Id.Inode =
          name.size() * 100 + static_cast<unsigned char>(name[0]);
      plan.List(entry, name == "b");
    }
    plan.Number(MakeText("DOCS"), {});
    PlannedFile file;
    while (plan.NextFile(file)) {
      if (View(file.OldName) == "a.JPG") plan.KeepMoved(file);
    }
    Names read;
    for (file = {}; plan.NextFile(file);) {
      const std::string name(View(file.OldName));
      read.push_back(name + " " + std::string(View(file.NewName)));
      EXPECT_EQ(file.Key.Id.Inode,
                name.size() * 100 + static_cast<unsigned char>(name[0]));
      EXPECT_EQ(file.ReadOnly, name == "b") << name;
      EXPECT_EQ(file.Moved, name == "a.JPG") << name;
    }
    EXPECT_EQ(read, (Names{"B.txt DOCS_1.txt", "a.JPG DOCS_2.JPG", "b DOCS_3.",
                           "c.jpg DOCS_4.jpg"}));
  }
}

TEST(NamingPlan, AnEmptyPlanHoldsNoFile) {
  NamingPlan plan;
  plan.Number(MakeText("DOCS"), {});
  PlannedFile file;
  EXPECT_FALSE(plan.NextFile(file));
  EXPECT_EQ(plan.Count(), 0);
  EXPECT_EQ(plan.MovedCount(), 0);
}

// Under --append the plan is numbered twice (plainly, then by the numbers in
// use): each listed file must come back once, in the order chosen, the new
// ones after the highest number.
TEST(NamingPlan, AnAppendInAnOrderReadsEachFileOnce) {
  struct AppendCase {
    Order order;
    Names listed;  // in byte order, as the listing gives them
    Names expected;
  };
  const AppendCase cases[] = {
      {Order::kBytes,
       {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "IMG_10.jpg", "IMG_9.jpg"},
       {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "HOLIDA_3.jpg", "HOLIDA_4.jpg"}},
      {Order::kNatural,
       {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "IMG_10.jpg", "IMG_9.jpg", "zz.jpg"},
       {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "HOLIDA_3.jpg", "HOLIDA_4.jpg",
        "HOLIDA_5.jpg"}},
  };
  for (const AppendCase& c : cases) {
    NamingPlan plan;
    NumbersInUse in_use(MakeText("HOLIDAY"), NamesEqualIn(CaseFolding::kExact));
    FoundEntry entry;
    for (const std::string& name : c.listed) {
      Assign(entry.Name, name);
      plan.List(entry);
      in_use.Count(name);
    }
    NamingOptions naming;
    naming.NumberOrder = c.order;
    naming.Append = true;
    plan.Number(MakeText("HOLIDAY"), TrailingDrop{}, naming);
    const AppendWidth decided = plan.NumberAppending(
        MakeText("HOLIDAY"), TrailingDrop{}, in_use, naming);
    EXPECT_EQ(decided.Stop, AppendStop::kNone);
    EXPECT_EQ(plan.KeptCount(), 2);
    Names olds, news;
    PlannedFile file;
    while (plan.NextFile(file)) {
      olds.emplace_back(View(file.OldName));
      news.emplace_back(View(file.NewName));
    }
    EXPECT_EQ(news, c.expected);
    std::sort(olds.begin(), olds.end());
    EXPECT_EQ(olds, c.listed) << "a file read twice or left out";
  }
}
