// The scan of the current directory and the release of read-only files.
#ifndef VELMOR_ENGINE_SCAN_H_
#define VELMOR_ENGINE_SCAN_H_

#include <functional>

#include "engine/append.h"
#include "engine/naming_plan.h"
#include "platform/find.h"
#include "platform/short_text.h"
#include "screens/screens.h"

// Lists every non-empty ordinary file of the current directory in plan
// (empty), as the listing saw it, counts them, fixes IndexWidth and numbers
// the plan (under --append, so); with WorkLists::kNow, writes the work
// lists too, as ListWorkFiles does. Stops the run (Run.Stopped) when the
// work lists could not be written, more than 99999 files were found, the
// directory cannot be read whole under --append or the append's numbers
// make a stop.
enum class WorkLists { kNow, kLater };
void ScanDirectory(NamingPlan& plan, WorkLists lists);

// Writes the work lists of plan, in number order: every listed file in
// ListFile, the read-only ones that move (under --append, not those kept)
// in ReadOnlyListFile, counted. Stops the run when they could not be
// written.
void ListWorkFiles(const NamingPlan& plan);

// Whether the scan lists the entry just delivered: a file with content,
// not delivered twice in a row (Run.LastName), neither named VELMOR.EXE nor
// the program's own file or a work file of the run (Run.ProgramId and the
// work files' identities).
bool IsListed(const FoundEntry& entry);

// The scan's enumeration on its own: counts every file the scan lists,
// hands each to listed in enumeration order (in byte order, or as_listed
// in the host's, for a caller that orders them itself), as the listing
// delivered it, and fixes TotalCount and IndexWidth.
void ScanEntries(
    const std::function<void(const FoundEntry& entry, bool read_only)>& listed,
    bool as_listed = false);

// The stop an --append decision makes, as a run or the preview says it.
Stop StopOf(AppendStop stop);

// Gives every file of ReadOnlyListFile the archive attribute alone.
void ReleaseReadOnly();

#endif  // VELMOR_ENGINE_SCAN_H_
