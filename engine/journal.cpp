// Writing the undo journal: the run's steps that make it, keep it or
// take it back.
#include "engine/journal.h"

#include <string>
#include <string_view>

#include "engine/journal_codec.h"
#include "engine/naming_plan.h"
#include "engine/passes.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/journal_file.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

// The journal's entry of the planned file, as the listing saw it: a file
// put in its place since (gone, a directory, a link, a fifo, an empty
// file) is journaled all the same, and pass 1's check right before the
// move keeps its name.
JournalEntry EntryOf(const PlannedFile& file) {
  JournalEntry entry;
  entry.OldName = file.OldName;
  entry.NewName = file.NewName;
  entry.Key = file.Key;
  entry.Size = file.Size;
  entry.Mode = file.HostMode;
  return entry;
}

// One line of the journal, with its LF.
void WriteLine(std::string_view line) {
  JournalWrite(Run.Journal, line);
  JournalWrite(Run.Journal, "\n");
}

}  // namespace

bool NameJournal() {
  if (DosQueryCurrentDirId(Run.DirId) != NO_ERROR) return false;
  JournalAssign(Run.Journal, MakeText(kJournalHistoryName), Run.DirId.Key);
  return true;
}

void WriteJournal(NamingPlan& plan) {
  Run.JournalRenames = false;
  // Files that keep their names under --append are in no journal: with
  // nothing else listed, nothing moves and there is nothing to take back.
  if (Run.TotalCount == Run.KeptCount) return;
  if (!NameJournal() || JournalRewrite(Run.Journal) != NO_ERROR) {
    StopAndCleanUp(Stop::kJournalNotWritten);
    return;
  }
  std::string line = kJournalVersionLine;
  line += '\n';
  line += DirectoryLine(Run.CurDir);
  line += '\n';
  line += IdentityLine(Run.DirId);
  line += '\n';
  JournalWrite(Run.Journal, line);
  // Every planned file whose paths fit, for pass 1 to move.
  std::int64_t entries = 0;
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (file.Kept || !FitsPassOne(file)) continue;
    plan.KeepJournaled(file);
    if (!(file.OldName == file.NewName)) Run.JournalRenames = true;
    WriteLine(EntryLine(EntryOf(file)));
    ++entries;
  }
  WriteLine(EndLine(entries));
  if (JournalCommit(Run.Journal) != NO_ERROR) {
    StopAndCleanUp(Stop::kJournalNotWritten);
  }
}

void DropUnchangedJournal() {
  if (Run.TotalCount == Run.KeptCount || Run.JournalRenames) return;
  if (StagingFound()) return;
  // A journal that stays names every file by the name it has again: an undo
  // of it changes no name.
  (void)JournalTakeBack(Run.Journal);
}

bool JournalCanBeWritten() {
  return NameJournal() && JournalQueryRewrite(Run.Journal) == NO_ERROR;
}

int UndoableRuns() {
  int runs = 0;
  if (!NameJournal() || JournalCountRuns(Run.Journal, runs) != NO_ERROR) {
    return 0;
  }
  return runs;
}
