// RenameAll: the rename run, from set-up to clean-up.
#ifndef VELMOR_ENGINE_RENAME_ALL_H_
#define VELMOR_ENGINE_RENAME_ALL_H_

#include "engine/naming_options.h"
#include "engine/naming_plan.h"

// Renames every listed file of the current directory through the staging
// directory. Failures of single operations are silent; the run stops early,
// with its message, only where going on could not end well. A quiet run
// shows only its first and last lines and the read-only one. options: how
// the files are numbered.
void RenameAll(bool quiet, const NamingOptions& options);

// The run's moves, once its journal is durable and its work lists written:
// the release of read-only files, both passes, the clean-up and the
// records, over plan (the journal's).
void CarryOutRun(NamingPlan& plan);

#endif  // VELMOR_ENGINE_RENAME_ALL_H_
