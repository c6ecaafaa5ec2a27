// --undo: the plan carried out with the run's own move that never
// replaces. A file whose old name nothing held when the plan was made goes
// straight back to it, one move. The others take the run's passes
// backwards, through the staging directory: pass 1 takes every such file
// under its new name here into the staging directory under that name, pass
// 2 brings it back here under its old name. Pass 2 gives back the modes.
#include "engine/undo.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "engine/journal.h"
#include "engine/journal_codec.h"
#include "engine/passes.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "engine/undo_plan.h"
#include "engine/undo_read.h"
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
  std::int32_t Waiting = 0;  // left, but another undo may bring them back
};

std::string_view StagedNameOf(const UndoPlan& plan, const UndoEntry& record) {
  return record.State.Where == UndoWhere::kStagedOld ? plan.OldNameOf(record)
                                                     : plan.NewNameOf(record);
}

// Removes a second name of the entry's file, checked again right before:
// removing one of two names of a file loses nothing.
void RemoveExtraName(const UndoCheck& check, Anchor dir,
                     std::string_view name) {
  const ShortText text = MakeText(name);
  FileIdentity identity;
  if (DosQueryIdentityAt(dir, text, identity) == NO_ERROR &&
      identity.Key == check.Key && identity.Links > 1) {
    // A name that stays loses nothing either: the file keeps one more.
    (void)DosDeleteAt(dir, text);
  }
}

void RemoveExtraNames(const UndoPlan& plan, std::uint32_t index) {
  const UndoEntry& record = plan.Entries[index];
  if (!record.State.Checked) return;
  const UndoCheck& check = plan.CheckOf(index);
  if ((check.Extra & NameBit(UndoWhere::kHere)) != 0) {
    RemoveExtraName(check, Anchor::kCurrentDir, plan.NewNameOf(record));
  }
  if ((check.Extra & NameBit(UndoWhere::kStagedOld)) != 0) {
    RemoveExtraName(check, Anchor::kStagingDir, plan.OldNameOf(record));
  }
  if ((check.Extra & NameBit(UndoWhere::kStagedNew)) != 0) {
    RemoveExtraName(check, Anchor::kStagingDir, plan.NewNameOf(record));
  }
}

// Leaves the file where it is when the move fails: under its new name here.
void MoveStraightBack(const UndoPlan& plan, UndoEntry& record) {
  UndoState& state = record.State;
  const APIRET rc =
      DosMoveAt(Anchor::kCurrentDir, MakeText(plan.NewNameOf(record)),
                Anchor::kCurrentDir, MakeText(plan.OldNameOf(record)));
  if (rc == NO_ERROR) {
    state.Where = UndoWhere::kInPlace;
  } else if (rc == ERROR_FILE_EXISTS) {
    state.Blocked = true;
  } else {
    state.MoveFailed = true;
  }
}

void StageOne(UndoPlan& plan, std::uint32_t index) {
  RemoveExtraNames(plan, index);
  const UndoStep step = StepOf(plan, index);
  if (step != UndoStep::kStraight && step != UndoStep::kStaged) return;
  UndoEntry& record = plan.Entries[index];
  UndoState& state = record.State;
  ++Run.FileCount;
  ShowRunningIndex(Run.FileCount);
  if (step == UndoStep::kStraight) {
    MoveStraightBack(plan, record);
    return;
  }
  const ShortText name = MakeText(plan.NewNameOf(record));
  if (DosMoveAt(Anchor::kCurrentDir, name, Anchor::kStagingDir, name) !=
      NO_ERROR) {
    state.MoveFailed = true;
    return;
  }
  state.Where = UndoWhere::kStagedNew;
  state.FromHere = true;
}

// The mode goes to the file under the old name only when it is the
// entry's file: the identity is checked on the handle the mode is given
// through.
void GiveModeBack(UndoPlan& plan, std::uint32_t index) {
  UndoEntry& record = plan.Entries[index];
  UndoState& state = record.State;
  if (state.ModeDiffers) {
    const UndoCheck& check = plan.CheckOf(index);
    if (DosSetCheckedHostModeAt(Anchor::kCurrentDir,
                                MakeText(plan.OldNameOf(record)), check.Key,
                                check.Mode) != NO_ERROR) {
      state.ModeFailed = true;
    }
  }
  state.Restored = !state.ModeFailed;
}

// A file whose old name was taken after all goes back where pass 1 found
// it, so that it is left where it was.
void ReturnOne(const UndoPlan& plan, UndoEntry& record) {
  if (!record.State.FromHere) return;
  const ShortText name = MakeText(plan.NewNameOf(record));
  if (DosMoveAt(Anchor::kStagingDir, name, Anchor::kCurrentDir, name) ==
      NO_ERROR) {
    record.State.Where = UndoWhere::kHere;
  }
}

void BringBackOne(UndoPlan& plan, std::uint32_t index) {
  UndoEntry& record = plan.Entries[index];
  UndoState& state = record.State;
  if (state.Where == UndoWhere::kInPlace) {
    GiveModeBack(plan, index);
    return;
  }
  if (!WillMove(state) || state.MoveFailed) return;
  ++Run.FileCount;
  ShowRunningIndex(Run.FileCount);
  const APIRET rc =
      DosMoveAt(Anchor::kStagingDir, MakeText(StagedNameOf(plan, record)),
                Anchor::kCurrentDir, MakeText(plan.OldNameOf(record)));
  if (rc != NO_ERROR) {
    if (rc == ERROR_FILE_EXISTS) {
      state.Blocked = true;
    } else {
      state.MoveFailed = true;
    }
    ReturnOne(plan, record);
    return;
  }
  state.Where = UndoWhere::kInPlace;
  GiveModeBack(plan, index);
}

using EntryStep = void (*)(UndoPlan& plan, std::uint32_t index);

void Pass(UndoPlan& plan, Loop loop, EntryStep step) {
  Run.FileCount = 0;
  ShowUndoLoopStart(loop);
  const auto count = static_cast<std::uint32_t>(plan.Entries.size());
  for (std::uint32_t i = 0; i < count; ++i) step(plan, i);
  ShowLoopDone(loop);
}

UndoLeft ReasonOf(UndoState state) {
  switch (state.Where) {
    case UndoWhere::kMissing:
      return UndoLeft::kNotFound;
    case UndoWhere::kChanged:
      return UndoLeft::kChanged;
    case UndoWhere::kInPlace:
      return UndoLeft::kModeNotGiven;
    default:
      return state.MoveFailed ? UndoLeft::kMoveFailed : UndoLeft::kNameTaken;
  }
}

bool WillBeBack(UndoState state) {
  return state.Where == UndoWhere::kInPlace || WillMove(state);
}

bool IsBack(UndoState state, Tense tense) {
  return tense == Tense::kDone ? state.Restored : WillBeBack(state);
}

// The name the file of a left entry has now, where it has one.
std::string_view NameNowOf(const UndoPlan& plan, const UndoEntry& record,
                           UndoWhere where) {
  return where == UndoWhere::kInPlace || where == UndoWhere::kStagedOld
             ? plan.OldNameOf(record)
             : plan.NewNameOf(record);
}

// Where the entry of index ends (or would end), and why where it is left.
UndoneFile UndoneOf(const UndoPlan& plan, std::uint32_t index, Tense tense) {
  const UndoEntry& record = plan.Entries[index];
  const UndoWhere where = record.State.Where == UndoWhere::kChanged
                              ? record.State.ChangedAt
                              : record.State.Where;
  const bool staged =
      where == UndoWhere::kStagedNew || where == UndoWhere::kStagedOld;
  UndoneFile file;
  file.Number = static_cast<std::int32_t>(index) + 1;
  file.OldName = plan.OldNameOf(record);
  file.NewName = plan.NewNameOf(record);
  file.Back = IsBack(record.State, tense);
  file.Why = ReasonOf(record.State);
  file.NameNow = NameNowOf(plan, record, where);
  file.Where = staged ? Place::kStaging : Place::kHere;
  return file;
}

void ShowIfLeft(const UndoneFile& file, Tense tense) {
  if (file.Back) return;
  ShowUndoLeft(file.OldName, file.Why, file.NameNow, file.Where, tense);
}

void ReportOutcome(const UndoPlan& plan, Tense tense, bool marked) {
  const auto count = static_cast<std::uint32_t>(plan.Entries.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    ReportUndone(UndoneOf(plan, i, tense));
  }
  ReportJournalLetGo(marked);
}

Place PlaceOf(UndoState state) {
  return state.Where == UndoWhere::kHere ? Place::kHere : Place::kStaging;
}

// The arrows' column of the planned moves, set as the run's preview sets
// its own: by the widest name, up to 40 columns.
std::size_t FromWidth(const UndoPlan& plan) {
  std::size_t width = 0;
  for (const UndoEntry& record : plan.Entries) {
    if (!WillMove(record.State)) continue;
    width = std::max(
        width, NameInWidth(StagedNameOf(plan, record), PlaceOf(record.State)));
  }
  return std::min<std::size_t>(width, 40);
}

void ShowPlannedMove(const UndoPlan& plan, const UndoEntry& record,
                     std::size_t from_width) {
  const UndoState state = record.State;
  if (state.Where == UndoWhere::kInPlace) {
    if (state.ModeDiffers) ShowUndoPreviewMode(plan.OldNameOf(record));
    return;
  }
  if (!WillMove(state)) return;
  ShowUndoPreviewMove(StagedNameOf(plan, record), PlaceOf(state),
                      plan.OldNameOf(record), from_width);
}

// A file left that is still under a name of the run's (its way back
// taken, a move or its mode refused) may come back once the way is clear;
// one that is gone or changed never does.
bool MayYetComeBack(UndoState state) {
  return state.Where != UndoWhere::kMissing &&
         state.Where != UndoWhere::kChanged;
}

Counts CountOutcome(const UndoPlan& plan, Tense tense) {
  Counts counts;
  for (const UndoEntry& record : plan.Entries) {
    if (IsBack(record.State, tense)) {
      ++counts.Restored;
      continue;
    }
    ++counts.Left;
    if (MayYetComeBack(record.State)) ++counts.Waiting;
  }
  return counts;
}

// marked: the journal is (or would be) marked undone.
void ShowOutcome(const UndoPlan& plan, Tense tense, bool marked) {
  if (Reporting()) ReportOutcome(plan, tense, marked);
  const Counts counts = CountOutcome(plan, tense);
  if (counts.Left > 0) {
    const auto count = static_cast<std::uint32_t>(plan.Entries.size());
    for (std::uint32_t i = 0; i < count; ++i) {
      ShowIfLeft(UndoneOf(plan, i, tense), tense);
    }
    if (marked) {
      ShowUndoLetGo(tense);
    } else if (counts.Waiting > 0) {
      ShowUndoKept(tense);
    }
  }
  ShowUndoSummary(counts.Restored, counts.Left, tense);
  Run.ExitCode = tense == Tense::kDone && counts.Left > 0 ? 1 : 0;
}

// While the lock of drive C: is held, work files there are a killed
// run's, and the staging directory goes once it is empty.
void ClearWorkFilesAndStaging() {
  // Scratch: a list left behind is made anew by the next run.
  (void)DosDelete(MakeText(kListFileName));
  (void)DosDelete(MakeText(kReadOnlyListFileName));
  // What stands at the name is asked, not the removal's error: FAT says
  // EPERM for a directory that still holds a file, and a directory put in
  // place of the held one is left alone.
  const APIRET removed = DosDeleteDir(MakeText(kStagingName));
  if (removed != NO_ERROR && removed != ERROR_FILE_NOT_FOUND &&
      StagingRemains()) {
    ShowFilesRemain();
  }
}

// How the journal of the current directory stands, as its reset tells.
APIRET AskJournal() {
  const APIRET state = JournalReset(Run.Journal);
  JournalClose(Run.Journal);
  return state;
}

// A drive C: that is missing, or refused as one, holds no journal.
bool JournalFound(APIRET state) {
  return state != ERROR_FILE_NOT_FOUND && state != ERROR_PATH_NOT_FOUND &&
         state != ERROR_INVALID_DRIVE;
}

// Another directory's damage costs this one nothing, but is said.
void ShowDamageElsewhere() {
  if (Run.Journal.DamagedElsewhere > 0) ShowHistoryDamagedElsewhere();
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
      !StagingFound()) {
    return;
  }
  LockRun();
  if (!Run.Stopped) ClearWorkFilesAndStaging();
}

// The journal of the current directory, asked before the lock too, so
// that nothing to undo makes nothing, not even the default drive C:; asked
// again under the lock, which another undo may have held. False when there
// is nothing to undo, the directory cannot be named or the journal is not
// to be trusted; that is said.
bool FindJournal(UndoMode mode) {
  SetUpNames(StagingPaths::kNotBuilt);
  if (Run.Stopped) return false;
  if (!NameJournal()) {
    ShowStop(Stop::kCurrentDirectory);
    return false;
  }
  APIRET state = AskJournal();
  if (JournalFound(state) && mode == UndoMode::kRestore) {
    LockRun();
    if (Run.Stopped) return false;
    state = AskJournal();
  }
  if (JournalFound(state)) {
    // A journal another user could have written is never obeyed.
    if (state != ERROR_ACCESS_DENIED) return true;
    ShowJournalNotTrusted();
    return false;
  }
  if (mode == UndoMode::kRestore) ClearKilledRun();
  if (Run.Stopped) return false;
  ShowDamageElsewhere();
  ShowNothingToUndo();
  Run.ExitCode = 0;
  return false;
}

bool AnyFileMoves(const UndoPlan& plan) {
  for (const UndoEntry& record : plan.Entries) {
    if (WillMove(record.State)) return true;
  }
  return false;
}

// Whether the staging directory can take the files that move: the preview
// asks what the undo will make.
bool StagingReady(const UndoPlan& plan, UndoMode mode) {
  if (!AnyFileMoves(plan)) return true;
  if (mode == UndoMode::kPreview) {
    return StagingIsUsable() || StagingCanBeMade();
  }
  // Judged by what has the name afterwards, made now or found there.
  (void)DosCreateDir(MakeText(kStagingName));
  return HoldUsableStagingDir();
}

void ShowPlan(const UndoPlan& plan) {
  const std::size_t from_width = FromWidth(plan);
  for (const UndoEntry& record : plan.Entries) {
    ShowPlannedMove(plan, record, from_width);
  }
  ShowOutcome(plan, Tense::kPreview,
              CountOutcome(plan, Tense::kPreview).Waiting == 0);
  ShowUndoableRuns(UndoableRuns());
}

// The journal is marked undone once the undo has done what it can: every
// file is back or can never come back, so that a file gone or changed
// never blocks the way to the runs before. While one may yet come back it
// stays, for another undo once the way is clear.
void Restore(UndoPlan& plan) {
  // The marks of the undos before this one reach the disk before its
  // first move: one lost in a crash would put back a journal above the
  // files this undo moves, which it could then not find. Should the flush
  // fail, such a journal finds none of its files and is let go.
  (void)JournalCommitMarks(Run.Journal);
  Pass(plan, Loop::kFirst, StageOne);
  Pass(plan, Loop::kSecond, BringBackOne);
  ClearWorkFilesAndStaging();
  ShowOutcome(plan, Tense::kDone,
              CountOutcome(plan, Tense::kDone).Waiting == 0 &&
                  JournalDelete(Run.Journal) == NO_ERROR);
}

// Whatever is found, the journal is checked whole and the plan made
// before the first move.
void Undo(UndoMode mode) {
  if (!FindJournal(mode)) return;
  // Through a staging name that is a link, a move would leave the
  // directory; a staging directory that is there is held from now on, and
  // the files are looked for in it as the journal is read.
  if (StagingFound() && !HoldFoundStagingDir()) {
    ShowStop(Stop::kStagingUnusable);
    return;
  }
  UndoPlan plan;
  if (!ReadJournal(plan)) {
    ShowJournalDamaged();
    return;
  }
  ShowDamageElsewhere();
  ShowUndoFound(static_cast<std::int32_t>(plan.Entries.size()));
  PlanUndoHere(plan);
  if (!StagingReady(plan, mode)) {
    ShowStop(Stop::kStagingUnusable);
    return;
  }
  if (mode == UndoMode::kPreview) {
    ShowPlan(plan);
  } else {
    Restore(plan);
  }
}

}  // namespace

void UndoRename(UndoMode mode) {
  // Every way out but a finished undo, a preview and nothing to undo
  // leaves the files as they were: status 1.
  Run.ExitCode = 1;
  Undo(mode);
  DosUnlockRun();
}
