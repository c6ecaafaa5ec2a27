// What --json reports, gathered as the command goes and written at its end.
#include "engine/report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/journal.h"
#include "engine/run_state.h"
#include "platform/errors.h"
#include "platform/find.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace {

// The dry run counts as an undo too, so both forms fill and write the undo tally instead of the
// run tally.
bool IsUndo() {
  return Run.Report.Command == RecordsOf::kUndo ||
         Run.Report.Command == RecordsOf::kUndoDryRun;
}

// The current directory by its host path, for a program on the host to use.
std::optional<std::string> HostDir() {
  std::string dir;
  if (Run.CurDir.Length == 0 || DosQueryHostPath(Run.CurDir, dir) != NO_ERROR) {
    return std::nullopt;
  }
  return dir;
}

// Whatever writes a record calls this first, so the header precedes it; SummariseDir calls it as
// well, for a command that had no file to report. ReportDirEnd leaves the flag set, so a walk
// through many directories still gets one header.
void WriteHeaderOnce() {
  if (Run.Report.HeaderWritten) return;
  Run.Report.HeaderWritten = true;
  WriteHeaderRecord(Run.Report.Command, HostDir());
}

// Files is the sum of the other three counts. A fate not named here falls to Staged, so a new one
// that leaves a file under its old name must join the middle branch.
void CountFile(Fate fate) {
  ++Run.Report.RunCounts.Files;
  if (fate == Fate::kRenamed) {
    ++Run.Report.RunCounts.Renamed;
  } else if (fate == Fate::kKeepsNameTaken || fate == Fate::kKeepsNameTooLong ||
             fate == Fate::kKeepsNameChanged ||
             fate == Fate::kKeepsNameFailed) {
    ++Run.Report.RunCounts.Kept;
  } else {
    ++Run.Report.RunCounts.Staged;
  }
}

void ReportFile(std::int32_t number, std::string_view old_name,
                std::string_view new_name, Fate fate) {
  WriteHeaderOnce();
  CountFile(fate);
  WriteFileRecord(number, old_name, new_name, fate);
}

// Where a file of the plan ended: under its old name when pass 1 left it,
// else where pass 2 took it.
Fate EndOf(const PlannedFile& file,
           std::vector<std::pair<std::int32_t, Fate>>::const_iterator& kept) {
  // Kept is read in step with the plan, and the iterator advances only on a match. With notes for
  // files 2 and 5, file 2 takes its note, an unmoved file 3 without one counts as failed, and the
  // iterator waits at 5. A note out of index order would hold it up for every later file.
  if (!file.Moved) {
    if (kept == Run.Report.Kept.end() || kept->first != file.Index) {
      return Fate::kKeepsNameFailed;
    }
    return (kept++)->second;
  }
  if (Run.Report.Staged.empty()) return Fate::kRenamed;
  const auto noted = Run.Report.Staged.find(std::string(View(file.NewName)));
  if (noted == Run.Report.Staged.end()) {
    // The listing of the staging directory saw no such file with content.
    return Run.Report.ListedFromStaging ? Fate::kStaysNotAFile : Fate::kRenamed;
  }
  // The fate is copied before the erase invalidates the iterator. Erasing each file of the plan is
  // what leaves just the leftovers in Staged for ReportLeftovers.
  const Fate fate = noted->second;
  Run.Report.Staged.erase(noted);
  return fate;
}

// What pass 2 noted that is no file of the plan, in the listing's order.
void ReportLeftovers() {
  std::vector<std::pair<std::string, Fate>> leftovers(Run.Report.Staged.begin(),
                                                      Run.Report.Staged.end());
  std::sort(leftovers.begin(), leftovers.end(),
            [](const auto& a, const auto& b) {
              return ListedBefore(a.first, b.first);
            });
  for (const auto& [name, fate] : leftovers) ReportLeftover(name, fate);
}

}  // namespace

// Has to come before the passes: the notes of kept and staged files are dropped while On is false.
void ReportInRecords(RecordsOf command) {
  Run.Report.On = true;
  Run.Report.Command = command;
  UseRecords();
}

bool Reporting() { return Run.Report.On; }

// Notes must arrive in the plan's order, as EndOf looks for them in a single forward walk.
void NoteKept(std::int32_t index, Fate why) {
  if (Run.Report.On) Run.Report.Kept.emplace_back(index, why);
}

// Changes what a missing note means: without the flag a moved file with no note came back, with it
// successes are noted as well. It must therefore be set before pass 2 reports its first move.
void NoteListedFromStaging() { Run.Report.ListedFromStaging = true; }

void NoteNotRelisted(std::string_view name) {
  if (!Run.Report.On || name == "." || name == "..") return;
  Run.Report.Staged[std::string(name)] = Fate::kStaysNotAFile;
}

void NoteMovedBack(std::string_view name, std::uint32_t rc, bool too_long) {
  if (!Run.Report.On) return;
  if (rc == NO_ERROR) {
    // A staged entry may be no file of the plan, and its return is then known from this note
    // alone. Without the flag EndOf already takes silence as success.
    if (Run.Report.ListedFromStaging) {
      Run.Report.Staged[std::string(name)] = Fate::kRenamed;
    }
    return;
  }
  // too_long outranks the return code: a name that does not fit is told as too long even if rc is
  // ERROR_FILE_EXISTS.
  Run.Report.Staged[std::string(name)] = too_long ? Fate::kStaysTooLong
                                         : rc == ERROR_FILE_EXISTS
                                             ? Fate::kStaysTaken
                                             : Fate::kStaysFailed;
}

// Reads on from where pass 2 stopped and uses up the list: if it stopped after three of five
// names, the last two are noted. ListFile must still be open at that line.
void NoteRestOfList() {
  if (!Run.Report.On) return;
  ShortText name;
  while (!TextEof(Run.ListFile)) {
    TextReadLine(Run.ListFile, name);
    if (name.Length > 0) {
      Run.Report.Staged[std::string(View(name))] = Fate::kStaysAfterStop;
    }
  }
}

void ReportRun(const NamingPlan& plan) {
  if (!Run.Report.On) return;
  // as_const makes begin() give the const_iterator that EndOf takes by reference and moves on from
  // file to file.
  auto kept = std::as_const(Run.Report.Kept).begin();
  PlannedFile file;
  while (plan.NextFile(file)) {
    ReportFile(file.Index, View(file.OldName), View(file.NewName),
               EndOf(file, kept));
  }
  // Only after the plan's files, as EndOf has by then taken their notes out of Staged.
  ReportLeftovers();
  Run.Report.RunCounts.ReadOnly = Run.ReadOnlyCount;
}

void ReportForeseen(std::int32_t number, std::string_view old_name,
                    std::string_view new_name, Fate fate) {
  if (Run.Report.On) ReportFile(number, old_name, new_name, fate);
}

void ReportLeftover(std::string_view name, Fate fate) {
  if (!Run.Report.On) return;
  WriteHeaderOnce();
  if (fate == Fate::kRenamed) {
    ++Run.Report.RunCounts.LeftoversBack;
  } else {
    ++Run.Report.RunCounts.LeftoversStaged;
  }
  WriteLeftoverRecord(name, fate);
}

void ReportReadOnly(std::int32_t count) {
  Run.Report.RunCounts.ReadOnly = count;
}

void ReportUndone(const UndoneFile& file) {
  if (!Run.Report.On) return;
  WriteHeaderOnce();
  ++Run.Report.UndoCounts.Files;
  ++(file.Back ? Run.Report.UndoCounts.Restored : Run.Report.UndoCounts.Left);
  WriteUndoneRecord(file);
}

// Until this is called the undo tally holds no answer, which AddToTree tells apart from a journal
// that was kept.
void ReportJournalLetGo(bool let_go) { Run.Report.UndoCounts.LetGo = let_go; }

namespace {

// The summary of the directory the command is in, and its status.
std::uint32_t SummariseDir(SummaryOf of) {
  WriteHeaderOnce();
  RunTally& run = Run.Report.RunCounts;
  UndoTally& undo = Run.Report.UndoCounts;
  // The stop is taken once and put in both tallies, since only one of them is written, depending
  // on the command.
  run.Stop = undo.Stop = TakeStop();
  undo.DamagedElsewhere = TakeDamageElsewhere();
  // After a stop the count is not the screen's to tell, and may come from
  // a journal that was not trusted.
  const bool stopped = run.Stop.has_value();
  if (!stopped && Run.CurDir.Length > 0) run.Runs = undo.Runs = UndoableRuns();
  if (IsUndo()) {
    WriteUndoSummary(undo, of);
    return stopped || undo.Left > 0 ? 1 : 0;
  }
  WriteRunSummary(run, of);
  // One file or leftover not brought to its new name here is enough for status 1, as is a stop;
  // read-only files do not affect it.
  return stopped || run.Kept + run.Staged + run.LeftoversStaged > 0 ? 1 : 0;
}

// The most runs a directory of the tree can take back: how many
// --undo --recursive still take one back somewhere.
void AddRuns(std::optional<std::int32_t>& tree,
             std::optional<std::int32_t> dir) {
  // A directory without a count leaves the tree's as it is, while a count of 0 sets an unset one
  // to 0. Directories with 2, none and 5 give 5.
  if (dir) tree = std::max(tree.value_or(0), *dir);
}

void AddToTree(const RunTally& dir, RunTally& tree) {
  tree.Files += dir.Files;
  tree.Renamed += dir.Renamed;
  tree.Kept += dir.Kept;
  tree.Staged += dir.Staged;
  tree.LeftoversBack += dir.LeftoversBack;
  tree.LeftoversStaged += dir.LeftoversStaged;
  tree.ReadOnly += dir.ReadOnly;
  AddRuns(tree.Runs, dir.Runs);
  if (!tree.Stop) tree.Stop = dir.Stop;
}

// A journal kept anywhere keeps the tree's: some run is not all back.
void AddToTree(const UndoTally& dir, UndoTally& tree) {
  tree.Files += dir.Files;
  tree.Restored += dir.Restored;
  tree.Left += dir.Left;
  // Once false, the tree's value stays false: directories answering true, false, true end as
  // false, and one without an answer changes nothing.
  if (dir.LetGo && tree.LetGo != false) tree.LetGo = dir.LetGo;
  tree.DamagedElsewhere = tree.DamagedElsewhere || dir.DamagedElsewhere;
  AddRuns(tree.Runs, dir.Runs);
  if (!tree.Stop) tree.Stop = dir.Stop;
}

}  // namespace

// Setting Tree makes EndReport write the tree's totals. The directory returned is what
// ReportDirResume needs to make later records carry it again.
std::optional<std::string> ReportDirStart() {
  if (!Run.Report.On) return std::nullopt;
  WriteHeaderOnce();  // the walk's start names the command's directory
  Run.Report.Tree = true;
  std::optional<std::string> dir = HostDir();
  CarryRecordDir(dir);
  return dir;
}

void ReportDirResume(const std::optional<std::string>& dir) {
  if (Run.Report.On) CarryRecordDir(dir);
}

void ReportDirEnd() {
  if (!Run.Report.On) return;
  CommandReport& report = Run.Report;
  // The summary goes first, as it fills in the stop and the run count that AddToTree then adds up;
  // the tallies may be cleared only after that. Taking the maximum keeps a 1 from an earlier
  // directory.
  report.TreeStatus =
      std::max(report.TreeStatus, SummariseDir(SummaryOf::kDir));
  AddToTree(report.RunCounts, report.TreeRunCounts);
  AddToTree(report.UndoCounts, report.TreeUndoCounts);
  report.RunCounts = RunTally();
  report.UndoCounts = UndoTally();
  // File indexes and staged names belong to one directory; notes left over would be matched to
  // files of the next.
  report.Kept.clear();
  report.ListedFromStaging = false;
  report.Staged.clear();
}

void ReportDirSkipped(const std::optional<std::string>& dir,
                      std::string_view name, Skip why) {
  if (!Run.Report.On) return;
  CarryRecordDir(dir);
  WriteSkippedRecord(name, why);
  // A skipped directory enters no tally, so the status is the only trace it leaves in the
  // command's result.
  Run.Report.TreeStatus = 1;
}

std::uint32_t EndReport() {
  if (!Run.Report.Tree) return SummariseDir(SummaryOf::kCommand);
  // The closing summary speaks for the whole tree, so it must not carry the directory of the last
  // record.
  CarryRecordDir(std::nullopt);
  if (IsUndo()) {
    WriteUndoSummary(Run.Report.TreeUndoCounts, SummaryOf::kCommand);
  } else {
    WriteRunSummary(Run.Report.TreeRunCounts, SummaryOf::kCommand);
  }
  return Run.Report.TreeStatus;
}
