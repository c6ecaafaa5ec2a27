// The undo's plan as a function of values: a journal and what a directory
// holds in, what becomes of each file out. Each case states the journal's
// entries, the names here and in the staging directory with the files
// they hold, and the outcome of every entry in journal order.
#include "engine/undo_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/queries.h"

namespace {

// Line and File both take these as defaults, so a case spells out a size or mode only where the
// journal and the directory should disagree, or where the value itself matters. A file with no row
// in Files then matches its journal line.
constexpr std::uint64_t kSize = 10;
constexpr std::uint32_t kMode = 0644;

// One journal line: the file's names and what the run saw of it.
struct Line {
  std::string Old;
  std::string New;
  std::uint64_t Inode = 0;
  std::uint64_t Size = kSize;
  std::uint32_t Mode = kMode;
  // Left at 0 on both sides, the birth tells nothing and the size has to decide; the
  // MissingAndChanged cases set it to 5 or 6 to let it decide instead.
  std::uint64_t Birth = 0;
};

// A name of the directory ("a.txt") or of the staging directory ("$/a.txt")
// and the file it holds.
struct Name {
  std::string Path;
  // Two names with the same inode are two hard links to one file, and a number found in no journal
  // line, such as 9, stands for a file that no entry owns.
  std::uint64_t Inode = 0;
};

// A file whose identity is not what a plain file of the journal has.
struct File {
  std::uint64_t Inode = 0;
  std::uint64_t Size = kSize;
  std::uint32_t Mode = kMode;
  std::uint64_t Birth = 0;
  // Set to false, this makes the entry's inode useless as a match: the plan then reports the file
  // missing even though key, size and mode agree.
  bool Regular = true;
};

// kFolds: the directory compares names up to letter case; kHidden: its
// name is hidden, and so are the names a run gives.
enum class Dir { kExact, kFolds, kHidden };

// An aggregate filled by position. Files and Kind come last and have defaults, so that a case
// about plain files in an exact directory can end at its outcomes; a case that sets only Kind must
// still write {} for Files.
struct PlanCase {
  const char* What;
  std::vector<Line> Journal;
  std::vector<Name> Names;
  // One for each line: "straight", "staged" (through the staging
  // directory), "from $/old" or "from $/new" (in pass 2), "in place",
  // "missing", "changed" or "taken" (left); then " +mode" where the mode is
  // given back, and " -here/new", " -$/old", " -$/new" for each second name
  // pass 1 removes.
  std::vector<std::string> Outcomes;
  std::vector<File> Files = {};
  Dir Kind = Dir::kExact;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. A failing parameter is then shown by its description and not as a dump of bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.What; }

bool InStaging(const std::string& path) { return path.starts_with("$/"); }
std::string Bare(const std::string& path) {
  return InStaging(path) ? path.substr(2) : path;
}

// The directory a case describes, asked as the locating and the planner
// ask it: a folding directory answers to a name in any letter case.
class Directory : public UndoDirectory {
 public:
  // Only a reference to the case is kept, so the case must outlive the directory. Plan meets this
  // by building the directory as a local from its own argument.
  explicit Directory(const PlanCase& c) : c_(c) {}

  bool Folds() override { return c_.Kind == Dir::kFolds; }
  // Staged names are left out, since this lists the directory itself. What lies in the staging
  // directory reaches the plan only through the names LookFor finds.
  void List(const std::function<void(std::string_view)>& listed) override {
    for (const Name& name : c_.Names) {
      if (!InStaging(name.Path)) listed(name.Path);
    }
  }

  // Plays the locating step: for one entry it records which of its possible names exist and what
  // file each holds. An entry that no run could have written gets an empty result, which is why
  // such cases end as "missing" even with the file in plain sight.
  UndoNamesFound LookFor(const JournalEntry& entry, bool hidden) const {
    UndoNamesFound found;
    if (!IsRunsEntry(entry, hidden)) return found;
    for (const UndoWhere where : kNamesOfAnEntry) {
      // Two questions tell the places apart: which directory, and old or new name. kHere answers
      // no to both, so it means the new name in the directory itself.
      const bool staged =
          where == UndoWhere::kStagedOld || where == UndoWhere::kStagedNew;
      const bool old_name =
          where == UndoWhere::kInPlace || where == UndoWhere::kStagedOld;
      const std::string name(View(old_name ? entry.OldName : entry.NewName));
      for (const Name& held : c_.Names) {
        if (InStaging(held.Path) == staged && Same(Bare(held.Path), name)) {
          // The identity is stored even when the inode is not the entry's own; the comparison is
          // left to the plan. An entry for inode 1 whose new name holds inode 7 is found here and
          // still comes out as "missing".
          found[where] = IdentityOf(held.Inode);
          break;
        }
      }
    }
    return found;
  }

 private:
  bool Same(const std::string& a, const std::string& b) const {
    // Both sides are folded, so in a folding directory one listed "A.TXT" answers for the old name
    // "a.txt" and the new name "A.TXT" alike.
    return c_.Kind == Dir::kFolds ? FoldedName(a) == FoldedName(b) : a == b;
  }

  FileIdentity IdentityOf(std::uint64_t inode) const {
    // Starts as a plain file with the default size, mode and birth; a row of Files with the same
    // inode replaces it whole, the last one winning if there are several.
    File file{inode};
    for (const File& f : c_.Files) {
      if (f.Inode == inode) file = f;
    }
    FileIdentity identity;
    // The leading 1 is the same constant EntryOf writes, so keys can differ only by inode or
    // birth.
    identity.Key = FileKey{{1, inode}, file.Birth};
    identity.Size = file.Size;
    identity.HostMode = file.Mode;
    identity.Regular = file.Regular;
    // Counts names in both directories, and names no entry mentions as well, as a real link count
    // would. With D_1. and kept both on inode 1 the count is 2, which lets the plan notice a link
    // outside the run.
    identity.Links = static_cast<std::uint32_t>(
        std::count_if(c_.Names.begin(), c_.Names.end(),
                      [&](const Name& name) { return name.Inode == inode; }));
    return identity;
  }

  const PlanCase& c_;
};

JournalEntry EntryOf(const Line& line) {
  JournalEntry entry;
  Assign(entry.OldName, line.Old);
  Assign(entry.NewName, line.New);
  entry.Key = FileKey{{1, line.Inode}, line.Birth};
  entry.Size = line.Size;
  entry.Mode = line.Mode;
  return entry;
}

// Turns the plan's state for one entry into the text the cases expect: first the step, then the
// mode, then the second names to remove. The order of the suffixes is fixed, because the strings
// are compared whole.
std::string Outcome(const UndoPlan& plan, std::uint32_t index) {
  const UndoState state = plan.Entries[index].State;
  std::string outcome;
  switch (StepOf(plan, index)) {
    case UndoStep::kNone:
      outcome = "in place";
      break;
    case UndoStep::kStraight:
      outcome = "straight";
      break;
    case UndoStep::kStaged:
      outcome = "staged";
      break;
    case UndoStep::kFromStaged:
      // The step says only that the file leaves the staging directory; the place recorded in the
      // state tells under which of the two names it lies there.
      outcome =
          state.Where == UndoWhere::kStagedOld ? "from $/old" : "from $/new";
      break;
    case UndoStep::kLeft:
      // A file that is left has one of three reasons. Missing and changed are places of their own;
      // with any other place the file was located but cannot go back, which reads as "taken".
      outcome = state.Where == UndoWhere::kMissing   ? "missing"
                : state.Where == UndoWhere::kChanged ? "changed"
                                                     : "taken";
      break;
  }
  // Added whatever the step is, so a file already in place can still have its mode given back: a
  // journal mode of 0644 against 0600 on disk gives "in place +mode".
  if (state.ModeDiffers) outcome += " +mode";
  // CheckOf is asked only for entries marked as checked; for the others the outcome ends here,
  // without second names.
  if (!state.Checked) return outcome;
  // A set of bits, one for each name that pass 1 removes. One entry may carry several, so each bit
  // is tested on its own.
  const std::uint8_t extra = plan.CheckOf(index).Extra;
  if ((extra & NameBit(UndoWhere::kHere)) != 0) outcome += " -here/new";
  if ((extra & NameBit(UndoWhere::kStagedOld)) != 0) outcome += " -$/old";
  if ((extra & NameBit(UndoWhere::kStagedNew)) != 0) outcome += " -$/new";
  return outcome;
}

// The plan of a case, as the undo makes it; false when the journal's
// names are not unique.
bool Plan(const PlanCase& c, UndoPlan& plan) {
  Directory directory(c);
  // Set before the loop, because LookFor is given this flag to judge whether an entry with hidden
  // names belongs to a run.
  plan.HiddenNewNames = c.Kind == Dir::kHidden;
  for (const Line& line : c.Journal) {
    const JournalEntry entry = EntryOf(line);
    // Entries are added in journal order, which is what lets OutcomesOf match index i of the plan
    // with line i of the case.
    AddEntry(plan, entry, directory.LookFor(entry, plan.HiddenNewNames));
  }
  // Checked after every entry is in and before planning; on false the plan holds entries but no
  // decisions, so its outcomes must not be read.
  if (!NamesAreUnique(plan)) return false;
  PlanUndo(plan, directory);
  return true;
}

// A refused journal yields a single string that no outcome can equal, so the DamagedJournals cases
// go through the same comparison as the rest.
std::vector<std::string> OutcomesOf(const PlanCase& c) {
  UndoPlan plan;
  if (!Plan(c, plan)) return {"names not unique"};
  std::vector<std::string> outcomes;
  for (std::uint32_t i = 0; i < plan.Entries.size(); ++i) {
    outcomes.push_back(Outcome(plan, i));
  }
  return outcomes;
}

class UndoPlanTest : public testing::TestWithParam<PlanCase> {};

// Runs once for each case of the suites below. Comparing whole vectors also catches a wrong number
// of entries, and a failure prints both lists.
TEST_P(UndoPlanTest, EveryEntryHasItsOutcome) {
  EXPECT_EQ(OutcomesOf(GetParam()), GetParam().Outcomes);
}

// ---------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    StraightMoves, UndoPlanTest,
    testing::Values(
        PlanCase{"every file under its new name, its old name free",
                 {{"a.txt", "D_1.txt", 1}, {"b.jpg", "D_2.jpg", 2}},
                 {{"D_1.txt", 1}, {"D_2.jpg", 2}},
                 {"straight", "straight"}},
        PlanCase{"a file back already, one whose mode changed, one to move",
                 {{"a", "D_1.", 1}, {"b", "D_2.", 2}, {"c", "D_3.", 3}},
                 {{"a", 1}, {"b", 2}, {"D_3.", 3}},
                 {"in place", "in place +mode", "straight +mode"},
                 {{2, kSize, 0600}, {3, kSize, 0400}}}));

// A file goes straight only if its old name is free at the start. In the chain, "a" is free, so
// file 1 moves directly; "b" is still held by file 1 when the plan is made, so file 2 is staged.
// In a ring no old name is free and every file is staged.
INSTANTIATE_TEST_SUITE_P(
    SwapsAndChains, UndoPlanTest,
    testing::Values(
        PlanCase{"a swap: each file's old name is the other's new name",
                 {{"a", "b", 1}, {"b", "a", 2}},
                 {{"b", 1}, {"a", 2}},
                 {"staged", "staged"}},
        PlanCase{"a chain: the first frees the name the second goes back to",
                 {{"a", "b", 1}, {"b", "c", 2}},
                 {{"b", 1}, {"c", 2}},
                 {"straight", "staged"}},
        PlanCase{"a chain of three, round",
                 {{"a", "b", 1}, {"b", "c", 2}, {"c", "a", 3}},
                 {{"b", 1}, {"c", 2}, {"a", 3}},
                 {"staged", "staged", "staged"}}));

// One blocked file can block others. In the chain, file 9 holds "a", so file 1 stays at "b", file
// 2 therefore stays at "c", and file 3 at "d". In the last case file 2 has size 99 against a
// journalled 10, so it is left as changed and keeps "a" from file 1.
INSTANTIATE_TEST_SUITE_P(
    NamesTaken, UndoPlanTest,
    testing::Values(
        PlanCase{"an old name held by a file of no entry",
                 {{"a", "D_1.", 1}, {"b", "D_2.", 2}},
                 {{"D_1.", 1}, {"a", 9}, {"D_2.", 2}},
                 {"taken", "straight"}},
        PlanCase{"a file that stays keeps its new name taken along the chain",
                 {{"a", "b", 1}, {"b", "c", 2}, {"c", "d", 3}},
                 {{"b", 1}, {"c", 2}, {"d", 3}, {"a", 9}},
                 {"taken", "taken", "taken"}},
        PlanCase{"its new name held in the staging directory by another file",
                 {{"a", "D_1.", 1}},
                 {{"D_1.", 1}, {"$/D_1.", 9}},
                 {"taken"}},
        PlanCase{"an old name held by an entry's file that is not moved",
                 {{"a", "D_1.", 1}, {"b", "a", 2}},
                 {{"D_1.", 1}, {"a", 2}},
                 {"taken", "changed"},
                 {{2, 99}}}));

// Files that move here have more than one link and are staged even where the old name is free. In
// the fourth case "b" could be the old name of the first entry or the new name of the second; the
// second gets it, the first is left with "c", and the second's other name, $/a, is removed.
INSTANTIATE_TEST_SUITE_P(
    SeveralNamesOfOneFile, UndoPlanTest,
    testing::Values(
        PlanCase{"two names of one file, each under its new name",
                 {{"a", "D_1.", 1}, {"b", "D_2.", 1}},
                 {{"D_1.", 1}, {"D_2.", 1}},
                 {"staged", "staged"}},
        PlanCase{"back under its old name with its new one too (a move by "
                 "link cut short): the new name goes",
                 {{"a", "D_1.", 1}},
                 {{"a", 1}, {"D_1.", 1}},
                 {"in place -here/new"}},
        PlanCase{"one name claimed by two entries goes to the one with no "
                 "other",
                 {{"D_2.", "D_1.", 1}, {"x", "D_2.", 1}},
                 {{"D_1.", 1}, {"D_2.", 1}},
                 {"staged", "staged"}},
        PlanCase{"one name claimed by two entries with other names goes to "
                 "the one whose new name it is",
                 {{"b", "c", 1}, {"a", "b", 1}},
                 {{"b", 1}, {"c", 1}, {"$/a", 1}},
                 {"staged", "staged -$/old"}},
        PlanCase{"a file with a name outside the run is no entry's second "
                 "name",
                 {{"a", "D_1.", 1}},
                 {{"D_1.", 1}, {"kept", 1}},
                 {"staged"}}));

// When old and new names differ only in case, LookFor finds the file under both, so the listed
// spelling has to decide whether it is back. The last case also shows that "a.txt" and "A.TXT"
// pass the uniqueness check as two old names; the clash surfaces in planning, where the first
// entry keeps the name.
INSTANTIATE_TEST_SUITE_P(
    LetterCase, UndoPlanTest,
    testing::Values(
        PlanCase{"names one up to case, listed under the new: it moves",
                 {{"a.txt", "A.TXT", 1}},
                 {{"A.TXT", 1}},
                 {"staged"},
                 {},
                 Dir::kFolds},
        PlanCase{"names one up to case, listed under the old: it is back",
                 {{"a.txt", "A.TXT", 1}},
                 {{"a.txt", 1}},
                 {"in place"},
                 {},
                 Dir::kFolds},
        PlanCase{"an old name taken, up to case, by an entry's new name",
                 {{"a.txt", "X_1.txt", 1}, {"b.txt", "A.TXT", 2}},
                 {{"X_1.txt", 1}, {"A.TXT", 2}},
                 {"staged", "straight"},
                 {},
                 Dir::kFolds},
        PlanCase{"the same names where the directory does not fold",
                 {{"a.txt", "X_1.txt", 1}, {"b.txt", "A.TXT", 2}},
                 {{"X_1.txt", 1}, {"A.TXT", 2}, {"a.txt", 9}},
                 {"taken", "straight"}},
        PlanCase{"two old names one up to case, once case matters: the "
                 "later file stays",
                 {{"a.txt", "X_1.txt", 1},
                  {"A.TXT", "X_2.txt", 2},
                  {"c.txt", "Y_1.txt", 3}},
                 {{"X_1.txt", 1}, {"X_2.txt", 2}, {"Y_1.txt", 3}, {"C.TXT", 8}},
                 {"straight", "taken", "taken"},
                 {},
                 Dir::kFolds}));

// These are the states an interrupted undo leaves behind, with files found only under "$/". A free
// old name lets the file come out in pass 2; an old name held by another file leaves it where it
// is.
INSTANTIATE_TEST_SUITE_P(
    StagedFiles, UndoPlanTest,
    testing::Values(
        PlanCase{"in the staging directory under its new name",
                 {{"a", "D_1.", 1}},
                 {{"$/D_1.", 1}},
                 {"from $/new"}},
        PlanCase{"in the staging directory under its old name",
                 {{"a", "D_1.", 1}},
                 {{"$/a", 1}},
                 {"from $/old"}},
        PlanCase{"under both names there (a move by link cut short): the "
                 "new name goes",
                 {{"a", "D_1.", 1}},
                 {{"$/a", 1}, {"$/D_1.", 1}},
                 {"from $/old -$/new"}},
        PlanCase{"staged, its old name taken by a file of no entry",
                 {{"a", "D_1.", 1}},
                 {{"$/D_1.", 1}, {"a", 9}},
                 {"taken"}}));

// A known birth outranks the size. Births 5 and 5 make it the same file although its size went
// from 10 to 20; births 5 and 6 make it another file although size and mode agree. With births of
// 0, the size difference alone gives "changed".
INSTANTIATE_TEST_SUITE_P(
    MissingAndChanged, UndoPlanTest,
    testing::Values(
        PlanCase{"no name holds it", {{"a", "D_1.", 1}}, {}, {"missing"}},
        PlanCase{"another file under its new name",
                 {{"a", "D_1.", 1}},
                 {{"D_1.", 7}},
                 {"missing"}},
        PlanCase{"its inode under its new name, but no regular file",
                 {{"a", "D_1.", 1}},
                 {{"D_1.", 1}},
                 {"missing"},
                 {{1, kSize, kMode, 0, false}}},
        PlanCase{"its inode with another size, and no birth to tell",
                 {{"a", "D_1.", 1}},
                 {{"D_1.", 1}},
                 {"changed"},
                 {{1, 20}}},
        PlanCase{"another size, but its birth tells it is the same file",
                 {{"a", "D_1.", 1, kSize, kMode, 5}},
                 {{"D_1.", 1}},
                 {"straight"},
                 {{1, 20, kMode, 5}}},
        PlanCase{"its inode, born again since",
                 {{"a", "D_1.", 1, kSize, kMode, 5}},
                 {{"D_1.", 1}},
                 {"missing"},
                 {{1, kSize, kMode, 6}}}));

// The file is present under its new name in each case, so "missing" comes from the entry being
// refused, not from the search. The same hidden new name is accepted once the directory itself is
// hidden.
INSTANTIATE_TEST_SUITE_P(
    HiddenAndEmpty, UndoPlanTest,
    testing::Values(PlanCase{"a hidden old name no run lists",
                             {{".a", "D_1.", 1}},
                             {{"D_1.", 1}},
                             {"missing"}},
                    PlanCase{"a hidden new name where the directory is not",
                             {{"a", ".D_1.", 1}},
                             {{".D_1.", 1}},
                             {"missing"}},
                    PlanCase{"a hidden new name in a hidden directory",
                             {{"a", ".D_1.", 1}},
                             {{".D_1.", 1}},
                             {"straight"},
                             {},
                             Dir::kHidden},
                    PlanCase{"an empty file no run renames",
                             {{"a", "D_1.", 1, 0}},
                             {{"D_1.", 1}},
                             {"missing"},
                             {{1, 0}}}));

// Old names are compared with old names and new with new. One entry's old name may equal another's
// new name, as the swap above shows, without the journal counting as damaged.
INSTANTIATE_TEST_SUITE_P(
    DamagedJournals, UndoPlanTest,
    testing::Values(PlanCase{"two entries with one new name",
                             {{"a", "D_1.", 1}, {"b", "D_1.", 2}},
                             {{"D_1.", 1}},
                             {"names not unique"}},
                    PlanCase{"two entries with one old name",
                             {{"a", "D_1.", 1}, {"a", "D_2.", 2}},
                             {{"D_1.", 1}, {"D_2.", 2}},
                             {"names not unique"}}));

}  // namespace
