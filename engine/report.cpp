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

struct Report {
  bool On = false;
  RecordsOf Command = RecordsOf::kRun;
  bool HeaderWritten = false;
  RunTally RunCounts;
  UndoTally UndoCounts;
  // Pass 1's files that keep their names, in index order.
  std::vector<std::pair<std::int32_t, Fate>> Kept;
  bool ListedFromStaging = false;
  // Pass 2's names noted, by name: what stays staged, and where pass 2
  // lists the staging directory, what it brought back too.
  std::unordered_map<std::string, Fate> Staged;
};

Report report;

bool IsUndo() {
  return report.Command == RecordsOf::kUndo ||
         report.Command == RecordsOf::kUndoDryRun;
}

// The directory by its host path, for a program on the host to use.
void WriteHeaderOnce() {
  if (report.HeaderWritten) return;
  report.HeaderWritten = true;
  std::string dir;
  const bool named =
      Run.CurDir.Length > 0 && DosQueryHostPath(Run.CurDir, dir) == NO_ERROR;
  WriteHeaderRecord(report.Command, named ? std::optional<std::string_view>(dir)
                                          : std::nullopt);
}

void CountFile(Fate fate) {
  ++report.RunCounts.Files;
  if (fate == Fate::kRenamed) {
    ++report.RunCounts.Renamed;
  } else if (fate == Fate::kKeepsNameTaken || fate == Fate::kKeepsNameTooLong ||
             fate == Fate::kKeepsNameChanged ||
             fate == Fate::kKeepsNameFailed) {
    ++report.RunCounts.Kept;
  } else {
    ++report.RunCounts.Staged;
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
  if (!file.Moved) {
    if (kept == report.Kept.end() || kept->first != file.Index) {
      return Fate::kKeepsNameFailed;
    }
    return (kept++)->second;
  }
  if (report.Staged.empty()) return Fate::kRenamed;
  const auto noted = report.Staged.find(std::string(View(file.NewName)));
  if (noted == report.Staged.end()) {
    // The listing of the staging directory saw no such file with content.
    return report.ListedFromStaging ? Fate::kStaysNotAFile : Fate::kRenamed;
  }
  const Fate fate = noted->second;
  report.Staged.erase(noted);
  return fate;
}

// What pass 2 noted that is no file of the plan, in the listing's order.
void ReportLeftovers() {
  std::vector<std::pair<std::string, Fate>> leftovers(report.Staged.begin(),
                                                      report.Staged.end());
  std::sort(leftovers.begin(), leftovers.end(),
            [](const auto& a, const auto& b) {
              return ListedBefore(a.first, b.first);
            });
  for (const auto& [name, fate] : leftovers) ReportLeftover(name, fate);
}

}  // namespace

void ReportInRecords(RecordsOf command) {
  report.On = true;
  report.Command = command;
  UseRecords();
}

bool Reporting() { return report.On; }

void NoteKept(std::int32_t index, Fate why) {
  if (report.On) report.Kept.emplace_back(index, why);
}

void NoteListedFromStaging() { report.ListedFromStaging = true; }

void NoteNotRelisted(std::string_view name) {
  if (!report.On || name == "." || name == "..") return;
  report.Staged[std::string(name)] = Fate::kStaysNotAFile;
}

void NoteMovedBack(std::string_view name, std::uint32_t rc, bool too_long) {
  if (!report.On) return;
  if (rc == NO_ERROR) {
    if (report.ListedFromStaging) {
      report.Staged[std::string(name)] = Fate::kRenamed;
    }
    return;
  }
  report.Staged[std::string(name)] = too_long ? Fate::kStaysTooLong
                                     : rc == ERROR_FILE_EXISTS
                                         ? Fate::kStaysTaken
                                         : Fate::kStaysFailed;
}

void NoteRestOfList() {
  if (!report.On) return;
  ShortText name;
  while (!TextEof(Run.ListFile)) {
    TextReadLine(Run.ListFile, name);
    if (name.Length > 0) {
      report.Staged[std::string(View(name))] = Fate::kStaysAfterStop;
    }
  }
}

void ReportRun(const NamingPlan& plan) {
  if (!report.On) return;
  auto kept = std::as_const(report.Kept).begin();
  PlannedFile file;
  while (plan.NextFile(file)) {
    ReportFile(file.Index, View(file.OldName), View(file.NewName),
               EndOf(file, kept));
  }
  ReportLeftovers();
  report.RunCounts.ReadOnly = Run.ReadOnlyCount;
}

void ReportForeseen(std::int32_t number, std::string_view old_name,
                    std::string_view new_name, Fate fate) {
  if (report.On) ReportFile(number, old_name, new_name, fate);
}

void ReportLeftover(std::string_view name, Fate fate) {
  if (!report.On) return;
  WriteHeaderOnce();
  if (fate == Fate::kRenamed) {
    ++report.RunCounts.LeftoversBack;
  } else {
    ++report.RunCounts.LeftoversStaged;
  }
  WriteLeftoverRecord(name, fate);
}

void ReportReadOnly(std::int32_t count) { report.RunCounts.ReadOnly = count; }

void ReportUndone(const UndoneFile& file) {
  if (!report.On) return;
  WriteHeaderOnce();
  ++report.UndoCounts.Files;
  ++(file.Back ? report.UndoCounts.Restored : report.UndoCounts.Left);
  WriteUndoneRecord(file);
}

void ReportJournalLetGo(bool let_go) { report.UndoCounts.LetGo = let_go; }

std::uint32_t EndReport() {
  WriteHeaderOnce();
  // After a stop the count is not the screen's to tell, and may come from
  // a journal that was not trusted.
  const bool stopped = StopShown();
  if (!stopped && Run.CurDir.Length > 0) {
    report.RunCounts.Runs = report.UndoCounts.Runs = UndoableRuns();
  }
  if (IsUndo()) {
    WriteUndoSummary(report.UndoCounts);
    return stopped || report.UndoCounts.Left > 0 ? 1 : 0;
  }
  WriteRunSummary(report.RunCounts);
  const RunTally& counts = report.RunCounts;
  return stopped || counts.Kept + counts.Staged + counts.LeftoversStaged > 0
             ? 1
             : 0;
}
