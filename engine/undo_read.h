// The facts an undo's plan is made of, gathered from the current
// directory: its journal read once and checked whole, and what answers to
// each entry's names here and in the staging directory.
#ifndef VELMOR_ENGINE_UNDO_READ_H_
#define VELMOR_ENGINE_UNDO_READ_H_

#include "engine/undo_plan.h"

// Reads the journal into plan once, whole: its version, that it belongs to
// the current directory (Run.DirId), every entry (its names asked as it is
// read), its end line and count, and that no old name and no new name is
// there twice. False when anything is wrong.
[[nodiscard]] bool ReadJournal(UndoPlan& plan);

// PlanUndo, asking the current directory how it compares names.
void PlanUndoHere(UndoPlan& plan);

#endif  // VELMOR_ENGINE_UNDO_READ_H_
