// CommandReport: what --json gathers of a command as it goes, kept in the
// RunState (Run.Report) until engine/report.h writes it at the end.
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
  RunTally RunCounts;
  UndoTally UndoCounts;
  // Pass 1's files that keep their names, in index order.
  std::vector<std::pair<std::int32_t, Fate>> Kept;
  bool ListedFromStaging = false;
  // Pass 2's names noted, by name: what stays staged, and where pass 2
  // lists the staging directory, what it brought back too.
  std::unordered_map<std::string, Fate> Staged;
};

#endif  // VELMOR_ENGINE_REPORT_STATE_H_
