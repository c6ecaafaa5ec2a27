// PreviewRename: what a run would do here, told without doing any of it.
#ifndef VELMOR_ENGINE_PREVIEW_H_
#define VELMOR_ENGINE_PREVIEW_H_

// Reads the directory as a run would and shows every file's old and new
// name, the count, and every file a run could not bring back, or the stop
// a run would make. Creates, moves and changes nothing, and takes no lock:
// what other processes do meanwhile, and a move the file system refuses
// for one file alone, it cannot foresee.
void PreviewRename();

#endif  // VELMOR_ENGINE_PREVIEW_H_
