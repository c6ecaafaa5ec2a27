// SetUpRun, ForeseeSetUp and the set-up steps the preview and undo share.
#include "engine/set_up.h"

#include "engine/run_state.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/paths.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

void StopRun(Stop stop) {
  ShowStop(stop);
  Run.Stopped = true;
}

// The work-file stop, and why where drive C: itself tells it.
void StopWorkFilesNotCreated() {
  StopRun(Stop::kWorkFilesNotCreated);
  switch (DosQueryDriveC()) {
    case ERROR_INVALID_DRIVE:
      ShowStopReason(StopReason::kDriveCMissing);
      break;
    case ERROR_CURRENT_DIRECTORY:
      ShowStopReason(StopReason::kDriveCInsideDir);
      break;
    case ERROR_ACCESS_DENIED:
      ShowStopReason(StopReason::kDriveCNotPrivate);
      break;
  }
}

// The last component of CurDir, which always holds a backslash and is
// never cut.
void TakeDirName() { Assign(Run.DirName, LastComponent(Run.CurDir)); }

// Whether TextRewrite would make file as things stand: it makes one where
// nothing has the name, or replaces a regular file, in a directory the run
// may write into.
bool WorkFileCanBeMade(const TextFile& file) {
  FoundEntry entry;
  const APIRET rc = DosQueryEntry(file.Name, entry);
  if (rc == NO_ERROR &&
      (entry.Attributes & (FILE_DIRECTORY | FILE_SYSTEM)) != 0) {
    return false;
  }
  return (rc == NO_ERROR || rc == ERROR_FILE_NOT_FOUND) &&
         DosQueryWriteAccess(MakeText("C:\\")) == NO_ERROR;
}

// The identity of the entry a work file's creation would replace: the scan
// then leaves that entry out as the run leaves out the new one.
void QueryWorkFileId(TextFile& file) {
  FoundEntry entry;
  if (DosQueryEntry(file.Name, entry) == NO_ERROR) file.Id = entry.Key.Id;
}

}  // namespace

void LockRun() {
  const ShortText drive_c = MakeText("C:\\");
  APIRET rc = DosLockRun(drive_c, Run.CurDir, LockWait::kNo);
  if (rc == ERROR_LOCK_VIOLATION) {
    ShowWaiting();
    rc = DosLockRun(drive_c, Run.CurDir, LockWait::kYes);
  }
  // Without the lock of drive C:, two runs could write one history at once
  // and each lose the other's journal.
  if (rc != NO_ERROR) {
    StopRun(Stop::kJournalNotWritten);
    ShowStopReason(StopReason::kDriveCNotLocked);
  }
}

void CreateWorkFiles() {
  TextAssign(Run.ListFile, MakeText(kListFileName));
  TextAssign(Run.ReadOnlyListFile, MakeText(kReadOnlyListFileName));
  if (TextRewrite(Run.ListFile) != NO_ERROR) {
    StopWorkFilesNotCreated();
    return;
  }
  if (TextRewrite(Run.ReadOnlyListFile) != NO_ERROR) {
    // Scratch: a list left behind is made anew by the next run.
    (void)TextClose(Run.ListFile);
    (void)DosDelete(Run.ListFile.Name);
    StopWorkFilesNotCreated();
  }
}

// An existing staging directory (left by an interrupted run) is used as it
// is, when it is usable.
void CreateStagingDirectory() {
  Run.StagingMade = DosCreateDir(MakeText(kStagingName)) == NO_ERROR;
  if (HoldUsableStagingDir()) return;
  DeleteWorkFiles();
  StopRun(Stop::kStagingUnusable);
}

void CheckWorkFilesDrive() {
  const APIRET drive = DosQueryDriveC();
  // A default drive C: not made yet is made by the journal.
  if (drive == ERROR_INVALID_DRIVE || drive == ERROR_CURRENT_DIRECTORY ||
      drive == ERROR_ACCESS_DENIED) {
    StopWorkFilesNotCreated();
  }
}

bool StagingFound() {
  FoundEntry entry;
  return DosQueryEntry(MakeText(kStagingName), entry) == NO_ERROR;
}

void DeleteWorkFiles() {
  // Scratch, read no more: a list left behind is made anew by the next run.
  (void)TextClose(Run.ListFile);
  (void)TextClose(Run.ReadOnlyListFile);
  (void)DosDelete(Run.ListFile.Name);
  (void)DosDelete(Run.ReadOnlyListFile.Name);
}

void StopAndCleanUp(Stop stop) {
  ShowStop(stop);
  DeleteWorkFiles();
  // No file has moved yet: a directory that stays holds none of the run's.
  (void)DosDeleteDir(MakeText(kStagingName));
  Run.Stopped = true;
}

bool StagingCanBeMade() {
  FoundEntry entry;
  return DosQueryEntry(MakeText(kStagingName), entry) == ERROR_FILE_NOT_FOUND &&
         DosQueryWriteAccess(Run.CurDir) == NO_ERROR &&
         DosQueryRoomForDir(Run.CurDir) != ERROR_DISK_FULL;
}

bool StagingIsUsable() {
  const ShortText staging = MakeText(kStagingName);
  FoundEntry entry;
  return DosQueryEntry(staging, entry) == NO_ERROR &&
         (entry.Attributes & FILE_DIRECTORY) != 0 &&
         DosQueryWriteAccess(staging) == NO_ERROR;
}

bool HoldUsableStagingDir() {
  const ShortText staging = MakeText(kStagingName);
  FoundEntry entry;
  return DosQueryEntry(staging, entry) == NO_ERROR &&
         (entry.Attributes & FILE_DIRECTORY) != 0 &&
         DosQueryWriteAccess(staging) == NO_ERROR &&
         DosOpenStagingDir(staging, entry.Key.Id) == NO_ERROR;
}

bool HoldFoundStagingDir() {
  const ShortText staging = MakeText(kStagingName);
  FoundEntry entry;
  return DosQueryEntry(staging, entry) == NO_ERROR &&
         (entry.Attributes & FILE_DIRECTORY) != 0 &&
         DosOpenStagingDir(staging, entry.Key.Id) == NO_ERROR;
}

APIRET NameCurrentDir(StagingPaths staging_paths) {
  if (const APIRET rc = DosQueryCurrentDir(Run.CurDir); rc != NO_ERROR) {
    return rc;
  }
  JoinPath(Run.StagingPath, Run.CurDir, MakeText(kStagingName));
  return Run.StagingPath.Cut && staging_paths == StagingPaths::kBuilt
             ? ERROR_FILENAME_EXCED_RANGE
             : NO_ERROR;
}

void SetUpNames(StagingPaths staging_paths) {
  // A directory that cannot be named exactly must not be replaced by
  // another one, such as the root of the drive.
  if (!Run.Named && NameCurrentDir(staging_paths) != NO_ERROR) {
    StopRun(Stop::kCurrentDirectory);
    return;
  }
  TakeDirName();
  // Renamed in place, the files a run staged here would have names its
  // journal and its pass 2 do not know.
  if (staging_paths == StagingPaths::kBuilt && Run.DirName == kStagingName) {
    StopRun(Stop::kInsideStaging);
    return;
  }
  // Looked at once, before anything moves: the run and the preview give
  // every file the name the disk will store. A directory that cannot be
  // opened for the probes is taken to drop nothing (Run.Drop as it was).
  (void)DosQueryTrailingDrop(Run.CurDir, Run.Drop);
}

void SetUpRunNames(bool quiet) {
  Run.Verbose = !quiet;
  Run.ReadOnlyFound = false;
  if (quiet) ShowQuietLine();
  if (Run.Verbose) ShowBanner();
  SetUpNames(StagingPaths::kBuilt);
  if (Run.Stopped) return;
  if (Run.Verbose) ShowBannerEnd();
  Run.FileCount = 0;
  Run.ReadOnlyCount = 0;
  // Where the host cannot tell, no file is left out as the program's own.
  (void)DosQueryProgramId(Run.ProgramId);
}

void SetUpRun(bool quiet) {
  SetUpRunNames(quiet);
  if (!Run.Stopped) LockRun();
  if (!Run.Stopped) CreateWorkFiles();
  if (!Run.Stopped) CreateStagingDirectory();
}

void ForeseeSetUp() {
  (void)DosQueryProgramId(Run.ProgramId);  // as SetUpRun asks it
  TextAssign(Run.ListFile, MakeText(kListFileName));
  TextAssign(Run.ReadOnlyListFile, MakeText(kReadOnlyListFileName));
  if (!WorkFileCanBeMade(Run.ListFile) ||
      !WorkFileCanBeMade(Run.ReadOnlyListFile)) {
    StopWorkFilesNotCreated();
    return;
  }
  QueryWorkFileId(Run.ListFile);
  QueryWorkFileId(Run.ReadOnlyListFile);
  // Held as the run would hold it, so that the preview refuses the
  // directory the run refuses; holding it changes nothing.
  if (!HoldUsableStagingDir() && !StagingCanBeMade()) {
    StopRun(Stop::kStagingUnusable);
  }
}
