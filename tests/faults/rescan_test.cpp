// The rescan: where the staging directory cannot be listed (too many open
// files, injected with strace into every open of it), pass 2 moves no file,
// not even one whose name an earlier listing left behind. The files stay
// staged under their new names, the clean-up says so, and the next run
// finishes the interrupted one.
#include <gmock/gmock.h>

#include <string>

#include "tests/faults/faults.h"

TEST_F(TracedFaults, AStagingDirectoryThatCannotBeListedGivesBackNoFile) {
  // The files carry the names a run gives them already, so the name the
  // scan delivered last names a staged file too.
  const std::string dir = WorkDir("PICS");
  WriteFile(dir + "/PICS_1.txt", "first");
  WriteFile(dir + "/PICS_2.txt", "second");
  const ModelOutcome planned = Predict(ReadModel(dir));
  const Snapshot before = Snap();
  const TracedRun run = Traced(
      dir, TraceOptions({{"openat", "error=EMFILE", ""}}, {Staging(dir)}));
  EXPECT_GE(run.Injected, 1);
  EXPECT_THAT(ListNames(dir), testing::ElementsAre(kStaging));
  EXPECT_THAT(ListNames(Staging(dir)),
              testing::ElementsAre("PICS_1.txt", "PICS_2.txt"));
  ExpectQuietRun(run.Result, true);
  CheckPromise(before, Snap(), PromiseFor({dir}));

  Journaled(dir, planned.Renames);
  RunAndCheck(dir);
  EXPECT_EQ(ReadFile(dir + "/PICS_1.txt"), "first");
  EXPECT_EQ(ReadFile(dir + "/PICS_2.txt"), "second");
}
