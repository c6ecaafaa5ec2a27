// RunState: the process-wide variables of the rename run.
//
// One instance lives for the whole process; every engine procedure reads and
// writes it, in the order of a run: set-up, scan, read-only release, pass 1,
// rescan, pass 2, clean-up.
#ifndef VELMOR_ENGINE_RUN_STATE_H_
#define VELMOR_ENGINE_RUN_STATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/naming_options.h"
#include "engine/naming_plan.h"
#include "engine/report_state.h"
#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/find.h"
#include "platform/journal_file.h"
#include "platform/queries.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

inline constexpr char kStagingName[] = "$&$QX$&$";
inline constexpr char kListFileName[] = "C:\\$$prot$$.txt";
inline constexpr char kReadOnlyListFileName[] = "C:\\$$read$$.txt";
inline constexpr std::int32_t kMaxFiles = 99999;

// A directory of a walk whose run is planned, its journal held, and its
// moves to come (engine/tree_run.h): the plan, and what of its RunState the
// moves need.
struct WaitingRun {
  NamingPlan Plan;
  int Anchors = -1;  // its directories, set aside (platform/paths.h)
  std::optional<std::string> ReportDir;
  HeldOutput Shown;  // what its planning showed, held back
  HeldOutput After;  // what the walk showed after it
  // A run that renames nothing: its record is written after the batch's
  // others, so that it can be taken back once the run is done.
  bool Later = false;
  bool Held = true;  // its record is held (for a later one: once written)
  bool Verbose = false;
  bool ReadOnlyFound = false;
  bool JournalRenames = false;
  bool StagingMade = false;
  std::int32_t FileCount = 0;
  std::int32_t ReadOnlyCount = 0;
  std::int32_t TotalCount = 0;
  std::int32_t IndexWidth = 0;
  std::int32_t KeptCount = 0;
  ShortText CurDir;
  ShortText StagingPath;
  ShortText DirName;
  FileIdentity DirId;
  TrailingDrop Drop;
  NamingOptions Options;
  std::int64_t Record = -1;  // its journal's place in the history
  std::uint64_t RecordEnd = 0;
  FileId HistoryId;
};

// The runs a walk has planned and not yet carried out, and their journals,
// held for one flush.
struct TreeBatch {
  std::vector<WaitingRun> Runs;
  std::size_t MostRuns = 0;  // this batch's bound, fixed by its first run
  std::int64_t Files = 0;    // listed in them all
  // Apart, as its buffer would make each reset of the RunState copy it.
  std::unique_ptr<JournalFile> Journal;
  int Records = 0;           // held in Journal
  std::uint32_t Status = 0;  // the highest of the runs carried out
};

struct RunState {
  NamingOptions Naming;  // as the command line asks, for the run and preview
  bool Verbose = false;
  bool ReadOnlyFound = false;
  bool Stopped = false;  // the run ended early; nothing after may run
  std::int32_t FileCount = 0;
  std::int32_t ReadOnlyCount = 0;
  std::int32_t TotalCount = 0;
  std::int32_t IndexWidth = 0;
  std::uint16_t LastError = 0;
  ShortText CurDir;
  ShortText StagingPath;
  bool Named = false;  // CurDir and StagingPath name the current directory
                       // already: a walk names each before its command
  ShortText DirName;
  ShortText LastName;
  ShortText FileName;
  ShortText IndexText;
  FoundEntry Entry;
  TextFile ListFile;
  TextFile ReadOnlyListFile;
  ShortText AttrFile;
  std::uint32_t AttrValue = 0;
  FileId ProgramId;    // the running program's own file, never listed
  FileIdentity DirId;  // the current directory's, binds its journal
  TrailingDrop Drop;   // what the current directory drops from a name's end
  JournalFile Journal;
  bool JournalRenames = false;  // the journal written has a name that changes
  // The run made the staging directory: it holds, of the run's, what pass 1
  // moved into it and nothing else.
  bool StagingMade = false;
  std::uint32_t ExitCode = 0;  // the process's exit status
  NamingOptions Options;
  // Under --append: the listed files that keep their names, and how many
  // files pass 1 moved (what pass 2 is to move back).
  std::int32_t KeptCount = 0;
  std::int32_t MovedCount = 0;
  // Under --json: where each file ended, for the records at the end.
  CommandReport Report;
  // Under --recursive, of the walk: the runs planned ahead of their moves.
  TreeBatch Batch;
};

extern RunState Run;

// Gives Run the state a process starts with, for the next directory's run,
// but for the report of --json and the walk's batch: the command's, not the
// directory's.
void ResetRun();

// What of Run a directory's moves need, kept while other directories are
// planned, and given back to Run for them.
[[nodiscard]] WaitingRun SetRunAside(NamingPlan plan);
NamingPlan TakeUpRun(WaitingRun& waiting);

// path := dir + "\" + name, cut (and so refused by every service) when it
// does not fit.
void JoinPath(ShortText& path, const ShortText& dir, const ShortText& name);

// The last component of path: everything after its last backslash (all of
// it when it has none).
std::string_view LastComponent(const ShortText& path);

#endif  // VELMOR_ENGINE_RUN_STATE_H_
