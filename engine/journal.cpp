// Writing the undo journal: the run's steps that make it, keep it or
// take it back.
#include "engine/journal.h"

#include <memory>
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
void WriteLine(JournalFile& journal, std::string_view line) {
  JournalWrite(journal, line);
  JournalWrite(journal, "\n");
}

// Whether the journal holds the planned file, for pass 1 to move: every
// file whose paths fit, but those kept under --append.
bool IsJournaled(const PlannedFile& file) {
  return !file.Kept && FitsPassOne(file);
}

// The record of the run about to move plan's files, in journal: all of it
// but its end, which makes it count. False when it cannot be started.
bool WriteRecord(JournalFile& journal, NamingPlan& plan) {
  if (JournalRewrite(journal) != NO_ERROR) return false;
  std::string line = kJournalVersionLine;
  line += '\n';
  line += DirectoryLine(Run.CurDir);
  line += '\n';
  line += IdentityLine(Run.DirId);
  line += '\n';
  JournalWrite(journal, line);
  // Every planned file whose paths fit, for pass 1 to move.
  std::int64_t entries = 0;
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (!IsJournaled(file)) continue;
    plan.KeepJournaled(file);
    if (!(file.OldName == file.NewName)) Run.JournalRenames = true;
    WriteLine(journal, EntryLine(EntryOf(file)));
    ++entries;
  }
  WriteLine(journal, EndLine(entries));
  return true;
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
  if (!NameJournal() || !WriteRecord(Run.Journal, plan) ||
      JournalCommit(Run.Journal) != NO_ERROR) {
    StopAndCleanUp(Stop::kJournalNotWritten);
  }
}

void HoldJournal(NamingPlan& plan, Held when) {
  Run.JournalRenames = false;
  if (Run.TotalCount == Run.KeptCount) return;
  if (DosQueryCurrentDirId(Run.DirId) != NO_ERROR ||
      (when == Held::kNow && !HoldRecord(plan))) {
    StopAndCleanUp(Stop::kJournalNotWritten);
  }
}

bool HoldRecord(NamingPlan& plan) {
  if (!Run.Batch.Journal) Run.Batch.Journal = std::make_unique<JournalFile>();
  JournalFile& held = *Run.Batch.Journal;
  JournalAssign(held, MakeText(kJournalHistoryName), Run.DirId.Key);
  if (!WriteRecord(held, plan) || JournalHold(held) != NO_ERROR) return false;
  ++Run.Batch.Records;
  // Where the record lies, for DropUnchangedJournal.
  JournalAssign(Run.Journal, held.Name, Run.DirId.Key);
  Run.Journal.Record = held.Record;
  Run.Journal.RecordEnd = held.RecordEnd;
  Run.Journal.HistoryId = held.HistoryId;
  return true;
}

bool RenamesAny(const NamingPlan& plan) {
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (IsJournaled(file) && !(file.OldName == file.NewName)) return true;
  }
  return false;
}

bool CommitHeldJournals() {
  if (Run.Batch.Records == 0) {
    // A history opened for none.
    if (Run.Batch.Journal) JournalDiscard(*Run.Batch.Journal);
    return true;
  }
  Run.Batch.Records = 0;
  return JournalCommit(*Run.Batch.Journal) == NO_ERROR;
}

void DropUnchangedJournal() {
  if (Run.TotalCount == Run.KeptCount || Run.JournalRenames) return;
  if (StagingFound()) return;
  // A journal that stays names every file by the name it has again: an undo
  // of it changes no name.
  (void)JournalTakeBack(Run.Journal);
}

bool JournalCanBeWritten() {
  // NameJournal rebinds Run.Journal and Run.DirId, so even this question changes the run's state.
  return NameJournal() && JournalQueryRewrite(Run.Journal) == NO_ERROR;
}

int UndoableRuns() {
  int runs = 0;
  if (!NameJournal() || JournalCountRuns(Run.Journal, runs) != NO_ERROR) {
    return 0;
  }
  return runs;
}
