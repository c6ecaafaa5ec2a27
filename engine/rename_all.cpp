// The order of a run's steps.
#include "engine/rename_all.h"

#include "engine/finish.h"
#include "engine/journal.h"
#include "engine/passes.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "engine/set_up.h"
#include "platform/locks.h"

void RenameAll() {
  SetUpRun();
  if (!Run.Stopped) FinishInterruptedRun();
  if (!Run.Stopped) ScanDirectory();
  if (!Run.Stopped) WriteJournal();
  if (!Run.Stopped) {
    if (Run.ReadOnlyFound) ReleaseReadOnly();
    MoveToStaging();
    RescanStaging();
    MoveBack();
    CleanUp();
    DropUnchangedJournal();
  }
  DosUnlockRun();
}
