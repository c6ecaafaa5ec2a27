// --undo: the plan carried out in two passes through the staging
// directory, with the run's own move that never replaces: pass 1 takes
// every file to the staging directory under its old name, pass 2 brings it
// back here under that name and gives back its mode.
#include "engine/undo.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/passes.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "engine/undo_plan.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/journal_file.h"
#include "platform/locks.h"
#include "platform/paths.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

struct Counts {
  std::int32_t Restored = 0;
  std::int32_t Left = 0;
};

// Entries are named by directory handle and bare name, never by path: a
// name the run could give is one the undo can put back, whatever the
// length of the staging path.
Anchor AnchorOf(Place place) {
  return place == Place::kHere ? Anchor::kCurrentDir : Anchor::kStagingDir;
}

// Removes a second name of the entry's file, checked again right before:
// removing one of two names of a file loses nothing.
void RemoveExtraName(const JournalEntry& entry, const ShortText& name) {
  FileIdentity identity;
  if (DosQueryIdentityAt(Anchor::kStagingDir, name, identity) == NO_ERROR &&
      SameFile(identity, entry) && identity.Links > 1) {
    DosDeleteAt(Anchor::kStagingDir, name);
  }
}

void StageOne(const JournalEntry& entry, std::uint16_t& state) {
  if ((state & kUndoExtraStagedOld) != 0) {
    RemoveExtraName(entry, entry.OldName);
  }
  if ((state & kUndoExtraStagedNew) != 0) {
    RemoveExtraName(entry, entry.NewName);
  }
  const UndoWhere where = WhereOf(state);
  if (!WillMove(state) || where == kUndoStagedOld) return;
  ++Run.FileCount;
  ShowRunningIndex(Run.FileCount);
  if (DosMoveAt(AnchorOf(where == kUndoHere ? Place::kHere : Place::kStaging),
                entry.NewName, Anchor::kStagingDir,
                entry.OldName) != NO_ERROR) {
    state |= kUndoMoveFailed;
    return;
  }
  state = static_cast<std::uint16_t>(
      (state & ~kUndoWhereMask) | kUndoStagedOld |
      (where == kUndoHere ? kUndoFromHere : kUndoFromStagedNew));
}

void GiveModeBack(const JournalEntry& entry, std::uint16_t state) {
  if ((state & kUndoModeDiffers) == 0) return;
  DosSetHostModeAt(Anchor::kCurrentDir, entry.OldName, entry.Mode);
}

// A file whose old name was taken after all goes back where pass 1 found
// it, so that it is left where it was.
void ReturnOne(const JournalEntry& entry, std::uint16_t& state) {
  const bool from_here = (state & kUndoFromHere) != 0;
  if (!from_here && (state & kUndoFromStagedNew) == 0) return;
  if (DosMoveAt(Anchor::kStagingDir, entry.OldName,
                AnchorOf(from_here ? Place::kHere : Place::kStaging),
                entry.NewName) == NO_ERROR) {
    state = static_cast<std::uint16_t>(
        (state & ~kUndoWhereMask) | (from_here ? kUndoHere : kUndoStagedNew));
  }
}

void BringBackOne(const JournalEntry& entry, std::uint16_t& state) {
  if (WhereOf(state) == kUndoInPlace) {
    GiveModeBack(entry, state);
    state |= kUndoRestored;
    return;
  }
  if (!WillMove(state) || (state & kUndoMoveFailed) != 0) return;
  ++Run.FileCount;
  ShowRunningIndex(Run.FileCount);
  const APIRET rc = DosMoveAt(Anchor::kStagingDir, entry.OldName,
                              Anchor::kCurrentDir, entry.OldName);
  if (rc != NO_ERROR) {
    state |= rc == ERROR_FILE_EXISTS ? kUndoBlocked : kUndoMoveFailed;
    ReturnOne(entry, state);
    return;
  }
  state = static_cast<std::uint16_t>((state & ~kUndoWhereMask) | kUndoInPlace |
                                     kUndoRestored);
  GiveModeBack(entry, state);
}

using EntryStep = void (*)(const JournalEntry& entry, std::uint16_t& state);

void ForEachEntry(EntryStep step) {
  OpenJournalEntries();
  JournalEntry entry;
  for (std::uint16_t& state : Plan.State) {
    if (!NextJournalEntry(entry)) break;
    step(entry, state);
  }
  JournalClose(Run.Journal);
}

void Pass(Loop loop, EntryStep step) {
  Run.FileCount = 0;
  ShowUndoLoopStart(loop);
  ForEachEntry(step);
  ShowLoopDone(loop);
}

UndoLeft ReasonOf(std::uint16_t state) {
  switch (WhereOf(state)) {
    case kUndoMissing:
      return UndoLeft::kNotFound;
    case kUndoChanged:
      return UndoLeft::kChanged;
    default:
      return (state & kUndoMoveFailed) != 0 ? UndoLeft::kMoveFailed
                                            : UndoLeft::kNameTaken;
  }
}

bool WillBeBack(std::uint16_t state) {
  return WhereOf(state) == kUndoInPlace || WillMove(state);
}

Tense tense = Tense::kDone;

void ShowIfLeft(const JournalEntry& entry, std::uint16_t& state) {
  const bool back =
      tense == Tense::kDone ? (state & kUndoRestored) != 0 : WillBeBack(state);
  if (back) return;
  const UndoWhere where = WhereOf(state);
  const bool staged = where == kUndoStagedNew || where == kUndoStagedOld;
  ShowUndoLeft(View(entry.OldName), ReasonOf(state),
               View(where == kUndoStagedOld ? entry.OldName : entry.NewName),
               staged ? Place::kStaging : Place::kHere, tense);
}

// The name and place a planned move starts from; false for an entry that
// does not move.
bool PlannedSource(const JournalEntry& entry, std::uint16_t state,
                   std::string_view& from, Place& place) {
  const UndoWhere where = WhereOf(state);
  if (where == kUndoInPlace || !WillMove(state)) return false;
  from = View(where == kUndoStagedOld ? entry.OldName : entry.NewName);
  place = where == kUndoHere ? Place::kHere : Place::kStaging;
  return true;
}

// The arrows' column of the planned moves, set as the run's preview sets
// its own: by the widest name, up to 40 columns.
std::size_t from_width = 0;

void MeasurePlannedMove(const JournalEntry& entry, std::uint16_t& state) {
  std::string_view from;
  Place place;
  if (PlannedSource(entry, state, from, place)) {
    from_width = std::max(from_width, NameInWidth(from, place));
  }
}

void ShowPlannedMove(const JournalEntry& entry, std::uint16_t& state) {
  std::string_view from;
  Place place;
  if (PlannedSource(entry, state, from, place)) {
    ShowUndoPreviewMove(from, place, View(entry.OldName),
                        std::min<std::size_t>(from_width, 40));
  } else if (WhereOf(state) == kUndoInPlace &&
             (state & kUndoModeDiffers) != 0) {
    ShowUndoPreviewMode(View(entry.OldName));
  }
}

Counts CountOutcome() {
  Counts counts;
  for (const std::uint16_t state : Plan.State) {
    const bool back = tense == Tense::kDone ? (state & kUndoRestored) != 0
                                            : WillBeBack(state);
    ++(back ? counts.Restored : counts.Left);
  }
  return counts;
}

void ShowOutcome() {
  const Counts counts = CountOutcome();
  if (counts.Left > 0) ForEachEntry(ShowIfLeft);
  ShowUndoSummary(counts.Restored, counts.Left, tense);
  if (tense == Tense::kDone) Run.ExitCode = counts.Left > 0 ? 1 : 0;
}

// While the lock of drive C: is held, work files there are a killed
// run's, and the staging directory goes once it is empty.
void ClearWorkFilesAndStaging() {
  DosDelete(MakeText(kListFileName));
  DosDelete(MakeText(kReadOnlyListFileName));
  // What stands at the name is asked, not the removal's error: FAT says
  // EPERM for a directory that still holds a file, and a directory put in
  // place of the held one is left alone.
  const APIRET removed = DosDeleteDir(MakeText(kStagingName));
  if (removed != NO_ERROR && removed != ERROR_FILE_NOT_FOUND &&
      StagingRemains()) {
    ShowFilesRemain();
  }
}

void CleanUpUndo() {
  ClearWorkFilesAndStaging();
  if (CountOutcome().Left == 0) JournalDelete(Run.Journal);
}

APIRET journal_state = NO_ERROR;

bool JournalFound() {
  journal_state = JournalReset(Run.Journal);
  JournalClose(Run.Journal);
  return journal_state != ERROR_FILE_NOT_FOUND &&
         journal_state != ERROR_PATH_NOT_FOUND;
}

bool EntryExists(const char* path) {
  FoundEntry entry;
  return DosQueryEntry(MakeText(path), entry) == NO_ERROR;
}

// A run killed before its journal was whole changed nothing but these; an
// undo clears them, and only when they are there, so that nothing to undo
// makes nothing, not even the default drive C:.
void ClearKilledRun() {
  if (!EntryExists(kListFileName) && !EntryExists(kReadOnlyListFileName) &&
      !EntryExists(kStagingName)) {
    return;
  }
  LockRun();
  ClearWorkFilesAndStaging();
}

// Whatever is found, the journal is checked whole and the plan made
// before the first move.
void Undo(UndoMode mode) {
  SetUpNames();
  if (Run.Stopped) return;
  if (!NameJournal()) {
    ShowStop(Stop::kCurrentDirectory);
    return;
  }
  // Asked before the lock too, so that nothing to undo makes nothing, not
  // even the default drive C:; asked again under the lock, which another
  // undo may have held.
  bool found = JournalFound();
  if (found && mode == UndoMode::kRestore) {
    LockRun();
    found = JournalFound();
  }
  if (!found) {
    if (mode == UndoMode::kRestore) ClearKilledRun();
    ShowNothingToUndo();
    Run.ExitCode = 0;
    return;
  }
  // A journal another user could have written is never obeyed.
  if (journal_state == ERROR_ACCESS_DENIED) {
    ShowJournalNotTrusted();
    return;
  }
  if (!CheckJournal()) {
    ShowJournalDamaged();
    return;
  }
  // Through a staging name that is a link, a move would leave the
  // directory; a staging directory that is there is held from now on.
  if (EntryExists(kStagingName) && !HoldStagingDir()) {
    ShowStop(Stop::kStagingUnusable);
    return;
  }
  ShowUndoFound(static_cast<std::int32_t>(Plan.OldHash.size()));
  PlanUndo();
  if (mode == UndoMode::kPreview) {
    tense = Tense::kPreview;
    ForEachEntry(MeasurePlannedMove);
    ForEachEntry(ShowPlannedMove);
    ShowOutcome();
    ShowUndoableRuns(UndoableRuns());
    Run.ExitCode = 0;
    return;
  }
  DosCreateDir(MakeText(kStagingName));
  if (!StagingIsUsable() || !HoldStagingDir()) {
    ShowStop(Stop::kStagingUnusable);
    return;
  }
  Pass(Loop::kFirst, StageOne);
  Pass(Loop::kSecond, BringBackOne);
  CleanUpUndo();
  ShowOutcome();
}

}  // namespace

void UndoRename(UndoMode mode) {
  // Every way out but a finished undo, a preview and nothing to undo
  // leaves the files as they were: status 1.
  Run.ExitCode = 1;
  Undo(mode);
  DosUnlockRun();
}
