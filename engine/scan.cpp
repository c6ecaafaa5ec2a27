// ScanDirectory and ReleaseReadOnly.
#include "engine/scan.h"

#include <optional>
#include <string_view>

#include "engine/journal.h"
#include "engine/new_name.h"
#include "engine/passes.h"
#include "engine/run_state.h"
#include "engine/set_up.h"
#include "platform/files.h"
#include "platform/find.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

// A work file is the entry its own name names: another link of the same
// file, under another name, is a user's file.
bool IsWorkFile(const FoundEntry& entry, const TextFile& file) {
  return entry.Key.Id == file.Id &&
         View(entry.Name) == LastComponent(file.Name);
}

// The program's own file, the run's own work files and the undo journals
// are never renamed, whatever names they carry here: a journal under
// another name is one no --undo finds again.
bool IsOwnFile(const FoundEntry& entry) {
  return entry.Key.Id == Run.ProgramId || IsWorkFile(entry, Run.ListFile) ||
         IsWorkFile(entry, Run.ReadOnlyListFile) ||
         Run.CurDir == kJournalDirName;
}

// Under --append: the numbers every entry of the current directory
// carries, of every kind and every name, as the directory compares names;
// nothing where it cannot be read whole.
std::optional<NumbersInUse> ReadNumbersInUse() {
  // Counted both ways in one reading: only where a name carries a number up
  // to letter case alone is the directory asked how it compares names, as
  // the probe reads every name at once.
  NumbersInUse exact(Run.DirName, NamesEqualIn(CaseFolding::kExact));
  NumbersInUse folded(Run.DirName, NamesEqualIn(CaseFolding::kFolds));
  if (DosQueryEachEntryName(Run.CurDir, [&](std::string_view name) {
        exact.Count(name);
        folded.Count(name);
      }) != NO_ERROR) {
    return std::nullopt;
  }
  if (exact.CountsAlike(folded)) return exact;
  CaseFolding folding = CaseFolding::kExact;
  if (DosQueryCaseFolding(Run.CurDir, folding) != NO_ERROR) return std::nullopt;
  return folding == CaseFolding::kFolds ? folded : exact;
}

// The work lists, in number order (the listing's is the host's): every
// listed file in ListFile, the read-only files that move (under --append,
// not those kept) in ReadOnlyListFile.
void ListWork(const NamingPlan& plan) {
  Run.ReadOnlyCount = 0;
  PlannedFile file;
  // A failed write is told by the close, which the scan asks.
  while (plan.NextFile(file)) {
    (void)TextWriteLine(Run.ListFile, file.OldName);
    if (!file.ReadOnly || file.Kept) continue;
    (void)TextWriteLine(Run.ReadOnlyListFile, file.OldName);
    ++Run.ReadOnlyCount;
  }
  Run.ReadOnlyFound = Run.ReadOnlyCount > 0;
}

// The work lists written and closed: NO_ERROR, or a fault of either. A
// list that lacks names would leave those files out of the run while it
// reports "Done".
APIRET WriteWorkLists(const NamingPlan& plan) {
  ListWork(plan);
  const APIRET list_written = TextClose(Run.ListFile);
  const APIRET read_only_written = TextClose(Run.ReadOnlyListFile);
  return list_written != NO_ERROR ? list_written : read_only_written;
}

// Under --append, the plan numbered as the numbers in use decide: a file
// that keeps its name is not touched at all. The stop it makes, if any.
std::optional<Stop> NumberAppending(NamingPlan& plan) {
  const std::optional<NumbersInUse> in_use = ReadNumbersInUse();
  if (!in_use) return Stop::kCurrentDirectory;
  const AppendWidth decided =
      plan.NumberAppending(Run.DirName, Run.Drop, *in_use, Run.Options);
  if (decided.Stop != AppendStop::kNone) return StopOf(decided.Stop);
  Run.KeptCount = plan.KeptCount();
  return std::nullopt;
}

}  // namespace

Stop StopOf(AppendStop stop) {
  switch (stop) {
    case AppendStop::kWidthWouldGrow:
      return Stop::kNumbersWouldWiden;
    case AppendStop::kNumberedAtNewWidth:
      return Stop::kNumberedAtNewWidth;
    default:
      return Stop::kNumbersWouldPass99999;
  }
}

bool IsListed(const FoundEntry& entry) {
  return entry.Size > 0 && !(entry.Name == Run.LastName) &&
         !(entry.Name == "VELMOR.EXE") && !IsOwnFile(entry);
}

void ScanEntries(
    const std::function<void(const FoundEntry& entry, bool read_only)>& listed,
    bool as_listed) {
  Run.LastError = 0;
  // No entry has an empty name; six blanks, which OS/2 cannot give a file,
  // are a name like any other here.
  Assign(Run.LastName, "");
  ShortText pattern = Run.CurDir;
  Append(pattern, "\\*.*");
  // A listing that cannot start lists nothing: Entry holds no entry of
  // this directory then.
  Run.LastError = static_cast<std::uint16_t>(DosFindFirst(
      pattern, FILE_DIRECTORY | (as_listed ? FIND_AS_LISTED : 0), Run.Entry));
  while (Run.LastError == 0) {
    if (IsListed(Run.Entry)) {
      Run.LastName = Run.Entry.Name;
      ++Run.FileCount;
      Run.AttrFile = Run.Entry.Name;
      // Should the query fail all the same, the entry's own attributes
      // decide, never the answer given for the previous file.
      Run.AttrValue = Run.Entry.Attributes;
      (void)DosQueryPathInfo(Run.AttrFile, Run.AttrValue);
      const bool read_only = (Run.AttrValue & FILE_READONLY) != 0;
      if (read_only) {
        ++Run.ReadOnlyCount;
        Run.ReadOnlyFound = true;
      }
      listed(Run.Entry, read_only);
    }
    Run.LastError = static_cast<std::uint16_t>(DosFindNext(Run.Entry));
  }
  Run.TotalCount = Run.FileCount;
  Run.IndexWidth = IndexWidthOf(Run.TotalCount);
}

void ScanDirectory(NamingPlan& plan, WorkLists lists) {
  if (Run.Verbose) ShowScanStart();
  const bool append = Run.Options.Append;
  // As the host lists them, the listing gives their memory back as the
  // plan takes them; the plan puts them in order.
  ScanEntries([&plan](const FoundEntry& entry,
                      bool read_only) { plan.List(entry, read_only); },
              true);
  plan.Number(Run.DirName, Run.Drop, Run.Options);
  std::optional<Stop> append_stop;
  if (append && Run.FileCount <= kMaxFiles) append_stop = NumberAppending(plan);
  const APIRET written =
      lists == WorkLists::kNow ? WriteWorkLists(plan) : NO_ERROR;
  // Under --append, the files that keep their names are not found to
  // rename: the count is of those that move, as the preview's.
  if (Run.Verbose) ShowFilesFound(Run.FileCount - Run.KeptCount);
  if (written != NO_ERROR) {
    StopAndCleanUp(Stop::kWorkFilesNotWritten);
    return;
  }
  if (Run.FileCount > kMaxFiles) {
    ShowTooManyFiles();
    // No file has moved yet: a directory that stays holds none of the run's.
    (void)DosDeleteDir(MakeText(kStagingName));
    Run.Stopped = true;
    return;
  }
  if (append_stop) StopAndCleanUp(*append_stop);
}

void ListWorkFiles(const NamingPlan& plan) {
  if (WriteWorkLists(plan) != NO_ERROR) {
    StopAndCleanUp(Stop::kWorkFilesNotWritten);
  }
}

void ReleaseReadOnly() {
  ShowReadOnlyStart();
  // The list was written and closed without a fault; one that cannot be
  // read again releases nothing, and those files keep the attribute.
  (void)TextReset(Run.ReadOnlyListFile);
  do {
    TextReadLine(Run.ReadOnlyListFile, Run.IndexText);
    // An empty line names no file. A name whose path would not fit keeps
    // its attribute, as a path OS/2 takes could not name it.
    if (Run.IndexText.Length == 0 || !FitsAsPath(Run.CurDir, Run.IndexText)) {
      continue;
    }
    // A file that keeps the attribute is moved and renamed all the same.
    (void)DosSetPathInfoAt(Anchor::kCurrentDir, Run.IndexText, 0);
    (void)DosSetPathInfoAt(Anchor::kCurrentDir, Run.IndexText, FILE_ARCHIVED);
  } while (!TextEof(Run.ReadOnlyListFile));
  (void)TextClose(Run.ReadOnlyListFile);  // read to its end: nothing to lose
  ShowReadOnlyDone(Run.ReadOnlyCount);
}
