// The two passes through the staging directory and the clean-up.
#ifndef VELMOR_ENGINE_PASSES_H_
#define VELMOR_ENGINE_PASSES_H_

// Pass 1: every listed file moves into the staging directory under its new
// name, so that no new name ever meets an old one.
void MoveToStaging();

// Lists what the staging directory holds in a fresh ListFile.
void RescanStaging();

// Pass 2: every staged file moves back, keeping its new name.
void MoveBack();

// Deletes the work file, removes the staging directory and says what stays.
void CleanUp();

#endif  // VELMOR_ENGINE_PASSES_H_
