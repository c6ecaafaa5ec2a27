// The records of --json: JSON Lines on standard output for a program to
// read, in place of the screen. A command's records are a header, one
// record per file in number order, the leftovers of earlier runs (a run
// and its preview), and a summary last. The engine tells what happened to
// each file in the words the screens already use (Fate, UndoLeft); the
// field names, the words and the layout are here, and the manual's section
// JSON OUTPUT gives them. Under records the screen's lines are dropped; a
// stop the screens are told to show is kept for the summary, with a stable
// code and the exact text the screen would have shown.
#ifndef VELMOR_SCREENS_RECORDS_H_
#define VELMOR_SCREENS_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screens/screens.h"

enum class RecordsOf { kRun, kDryRun, kUndo, kUndoDryRun };

// From now on the screens write records (platform/console.h); call it
// before any output.
void UseRecords();

// Whether the screens write records. Async-signal-safe.
bool RecordsUsed();

// A stop the screens were told to show: its code, its reason's code (empty
// when none) and the exact text the screen shows.
struct KeptStop {
  std::string Code;
  std::string Reason;
  std::string Text;
};

// The stop shown since the last call (none when none), then forgotten: each
// directory of a walk has its own.
std::optional<KeptStop> TakeStop();
// Whether another directory's damage was said since the last call.
bool TakeDamageElsewhere();

// dir: the directory by its host path, none when it cannot be named.
void WriteHeaderRecord(RecordsOf command, std::optional<std::string_view> dir);

// From now on each file and leftover record carries dir (and dir_raw) right
// after its type, as a walk over many directories needs; none: no longer.
void CarryRecordDir(std::optional<std::string_view> dir);

// A file of a run or its preview: where it ended (or would end), as fate
// tells: renamed (here under its new name), kept (here under its old name)
// or staged (in the staging directory under its new name).
void WriteFileRecord(std::int32_t number, std::string_view old_name,
                     std::string_view new_name, Fate fate);

// An entry an earlier run left in the staging directory: back (here under
// its name) or staged.
void WriteLeftoverRecord(std::string_view name, Fate fate);

// A directory below the carried dir that a walk passes over, by its name
// there, and why.
void WriteSkippedRecord(std::string_view name, Skip why);

// A file of --undo: back under its old name, or left (why, and where it is
// now; not found: nowhere).
struct UndoneFile {
  std::int32_t Number = 0;
  std::string_view OldName;
  std::string_view NewName;
  bool Back = false;
  UndoLeft Why = UndoLeft::kNotFound;
  std::string_view NameNow;
  Place Where = Place::kHere;
};
void WriteUndoneRecord(const UndoneFile& file);

// A summary: of the whole command (type summary), or of one directory of a
// walk (dir_summary, carrying its dir).
enum class SummaryOf { kCommand, kDir };

// runs: how many runs --undo can take back here, none where the directory
// cannot be named.
struct RunTally {
  std::int32_t Files = 0;
  std::int32_t Renamed = 0;
  std::int32_t Kept = 0;
  std::int32_t Staged = 0;
  std::int32_t LeftoversBack = 0;
  std::int32_t LeftoversStaged = 0;
  std::int32_t ReadOnly = 0;
  std::optional<std::int32_t> Runs;
  std::optional<KeptStop> Stop;
};
void WriteRunSummary(const RunTally& tally, SummaryOf of);

struct UndoTally {
  std::int32_t Files = 0;
  std::int32_t Restored = 0;
  std::int32_t Left = 0;
  // The journal is (or would be) marked undone; none when no undo was made.
  std::optional<bool> LetGo;
  bool DamagedElsewhere = false;
  std::optional<std::int32_t> Runs;
  std::optional<KeptStop> Stop;
};
void WriteUndoSummary(const UndoTally& tally, SummaryOf of);

// For the screens' own texts: the stop shown, by its code and reason code
// (empty when none) and text; another directory's damage was said.
void KeepStop(std::string_view code, std::string_view text);
void KeepStopReason(std::string_view code, std::string_view text);
void KeepDamageElsewhere();

#endif  // VELMOR_SCREENS_RECORDS_H_
