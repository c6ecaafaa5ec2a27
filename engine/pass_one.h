// Pass 1's names: the one place that reads the list as pass 1 does and
// gives each file its new name, for the run's pass 1, its journal and the
// preview, so that the three cannot disagree on a name.
#ifndef VELMOR_ENGINE_PASS_ONE_H_
#define VELMOR_ENGINE_PASS_ONE_H_

#include <string_view>

#include "platform/errors.h"
#include "platform/short_text.h"

// Puts the next listed name into name; false once the list has ended.
using ListReader = bool (*)(ShortText& name);

// Pass 1's names from ListFile's first line on, Run.FileCount 0: the run's
// pass 1 and its journal. Returns what reopening ListFile answered.
APIRET StartPassOne();

// Pass 1's names from read instead: the preview, which lists in memory.
void StartPassOneFrom(ListReader read);

// The next file of pass 1, as long as the list has not ended and
// Run.FileCount differs from Run.TotalCount: Run.SourcePath its path here,
// Run.FileCount its index (used up even by a move that fails),
// Run.FileName its new name as the disk will store it, Run.TargetPath its
// path in the staging directory (a path or name too long to build is cut,
// and so refused by every service). False when there is none.
//
// A name is built once a run: the first reading (the journal's) keeps each
// new name, and the next one (pass 1's) takes the kept names.
bool NextPassOneName();

// Whether pass 1 can try to move the file of NextPassOneName: neither of
// its paths is cut. A file it cannot try keeps its name, and the journal
// leaves it out.
bool PassOnePathsFit();

// The name the file of NextPassOneName was listed under: the end of
// Run.SourcePath, whole where that path is not cut.
std::string_view ListedName();

// Lets go of the kept names once pass 1 has moved the files.
void ForgetPassOneNames();

#endif  // VELMOR_ENGINE_PASS_ONE_H_
