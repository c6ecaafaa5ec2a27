// The rename run of a walk (--recursive), in batches. The runs of up to
// kBatchDirs directories are planned one after the other, each up to its
// journal, whose record goes into the history whole but not yet durable;
// one flush then makes every record of the batch durable, and the
// directories' moves are carried out in the walk's order. So each
// directory's record is durable before its first move, as in a run of its
// own, and a kill anywhere leaves every directory as its own run would:
// planned only (a record that reached the disk names files still under
// their old names, which an undo finds in place), under way (finished by
// the next run or undone from its record), or done.
//
// What the screen and the records show of a directory planned ahead is held
// back and sent just before its moves, so the output is the one runs made one
// after the other give. The records of the runs that rename nothing go after
// the batch's others, in the reverse of the walk's order, so that each is the
// history's last once its run is done, and that run takes it back as a run of
// its own does. A directory that leaves a line unended is carried out with the
// batch at once, and the screen continues its line. A directory whose lock
// another process holds first lets the batch be carried out, then waits for it
// as a run of its own does.
#ifndef VELMOR_ENGINE_TREE_RUN_H_
#define VELMOR_ENGINE_TREE_RUN_H_

#include "engine/naming_options.h"
#include "engine/tree_walk.h"

// The walk's command for the rename run, quiet or with its full screen.
DirCommand TreeRunCommand(bool quiet, const NamingOptions& options);

#endif  // VELMOR_ENGINE_TREE_RUN_H_
