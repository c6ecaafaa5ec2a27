// FinishInterruptedRun and ForeseeFinishing: the interrupted run's journal
// read whole, each of its files found by identity, then its two passes
// carried on where they stopped.
#include "engine/finish.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "engine/journal.h"
#include "engine/journal_codec.h"
#include "engine/run_state.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/journal_file.h"
#include "platform/paths.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

struct Journaled {
  std::string OldName;
  std::string NewName;
  FileKey Key;
};

// The directory's newest live record, read whole; false when there is
// none, or it is not whole or not this directory's: only a journal read
// whole is finished (a damaged one is left to --undo, which says so).
bool ReadNewestJournal(std::vector<Journaled>& files) {
  if (!NameJournal() || JournalReset(Run.Journal) != NO_ERROR) return false;
  std::string version, directory, line;
  bool whole = JournalReadLine(Run.Journal, version, kJournalLineMax) &&
               JournalReadLine(Run.Journal, directory, kJournalLineMax) &&
               JournalReadLine(Run.Journal, line, kJournalLineMax) &&
               IsJournalHeader(version, directory, line, Run.DirId);
  std::optional<std::int64_t> count;
  while (whole && JournalReadLine(Run.Journal, line, kJournalLineMax)) {
    count = ParseEndLine(line, kMaxFiles);
    if (count) break;
    const std::optional<JournalEntry> entry = ParseEntryLine(line);
    if (files.size() == static_cast<std::size_t>(kMaxFiles) || !entry) {
      whole = false;
      break;
    }
    files.push_back({std::string(View(entry->OldName)),
                     std::string(View(entry->NewName)), entry->Key});
  }
  whole = whole && count == static_cast<std::int64_t>(files.size()) &&
          !JournalReadLine(Run.Journal, line, kJournalLineMax);
  JournalClose(Run.Journal);
  return whole;
}

// Whether the regular file name of the directory at dir is the journaled
// file, and how it stands. Asked by path, so that the preview, which holds
// no staging directory, asks as the run does (the run's paths reach the
// entries through the directories it holds).
bool IsJournaledAt(const ShortText& dir, const std::string& name,
                   const Journaled& file, FileIdentity& identity) {
  ShortText path;
  JoinPath(path, dir, MakeText(name));
  return DosQueryPathIdentity(path, identity) == NO_ERROR && identity.Regular &&
         identity.Key == file.Key;
}

// The file as the enumeration would tell it.
void Describe(const FileIdentity& identity, FinishedFile& found) {
  found.Attributes = (identity.HostMode & 0222) == 0 ? FILE_READONLY : 0;
  found.Size = static_cast<std::int32_t>(
      identity.Size > INT32_MAX ? INT32_MAX : identity.Size);
  found.Id = identity.Key.Id;
  found.Modified = identity.Modified;
}

// Where each file of the journal stands: staged under its new name first
// (the name pass 2 brings back), then under its old name here (a file with
// content, which pass 1 would still move), then under its new name here.
void Locate(const Journaled& file, FinishedFile& found) {
  found.OldName = file.OldName;
  found.NewName = file.NewName;
  FileIdentity identity;
  if (IsJournaledAt(Run.StagingPath, file.NewName, file, identity)) {
    found.How = Finishing::kFromStaging;
  } else if (IsJournaledAt(Run.CurDir, file.OldName, file, identity) &&
             identity.Size > 0) {
    found.How = Finishing::kFromHere;
  } else if (IsJournaledAt(Run.CurDir, file.NewName, file, identity)) {
    found.How = Finishing::kAlreadyDone;
  } else {
    found.How = Finishing::kNotFinished;
    found.Why = Unfinished::kChanged;
  }
  found.Found = found.How;
  if (found.How != Finishing::kNotFinished) Describe(identity, found);
}

// The interrupted run, when there is one: its files, each located, with at
// least one of them staged. Empty otherwise.
std::vector<FinishedFile> LocateInterruptedRun(std::vector<Journaled>& files) {
  std::int32_t staged = 0;
  if (DosQueryEntryCount(Run.StagingPath, staged) != NO_ERROR || staged == 0 ||
      !ReadNewestJournal(files)) {
    return {};
  }
  std::vector<FinishedFile> found(files.size());
  bool any_staged = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Locate(files[i], found[i]);
    any_staged = any_staged || found[i].How == Finishing::kFromStaging;
  }
  if (!any_staged) found.clear();
  return found;
}

void NotFinished(FinishedFile& found, Unfinished why) {
  found.How = Finishing::kNotFinished;
  found.Why = why;
}

// Pass 1 of the interrupted run, carried on: the file moves into the
// staging directory under its new name while it is still the journaled
// one, checked right before the move.
void MoveOnToStaging(const Journaled& file, FinishedFile& found) {
  FileIdentity identity;
  if (!IsJournaledAt(Run.CurDir, file.OldName, file, identity) ||
      identity.Size == 0) {
    NotFinished(found, Unfinished::kChanged);
    return;
  }
  const APIRET rc = DosMoveAt(Anchor::kCurrentDir, MakeText(file.OldName),
                              Anchor::kStagingDir, MakeText(file.NewName));
  if (rc == ERROR_FILE_EXISTS) NotFinished(found, Unfinished::kTakenInStaging);
  if (rc != NO_ERROR && rc != ERROR_FILE_EXISTS) {
    NotFinished(found, Unfinished::kFailed);
  }
}

// Pass 2 of the interrupted run, carried on: the staged file comes back
// under its new name, while it is still the journaled one.
void MoveBackHere(const Journaled& file, FinishedFile& found) {
  FileIdentity identity;
  if (!IsJournaledAt(Run.StagingPath, file.NewName, file, identity)) {
    NotFinished(found, Unfinished::kChanged);
    return;
  }
  const ShortText name = MakeText(file.NewName);
  const APIRET rc =
      DosMoveAt(Anchor::kStagingDir, name, Anchor::kCurrentDir, name);
  if (rc == NO_ERROR) return;
  if (rc != ERROR_FILE_EXISTS) {
    NotFinished(found, Unfinished::kFailed);
    return;
  }
  found.How = Finishing::kNotFinished;
  found.Why = Unfinished::kTakenHere;
  FoundEntry holder;
  ShortText path;
  JoinPath(path, Run.CurDir, name);
  found.TakenBy = DosQueryEntry(path, holder) == NO_ERROR ? KindOf(holder)
                                                          : Holder::kSpecial;
}

// A file's line, when it is not finished (staged already: no old name
// shown), and the count of those that are.
std::int32_t ShowOutcome(const std::vector<FinishedFile>& found) {
  std::int32_t finished = 0;
  for (const FinishedFile& file : found) {
    if (file.How != Finishing::kNotFinished) {
      ++finished;
      continue;
    }
    ShowUnfinished(file.Found == Finishing::kFromStaging ? "" : file.OldName,
                   file.NewName, file.Why, file.TakenBy);
  }
  return finished;
}

// Whether name is taken in the directory at dir, as it will stand: names
// the foreseen moves have freed or filled are known.
bool Taken(const ShortText& dir, const std::string& name,
           const std::set<std::string>& freed,
           const std::set<std::string>& filled, Holder& holder) {
  if (filled.count(name) > 0) {
    holder = Holder::kFile;
    return true;
  }
  if (freed.count(name) > 0) return false;
  ShortText path;
  JoinPath(path, dir, MakeText(name));
  FoundEntry entry;
  if (DosQueryEntry(path, entry) != NO_ERROR) return false;
  holder = KindOf(entry);
  return true;
}

}  // namespace

Holder KindOf(const FoundEntry& entry) {
  if ((entry.Attributes & FILE_SYSTEM) != 0) return Holder::kSpecial;
  if ((entry.Attributes & FILE_DIRECTORY) != 0) return Holder::kDirectory;
  return entry.Size == 0 ? Holder::kEmptyFile : Holder::kFile;
}

void FinishInterruptedRun() {
  // A staging directory the run made holds nothing yet.
  if (Run.StagingMade) return;
  std::vector<Journaled> files;
  std::vector<FinishedFile> found = LocateInterruptedRun(files);
  if (found.empty()) return;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].How == Finishing::kFromHere) {
      MoveOnToStaging(files[i], found[i]);
    }
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i].How == Finishing::kFromHere ||
        found[i].How == Finishing::kFromStaging) {
      MoveBackHere(files[i], found[i]);
    }
  }
  const std::int32_t finished = ShowOutcome(found);
  ShowFinished(finished, false);
}

std::vector<FinishedFile> ForeseeFinishing() {
  std::vector<Journaled> files;
  std::vector<FinishedFile> found = LocateInterruptedRun(files);
  if (found.empty()) return found;
  std::set<std::string> freed_here, filled_here, freed_staged, filled_staged;
  Holder holder = Holder::kNone;
  for (FinishedFile& file : found) {
    if (file.How != Finishing::kFromHere) continue;
    if (Taken(Run.StagingPath, file.NewName, freed_staged, filled_staged,
              holder)) {
      NotFinished(file, Unfinished::kTakenInStaging);
      continue;
    }
    freed_here.insert(file.OldName);
    filled_staged.insert(file.NewName);
  }
  for (FinishedFile& file : found) {
    if (file.How != Finishing::kFromHere &&
        file.How != Finishing::kFromStaging) {
      continue;
    }
    if (Taken(Run.CurDir, file.NewName, freed_here, filled_here, holder)) {
      NotFinished(file, Unfinished::kTakenHere);
      file.TakenBy = holder;
      continue;
    }
    filled_here.insert(file.NewName);
    freed_staged.insert(file.NewName);
  }
  std::int32_t finished = 0;
  for (const FinishedFile& file : found) {
    if (file.How != Finishing::kNotFinished) ++finished;
  }
  ShowFinished(finished, true);
  for (const FinishedFile& file : found) {
    if (file.How == Finishing::kFromHere) {
      ShowFinishMove(file.OldName, file.NewName);
    } else if (file.How == Finishing::kFromStaging) {
      ShowFinishBack(file.NewName);
    }
  }
  ShowOutcome(found);
  return found;
}
