// UndoRename: the last run of the current directory undone from its
// journal, each file straight back where its old name is free, the others
// through the staging directory as the run moves.
#ifndef VELMOR_ENGINE_UNDO_H_
#define VELMOR_ENGINE_UNDO_H_

enum class UndoMode { kRestore, kPreview };

// kRestore puts every file of the journal that is still the one the run
// renamed back under its old name with its old mode, leaves every other
// one where it is with a line saying why, and marks the journal undone
// once no file left may yet come back (every file is back, gone or
// changed); Run.ExitCode is 1 when a file was left. kPreview shows what
// kRestore would do and changes nothing.
void UndoRename(UndoMode mode);

#endif  // VELMOR_ENGINE_UNDO_H_
