// The order of a run's steps.
#include "engine/rename_all.h"

#include "engine/finish.h"
#include "engine/journal.h"
#include "engine/naming_plan.h"
#include "engine/passes.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "engine/set_up.h"
#include "platform/locks.h"

void CarryOutRun(NamingPlan& plan) {
  if (Run.ReadOnlyFound) ReleaseReadOnly();
  MoveToStaging(plan);
  RescanStaging(plan);
  // The records tell each file of the plan where it ended; without them
  // the plan goes before pass 2.
  if (!Reporting()) plan = NamingPlan();
  MoveBack();
  CleanUp();
  DropUnchangedJournal();
  ReportRun(plan);
}

void RenameAll(bool quiet, const NamingOptions& options) {
  Run.Options = options;
  SetUpRun(quiet);
  if (!Run.Stopped) FinishInterruptedRun();
  // Every listed file and its new name, as the journal records it, for
  // pass 1 to give and the rescan to find.
  NamingPlan plan;
  if (!Run.Stopped) ScanDirectory(plan, WorkLists::kNow);
  if (!Run.Stopped) WriteJournal(plan);
  if (!Run.Stopped) CarryOutRun(plan);
  DosUnlockRun();
}
