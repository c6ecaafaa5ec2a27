// MoveToStaging, RescanStaging, MoveBack and CleanUp. A move never replaces
// its target, so a failed move leaves its file where it was.
#include "engine/passes.h"

#include "engine/new_name.h"
#include "engine/run_state.h"
#include "platform/files.h"
#include "platform/find.h"
#include "screens/screens.h"

namespace {

void MoveRunFile() {
  Run.MoveFile = Run.SourcePath;
  DosMove(Run.MoveFile, Run.TargetPath);
}

}  // namespace

void MoveToStaging() {
  TextReset(Run.ListFile);
  Run.FileCount = 0;
  if (Run.Verbose) ShowLoopStart(Loop::kFirst);
  // The index is used up even by a move that fails.
  while (!TextEof(Run.ListFile) && Run.FileCount != Run.TotalCount) {
    TextReadLine(Run.ListFile, Run.FileName);
    JoinPath(Run.SourcePath, Run.CurDir, Run.FileName);
    ++Run.FileCount;
    if (Run.Verbose) ShowRunningIndex(Run.FileCount);
    BuildNewName();
    JoinPath(Run.TargetPath, Run.StagingPath, Run.FileName);
    MoveRunFile();
  }
  if (Run.Verbose) ShowLoopDone(Loop::kFirst);
}

void RescanStaging() {
  TextClose(Run.ListFile);
  DosDelete(Run.ListFile.Name);
  DosDelete(Run.ReadOnlyListFile.Name);
  TextRewrite(Run.ListFile);
  ShortText pattern = Run.StagingPath;
  Append(pattern, "\\*.*");
  // Hidden names too: a directory whose name begins with a dot gives new
  // names that begin with one.
  DosFindFirst(pattern, FILE_DIRECTORY | FILE_HIDDEN, Run.Entry);
  Run.LastError = 0;
  do {
    if (Run.Entry.Size > 0) TextWriteLine(Run.ListFile, Run.Entry.Name);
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
  } while (!TextEof(Run.ListFile) && Run.FileCount != Run.TotalCount);
  TextClose(Run.ListFile);
  if (Run.Verbose) ShowLoopDone(Loop::kSecond);
}

void CleanUp() {
  DosDelete(Run.ListFile.Name);
  // Files the user cannot see must not be passed over in silence.
  if (DosDeleteDir(MakeText(kStagingName)) == ERROR_DIR_NOT_EMPTY) {
    ShowFilesRemain();
  }
  if (!Run.Verbose) ShowQuietDone();
}
