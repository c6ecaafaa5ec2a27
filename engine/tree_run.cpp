// The rename run of a walk: each directory planned, then carried out with
// the others of its batch after one flush of their journals.
#include "engine/tree_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/finish.h"
#include "engine/journal.h"
#include "engine/naming_plan.h"
#include "engine/rename_all.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "engine/set_up.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/paths.h"
#include "platform/tree.h"
#include "screens/screens.h"

namespace {

// A batch is bounded so that its plans, its held handles and its held
// output stay small: a run waiting holds three handles (its directory, its
// staging directory and its lock), and the walk may go a level deeper for
// each; a run carried out needs a few more of its own.
constexpr std::size_t kBatchDirs = 64;
constexpr std::int64_t kBatchFiles = 20000;
constexpr int kHandlesPerRun = 4;
constexpr int kSpareHandles = 24;

std::size_t MostRunsHeld() {
  const int room = (DosQueryHandleRoom() - kSpareHandles) / kHandlesPerRun;
  return std::clamp<std::size_t>(room > 0 ? static_cast<std::size_t>(room) : 1,
                                 1, kBatchDirs);
}

// The moves of a run planned and waiting, its journal durable (or not).
void CarryOut(WaitingRun& waiting, bool durable) {
  ConsoleSendHeld(waiting.Shown);
  ResetRun();
  NamingPlan plan = TakeUpRun(waiting);
  ReportDirResume(waiting.ReportDir);
  if (DosTakeUpAnchors(waiting.Anchors) != NO_ERROR) {
    ShowStop(Stop::kCurrentDirectory);
  } else if (Run.TotalCount != Run.KeptCount && !(durable && waiting.Held)) {
    // A run that journals nothing (no file, or every one kept) needs no
    // flush.
    StopAndCleanUp(Stop::kJournalNotWritten);
  } else {
    CreateWorkFiles();
    // No file has moved yet: a directory that stays holds none of the run's.
    if (Run.Stopped) (void)DosDeleteDir(MakeText(kStagingName));
    if (!Run.Stopped) ListWorkFiles(plan);
    if (!Run.Stopped) CarryOutRun(plan);
  }
  ReportDirEnd();
  Run.Batch.Status = std::max(Run.Batch.Status, Run.ExitCode);
  ConsoleSendHeld(waiting.After);
}

// The record of a run that renames nothing, after the batch's others.
void HoldLater(WaitingRun& waiting) {
  ResetRun();
  NamingPlan plan = TakeUpRun(waiting);
  waiting.Held = HoldRecord(plan);
  waiting.Plan = std::move(plan);
  waiting.Record = Run.Journal.Record;
  waiting.RecordEnd = Run.Journal.RecordEnd;
  waiting.HistoryId = Run.Journal.HistoryId;
}

// Every run waiting carried out in the walk's order, after one flush of
// their journals; then the walk stands where it stood. What is held then
// is the planning's of the directory the walk is in: it comes after them.
void CarryOutBatch() {
  const HeldOutput own = ConsoleStopHolding();
  // The records of the runs that rename nothing go last, the first run's
  // last of all: carried out in the walk's order, each is the history's
  // last when its run is done and takes it back, as a run of its own does.
  for (auto waiting = Run.Batch.Runs.rbegin(); waiting != Run.Batch.Runs.rend();
       ++waiting) {
    if (waiting->Later) HoldLater(*waiting);
  }
  const bool durable = CommitHeldJournals();
  for (WaitingRun& waiting : Run.Batch.Runs) CarryOut(waiting, durable);
  Run.Batch.Runs.clear();
  Run.Batch.Files = 0;
  DosUnlockRun();
  // Should the walk's directory be lost, the walk's next step finds it so.
  (void)DosReturnToWalk();
  ConsoleSendHeld(own);
}

// What the walk showed since the last run waiting was planned comes after
// that run's moves.
void CutHeld() {
  if (Run.Batch.Runs.empty()) return;
  const HeldOutput held = ConsoleTakeHeld();
  HeldOutput& after = Run.Batch.Runs.back().After;
  after.Screen += held.Screen;
  after.Records += held.Records;
}

// The run's locks, beside those of the runs waiting, which are held with
// no wait: where another process holds this directory's, the batch is
// carried out first, and the run then waits as a run of its own does.
void LockHere() {
  if (!Run.Batch.Runs.empty()) {
    if (DosLockRun(MakeText("C:\\"), Run.CurDir, LockWait::kNo) !=
        ERROR_LOCK_VIOLATION) {
      return;
    }
    CarryOutBatch();
    // The runs carried out anchored their own directories: this one is
    // named again.
    Run.Named = false;
    SetUpNames(StagingPaths::kBuilt);
    if (Run.Stopped) return;
  }
  LockRun();
}

void UnlockHere() {
  if (Run.Batch.Runs.empty()) {
    DosUnlockRun();
  } else {
    DosUnlockDir();
  }
}

// The run of the current directory up to its journal, held; the
// directory then waits for its moves. True when the run is over (it
// stopped, or was carried out at once).
bool PlanRunHere(bool quiet, const NamingOptions& options,
                 const std::optional<std::string>& dir) {
  Run.Options = options;
  SetUpRunNames(quiet);
  if (!Run.Stopped) LockHere();
  // The work files are made for the moves, once the journal is durable;
  // a drive C: that could hold none stops the run here, as their making
  // would.
  if (!Run.Stopped) CheckWorkFilesDrive();
  if (!Run.Stopped) CreateStagingDirectory();
  if (!Run.Stopped) FinishInterruptedRun();
  NamingPlan plan;
  if (!Run.Stopped) ScanDirectory(plan, WorkLists::kLater);
  // A run that renames nothing takes its journal back once done, which
  // only the history's last record can be: it is written after the others.
  const bool later = !Run.Stopped && !RenamesAny(plan);
  if (!Run.Stopped) HoldJournal(plan, later ? Held::kLater : Held::kNow);
  if (Run.Stopped) {
    UnlockHere();
    return true;
  }
  // A line left unended goes on with this run's moves.
  const bool alone = !ConsoleLineIsEmpty();
  WaitingRun waiting = SetRunAside(std::move(plan));
  waiting.Later = later && Run.TotalCount != Run.KeptCount;
  waiting.ReportDir = dir;
  waiting.Anchors = DosSetAnchorsAside();
  waiting.Shown = ConsoleTakeHeld();
  DosKeepDirLock();
  if (Run.Batch.Runs.empty()) {
    Run.Batch.MostRuns = MostRunsHeld();
    Run.Batch.Runs.reserve(Run.Batch.MostRuns);
  }
  Run.Batch.Files += Run.TotalCount;
  Run.Batch.Runs.push_back(std::move(waiting));
  ConsoleHold();
  if (alone || Run.Batch.Runs.size() >= Run.Batch.MostRuns ||
      Run.Batch.Files >= kBatchFiles) {
    CarryOutBatch();
  }
  return false;
}

}  // namespace

DirCommand TreeRunCommand(bool quiet, const NamingOptions& options) {
  DirCommand command;
  command.Here = [quiet, options] { RenameAll(quiet, options); };
  command.Paths = StagingPaths::kBuilt;
  command.SkippedStatus = 0;  // a skipped directory holds no run of ours
  command.Plan = [quiet, options](const std::optional<std::string>& dir) {
    return PlanRunHere(quiet, options, dir);
  };
  command.Before = CutHeld;
  command.Flush = [] {
    CutHeld();
    if (!Run.Batch.Runs.empty()) CarryOutBatch();
  };
  return command;
}
