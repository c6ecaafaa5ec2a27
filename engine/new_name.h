// BuildNewName: the new name of one listed file.
#ifndef VELMOR_ENGINE_NEW_NAME_H_
#define VELMOR_ENGINE_NEW_NAME_H_

// Turns Run.FileName, the listed name, into DirName + "_" + the index
// Run.FileCount zero-padded to IndexWidth digits + "." + the old extension.
// DirName is cut to 7 - IndexWidth characters for the rest of the run, so
// the base name never exceeds eight characters.
void BuildNewName();

// Run.FileName, a new name, as the disk will store it: without the dots or
// blanks at its end that Run.Drop says it drops. Pass 1 moves to that name,
// the journal records it and the preview shows it, so that each names the
// file the run really leaves.
void TakeStoredName();

#endif  // VELMOR_ENGINE_NEW_NAME_H_
