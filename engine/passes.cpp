// MoveToStaging, RescanStaging, MoveBack and CleanUp. A move never replaces
// its target, so a failed move leaves its file where it was.
#include "engine/passes.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/naming_plan.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

struct KeptName {
  std::string OldName;
  std::string NewName;
  Fate Why;
};

// Whether identity, the entry now under file's listed name, is the file the
// journal holds: a regular file with content, of the journaled device,
// inode and birth. An edit in place that changes its size leaves it the
// same file.
bool IsJournaledFile(const FileIdentity& identity, const PlannedFile& file) {
  return file.Journaled && identity.Regular && identity.Size > 0 &&
         identity.Key == file.Key;
}

// Moves file into the staging directory when the journal holds it and it
// is still the file journaled, asked right before the move: what stands
// under its name then is what moves, and the move never replaces its
// target. Otherwise the file keeps its name, and why.
bool MoveJournaledFile(const PlannedFile& file, Fate& why) {
  if (!file.Journaled) {
    why = FitsPassOne(file) ? Fate::kKeepsNameChanged : Fate::kKeepsNameTooLong;
    return false;
  }
  FileIdentity identity;
  if (DosQueryIdentityAt(Anchor::kCurrentDir, file.OldName, identity) !=
          NO_ERROR ||
      !IsJournaledFile(identity, file)) {
    why = Fate::kKeepsNameChanged;
    return false;
  }
  const APIRET rc = DosMoveAt(Anchor::kCurrentDir, file.OldName,
                              Anchor::kStagingDir, file.NewName);
  why =
      rc == ERROR_FILE_EXISTS ? Fate::kKeepsNameTaken : Fate::kKeepsNameFailed;
  return rc == NO_ERROR;
}

// A staging directory the run made holds what pass 1 moved into it: where
// it holds as many entries, pass 2 takes those names, with no listing that
// judges each entry again. Anything else there (what another program put
// in, the empty scratch files of moves, the files of an interrupted run in
// a directory it left) is found by a listing.
bool HoldsJustTheMoved(const NamingPlan& plan) {
  std::int32_t count = -1;
  return Run.StagingMade &&
         DosQueryEntryCount(Run.StagingPath, count) == NO_ERROR &&
         count == plan.MovedCount();
}

// The list's writes are not asked one by one: a list that lacks a name
// leaves that file staged, and the clean-up says files remain there.
void ListStaged(const NamingPlan& plan) {
  PlannedFile file;
  while (plan.NextFile(file)) {
    if (file.Moved) (void)TextWriteLine(Run.ListFile, file.NewName);
  }
}

void ListStagingDirectory() {
  // A listing that cannot start lists nothing: Entry still holds what the
  // scan delivered last, no entry of this directory. The staged files stay,
  // and the clean-up says so.
  Run.LastError = static_cast<std::uint16_t>(
      DosFindFirstAt(Anchor::kStagingDir, kStagingSelector, Run.Entry));
  while (Run.LastError == 0) {
    if (IsRelisted(Run.Entry)) {
      (void)TextWriteLine(Run.ListFile, Run.Entry.Name);
    } else {
      NoteNotRelisted(View(Run.Entry.Name));
    }
    Run.LastError = static_cast<std::uint16_t>(DosFindNext(Run.Entry));
  }
}

}  // namespace

bool IsRelisted(const FoundEntry& entry) { return entry.Size > 0; }

bool MoveBackDone() {
  return Run.FileCount ==
         (Run.Options.Append ? Run.MovedCount : Run.TotalCount);
}

bool FitsAsPath(const ShortText& dir, const ShortText& name) {
  return !dir.Cut && !name.Cut && dir.Length + 1 + name.Length <= kShortTextMax;
}

bool FitsPassOne(const PlannedFile& file) {
  return FitsAsPath(Run.CurDir, file.OldName) &&
         FitsAsPath(Run.StagingPath, file.NewName);
}

void MoveToStaging(NamingPlan& plan) {
  if (Run.Verbose) ShowLoopStart(Loop::kFirst);
  std::vector<KeptName> kept_names;
  Fate why = Fate::kRenamed;
  PlannedFile file;
  Run.FileCount = 0;
  while (plan.NextFile(file)) {
    // A file kept under --append is not one to rename: the index counts
    // the files that move, as the count of files found does.
    if (file.Kept) continue;
    ++Run.FileCount;
    if (Run.Verbose) ShowRunningIndex(Run.FileCount);
    if (MoveJournaledFile(file, why)) {
      plan.KeepMoved(file);
    } else {
      kept_names.push_back({std::string(View(file.OldName)),
                            std::string(View(file.NewName)), why});
      NoteKept(file.Index, why);
    }
  }
  Run.MovedCount = plan.MovedCount();
  if (Run.Verbose) ShowLoopDone(Loop::kFirst);
  for (const KeptName& kept : kept_names) {
    ShowKeepsName(kept.OldName, kept.NewName, kept.Why);
  }
}

void RescanStaging(const NamingPlan& plan) {
  DeleteWorkFiles();
  // A list that cannot be written or read back names fewer files, or none:
  // pass 2 moves back only staged names, each under its own name, and what
  // it leaves staged the clean-up reports.
  (void)TextRewrite(Run.ListFile);
  if (HoldsJustTheMoved(plan)) {
    ListStaged(plan);
  } else {
    NoteListedFromStaging();
    ListStagingDirectory();
  }
  (void)TextClose(Run.ListFile);
  (void)TextReset(Run.ListFile);
}

void MoveBack() {
  Run.FileCount = 0;
  if (Run.Verbose) ShowLoopStart(Loop::kSecond);
  do {
    TextReadLine(Run.ListFile, Run.FileName);
    if (Run.FileName.Length > 0) {
      ++Run.FileCount;
      if (Run.Verbose) ShowRunningIndex(Run.FileCount);
      // A name whose path would not fit stays staged, as the paths of a
      // move OS/2 makes could not name it; a file that cannot move back
      // stays staged too, and the clean-up says files remain there.
      const bool fits = FitsAsPath(Run.StagingPath, Run.FileName) &&
                        FitsAsPath(Run.CurDir, Run.FileName);
      const APIRET rc = fits ? DosMoveAt(Anchor::kStagingDir, Run.FileName,
                                         Anchor::kCurrentDir, Run.FileName)
                             : ERROR_FILENAME_EXCED_RANGE;
      NoteMovedBack(View(Run.FileName), rc, !fits);
    }
  } while (!TextEof(Run.ListFile) && !MoveBackDone());
  NoteRestOfList();
  (void)TextClose(Run.ListFile);  // read to its end: nothing to lose
  if (Run.Verbose) ShowLoopDone(Loop::kSecond);
}

bool StagingRemains() {
  const ShortText staging = MakeText(kStagingName);
  FoundEntry entry;
  const APIRET rc = DosQueryEntry(staging, entry);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return false;
  // An entry put in the place of the run's directory is said, whatever it
  // holds; the run's own only while entries are in it.
  if (rc != NO_ERROR || !HoldFoundStagingDir()) return true;
  std::int32_t count = 0;
  return DosQueryEntryCount(staging, count) != NO_ERROR || count > 0;
}

void CleanUp() {
  (void)DosDelete(Run.ListFile.Name);  // scratch, made anew by the next run
  // Files the user cannot see must not be passed over in silence. The
  // directory is asked, not the removal's error: FAT says EPERM, not
  // ENOTEMPTY, for a directory that still holds a file.
  (void)DosDeleteDir(MakeText(kStagingName));
  if (StagingRemains()) ShowFilesRemain();
  if (!Run.Verbose) ShowQuietDone();
}
