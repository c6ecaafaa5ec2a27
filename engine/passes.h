// The two passes through the staging directory and the clean-up.
#ifndef VELMOR_ENGINE_PASSES_H_
#define VELMOR_ENGINE_PASSES_H_

#include <cstdint>

#include "engine/naming_plan.h"
#include "platform/find.h"

// What the rescan of the staging directory is shown: hidden names too, as
// a directory whose name begins with a dot gives new names that begin with
// one.
inline constexpr std::uint32_t kStagingSelector = FILE_DIRECTORY | FILE_HIDDEN;

// Whether the rescan lists a staged entry for pass 2: only a file with
// content; a directory or an empty file stays where it is.
bool IsRelisted(const FoundEntry& entry);

// Pass 2 ends once it has made as many moves as the scan listed files:
// Run.FileCount moves against Run.TotalCount, under --append against
// Run.MovedCount, the files pass 1 moved, as the kept ones stay here (with
// none, it goes on to the end of the list).
bool MoveBackDone();

// Whether anything remains in the staging directory's place after its
// removal, whatever the removal answered: entries in the run's directory
// (or ones that cannot be counted), or an entry that is not that directory.
// An empty one that could not be removed (on a read-only mount) holds no
// file to speak of.
[[nodiscard]] bool StagingRemains();

// Whether the path of dir, a backslash and name fits in 255 characters
// (neither is cut, nor would the path be): an entry OS/2 could not name by
// its path keeps its name, though it is reached by handle and bare name.
bool FitsAsPath(const ShortText& dir, const ShortText& name);

// Whether pass 1 can try to move file: its paths here and in the staging
// directory fit (FitsAsPath). The journal leaves a file it cannot try out,
// and the file keeps its name.
bool FitsPassOne(const PlannedFile& file);

// Pass 1, over the plan the journal holds: every file the journal holds
// moves into the staging directory under its new name, so that no new name
// ever meets an old one, while it is still the file journaled; the plan
// keeps which moved, and Run.MovedCount how many. A file kept under
// --append is passed over in silence. Every listed file that keeps its name is
// named on a line of its own once the pass is done.
void MoveToStaging(NamingPlan& plan);

// Lists what pass 2 is to move back in a fresh ListFile: what pass 1 moved
// (plan), in its order, where the run made the staging directory and it
// holds just as many entries; else every staged file with content
// (IsRelisted), in the listing's order, and nothing where the listing
// cannot start. The caller lets the plan go after it, so that pass 2 adds
// nothing to the run's peak of memory, unless --json's records still need
// it.
void RescanStaging(const NamingPlan& plan);

// Pass 2: every staged file of ListFile moves back, keeping its new name,
// by held directory and bare name; one whose path here or staged would not
// fit (FitsAsPath) stays staged.
void MoveBack();

// Deletes the work file, removes the staging directory and says what stays.
void CleanUp();

#endif  // VELMOR_ENGINE_PASSES_H_
