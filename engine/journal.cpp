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
#include "platform/text_file.h"
#include "screens/screens.h"

namespace {

// The entry of the planned file, at Run.SourcePath. False when it is no
// longer a file with content (gone, or put in its place since the listing:
// a directory, a link, a fifo, an empty file): pass 1 moves only what the
// journal holds, so it keeps its name.
bool QueryEntry(const PlannedFile& file, JournalEntry& entry) {
  FileIdentity identity;
  if (DosQueryPathIdentity(Run.SourcePath, identity) != NO_ERROR ||
      !identity.Regular || identity.Size == 0) {
    return false;
  }
  entry.OldName = file.OldName;
  entry.NewName = file.NewName;
  entry.Key = identity.Key;
  entry.Size = identity.Size;
  entry.Mode = identity.HostMode;
  return true;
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
  if (Run.TotalCount == 0) return;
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
  // The names of pass 1, planned here for pass 1 to take.
  std::int64_t entries = 0;
  JournalEntry entry;
  if (TextReset(Run.ListFile) != NO_ERROR) {
    JournalDiscard(Run.Journal);
    StopAndCleanUp(Stop::kJournalNotWritten);
    return;
  }
  ShortText listed;
  while (plan.Count() != Run.TotalCount && !TextEof(Run.ListFile)) {
    TextReadLine(Run.ListFile, listed);
    const PlannedFile file = plan.Add(listed);
    if (!JoinPassOnePaths(file) || !QueryEntry(file, entry)) continue;
    plan.KeepJournaled(entry.Key.Id, entry.Key.Birth);
    if (!(entry.OldName == entry.NewName)) Run.JournalRenames = true;
    WriteLine(EntryLine(entry));
    ++entries;
  }
  TextClose(Run.ListFile);
  // A list read short would leave pass 1 without the names it is to give.
  if (plan.Count() != Run.TotalCount) {
    JournalDiscard(Run.Journal);
    StopAndCleanUp(Stop::kJournalNotWritten);
    return;
  }
  WriteLine(EndLine(entries));
  if (JournalCommit(Run.Journal) != NO_ERROR) {
    StopAndCleanUp(Stop::kJournalNotWritten);
  }
}

void DropUnchangedJournal() {
  if (Run.TotalCount == 0 || Run.JournalRenames) return;
  if (StagingFound()) return;
  JournalTakeBack(Run.Journal);
}

bool JournalCanBeWritten() {
  return NameJournal() && JournalQueryRewrite(Run.Journal) == NO_ERROR;
}

int UndoableRuns() {
  int runs = 0;
  if (NameJournal()) JournalCountRuns(Run.Journal, runs);
  return runs;
}
