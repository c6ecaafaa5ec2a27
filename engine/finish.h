// Finishing a run that was interrupted. Where the staging directory holds
// files that the directory's newest live journal renamed, an interrupted
// run left them there: before it does its own work, a run gives every file
// of that journal the name the interrupted run gave it, as if it had never
// been stopped (files still under their old names here go on to their new
// names through the staging directory, staged files come back), and the
// preview foresees it.
//
// Finishing carries out only moves that journal holds, so the interrupted
// run's record stays the one that undoes those files; the run that
// finishes writes its own record afterwards, for its own work.
#ifndef VELMOR_ENGINE_FINISH_H_
#define VELMOR_ENGINE_FINISH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/find.h"
#include "screens/outcomes.h"

// What finishing does, or would do, with one file of the interrupted run.
enum class Finishing {
  kAlreadyDone,  // under its new name here
  kFromHere,     // under its old name here: moved on to its new name
  kFromStaging,  // in the staging directory under its new name: back here
  kNotFinished,  // why in Unfinished
};

struct FinishedFile {
  std::string OldName;
  std::string NewName;
  Finishing Found = Finishing::kAlreadyDone;  // where it was found
  Finishing How = Finishing::kAlreadyDone;    // what becomes of it
  Unfinished Why = Unfinished::kChanged;
  Holder TakenBy = Holder::kNone;  // for Unfinished::kTakenHere
  // The file as it stood when it was found, in the enumeration's terms.
  std::uint32_t Attributes = 0;
  std::int32_t Size = 0;
  FileId Id;
  std::int64_t Modified = 0;  // as a listing tells it
};

// The run's first work after its set-up: finishes the interrupted run, if
// there is one, with a line for each file it cannot finish and one that
// counts the files finished.
void FinishInterruptedRun();

// What FinishInterruptedRun would do as things stand, changing nothing,
// with the preview's lines for it; empty when there is nothing to finish.
std::vector<FinishedFile> ForeseeFinishing();

// What kind of entry holds a name, as the lines tell it.
Holder KindOf(const FoundEntry& entry);

#endif  // VELMOR_ENGINE_FINISH_H_
