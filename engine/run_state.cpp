// The one RunState of the process.
#include "engine/run_state.h"

#include <new>
#include <utility>

#include "engine/journal.h"

// Holds the run's shared state and swaps it between the directories of a walk. A run whose moves
// wait goes through SetRunAside, and TakeUpRun must restore it before those moves. The two copy
// the same fields, so one added for the moves belongs in WaitingRun and in both.
RunState Run;

void ResetRun() {
  // Moved out first, as the destructor below would end both with the old state.
  CommandReport report = std::move(Run.Report);
  TreeBatch batch = std::move(Run.Batch);
  // Made anew in place rather than assigned a cleared copy: the buffers of
  // its files (some 100 KiB, filled before they are read) are neither
  // cleared nor copied, which a walk would pay twice a directory.
  Run.~RunState();
  new (&Run) RunState;
  Run.Report = std::move(report);
  Run.Batch = std::move(batch);
}

WaitingRun SetRunAside(NamingPlan plan) {
  WaitingRun waiting;
  waiting.Plan = std::move(plan);
  waiting.Verbose = Run.Verbose;
  waiting.ReadOnlyFound = Run.ReadOnlyFound;
  waiting.JournalRenames = Run.JournalRenames;
  waiting.StagingMade = Run.StagingMade;
  waiting.FileCount = Run.FileCount;
  waiting.ReadOnlyCount = Run.ReadOnlyCount;
  waiting.TotalCount = Run.TotalCount;
  waiting.IndexWidth = Run.IndexWidth;
  waiting.KeptCount = Run.KeptCount;
  waiting.CurDir = Run.CurDir;
  waiting.StagingPath = Run.StagingPath;
  waiting.DirName = Run.DirName;
  waiting.DirId = Run.DirId;
  waiting.Drop = Run.Drop;
  waiting.Options = Run.Options;
  waiting.Record = Run.Journal.Record;
  waiting.RecordEnd = Run.Journal.RecordEnd;
  waiting.HistoryId = Run.Journal.HistoryId;
  return waiting;
}

// Moves the plan out, so a waiting run can be taken up only once. Fields WaitingRun lacks, such as
// Stopped and MovedCount, stay as Run has them.
NamingPlan TakeUpRun(WaitingRun& waiting) {
  Run.Verbose = waiting.Verbose;
  Run.ReadOnlyFound = waiting.ReadOnlyFound;
  Run.JournalRenames = waiting.JournalRenames;
  Run.StagingMade = waiting.StagingMade;
  Run.FileCount = waiting.FileCount;
  Run.ReadOnlyCount = waiting.ReadOnlyCount;
  Run.TotalCount = waiting.TotalCount;
  Run.IndexWidth = waiting.IndexWidth;
  Run.KeptCount = waiting.KeptCount;
  Run.CurDir = waiting.CurDir;
  Run.StagingPath = waiting.StagingPath;
  Run.DirName = waiting.DirName;
  Run.DirId = waiting.DirId;
  Run.Drop = waiting.Drop;
  Run.Options = waiting.Options;
  // Needs DirId restored above; the saved record values follow, so they replace whatever this
  // sets.
  JournalAssign(Run.Journal, MakeText(kJournalHistoryName), Run.DirId.Key);
  Run.Journal.Record = waiting.Record;
  Run.Journal.RecordEnd = waiting.RecordEnd;
  Run.Journal.HistoryId = waiting.HistoryId;
  return std::move(waiting.Plan);
}

void JoinPath(ShortText& path, const ShortText& dir, const ShortText& name) {
  // Overwrites path before name is read, so name must not be path itself.
  path = dir;
  Append(path, "\\");
  Append(path, name);
}

std::string_view LastComponent(const ShortText& path) {
  const std::string_view chars = View(path);
  // Without a backslash, npos + 1 wraps to 0 and keeps everything; "C:\DATA\PICS" gives 7 + 1,
  // hence "PICS".
  return chars.substr(chars.find_last_of('\\') + 1);
}
