// The engine's side of --json: what happened to each file, told to the
// screens' records (screens/records.h) once the command has done its work.
// A run learns where each file ended from its own passes, with no stat of
// its own: pass 1 notes each file it leaves under its old name and why,
// pass 2 each name it cannot bring back and why, and where pass 2 takes
// its names from a listing of the staging directory (not from the plan),
// every name it brings back and every entry the listing passes over. A
// file pass 1 moved is then renamed unless pass 2 noted its new name. Every
// note is dropped unless the command reports.
#ifndef VELMOR_ENGINE_REPORT_H_
#define VELMOR_ENGINE_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/naming_plan.h"
#include "screens/records.h"
#include "screens/screens.h"

// The command writes records instead of the screen from now on.
void ReportInRecords(RecordsOf command);

// Whether the command writes records.
bool Reporting();

// Pass 1 leaves the file of index under its old name, for why.
void NoteKept(std::int32_t index, Fate why);
// The rescan lists the staging directory itself: pass 2's names may hold
// leftovers of earlier runs.
void NoteListedFromStaging();
// An entry of the staging directory the rescan does not list.
void NoteNotRelisted(std::string_view name);
// Pass 2's move of name, answered rc; too_long: a path was cut.
void NoteMovedBack(std::string_view name, std::uint32_t rc, bool too_long);
// What pass 2 leaves unread of its list once it has made its moves.
void NoteRestOfList();

// The run's records, after its clean-up: every file of plan where it
// ended, then the leftovers.
void ReportRun(const NamingPlan& plan);

// A file of the preview, and a leftover it foresees.
void ReportForeseen(std::int32_t number, std::string_view old_name,
                    std::string_view new_name, Fate fate);
void ReportLeftover(std::string_view name, Fate fate);
// The preview's count of read-only files the run would release.
void ReportReadOnly(std::int32_t count);

// A file of --undo and of its preview.
void ReportUndone(const UndoneFile& file);
// Whether the journal is (or would be) marked undone.
void ReportJournalLetGo(bool let_go);

// --recursive: the directory the walk comes to, once named (Run.CurDir)
// and before its command. From now on its records carry it as their dir:
// by its host path, none when it has none (or nothing is reported).
std::optional<std::string> ReportDirStart();
// A directory planned ahead of its moves, whose records carry dir (as
// ReportDirStart gave it) again while they are carried out.
void ReportDirResume(const std::optional<std::string>& dir);
// Its command done: its own summary (dir_summary), summed into the tree's.
void ReportDirEnd();
// A directory the walk passes over, by its name in dir (as
// ReportDirStart gave it), and why.
void ReportDirSkipped(const std::optional<std::string>& dir,
                      std::string_view name, Skip why);

// Writes the header where nothing was written yet, and the summary (of the
// whole tree after a walk): the command's status under --json, 0 when no
// stop was shown, no directory was skipped and every file ended (or would
// end) where the command takes it, else 1.
std::uint32_t EndReport();

#endif  // VELMOR_ENGINE_REPORT_H_
