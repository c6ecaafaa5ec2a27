// Pass 1's names: the one place that reads the list as pass 1 does and
// gives each file its new name, for the run's pass 1, its journal and the
// preview, so that the three cannot disagree on a name.
#ifndef VELMOR_ENGINE_PASS_ONE_H_
#define VELMOR_ENGINE_PASS_ONE_H_

#include <cstdint>
#include <string_view>

#include "platform/errors.h"
#include "platform/file_identity.h"
#include "platform/find.h"
#include "platform/short_text.h"

// Puts the next listed name into name; false once the list has ended.
using ListReader = bool (*)(ShortText& name);

// Pass 1's names from ListFile's first line on, Run.FileCount 0: the run's
// journal. Returns what reopening ListFile answered.
APIRET StartPassOne();

// Pass 1's names from read instead: the preview, which lists in memory.
void StartPassOneFrom(ListReader read);

// Pass 1's names as the journal's reading kept them, Run.FileCount 0: the
// run's pass 1, which reads no list, so that it moves what the journal
// holds and nothing else.
void StartPassOneFromJournal();

// The next file of pass 1, as long as the list has not ended and
// Run.FileCount differs from Run.TotalCount: Run.SourcePath its path here,
// Run.FileCount its index (used up even by a move that fails),
// Run.FileName its new name as the disk will store it, Run.TargetPath its
// path in the staging directory (a path or name too long to build is cut,
// and so refused by every service). False when there is none.
//
// A name is built once a run: the first reading (the journal's) keeps each
// listed name and its new name, and the next one (pass 1's) takes the kept
// names.
bool NextPassOneName();

// Whether pass 1 can try to move the file of NextPassOneName: neither of
// its paths is cut. The journal leaves a file it cannot try out, and the
// file keeps its name.
bool PassOnePathsFit();

// The name the file of NextPassOneName was listed under.
std::string_view ListedName();

// The journal holds the file of the first reading's last NextPassOneName
// as id and birth tell it: pass 1 may move it, and only while it is still
// that file.
void KeepJournaled(const FileId& id, std::uint64_t birth);

// Whether the journal holds the file of pass 1's last NextPassOneName.
bool PassOneJournaled();

// Whether identity, the entry now under that file's listed name, is the
// file the journal holds: a regular file with content, of the journaled
// device, inode and birth. An edit in place that changes its size leaves
// it the same file.
bool IsJournaledFile(const FileIdentity& identity);

// Pass 1 has moved the file of its last NextPassOneName.
void KeepMoved();

// How many files pass 1 has moved.
std::int32_t MovedCount();

// After StartPassOneFromJournal: the new name of the next file pass 1
// moved, in Run.FileName, in pass 1's order; false when there is none.
bool NextMovedName();

// Lets go of the kept names once pass 2 knows what pass 1 moved.
void ForgetPassOneNames();

#endif  // VELMOR_ENGINE_PASS_ONE_H_
