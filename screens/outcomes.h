// What becomes of a file, in words the engine decides and the screens print.
//
// Vocabulary only, no text: the engine's plans (the preview, the finishing
// of an interrupted run, the undo) name their outcomes with these, and the
// screens turn them into lines. The words live in screens/ because that is
// the lowest layer that needs them: the screens cannot include the engine
// (layers link only downward), and the engine can include this without
// taking in every Show* of screens.h.
#ifndef VELMOR_SCREENS_OUTCOMES_H_
#define VELMOR_SCREENS_OUTCOMES_H_

// A file of the run, or a leftover, in the preview of --dry-run.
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

// What kind of entry holds a name that a file needs.
enum class Holder { kNone, kDirectory, kEmptyFile, kFile, kSpecial };

// A file of an interrupted run that keeps its name or stays staged.
enum class Unfinished {
  kChanged,         // no longer the file the interrupted run listed
  kTakenInStaging,  // its new name is taken in the staging directory
  kTakenHere,       // its new name is taken here: it stays staged
  kFailed,          // the move failed otherwise
};

// Why --undo leaves a file where it is.
enum class UndoLeft {
  kNotFound,
  kChanged,
  kNameTaken,
  kMoveFailed,
  kModeNotGiven
};

// Which directory a name is in: the current one or the staging directory.
enum class Place { kHere, kStaging };

#endif  // VELMOR_SCREENS_OUTCOMES_H_
