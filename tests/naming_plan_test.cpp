#include "engine/naming_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The new names a plan gives the listed names, as Add gives them and as
// they are read back, which must agree.
Names PlannedNames(const char* dir_name, int total, TrailingDrop drop,
                   const Names& listed) {
  NamingPlan plan(MakeText(dir_name), total, drop);
  Names added;
  for (const std::string& name : listed) {
    const PlannedFile file = plan.Add(MakeText(name));
    EXPECT_EQ(file.Index, plan.Count());
    EXPECT_EQ(View(file.OldName), name);
    added.emplace_back(View(file.NewName));
  }
  Names read;
  PlannedFile file;
  while (plan.NextFile(file)) {
    EXPECT_EQ(View(file.OldName), listed[read.size()]);
    read.emplace_back(View(file.NewName));
    EXPECT_EQ(file.Index, static_cast<int>(read.size()));
  }
  EXPECT_EQ(read, added) << dir_name;
  return added;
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
       {"b.jpg", "a.JPG", "c"},
       {"PHOTOS_1.jpg", "PHOTOS_2.JPG", "PHOTOS_3."}},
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

TEST(NamingPlan, KeepsTheCutMarksTheJournaledIdentitiesAndTheMoves) {
  NamingPlan plan(MakeText("DOCS"), 4, {});
  ShortText cut_listed = MakeText("long.txt");
  cut_listed.Cut = true;
  plan.Add(MakeText("a.txt"));
  plan.KeepJournaled({1, 2}, 3);
  plan.Add(cut_listed);
  plan.Add(MakeText("c." + std::string(250, 'e')));
  plan.KeepJournaled({~0ULL, 5}, 0);
  plan.Add(MakeText("d"));
  plan.KeepJournaled({7, 8}, 9);

  // Pass 1 moves the first and the last.
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (file.Index == 1 || file.Index == 4) plan.KeepMoved(file);
  }
  EXPECT_EQ(plan.MovedCount(), 2);

  struct Expected {
    bool old_cut;
    bool new_cut;
    bool journaled;
    FileId id;
    std::uint64_t birth;
    bool moved;
  };
  const Expected expected[] = {
      {false, false, true, {1, 2}, 3, true},
      {true, true, false, {}, 0, false},
      {false, true, true, {~0ULL, 5}, 0, false},
      {false, false, true, {7, 8}, 9, true},
  };
  file = PlannedFile{};
  int read = 0;
  while (plan.NextFile(file)) {
    const Expected& e = expected[read++];
    EXPECT_EQ(file.OldName.Cut, e.old_cut) << read;
    EXPECT_EQ(file.NewName.Cut, e.new_cut) << read;
    EXPECT_EQ(file.Journaled, e.journaled) << read;
    EXPECT_EQ(file.Id, e.id) << read;
    EXPECT_EQ(file.Birth, e.birth) << read;
    EXPECT_EQ(file.Moved, e.moved) << read;
  }
  EXPECT_EQ(read, 4);
}

TEST(NamingPlan, AnEmptyPlanHoldsNoFile) {
  const NamingPlan plan(MakeText("DOCS"), 0, {});
  PlannedFile file;
  EXPECT_FALSE(plan.NextFile(file));
  EXPECT_EQ(plan.Count(), 0);
  EXPECT_EQ(plan.MovedCount(), 0);
}
