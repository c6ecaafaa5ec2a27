// BuildNewName: the new name of one listed file.
#ifndef VELMOR_ENGINE_NEW_NAME_H_
#define VELMOR_ENGINE_NEW_NAME_H_

#include <string_view>

// Turns Run.FileName, the listed name, into DirName + "_" + the index
// Run.FileCount zero-padded to IndexWidth digits + "." + the old extension.
// DirName is cut to 7 - IndexWidth characters for the rest of the run, so
// the base name never exceeds eight characters.
void BuildNewName();

bool IsValidUtf8(std::string_view text);

#endif  // VELMOR_ENGINE_NEW_NAME_H_
