// The order of a run's steps.
#include "engine/rename_all.h"

#include <utility>

#include "engine/finish.h"
#include "engine/journal.h"
#include "engine/naming_plan.h"
#include "engine/passes.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "engine/set_up.h"
#include "platform/locks.h"

namespace {

void MoveBackAndCleanUp() {
  MoveBack();
  CleanUp();
  DropUnchangedJournal();
}

}  // namespace

void RenameAll(bool quiet) {
  SetUpRun(quiet);
  if (!Run.Stopped) FinishInterruptedRun();
  // Every listed file and its new name, as the journal records it, for
  // pass 1 to give and the rescan to find.
  NamingPlan plan;
  if (!Run.Stopped) ScanDirectory(plan);
  if (!Run.Stopped) WriteJournal(plan);
  if (!Run.Stopped) {
    if (Run.ReadOnlyFound) ReleaseReadOnly();
    MoveToStaging(plan);
    if (Reporting()) {
      // A copy: the records tell each file of the plan where it ended.
      RescanStaging(plan);
      MoveBackAndCleanUp();
      ReportRun(plan);
    } else {
      RescanStaging(std::move(plan));
      MoveBackAndCleanUp();
    }
  }
  DosUnlockRun();
}
