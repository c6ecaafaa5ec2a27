// The undo journal: a record per run in the history on drive C: (see
// platform/journal_file.h), written by a run before it changes anything,
// read by --undo, newest first; its lines are engine/journal_codec.h's.
#ifndef VELMOR_ENGINE_JOURNAL_H_
#define VELMOR_ENGINE_JOURNAL_H_

#include "engine/naming_plan.h"

inline constexpr char kJournalDirName[] = "C:\\journal";
inline constexpr char kJournalHistoryName[] = "C:\\journal\\history";

// Binds Run.Journal to the current directory's identity (Run.DirId,
// queried here). False when the identity cannot be read.
[[nodiscard]] bool NameJournal();

// Adds the journal of the run that is about to move the files of plan (the
// scan's, numbered) to the history, each as the listing saw it, and marks
// in plan the files it holds, for pass 1 to move. A run without a listed
// file adds none, nor one whose every file keeps its name under --append,
// which journals none of those. Stops the run, with its
// message, when the journal cannot be made durable.
void WriteJournal(NamingPlan& plan);

// WriteJournal's record, for a run of a walk's batch: whole in the history
// but not yet durable, held in Run.Batch with the records of the
// directories planned before, for CommitHeldJournals; Run.Journal tells
// where it lies. With Held::kLater only the directory's identity is taken,
// and HoldRecord writes the record later. Stops the run, with its message,
// when the record cannot be written or the identity read.
enum class Held { kNow, kLater };
void HoldJournal(NamingPlan& plan, Held when);

// HoldJournal's record, of the directory Run.DirId names, in silence:
// false when it cannot be written.
[[nodiscard]] bool HoldRecord(NamingPlan& plan);

// Whether plan's journal gives a file it holds another name: a run that
// gives none has its journal taken back once it is done.
[[nodiscard]] bool RenamesAny(const NamingPlan& plan);

// Makes every record held durable with one flush. False, with none of them
// counting, when they cannot be.
[[nodiscard]] bool CommitHeldJournals();

// Takes back the journal of a run that gave every file its own name again,
// once it ended with nothing left in the staging directory: it changed no
// name, and an undo is to go back to the run before. While the run is
// under way the journal stays, so that a killed run can still be undone.
void DropUnchangedJournal();

// Whether WriteJournal could add a journal as things stand (the stop it
// would make, foreseen).
[[nodiscard]] bool JournalCanBeWritten();

// How many runs here --undo can take back, one by one (0 when none, or
// when the journal cannot be read).
[[nodiscard]] int UndoableRuns();

#endif  // VELMOR_ENGINE_JOURNAL_H_
