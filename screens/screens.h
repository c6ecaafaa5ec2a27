// Every text the user sees, in the order a run reaches them.
#ifndef VELMOR_SCREENS_SCREENS_H_
#define VELMOR_SCREENS_SCREENS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screens/outcomes.h"

void WriteStarLine();
void ShowHelp();   // the help screen of "/?", which waits for Enter
void ShowUsage();  // --help: the short text for Unix users
void ShowVersion();
void ShowUnknownOption(std::string_view argument);

void ShowQuietLine();
void ShowBanner();
void ShowBannerEnd();
void ShowWaiting();

void ShowScanStart();
void ShowFilesFound(std::int32_t count);
void ShowReadOnlyStart();
void ShowReadOnlyDone(std::int32_t count);

enum class Loop { kFirst, kSecond };
void ShowLoopStart(Loop loop);
void ShowRunningIndex(std::int32_t index);
void ShowLoopDone(Loop loop);
void ShowQuietDone();

// The ways a run stops before it moves anything, and what remains after.
enum class Stop {
  kCurrentDirectory,
  kWorkFilesNotCreated,
  kStagingUnusable,
  kWorkFilesNotWritten,
  kJournalNotWritten,
  kInsideStaging,
  // --append: the numbers would need more digits (without --widen), or
  // pass 99999, or --widen would meet an entry it does not rename that
  // already carries a number of the new width.
  kNumbersWouldWiden,
  kNumbersWouldPass99999,
  kNumberedAtNewWidth,
};
void ShowStop(Stop stop);
// Why a stop was made, on the line after it, where it is known.
enum class StopReason {
  kDriveCMissing,
  kDriveCInsideDir,
  kDriveCNotPrivate,
  kDriveCNotLocked,
};
void ShowStopReason(StopReason reason);
void ShowTooManyFiles();
void ShowFilesRemain();

// --recursive: the heading of each directory the walk comes to, its path
// on a line of its own (a blank line before it but the first; from the
// first on, the banner no longer clears the screen), and why it skips one
// it cannot rename.
void ShowWalkDir(std::string_view path, bool first);
enum class Skip { kCannotBeRead, kPathTooLong, kNameNotCarried };
void ShowDirSkipped(Skip why);
// The line of a directory skipped, and its stable code for --json.
struct SkipWords {
  const char* Code;
  const char* Text;
};
SkipWords WordsOf(Skip why);

// The preview of --dry-run.
// old_width: the display width (EscapedWidth) the arrow column is set by.
void ShowPreviewMove(std::string_view old_name, std::string_view new_name,
                     std::size_t old_width);
void ShowPreviewSummary(std::int32_t count, std::int32_t read_only);
// Under --append: how many files keep their names and numbers.
void ShowPreviewKept(std::int32_t count);
// A read-only file the run makes writable, which it stays after the run.
void ShowPreviewRelease(std::string_view name);
void ShowPreviewFate(std::string_view old_name, std::string_view new_name,
                     Fate fate, Holder holder, std::int32_t total);
void ShowPreviewLeftover(std::string_view name, Fate fate, Holder holder,
                         std::int32_t total);
void ShowPreviewRemain();
// A file of the run that pass 1 leaves under its name, and why (a kKeeps
// fate); the preview's line for it is the same.
void ShowKeepsName(std::string_view old_name, std::string_view new_name,
                   Fate fate);
// Finishing an interrupted run before a run's own work (Tense: the run, or
// the preview of it).
void ShowFinishMove(std::string_view old_name, std::string_view new_name);
void ShowFinishBack(std::string_view new_name);
// old_name empty: the file was staged already.
void ShowUnfinished(std::string_view old_name, std::string_view new_name,
                    Unfinished why, Holder holder);
void ShowFinished(std::int32_t count, bool preview);
// How many runs --undo can take back here, one after the other.
void ShowUndoableRuns(std::int32_t runs);

// --undo and --undo --dry-run.
enum class Tense { kDone, kPreview };
void ShowNothingToUndo();
void ShowJournalDamaged();
void ShowHistoryDamagedElsewhere();
void ShowJournalNotTrusted();
void ShowUndoFound(std::int32_t count);
void ShowUndoLoopStart(Loop loop);
void ShowUndoLeft(std::string_view old_name, UndoLeft reason,
                  std::string_view current_name, Place place, Tense tense);
// After the files left: their journal is marked undone (let go), or it
// stays for another undo.
void ShowUndoLetGo(Tense tense);
void ShowUndoKept(Tense tense);
void ShowUndoSummary(std::int32_t restored, std::int32_t left, Tense tense);
// The display width of name as a line shows it in place.
std::size_t NameInWidth(std::string_view name, Place place);
// from_width: the display width (NameInWidth) the arrow column is set by.
void ShowUndoPreviewMove(std::string_view from, Place place,
                         std::string_view to, std::size_t from_width);
void ShowUndoPreviewMode(std::string_view name);

#endif  // VELMOR_SCREENS_SCREENS_H_
