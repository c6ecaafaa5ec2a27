// Every text the user sees, in the order a run reaches them.
#ifndef VELMOR_SCREENS_SCREENS_H_
#define VELMOR_SCREENS_SCREENS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The preview of --dry-run.
enum class Fate {
  kRenamed,           // a leftover: comes back under its name
  kKeepsNameTaken,    // pass 1: the new name is taken in the staging directory
  kKeepsNameTooLong,  // pass 1: a path would pass 255 characters
  kKeepsNameChanged,  // pass 1: no longer the file with content listed
  kKeepsNameFailed,   // pass 1: the move failed otherwise
  kStaysTaken,        // pass 2: the name is taken in the directory
  kStaysTooLong,      // pass 2: a path would pass 255 characters
  kStaysAfterStop,    // pass 2 stops after as many moves as files were found
  kStaysNotAFile,     // a leftover directory or empty file is not moved back
  kStaysFailed,       // pass 2: the move failed otherwise (the run only)
};
enum class Holder { kNone, kDirectory, kEmptyFile, kFile, kSpecial };

// old_width: the display width (EscapedWidth) the arrow column is set by.
void ShowPreviewMove(std::string_view old_name, std::string_view new_name,
                     std::size_t old_width);
void ShowPreviewSummary(std::int32_t count, std::int32_t read_only);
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
// the preview of it). A file of it that keeps its name or stays staged:
enum class Unfinished {
  kChanged,         // no longer the file the interrupted run listed
  kTakenInStaging,  // its new name is taken in the staging directory
  kTakenHere,       // its new name is taken here: it stays staged
  kFailed,          // the move failed otherwise
};
void ShowFinishMove(std::string_view old_name, std::string_view new_name);
void ShowFinishBack(std::string_view new_name);
// old_name empty: the file was staged already.
void ShowUnfinished(std::string_view old_name, std::string_view new_name,
                    Unfinished why, Holder holder);
void ShowFinished(std::int32_t count, bool preview);
// How many runs --undo can take back here, one after the other.
void ShowUndoableRuns(std::int32_t runs);

// --undo and --undo --dry-run.
enum class UndoLeft {
  kNotFound,
  kChanged,
  kNameTaken,
  kMoveFailed,
  kModeNotGiven
};
enum class Place { kHere, kStaging };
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
