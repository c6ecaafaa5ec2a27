// RenameAll: the rename run, from set-up to clean-up.
#ifndef VELMOR_ENGINE_RENAME_ALL_H_
#define VELMOR_ENGINE_RENAME_ALL_H_

#include "engine/naming_options.h"

// Renames every listed file of the current directory through the staging
// directory. Failures of single operations are silent; the run stops early,
// with its message, only where going on could not end well. A quiet run
// shows only its first and last lines and the read-only one. options: how
// the files are numbered.
void RenameAll(bool quiet, const NamingOptions& options);

#endif  // VELMOR_ENGINE_RENAME_ALL_H_
