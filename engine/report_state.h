// CommandReport: what --json gathers of a command as it goes, kept in the
// RunState (Run.Report) until engine/report.h writes it at the end. It is
// the one part of the RunState each directory of a walk does not start
// afresh (ResetRun keeps it): the walk's report is the whole tree's.
#ifndef VELMOR_ENGINE_REPORT_STATE_H_
#define VELMOR_ENGINE_REPORT_STATE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "screens/outcomes.h"
#include "screens/records.h"

struct CommandReport {
  bool On = false;
  RecordsOf Command = RecordsOf::kRun;
  bool HeaderWritten = false;
  // Of the directory the command is in (the only one, without a walk).
  RunTally RunCounts;
  UndoTally UndoCounts;
  // Pass 1's files that keep their names, in index order.
  std::vector<std::pair<std::int32_t, Fate>> Kept;
  bool ListedFromStaging = false;
  // Pass 2's names noted, by name: what stays staged, and where pass 2
  // lists the staging directory, what it brought back too.
  std::unordered_map<std::string, Fate> Staged;
  // A walk's: the tree's counts summed as each directory ends, its first
  // stop, and its status so far.
  bool Tree = false;
  RunTally TreeRunCounts;
  UndoTally TreeUndoCounts;
  std::uint32_t TreeStatus = 0;
};

#endif  // VELMOR_ENGINE_REPORT_STATE_H_
