// PreviewRename: what a run would do here, told without doing any of it.
#ifndef VELMOR_ENGINE_PREVIEW_H_
#define VELMOR_ENGINE_PREVIEW_H_

#include "engine/naming_options.h"

// Reads the directory as a run numbering as options say would, and shows
// every file's old and new name, the count (under --append, the files that
// move, and how many keep their numbers), and every file a run could not
// bring back, or the stop a run would make. Creates, moves and changes nothing,
// and takes no lock: what other processes do meanwhile, and a move the file
// system refuses for one file alone, it cannot foresee.
void PreviewRename(const NamingOptions& options);

#endif  // VELMOR_ENGINE_PREVIEW_H_
