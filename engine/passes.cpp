// MoveToStaging, RescanStaging, MoveBack and CleanUp. A move never replaces
// its target, so a failed move leaves its file where it was.
#include "engine/passes.h"

#include <cstdint>

#include "engine/pass_one.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

void MoveRunFile() {
  Run.MoveFile = Run.SourcePath;
  DosMove(Run.MoveFile, Run.TargetPath);
}

}  // namespace

bool IsRelisted(const FoundEntry& entry) { return entry.Size > 0; }

bool MoveBackDone() { return Run.FileCount == Run.TotalCount; }

void MoveToStaging() {
  StartPassOne();
  if (Run.Verbose) ShowLoopStart(Loop::kFirst);
  while (NextPassOneName()) {
    if (Run.Verbose) ShowRunningIndex(Run.FileCount);
    MoveRunFile();
  }
  ForgetPassOneNames();
  if (Run.Verbose) ShowLoopDone(Loop::kFirst);
}

void RescanStaging() {
  TextClose(Run.ListFile);
  DosDelete(Run.ListFile.Name);
  DosDelete(Run.ReadOnlyListFile.Name);
  TextRewrite(Run.ListFile);
  ShortText pattern = Run.StagingPath;
  Append(pattern, "\\*.*");
  DosFindFirst(pattern, kStagingSelector, Run.Entry);
  Run.LastError = 0;
  do {
    if (IsRelisted(Run.Entry)) TextWriteLine(Run.ListFile, Run.Entry.Name);
    Run.LastError = static_cast<std::uint16_t>(DosFindNext(Run.Entry));
  } while (Run.LastError == 0);
  TextClose(Run.ListFile);
  TextReset(Run.ListFile);
}

void MoveBack() {
  Run.FileCount = 0;
  if (Run.Verbose) ShowLoopStart(Loop::kSecond);
  do {
    TextReadLine(Run.ListFile, Run.FileName);
    if (Run.FileName.Length > 0) {
      JoinPath(Run.SourcePath, Run.StagingPath, Run.FileName);
      ++Run.FileCount;
      if (Run.Verbose) ShowRunningIndex(Run.FileCount);
      JoinPath(Run.TargetPath, Run.CurDir, Run.FileName);
      MoveRunFile();
    }
  } while (!TextEof(Run.ListFile) && !MoveBackDone());
  TextClose(Run.ListFile);
  if (Run.Verbose) ShowLoopDone(Loop::kSecond);
}

bool StagingRemains() {
  const ShortText staging = MakeText(kStagingName);
  FoundEntry entry;
  const APIRET rc = DosQueryEntry(staging, entry);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return false;
  // An entry put in the place of the run's directory is said, whatever it
  // holds; the run's own only while entries are in it.
  if (rc != NO_ERROR || !HoldStagingDir()) return true;
  std::int32_t count = 0;
  return DosQueryEntryCount(staging, count) != NO_ERROR || count > 0;
}

void CleanUp() {
  DosDelete(Run.ListFile.Name);
  // Files the user cannot see must not be passed over in silence. The
  // directory is asked, not the removal's error: FAT says EPERM, not
  // ENOTEMPTY, for a directory that still holds a file.
  DosDeleteDir(MakeText(kStagingName));
  if (StagingRemains()) ShowFilesRemain();
  if (!Run.Verbose) ShowQuietDone();
}
