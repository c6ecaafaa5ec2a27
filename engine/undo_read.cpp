// Reading the journal and looking for its files. The journal is read once;
// each entry's names are asked as it is read, and what answered goes to
// the plan with it.
#include "engine/undo_read.h"

#include <optional>
#include <string>

#include "engine/journal_codec.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "platform/file_identity.h"
#include "platform/journal_file.h"
#include "platform/paths.h"
#include "platform/queries.h"

namespace {

// Where the directory is to be asked of an entry's name, and whether it
// needs asking: the old names the directory surely does not hold are most
// of them, so most look-ups of old names, which find nothing, are not made.
struct Looking {
  bool StagingFound = false;  // the staging directory is there
  AbsentNames AbsentHere;
};

bool ReadHeader(UndoPlan& plan, std::string& line) {
  // Asked of the directory itself, by the name it has now: the journal's
  // line is only text, and decides nothing.
  plan.HiddenNewNames = IsHidden(View(Run.DirName));
  std::string version, directory;
  return JournalReadLine(Run.Journal, version, kJournalLineMax) &&
         JournalReadLine(Run.Journal, directory, kJournalLineMax) &&
         JournalReadLine(Run.Journal, line, kJournalLineMax) &&
         IsJournalHeader(version, directory, line, Run.DirId);
}

// Entries are named by directory handle and bare name, never by path: a
// name the run could give is one the undo can put back, whatever the
// length of the staging path.
Anchor AnchorOf(UndoWhere where) {
  return where == UndoWhere::kInPlace || where == UndoWhere::kHere
             ? Anchor::kCurrentDir
             : Anchor::kStagingDir;
}

const ShortText& NameAt(const JournalEntry& entry, UndoWhere where) {
  return where == UndoWhere::kInPlace || where == UndoWhere::kStagedOld
             ? entry.OldName
             : entry.NewName;
}

// What answers to each of the entry's names; of an entry no run could
// have written, nothing is asked.
UndoNamesFound LookFor(const JournalEntry& entry, const UndoPlan& plan,
                       const Looking& looking) {
  UndoNamesFound found;
  if (!IsRunsEntry(entry, plan.HiddenNewNames)) return found;
  for (const UndoWhere where : kNamesOfAnEntry) {
    const Anchor dir = AnchorOf(where);
    if (dir == Anchor::kStagingDir && !looking.StagingFound) break;
    const ShortText& name = NameAt(entry, where);
    if (where == UndoWhere::kInPlace &&
        SurelyAbsent(looking.AbsentHere, View(name))) {
      continue;
    }
    FileIdentity identity;
    if (DosQueryIdentityAt(dir, name, identity) == NO_ERROR) {
      found[where] = identity;
    }
  }
  return found;
}

bool ReadEntries(UndoPlan& plan, std::string& line, const Looking& looking) {
  std::optional<std::int64_t> count;
  while (JournalReadLine(Run.Journal, line, kJournalLineMax)) {
    count = ParseEndLine(line, kMaxFiles);
    if (count) break;
    const std::optional<JournalEntry> entry = ParseEntryLine(line);
    if (plan.Entries.size() == static_cast<std::size_t>(kMaxFiles) || !entry) {
      return false;
    }
    AddEntry(plan, *entry, LookFor(*entry, plan, looking));
  }
  return count == static_cast<std::int64_t>(plan.Entries.size()) &&
         !JournalReadLine(Run.Journal, line, kJournalLineMax);
}

// The current directory, asked by the plan only when letter case could
// change it.
class CurrentDir : public UndoDirectory {
 public:
  bool Folds() override {
    CaseFolding folding = CaseFolding::kExact;
    return DosQueryCaseFolding(Run.CurDir, folding) == NO_ERROR &&
           folding == CaseFolding::kFolds;
  }
  void List(const std::function<void(std::string_view)>& listed) override {
    ShortText pattern;
    JoinPath(pattern, Run.CurDir, MakeText("*.*"));
    FoundEntry found;
    for (APIRET rc = DosFindFirst(pattern, FILE_DIRECTORY | FILE_HIDDEN, found);
         rc == NO_ERROR; rc = DosFindNext(found)) {
      listed(View(found.Name));
    }
  }
};

// The journal, every entry with what answers to its names.
bool ReadWhole(UndoPlan& plan) {
  Looking looking;
  looking.StagingFound = StagingFound();
  // Unknown where the directory cannot be read whole: every name is asked.
  (void)DosQueryAbsentNames(Run.CurDir, looking.AbsentHere);
  std::string line;
  const bool whole = JournalReset(Run.Journal) == NO_ERROR &&
                     ReadHeader(plan, line) && ReadEntries(plan, line, looking);
  JournalClose(Run.Journal);
  return whole;
}

}  // namespace

bool ReadJournal(UndoPlan& plan) {
  plan = UndoPlan();
  // Reserved, not touched: the memory a journal takes grows with it.
  plan.Entries.reserve(kMaxFiles);
  return ReadWhole(plan) && NamesAreUnique(plan);
}

void PlanUndoHere(UndoPlan& plan) {
  CurrentDir directory;
  PlanUndo(plan, directory);
}
